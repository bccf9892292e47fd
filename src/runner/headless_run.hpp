// The headless runner: builds one model from RunOptions, runs it and writes
// what was asked for. Errors in the arguments end the run before anything
// runs, with one line on standard error and status 2.
#pragma once

#include <span>
#include <string>

namespace hm {

// The whole program behind household-run; returns the process exit status.
// Every error is one line on standard error (control characters escaped); no
// exception leaves it.
int household_run_main(std::span<const std::string> args);

// A rate such as steps per second with three significant digits and no
// exponent ("0.00204", "12.3", "2110"), so that a slow run does not read as 0.
std::string rate_text(double per_second);

}  // namespace hm
