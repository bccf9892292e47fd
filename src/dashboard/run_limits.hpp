// The limits on the runs one dashboard server holds: how many runs at once
// (each open tab has its own), how long a run nobody watches is kept, and how
// much memory the runs' series may take together. Read once at start from the
// environment (HM_MAX_RUNS, HM_RUN_IDLE_SECONDS, HM_RUN_MEMORY_MIB), each with
// its default when unset. MemoryBudget is the shared account the runs draw
// their series memory from: a run takes a block's worth before the month that
// needs it and gives all of it back when its model is replaced or freed.
// Invariants: used() never exceeds limit(); a reservation that would pass the
// limit is refused and changes nothing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/error.hpp"

namespace hm::dashboard {

struct RunLimits {
  std::size_t max_runs = 32;        // runs held at once, the one built at start included
  std::int64_t idle_seconds = 600;  // a run without a live page or a request this long is freed
  std::size_t memory_mib = 2048;    // series memory of every run together, in MiB
};

// The variables and their bounds, for the messages and the README.
inline constexpr const char* kMaxRunsVariable = "HM_MAX_RUNS";
inline constexpr const char* kIdleSecondsVariable = "HM_RUN_IDLE_SECONDS";
inline constexpr const char* kMemoryVariable = "HM_RUN_MEMORY_MIB";
inline constexpr std::int64_t kMostRuns = 1000;
inline constexpr std::int64_t kMostIdleSeconds = 7 * 24 * 3600;
inline constexpr std::int64_t kLeastMemoryMiB = 16;
inline constexpr std::int64_t kMostMemoryMiB = 1 << 20;

// A limit variable whose value cannot be used; the message names the variable,
// the value and the range (ErrorKind::usage: the program ends before serving).
class LimitError : public Error {
 public:
  explicit LimitError(const std::string& message) : Error(ErrorKind::usage, message) {}
};

// `lookup(name)` gives a variable's value or nullptr when unset (std::getenv).
// Values are decimal whole numbers, white space around them allowed. Throws LimitError.
RunLimits run_limits_from(const char* (*lookup)(const char*));
RunLimits run_limits_from_environment();

// One line per limit with its variable, value and meaning, for the start-up line and the docs.
std::string run_limits_text(const RunLimits& limits);

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t limit_bytes) : limit_(limit_bytes) {}
  // Takes `bytes` from the budget; false, taking nothing, when that would pass the limit.
  bool reserve(std::size_t bytes);
  void release(std::size_t bytes);
  std::size_t used() const { return used_.load(); }
  std::size_t limit() const { return limit_; }

 private:
  const std::size_t limit_;
  std::atomic<std::size_t> used_{0};
};

}  // namespace hm::dashboard
