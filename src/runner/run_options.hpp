// RunOptions: what one headless run is asked to do, parsed from the command
// line. Parsing checks everything it can before anything runs: options,
// parameter names and values, the model's limits, that every output path
// can be written (a regular file or none yet, links followed), and that no
// two outputs name the same file. Errors are UsageError naming the problem.
// A resumed run takes its parameters and streams from the state file, so
// --set, --variant and --entropy-seed cannot go with --resume (interventions, --at, can:
// they are added to the state's schedule, each for a month not yet run);
// --checkpoint-every needs --state, where every checkpoint is written, and
// --panel-every, --panel-fields and --panel-gzip need --panel. The output
// options (paths, their checks and writers) are the rows of
// runner/run_outputs.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "economy/interventions.hpp"
#include "economy/parameters.hpp"
#include "observe/agent_panel.hpp"
#include "toolkit/command_line.hpp"
#include "toolkit/error.hpp"

namespace hm {

class UsageError : public Error {
 public:
  explicit UsageError(const std::string& message) : Error(ErrorKind::usage, message) {}
};

// The --series path that means standard output; the price lines are then left out.
inline constexpr const char* kStandardOutputPath = "-";

struct RunOptions {
  Parameters params;
  bool params_set = false;  // some --set was given
  // --at and --interventions, in the order given (economy/interventions.hpp).
  std::vector<Intervention> interventions;
  // --accept-edited-state: resume a state whose content does not match its digest.
  bool accept_edited_state = false;
  std::int64_t steps = 1;
  std::optional<std::string> entropy_seed;  // decimal; absent: system entropy
  std::optional<std::string> resume_path;   // a state file to continue (parameters and seeds come from it)
  std::int64_t checkpoint_every = 0;        // write the state every this many months (0: never)
  std::optional<std::string> series_path;   // kStandardOutputPath ("-"): standard output
  bool series_from_start = false;           // the series from month 1, a resumed run's saved months first
  std::optional<std::string> state_path;
  std::optional<std::string> export_path;          // workbook
  std::optional<std::string> export_csv_dir;       // folder of CSV edge lists
  std::optional<std::string> export_graphml_path;  // GraphML file
  std::optional<std::string> panel_dir;            // folder of the agent panel
  PanelRequest panel;                              // --panel-every, --panel-fields, --panel-gzip
  bool savings = false;
  bool quiet = false;
  bool timing = false;
  bool help = false;
  bool version = false;
  bool list_parameters = false;
  bool list_indicators = false;
  bool list_measures = false;
  bool list_variants = false;
  bool list_rules = false;
  bool variants_set = false;  // some --variant was given (the names are in params.variants)
  // --measures: positions in measure_table(), ascending; absent: none, or a
  // resumed run's own. A resumed run keeps its checkpoint's measures.
  std::optional<std::vector<std::size_t>> measures;
  // One line each: a --set that names a parameter no rule reads.
  std::vector<std::string> warnings;
};

// Parses the arguments after the program name. Throws UsageError.
RunOptions parse_run_options(std::span<const std::string> args);
// The options parse_run_options() reads (toolkit/command_line.hpp).
std::span<const OptionSpec> run_option_table();

// The usage lines, the options, and the parameters and indicators with their
// meanings and ranges (generated from the engine's tables).
std::string run_usage();

}  // namespace hm
