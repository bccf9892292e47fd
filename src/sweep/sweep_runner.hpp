// run_sweep: makes the missing runs of a sweep into its output folder with a
// pool of worker threads, one model per thread at a time. Each worker
// discards its models' standard-output lines and appends each finished run to
// the folder. A run that stops with a ResultError (an indicator became NaN or
// infinite) is recorded as failed in the summary, left out of the tables, and
// the sweep goes on; any other error stops the pool (runs in flight are
// abandoned and made again on the next session) and is thrown after every
// worker ended.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <functional>
#include <string>
#include <vector>

#include "sweep/sweep_file.hpp"
#include "sweep/sweep_run.hpp"

namespace hm {

struct SweepOptions {
  int jobs = 0;  // models run at once; 0: the number of cores
  // Stop after this many runs in this session (the rest stay missing).
  std::optional<std::int64_t> max_runs;
  std::FILE* progress = nullptr;  // where progress lines go; null: nowhere
  std::string program_version = "unknown";
  // Makes one run; execute_run unless a test puts another in its place.
  RunExecutor execute = execute_run;
};

struct FailedRun {
  std::int64_t run = 0;
  std::string seeds;    // what repeats it alone: "theta=0.1, replicate 2, seed 7, entropy seed 99"
  std::string message;  // the ResultError's message
};

struct SweepSummary {
  std::int64_t total_runs = 0;
  std::int64_t done_before = 0;  // done by earlier sessions
  std::int64_t done_now = 0;     // done by this session
  bool complete = false;
  int jobs = 0;
  double seconds = 0.0;
  double runs_per_minute = 0.0;
  std::vector<FailedRun> failed;  // in run order; these runs are not in the tables
};

// The number of jobs `requested` means (0: the number of cores, at least 1).
int effective_jobs(int requested);

// Throws SweepFolderError before any run when the folder cannot hold this
// sweep, FileError when an output file cannot be written, and whatever a
// run throws (std::bad_alloc for a model too big for memory).
SweepSummary run_sweep(const Sweep& sweep, const std::filesystem::path& dir, const SweepOptions& options);

}  // namespace hm
