/*
 * Reads each limit as text from a lookup function, checks it and returns it as a number, and
 * counts the memory the runs draw. A variable goes through read_limit, which gives the default, a
 * number within its bounds or a LimitError, so one bad value stops the whole RunLimits.
 * MemoryBudget stands apart from this: it is one atomic count, changed without a lock.
 */
#include "dashboard/run_limits.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <string_view>

#include "dashboard/port_text.hpp"

namespace hm::dashboard {
namespace {

std::int64_t read_limit(const char* (*lookup)(const char*), const char* name, std::int64_t fallback, std::int64_t least,
                        std::int64_t most) {
  const char* value = lookup(name);
  if (value == nullptr) return fallback;
  std::string_view text(value);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  std::int64_t number = 0;
  // Parsing stops at the first character that is no digit: "32x" gives 32 with `end` before the x,
  // and the comparison with the text's end refuses it.
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Keeps front() off an empty text: a variable set to nothing or blanks is refused, not taken as
  // unset.
  const bool digits = !text.empty() && std::isdigit(static_cast<unsigned char>(text.front()));
  if (!digits || error != std::errc() || end != text.data() + text.size() || number < least || number > most) {
    throw LimitError(std::string(name) + " must be a whole number from " + std::to_string(least) + " to " +
                     std::to_string(most) + ", got " + quoted_for_message(value));
  }
  return number;
}

}  // namespace

RunLimits run_limits_from(const char* (*lookup)(const char*)) {
  RunLimits limits;
  limits.max_runs = static_cast<std::size_t>(
      read_limit(lookup, kMaxRunsVariable, static_cast<std::int64_t>(limits.max_runs), 1, kMostRuns));
  limits.idle_seconds = read_limit(lookup, kIdleSecondsVariable, limits.idle_seconds, 1, kMostIdleSeconds);
  limits.memory_mib = static_cast<std::size_t>(read_limit(
      lookup, kMemoryVariable, static_cast<std::int64_t>(limits.memory_mib), kLeastMemoryMiB, kMostMemoryMiB));
  return limits;
}

RunLimits run_limits_from_environment() {
  return run_limits_from([](const char* name) -> const char* { return std::getenv(name); });
}

std::string run_limits_text(const RunLimits& limits) {
  return std::string(kMaxRunsVariable) + "=" + std::to_string(limits.max_runs) + " runs at once, " +
         kIdleSecondsVariable + "=" + std::to_string(limits.idle_seconds) + " s before an unwatched run is freed, " +
         kMemoryVariable + "=" + std::to_string(limits.memory_mib) + " MiB of series for all runs";
}

bool MemoryBudget::reserve(std::size_t bytes) {
  std::size_t used = used_.load();
  do {
    // Written as a subtraction because used + bytes could wrap. With a limit of 100, 70 used and
    // 40 asked, 70 > 60 refuses. A failed exchange reloads `used`, so the test is made again on
    // the new count.
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!used_.compare_exchange_weak(used, used + bytes));
  return true;
}

// REQUIRES: `bytes` was reserved before and not yet released; the unsigned count would wrap below
// zero.
void MemoryBudget::release(std::size_t bytes) { used_.fetch_sub(bytes); }

}  // namespace hm::dashboard
