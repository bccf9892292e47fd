// The headless runner: builds one model from RunOptions, runs it and writes
// what was asked for. Errors in the arguments end the run before anything
// runs, with one line on standard error and status 2.
#pragma once

#include <span>
#include <string>

namespace hm {

// The whole program behind household-run; returns the process exit status.
int household_run_main(std::span<const std::string> args);

}  // namespace hm
