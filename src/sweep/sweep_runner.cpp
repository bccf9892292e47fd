/*
 * Shares the missing runs of a sweep among threads that each plan, execute and append one run at a
 * time until the list is used up or a stop is raised. The workers share an atomic index, a stop
 * flag and, under one mutex, the failures. The summary is built only after every worker has been
 * joined and the folder's session closed.
 */
#include "sweep/sweep_runner.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "economy/result_guard.hpp"
#include "sweep/run_plan.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep/sweep_progress.hpp"
#include "sweep/sweep_rows.hpp"
#include "sweep/sweep_run.hpp"

namespace hm {
namespace {

// The grid values, replicate and seeds of a run: enough to make it again alone.
std::string run_identity(const Sweep& sweep, const PlannedRun& planned) {
  std::string text;
  for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
    const ParameterInfo& info = *sweep.grid[a].parameter;
    text += std::string(info.name) + "=" + parameter_value_text(info, planned.grid_values[a]) + ", ";
  }
  return text + "replicate " + std::to_string(planned.replicate) + ", seed " + std::to_string(planned.params.seed) +
         ", entropy seed " + std::to_string(planned.entropy_seed);
}

}  // namespace

int effective_jobs(int requested) {
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the number is not known.
  return cores > 0 ? static_cast<int>(cores) : 1;
}

SweepSummary run_sweep(const Sweep& sweep, const std::filesystem::path& dir, const SweepOptions& options) {
  const int jobs = effective_jobs(options.jobs);
  SweepFolder folder(dir, sweep, options.program_version, jobs);
  std::vector<std::int64_t> missing = folder.missing_runs();
  if (options.max_runs && static_cast<std::int64_t>(missing.size()) > *options.max_runs) {
    // Keeps the front of the list: with 10 missing and a limit of 3, the first 3 are run. A
    // negative limit counts as 0, which starts no thread.
    missing.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, *options.max_runs)));
  }

  SweepProgress progress(options.progress, folder.runs_done(), sweep.total_runs());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::exception_ptr failure;
  std::vector<FailedRun> failed_runs;
  std::mutex failure_mutex;

  auto worker = [&] {
    try {
      while (!stop.load()) {
        // Each fetch_add hands out a different index, so no two workers make the same run; an
        // index past the end just ends that worker.
        const std::size_t index = next.fetch_add(1);
        if (index >= missing.size()) break;
        const PlannedRun planned = plan_run(sweep, missing[index]);
        std::optional<RunResult> result;
        try {
          result = options.execute(planned, sweep.steps, sweep.series, &stop);
        } catch (const ResultError& error) {
          std::lock_guard lock(failure_mutex);
          failed_runs.push_back({planned.run, run_identity(sweep, planned), error.what()});
          // Skips append_run, so the failed run adds no rows, and the worker takes the next index.
          continue;
        }
        if (!result) break;
        // Called by several workers with no lock held here, so the folder and the progress object
        // must each cope with concurrent calls.
        folder.append_run(planned.run, series_table_rows(sweep, planned, *result), runs_table_row(planned, *result));
        progress.run_finished();
      }
    } catch (...) {
      // An exception leaving a thread's function would end the program, so it is kept for the
      // calling thread. Only the first is kept, and the flag makes the other workers give up their
      // runs.
      std::lock_guard lock(failure_mutex);
      if (!failure) failure = std::current_exception();
      stop.store(true);
    }
  };

  // No more threads than runs: 8 jobs with 3 missing runs start 3.
  const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), missing.size()));
  std::vector<std::thread> pool;
  for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
  // The workers use this function's locals by reference; after the joins these can be read without
  // the mutex.
  for (auto& thread : pool) thread.join();
  progress.finish();

  if (failure) {
    try {
      folder.close_session();
    } catch (...) {
      // The run's own failure is the one to report.
    }
    std::rethrow_exception(failure);
  }
  folder.close_session();

  SweepSummary summary;
  summary.total_runs = sweep.total_runs();
  summary.done_before = folder.runs_done_before();
  summary.done_now = folder.runs_done() - folder.runs_done_before();
  summary.complete = folder.complete();
  summary.jobs = jobs;
  summary.seconds = progress.seconds();
  summary.runs_per_minute = progress.runs_per_minute();
  // Failures were recorded in the order the workers met them.
  std::sort(failed_runs.begin(), failed_runs.end(), [](const FailedRun& a, const FailedRun& b) { return a.run < b.run; });
  summary.failed = std::move(failed_runs);
  return summary;
}

}  // namespace hm
