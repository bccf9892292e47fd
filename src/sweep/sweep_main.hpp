// The household-sweep program: parses its arguments and the sweep file,
// refuses bad input before any run with one line on standard error naming
// the problem (status 2), runs the sweep (status 1 when it fails part way,
// keeping every finished run for the next session, or when any run of the
// folder failed), 128 + the signal's number when SIGINT or SIGTERM stopped it
// (after one line with the runs done and the command that goes on), 0 otherwise.
// Once every run of the folder is done it writes summary.csv and report.html
// (folder_summary.hpp); --summarise DIR writes only those, for a folder as it
// stands (status 2 when the folder cannot be summarised).
// Every error is one line (control characters escaped); no exception leaves it.
#pragma once

#include <span>
#include <string>

#include "toolkit/command_line.hpp"

namespace hm {

int household_sweep_main(std::span<const std::string> args, const std::string& program_version,
                         const std::string& program_name = "household-sweep");

std::string sweep_usage();
// The options household-sweep reads (toolkit/command_line.hpp).
std::span<const OptionSpec> sweep_option_table();

}  // namespace hm
