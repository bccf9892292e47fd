// Runs another program as a child process and collects what it prints: the
// program and its arguments are an argument vector handed to posix_spawnp
// (never a shell, so no word of it is interpreted), standard input is
// /dev/null, and standard output and standard error are read to their end
// through pipes while the child runs, so a child that prints much never
// blocks. The caller waits until the child has ended.
// Invariants: run_child() returns only after the child has been reaped; a
// child that cannot be started is reported in the result (started == false,
// with the reason), never thrown.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hm {

struct ChildResult {
  bool started = false;  // false: the program could not be run (not found, not executable, ...)
  int status = -1;       // the exit status; 128 + N when ended by signal N; -1 when not started
  std::string out;       // everything written to standard output
  std::string err;       // everything written to standard error, or why it could not start
};

// Runs argv[0] (looked up on PATH when it has no '/') with argv, in this
// process's environment with each of `environment` (name, value) set over it.
// REQUIRES: argv is not empty.
ChildResult run_child(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment = {});

}  // namespace hm
