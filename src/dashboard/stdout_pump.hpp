// StdoutPump: the model's output sink (price-change lines) for a program that
// must keep serving whatever happens to its standard output. Lines are
// collected on the model thread and handed, one batch per flush(), to a writer
// thread that writes them to a file descriptor. The model thread never waits
// for the descriptor: when more than `limit` bytes are already waiting (nobody
// reads the pipe), a batch is dropped and counted instead.
// Invariants: write_line() and flush() are called from one thread at a time;
// lines reach the descriptor whole and in order, or are counted as dropped.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "toolkit/output_sink.hpp"

namespace hm::dashboard {

class StdoutPump final : public LineSink {
 public:
  explicit StdoutPump(int fd = 1, std::size_t limit = std::size_t{16} << 20);
  // Writes out what is waiting, for at most about a second, then stops the writer.
  ~StdoutPump() override;
  StdoutPump(const StdoutPump&) = delete;
  StdoutPump& operator=(const StdoutPump&) = delete;

  void write_line(std::string_view line) override;
  // Hands the lines collected so far to the writer thread.
  void flush() override;

  std::uint64_t dropped_lines() const;

 private:
  void writer_loop();

  const int fd_;
  const std::size_t limit_;
  std::string collecting_;  // model-thread side; not shared

  // mutex_ guards waiting_, dropped_lines_ and stopping_.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::string waiting_;
  std::uint64_t dropped_lines_ = 0;
  bool stopping_ = false;
  std::thread writer_;
};

}  // namespace hm::dashboard
