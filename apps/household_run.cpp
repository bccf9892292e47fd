// household-run: builds one model, runs it headless and writes what is asked for.
#include <string>
#include <vector>

#include "runner/headless_run.hpp"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return hm::household_run_main(args);
}
