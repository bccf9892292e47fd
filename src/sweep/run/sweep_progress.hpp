// SweepProgress: the sweep's progress on standard error: runs done of the
// total, runs per minute over this session, and the time left at that pace.
// On a terminal one line is redrawn at most a few times a second; otherwise a
// line is written at most every 30 seconds. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>

namespace hm {

class SweepProgress {
 public:
  // `done` runs are already done, `total` in all; nothing is written when `out` is null.
  SweepProgress(std::FILE* out, std::int64_t done, std::int64_t total);

  void run_finished();
  // Ends the redrawn line, if any.
  void finish();

  std::int64_t done_this_session() const;
  double seconds() const;
  double runs_per_minute() const;

 private:
  void show(bool force);

  std::FILE* out_;
  bool terminal_;
  std::int64_t done_;
  std::int64_t done_at_start_;
  std::int64_t total_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  double last_shown_ = -1e9;
  bool line_open_ = false;
  mutable std::mutex mutex_;
};

}  // namespace hm
