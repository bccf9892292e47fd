// household-run: builds one model, runs it headless and writes what is asked for.
#include <csignal>
#include <string>
#include <vector>

#include "runner/headless_run.hpp"

int main(int argc, char** argv) {
  // With SIGXFSZ ignored, a write beyond the file size limit (ulimit -f) fails
  // with EFBIG and is reported like any other write error instead of killing
  // the program with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return hm::household_run_main(args, argc > 0 ? argv[0] : "");
}
