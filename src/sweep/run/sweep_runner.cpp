/*
 * Performs a sweep's missing runs on a pool of threads and sums up the session. Workers claim runs
 * through a shared atomic index, execute them and hand the rows to the sweep folder, while the
 * calling thread only polls for an interrupt. Failures are of two kinds: an exception from a run
 * is recorded and the sweep goes on, but one from planning or storing stops all workers and is
 * rethrown to the caller. The `stop` flag serves both that case and the interrupt, and also
 * cancels runs in progress.
 */
#include "sweep/run/sweep_runner.hpp"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "sweep/design/run_plan.hpp"
#include "sweep/run/sweep_progress.hpp"
#include "sweep/run/sweep_run.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "sweep/store/sweep_rows.hpp"

namespace hm {
namespace {

// The design point (its number, design values and interventions), replicate
// and seeds of a run: enough to find it in the sweep file and make it again alone.
std::string run_identity(const Sweep& sweep, const PlannedRun& planned) {
  // Points are counted from 0 inside and from 1 in messages: planned.point 0 reads "point 1".
  std::string text = "point " + std::to_string(planned.point + 1) + ", ";
  if (!planned.interventions.empty()) text += "interventions " + schedule_text(planned.interventions) + ", ";
  const auto columns = sweep.design_columns();
  for (std::size_t c = 0; c < columns.size(); ++c) {
    // The whole schedule (the base's and the point's own) is named above.
    if (columns[c].kind() == FactorKind::interventions) continue;
    text += std::string(columns[c].name()) + "=" + columns[c].cell_text(planned.design_values[c]) + ", ";
  }
  return text + "replicate " + std::to_string(planned.replicate) + ", seed " + std::to_string(planned.params.seed) +
         ", entropy seed " + std::to_string(planned.entropy_seed);
}

}  // namespace

std::string run_failure_message(std::exception_ptr failure) {
  try {
    // Rethrowing is how the type behind the pointer is found; the pointer must not be null.
    // std::bad_alloc derives from std::exception, so its handler has to come first.
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return "out of memory (std::bad_alloc)";
  } catch (const std::exception& error) {
    const std::string what = error.what();
    return what.empty() ? "an exception without a message" : what;
  } catch (...) {
    return "an exception that is not a std::exception";
  }
}

int effective_jobs(int requested) {
  if (requested > 0) return requested;
  // The cores this process may run on (taskset, a container's cpuset), not all the machine has.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  // The call can fail, for instance where the kernel's CPU mask is larger than cpu_set_t; the
  // count then comes from hardware_concurrency(), which may itself return 0 for unknown, hence the
  // final 1.
  if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return count;
  }
  const unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? static_cast<int>(cores) : 1;
}

SweepSummary run_sweep(const Sweep& sweep, const std::filesystem::path& dir, const SweepOptions& options) {
  const int jobs = effective_jobs(options.jobs);
  SweepFolder folder(dir, sweep, options.program_version, jobs, options.retry_failed);
  std::vector<std::int64_t> missing = folder.missing_runs();
  // Keeps the first max_runs entries of the list; zero or a negative limit leaves nothing to run.
  if (options.max_runs && static_cast<std::int64_t>(missing.size()) > *options.max_runs) {
    missing.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, *options.max_runs)));
  }

  SweepProgress progress(options.progress, folder.runs_done(), sweep.total_runs());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  std::atomic<int> running{0};
  std::exception_ptr failure;
  std::mutex failure_mutex;
  std::vector<FailedRun> failed_runs;
  std::int64_t unrecorded = 0;
  const RunsLayout layout = folder.runs_layout();
  const std::vector<std::string> labels = sweep.columns();
  const std::vector<DesignFactor> columns = sweep.design_columns();

  // Captures the locals by reference, which holds because every thread is joined before they go
  // out of scope. No exception may leave this function: one escaping a std::thread ends the
  // process.
  auto worker = [&] {
    try {
      while (!stop.load()) {
        // fetch_add gives each index to one worker only, so no run is performed twice. Each worker
        // oversteps the end once at most and then leaves.
        const std::size_t index = next.fetch_add(1);
        if (index >= missing.size()) break;
        PlannedRun planned = plan_run(sweep, missing[index], columns);
        if (sweep.panel) {
          planned.panel = *sweep.panel;
          planned.panel_dir = panel_folder(dir, planned.run);
        }
        const auto start = std::chrono::steady_clock::now();
        std::optional<RunResult> result;
        std::exception_ptr run_failure;
        try {
          result = options.execute(planned, sweep.steps, labels, &stop);
          // An empty result means the run was cancelled through `stop`. It is neither stored nor
          // counted as finished.
          if (!result) break;
        } catch (...) {
          run_failure = std::current_exception();
        }
        if (run_failure) {
          const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          const std::string message = run_failure_message(run_failure);
          // The failure is listed in the summary whether or not the folder recorded it;
          // `unrecorded` counts those it did not.
          const bool recorded =
              folder.append_failed_run(planned.run, failed_run_row(planned, seconds, message, layout));
          std::lock_guard lock(failure_mutex);
          failed_runs.push_back({planned.run, run_identity(sweep, planned), one_line(message)});
          if (!recorded) ++unrecorded;
        } else {
          folder.append_run(planned.run, series_table_rows(sweep, planned, *result),
                            runs_table_row(planned, *result, layout));
        }
        progress.run_finished();
      }
    } catch (...) {
      std::lock_guard lock(failure_mutex);
      // Only the first failure is kept. Other workers may fail after it, before they see `stop`.
      if (!failure) failure = std::current_exception();
      stop.store(true);
    }
    running.fetch_sub(1);
  };

  // No more threads than runs: 8 jobs with 3 runs missing start 3, and with none missing no thread
  // starts and the loop below is skipped.
  const int threads = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(jobs), missing.size()));
  std::vector<std::thread> pool;
  // Set before any thread exists, since a worker may finish and subtract itself before the next
  // one is started.
  running.store(threads);
  for (int i = 0; i < threads; ++i) pool.emplace_back(worker);
  bool interrupted = false;
  // Passes an interrupt on to the workers, who look at `stop` between months.
  while (running.load() > 0) {
    if (!interrupted && options.interrupt && options.interrupt->load()) {
      interrupted = true;
      stop.store(true);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto& thread : pool) thread.join();
  // Catches an interrupt that came after the loop's last look, so the summary can say interrupted
  // even when every run was finished.
  if (options.interrupt && options.interrupt->load()) interrupted = true;
  progress.finish();

  if (failure) {
    try {
      folder.close_session();
    } catch (...) {
      // The folder's own failure is the one to report.
    }
    // Rethrown here, after the join, so that no worker still uses the folder and the caller gets
    // the exception on its own thread.
    std::rethrow_exception(failure);
  }
  folder.close_session();

  SweepSummary summary;
  summary.total_runs = sweep.total_runs();
  summary.done_before = folder.runs_done_before();
  summary.done_now = folder.runs_done() - folder.runs_done_before();
  // Workers append failures in the order they happen, which varies with timing; sorting by run
  // number makes the list repeatable. After the join no lock is needed.
  std::sort(failed_runs.begin(), failed_runs.end(),
            [](const FailedRun& a, const FailedRun& b) { return a.run < b.run; });
  summary.failed = std::move(failed_runs);
  summary.failed_in_folder = folder.runs_failed();
  summary.failed_unrecorded = unrecorded;
  summary.complete = folder.complete();
  summary.interrupted = interrupted;
  // The resolved job count, which can be higher than the number of threads started.
  summary.jobs = jobs;
  summary.seconds = progress.seconds();
  summary.runs_per_minute = progress.runs_per_minute();
  return summary;
}

}  // namespace hm
