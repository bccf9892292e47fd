// The runner's output options: one row per file output household-run can
// write (the series, the state, the exports, the agent panel), each with its
// option, its lines of --help, where the parsed path is kept, the files it
// names (so that no two outputs replace the same file), the check that they
// can be written before anything runs, and its writer after the run. A new
// output is one new row here (and its RunOptions member); parsing, the
// usage text, the checks and the writing after the run all go through the
// table, in table order.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "economy/model.hpp"
#include "observe/agent_panel.hpp"
#include "runner/run_options.hpp"

namespace hm {

// What a writer is given after the run (or after the months done when it was
// stopped): the series holds the months from first_row + 1 on; `panel` is the
// panel recorded during the run, when one was asked for.
struct OutputWork {
  const RunOptions& options;
  const MacroModel& model;
  std::size_t first_row;
  AgentPanel* panel;
};

struct OutputFile {
  const char* option;
  std::filesystem::path path;
};

struct OutputOption {
  const char* option;  // e.g. "--series"; its value is a path
  const char* usage;   // its lines of the options part of --help
  std::optional<std::string> RunOptions::*path;
  // Adds the files it writes, given its path, for the overlap check.
  void (*files)(const RunOptions&, std::vector<OutputFile>&);
  // Refuses a path that cannot be written with a UsageError naming the option.
  void (*check)(const RunOptions&);
  // Writes it. Throws FileError.
  void (*write)(const OutputWork&);
};

std::span<const OutputOption> output_options();

// Refuses `path` (UsageError naming `option`) unless a file can be written
// there; "-" is standard output for --series.
void check_output(const std::optional<std::string>& path, const char* option);

// Writes `text` to standard output (the series given as "-"). Throws FileError.
void write_standard_output(const std::string& text);

}  // namespace hm
