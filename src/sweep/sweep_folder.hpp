// SweepFolder: the output folder of one sweep, DIR, and its files:
//   DIR/sweep.json  the sweep as run (canonical form), program version, start
//                   and end time, and one entry per session that worked on it;
//   DIR/series.csv  and DIR/runs.csv (see sweep_rows.hpp), appended one whole
//                   run at a time as runs finish;
//   DIR/.lock       held (flock) while a session works on the folder.
// Commit order: a run's series rows are written and flushed before its
// runs.csv row, so a run counts as done exactly when runs.csv has its row and
// series.csv all `steps` of its rows. Opening the folder again (resuming)
// drops whatever belongs to runs that are not done — the rows of runs that
// were in flight when a session ended — so those runs are made again; a crash
// therefore loses at most the runs in flight. A folder holding a different
// sweep is refused. Once every run is done, closing the session orders both
// tables by run (replacing each file atomically), so a finished folder is the
// same whatever the number of jobs or interruptions.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/sweep_file.hpp"

namespace hm {

// A folder that cannot hold this sweep; the message names the folder and why.
class SweepFolderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SweepFolder {
 public:
  // Creates DIR if needed, takes its lock, checks or writes sweep.json and
  // recovers the tables of an interrupted session. Throws SweepFolderError,
  // or FileError when a file cannot be written.
  SweepFolder(std::filesystem::path dir, const Sweep& sweep, std::string program_version, int jobs);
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

  // Ends this session: closes the tables; when every run is done, orders
  // them by run; records the session (and the end time) in sweep.json.
  void close_session();

  const std::filesystem::path& dir() const { return dir_; }

 private:
  void write_record(bool session_finished);
  void recover_tables();
  void order_tables();

  std::filesystem::path dir_;
  const Sweep& sweep_;
  std::string program_version_;
  int jobs_;
  std::int64_t total_;
  std::int64_t done_before_ = 0;
  std::int64_t done_count_ = 0;
  std::vector<bool> done_;  // indexed by run number
  std::string started_;     // when the sweep was first started
  std::string finished_;    // empty until every run is done
  std::string session_started_;
  std::string previous_sessions_;  // JSON array text of earlier sessions
  int lock_fd_ = -1;
  std::FILE* series_ = nullptr;
  std::FILE* runs_ = nullptr;
  bool closed_ = false;
  mutable std::mutex mutex_;
};

// Current UTC time as "YYYY-MM-DDTHH:MM:SSZ".
std::string utc_time_text();

}  // namespace hm
