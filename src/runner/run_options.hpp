// RunOptions: what one headless run is asked to do, parsed from the command
// line. Parsing checks everything it can before anything runs: options,
// parameter names and values, the model's limits, and that every output path
// can be written. Errors are UsageError with one line naming the problem.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "economy/parameters.hpp"

namespace hm {

class UsageError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct RunOptions {
  Parameters params;
  std::int64_t steps = 1;
  std::optional<std::string> entropy_seed;  // decimal; absent: system entropy
  std::optional<std::string> series_path;
  std::optional<std::string> state_path;
  std::optional<std::string> export_path;          // workbook
  std::optional<std::string> export_csv_dir;       // folder of CSV edge lists
  std::optional<std::string> export_graphml_path;  // GraphML file
  bool savings = false;
  bool quiet = false;
  bool timing = false;
  bool help = false;
};

// Parses the arguments after the program name. Throws UsageError.
RunOptions parse_run_options(std::span<const std::string> args);

std::string run_usage();

}  // namespace hm
