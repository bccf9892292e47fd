// run_sweep: makes the missing runs of a sweep into its output folder with a
// pool of worker threads, one model per thread at a time. Each worker
// discards its models' standard-output lines and appends each finished run to
// the folder. A run that throws while it is built or stepped (a parameter the
// model refuses, a ResultError for an indicator that became NaN or infinite,
// std::bad_alloc, ...) is recorded in runs.csv as failed with the exception's
// message, writes no series rows, and the sweep goes on. An error of the
// folder itself (a file that cannot be written) stops the pool (runs in
// flight are abandoned and made again on the next session) and is thrown
// after every worker ended; an interrupt also stops the pool, but is no error.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sweep/design/sweep_file.hpp"
#include "sweep/run/sweep_run.hpp"

namespace hm {

struct SweepOptions {
  int jobs = 0;  // models run at once; 0: the number of cores
  // Stop after this many runs in this session (the rest stay missing).
  std::optional<std::int64_t> max_runs;
  std::FILE* progress = nullptr;  // where progress lines go; null: nowhere
  std::string program_version = "unknown";
  // Makes one run; execute_run unless a test puts another in its place.
  RunExecutor execute = execute_run;
  // Make the runs recorded as failed again instead of counting them as done.
  bool retry_failed = false;
  // When this becomes true (a signal handler may set it) the runs in flight
  // are abandoned between two months and the session ends.
  const std::atomic<bool>* interrupt = nullptr;
};

struct FailedRun {
  std::int64_t run = 0;
  std::string seeds;    // what repeats it alone: "theta=0.1, replicate 2, seed 7, entropy seed 99"
  std::string message;  // the exception's message, on one line
};

struct SweepSummary {
  std::int64_t total_runs = 0;
  std::int64_t done_before = 0;        // done by earlier sessions
  std::int64_t done_now = 0;           // done by this session (failed runs included)
  std::vector<FailedRun> failed;       // failed in this session, in run order
  std::int64_t failed_in_folder = 0;   // failed runs recorded in runs.csv, earlier sessions' included
  std::int64_t failed_unrecorded = 0;  // of `failed`, those the old runs.csv layout could not record
  bool complete = false;
  bool interrupted = false;
  int jobs = 0;
  double seconds = 0.0;
  double runs_per_minute = 0.0;
};

// What a failed run's exception says, as its runs.csv message (before the
// escapes of sweep_rows.hpp): the exception's text, or a fixed text for
// std::bad_alloc and exceptions without a message.
std::string run_failure_message(std::exception_ptr failure);

// The number of jobs `requested` means (0: the number of cores this process may
// run on, as its CPU affinity says (taskset, a cpuset), at least 1).
int effective_jobs(int requested);

// Throws SweepFolderError before any run when the folder cannot hold this
// sweep, FileError when an output file cannot be written.
SweepSummary run_sweep(const Sweep& sweep, const std::filesystem::path& dir, const SweepOptions& options);

}  // namespace hm
