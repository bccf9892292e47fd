#include "dashboard/stdout_pump.hpp"

#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>

namespace hm::dashboard {
namespace {

using Clock = std::chrono::steady_clock;

// Writes as much of `data` as the descriptor takes within `patience`; returns
// the number of bytes written, or -1 when the descriptor is unusable (closed pipe).
// Once poll() reports room, a write of at most PIPE_BUF bytes does not block on
// a pipe, so a reader that goes away mid-write cannot hold this thread.
long write_some(int fd, const char* data, std::size_t size, std::chrono::milliseconds patience) {
  pollfd entry{fd, POLLOUT, 0};
  const int ready = ::poll(&entry, 1, static_cast<int>(patience.count()));
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  if ((entry.revents & (POLLERR | POLLNVAL)) != 0) return -1;
  const ssize_t written = ::write(fd, data, std::min<std::size_t>(size, PIPE_BUF));
  if (written < 0) return (errno == EAGAIN || errno == EINTR) ? 0 : -1;
  return static_cast<long>(written);
}

}  // namespace

StdoutPump::StdoutPump(int fd, std::size_t limit) : fd_(fd), limit_(limit) {
  writer_ = std::thread([this] { writer_loop(); });
}

StdoutPump::~StdoutPump() {
  flush();
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  writer_.join();
  if (dropped_lines_ > 0) {
    std::fprintf(stderr, "standard output was not read fast enough: %llu model output lines were dropped\n",
                 static_cast<unsigned long long>(dropped_lines_));
  }
}

void StdoutPump::write_line(std::string_view line) {
  collecting_.append(line);
  collecting_.push_back('\n');
}

void StdoutPump::flush() {
  if (collecting_.empty()) return;
  {
    std::lock_guard lock(mutex_);
    if (waiting_.size() + collecting_.size() > limit_) {
      dropped_lines_ += static_cast<std::uint64_t>(std::count(collecting_.begin(), collecting_.end(), '\n'));
    } else {
      waiting_.append(collecting_);
    }
  }
  collecting_.clear();
  wake_.notify_one();
}

std::uint64_t StdoutPump::dropped_lines() const {
  std::lock_guard lock(mutex_);
  return dropped_lines_;
}

void StdoutPump::writer_loop() {
  std::string writing;
  std::size_t offset = 0;
  bool broken = false;          // the descriptor refused a write; drop from now on
  Clock::time_point give_up{};  // set once stopping: how long to keep trying
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (offset == writing.size()) {
        writing.clear();
        offset = 0;
        wake_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        if (waiting_.empty()) return;  // stopping, nothing left
        writing.swap(waiting_);
      }
      if (stopping_ && give_up == Clock::time_point{}) give_up = Clock::now() + std::chrono::seconds(1);
      if (broken || (give_up != Clock::time_point{} && Clock::now() > give_up)) {
        dropped_lines_ += static_cast<std::uint64_t>(
            std::count(writing.begin() + static_cast<std::ptrdiff_t>(offset), writing.end(), '\n'));
        dropped_lines_ += static_cast<std::uint64_t>(std::count(waiting_.begin(), waiting_.end(), '\n'));
        waiting_.clear();
        offset = writing.size();
        if (stopping_) return;
        continue;
      }
    }
    // Short waits, so that a stop request is seen while the reader is away.
    const long written =
        write_some(fd_, writing.data() + offset, writing.size() - offset, std::chrono::milliseconds(100));
    if (written < 0) {
      broken = true;
    } else {
      offset += static_cast<std::size_t>(written);
    }
  }
}

}  // namespace hm::dashboard
