// household-sweep: runs a parameter sweep on all cores into an output folder.
#include <string>
#include <vector>

#include "sweep/sweep_main.hpp"

#ifndef HM_VERSION
#define HM_VERSION "unknown"
#endif

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return hm::household_sweep_main(args, HM_VERSION, argc > 0 ? argv[0] : "household-sweep");
}
