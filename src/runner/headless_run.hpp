// The headless runner: builds one model from RunOptions, runs it and writes
// what was asked for. Errors in the arguments end the run before anything
// runs, with one line on standard error and status 2.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace hm {

// The whole program behind household-run; returns the process exit status.
// Every error is one line on standard error (control characters escaped); no
// exception leaves it. `invoked_as` is argv[0]: the commands it prints to
// remake or continue a run start with the program as the user can run it
// from the current folder (toolkit/program_path.hpp).
// A stop signal (SIGINT, SIGTERM) ends the run after the month in progress;
// every output asked for is then written for the months done, and the status
// is 128 + the signal.
int household_run_main(std::span<const std::string> args, std::string_view invoked_as = "household-run");

// A rate such as steps per second with three significant digits and no
// exponent ("0.00204", "12.3", "2110"), so that a slow run does not read as 0.
std::string rate_text(double per_second);

}  // namespace hm
