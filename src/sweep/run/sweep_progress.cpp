/*
 * Counts finished runs and prints the pace and the time left, both worked out from the runs
 * finished since construction, so runs done earlier don't inflate the rate. One mutex guards the
 * counter and the display state; start_ is set once at construction and is read without it.
 */
#include "sweep/run/sweep_progress.hpp"

#include <unistd.h>

namespace hm {

SweepProgress::SweepProgress(std::FILE* out, std::int64_t done, std::int64_t total)
    : out_(out), terminal_(out && ::isatty(::fileno(out)) == 1), done_(done), done_at_start_(done), total_(total) {}

void SweepProgress::run_finished() {
  std::lock_guard lock(mutex_);
  ++done_;
  show(done_ == total_);
}

void SweepProgress::finish() {
  std::lock_guard lock(mutex_);
  if (line_open_) std::fputc('\n', out_);
  line_open_ = false;
}

std::int64_t SweepProgress::done_this_session() const {
  std::lock_guard lock(mutex_);
  return done_ - done_at_start_;
}

double SweepProgress::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

double SweepProgress::runs_per_minute() const {
  const double elapsed = seconds();
  std::lock_guard lock(mutex_);
  return elapsed > 0 ? static_cast<double>(done_ - done_at_start_) * 60.0 / elapsed : 0.0;
}

// Call with mutex_ held. The mutex is not recursive, so this works out the pace itself:
// runs_per_minute() would lock it again.
void SweepProgress::show(bool force) {
  if (!out_) return;
  const double elapsed = seconds();
  const double interval = terminal_ ? 0.25 : 30.0;
  if (!force && elapsed - last_shown_ < interval) return;
  last_shown_ = elapsed;
  const double per_minute = elapsed > 0 ? static_cast<double>(done_ - done_at_start_) * 60.0 / elapsed : 0.0;
  const double left = per_minute > 0 ? static_cast<double>(total_ - done_) * 60.0 / per_minute : 0.0;
  // Rounded to whole seconds: 40 runs finished in 120 s with 50 to go give 20.0 runs/min and 150
  // s, shown as 0:02:30.
  const long long whole_left = static_cast<long long>(left + 0.5);
  // The trailing spaces on a terminal cover what a longer earlier line left behind.
  std::fprintf(out_, "%s%lld/%lld runs, %.1f runs/min, %lld:%02lld:%02lld left%s", terminal_ ? "\r" : "",
               static_cast<long long>(done_), static_cast<long long>(total_), per_minute, whole_left / 3600,
               whole_left / 60 % 60, whole_left % 60, terminal_ ? "   " : "\n");
  std::fflush(out_);
  line_open_ = terminal_;
}

}  // namespace hm
