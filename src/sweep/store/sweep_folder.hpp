// SweepFolder: the output folder of one sweep, DIR, and its files:
//   DIR/sweep.json  the sweep as run (canonical form), the seed scheme,
//                   program version, start and end time, runs done and
//                   failed, and one entry per session that worked on it;
//                   rewritten (atomically) when a session starts, after every
//                   finished run and at the end, so it always counts the runs
//                   on disk; a record larger than kRecordEveryRunBytes (a
//                   sweep of many points) is rewritten after a run only when
//                   a second has passed since the last time, so its count may
//                   lag behind the tables (which are what a resume reads);
//   DIR/series.csv  and DIR/runs.csv (see sweep_rows.hpp), appended one whole
//                   run at a time as runs finish;
//   DIR/.lock       held (flock) while a session works on the folder;
//   DIR/panels/run-N/  run N's agent panel, when the sweep asks for panels
//                   (households.csv, firms.csv or .csv.gz, run.json), each
//                   file committed after the run's last month and before its
//                   runs.csv row, so a done run has its panel; a run made
//                   again replaces it.
// Commit order: a run's series rows are written and flushed before its
// runs.csv row, so a run counts as done exactly when runs.csv has its row and
// series.csv all `steps` of its rows, or when runs.csv has its row with the
// status "failed" (a failed run has no series rows). Opening the folder again
// (resuming) drops whatever belongs to runs that are not done — the rows of
// runs that were in flight when a session ended — so those runs are made
// again; a crash therefore loses at most the runs in flight. A folder holding
// a different sweep is refused, unless the sweep extends the folder's (more
// replicates, points or grid values: sweep_extension.hpp): the tables are
// then renumbered for it and only the new runs are missing (summary.csv and
// report.html, which described the smaller sweep, are removed). Every
// sweep.json records the seed scheme (run_seeds.hpp); a folder without it, or
// with another scheme, is refused, as its runs' seeds differ; so is one whose
// runs.csv rows hold seeds or parameters other than those the sweep derives
// for their runs (an edited sweep.json seed, or edited rows). Failed runs
// count as done unless the folder is opened to retry them, which drops their
// rows so they are made again. A runs.csv in the layout without status (made
// before runs could fail) keeps its layout: a failed run cannot be recorded
// there, so it stays missing and is counted as unrecorded. Once every run is
// done, closing the session orders both tables by run (replacing each file
// atomically), so a finished folder is the same whatever the number of jobs
// or interruptions.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/design/sweep_file.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "toolkit/error.hpp"

namespace hm {

// A folder that cannot hold this sweep; the message names the folder and why.
class SweepFolderError : public Error {
 public:
  explicit SweepFolderError(const std::string& message) : Error(ErrorKind::state, message) {}
};

// The folder of run `run`'s agent panel in the sweep folder `dir`.
std::filesystem::path panel_folder(const std::filesystem::path& dir, std::int64_t run);

// Throws SweepFolderError when one of the tables a session or a summary reads
// (series.csv, runs.csv, their .extended copies, design.json) is there but is
// not a regular file: opening a named pipe would wait for a writer, and a
// device or a folder would read as something other than a table. Asked
// without opening anything, before any of them is read.
void check_folder_tables(const std::filesystem::path& dir);

class SweepFolder {
 public:
  // Creates DIR if needed, takes its lock, checks or writes sweep.json and
  // recovers the tables of an interrupted session. Throws SweepFolderError,
  // or FileError when a file cannot be written.
  SweepFolder(std::filesystem::path dir, const Sweep& sweep, std::string program_version, int jobs,
              bool retry_failed = false);
  ~SweepFolder();
  SweepFolder(const SweepFolder&) = delete;
  SweepFolder& operator=(const SweepFolder&) = delete;

  // Runs not yet done, in increasing order.
  std::vector<std::int64_t> missing_runs() const;
  std::int64_t runs_done() const;
  std::int64_t runs_done_before() const { return done_before_; }
  bool complete() const { return runs_done() == total_; }

  // Appends one finished run (its series rows, then its runs row, each
  // flushed). Safe to call from several threads. Throws FileError.
  void append_run(std::int64_t run, std::string_view series_rows, std::string_view runs_row);
  // Appends the runs row of a run that failed. Returns false when the row
  // cannot be kept (the old layout): the run then stays missing.
  bool append_failed_run(std::int64_t run, std::string_view runs_row);

  // Failed runs recorded in runs.csv (earlier sessions' included), and failed
  // runs of this session that the old layout could not record.
  std::int64_t runs_failed() const;
  std::int64_t runs_failed_unrecorded() const;
  std::int64_t runs_failed_before() const { return failed_before_; }
  RunsLayout runs_layout() const { return layout_; }

  // Ends this session: closes the tables; when every run is done, orders
  // them by run; records the session (and the end time) in sweep.json.
  void close_session();

  const std::filesystem::path& dir() const { return dir_; }

 private:
  // `extending`: the record commits an extension of the folder (sweep_extension.hpp).
  void write_record(bool session_finished, bool extending = false);
  // After a run: write_record(false), unless the record is large and was written less than a second ago.
  void note_run_in_record();
  // Drops the rows of runs of `sweep` that are not done; counts the done ones.
  void recover_tables(const Sweep& sweep);
  // Refuses runs.csv rows whose seeds or parameters are not the ones the sweep derives for their runs.
  void check_recorded_runs() const;
  // Renumbers the tables, which hold runs of `there`, for this folder's sweep.
  void extend(const Sweep& there);
  void order_tables();

  std::filesystem::path dir_;
  const Sweep& sweep_;
  std::string program_version_;
  int jobs_;
  bool retry_failed_;
  RunsLayout layout_ = RunsLayout::with_status;
  std::int64_t total_;
  std::int64_t done_before_ = 0;
  std::int64_t done_count_ = 0;
  std::int64_t failed_before_ = 0;
  std::int64_t failed_count_ = 0;
  std::int64_t failed_unrecorded_ = 0;
  std::vector<bool> done_;  // indexed by run number
  std::string started_;     // when the sweep was first started
  std::string finished_;    // empty until every run is done
  std::string session_started_;
  std::string previous_sessions_;  // JSON array text of earlier sessions
  int lock_fd_ = -1;
  std::FILE* series_ = nullptr;
  std::FILE* runs_ = nullptr;
  bool closed_ = false;
  std::size_t record_bytes_ = 0;  // of the sweep.json last written
  std::chrono::steady_clock::time_point record_written_{};
  mutable std::mutex mutex_;
};

// A sweep.json up to this size is rewritten after every run.
inline constexpr std::size_t kRecordEveryRunBytes = 64 * 1024;

// Current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_time_text();

}  // namespace hm
