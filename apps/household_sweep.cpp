// household-sweep: runs a parameter sweep on all cores into an output folder.
#include <csignal>
#include <string>
#include <vector>

#include "sweep/sweep_main.hpp"

#ifndef HM_VERSION
#define HM_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  // With SIGXFSZ ignored, a write beyond the file size limit (ulimit -f) fails
  // with EFBIG and is reported like any other write error instead of killing
  // the program with a temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return hm::household_sweep_main(args, HM_VERSION, argc > 0 ? argv[0] : "household-sweep");
}
