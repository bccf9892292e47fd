#include "runner/run_options.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <string_view>
#include <vector>

#include "economy/measure_table.hpp"
#include "economy/reference_text.hpp"
#include "observe/atomic_file.hpp"
#include "observe/network_csv_export.hpp"
#include "observe/network_export.hpp"
#include "observe/run_identity.hpp"
#include "toolkit/closest_name.hpp"

namespace hm {
namespace {

bool is_decimal(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// Whether `path` (links followed) is the file open as `fd`.
bool is_open_as(const std::string& path, int fd) {
  struct stat named {
  }, open{};
  return ::stat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 && named.st_dev == open.st_dev &&
         named.st_ino == open.st_ino;
}

void check_output(const std::optional<std::string>& path, const char* option) {
  if (!path) return;
  const bool series = std::string_view(option) == "--series";
  if (series && *path == kStandardOutputPath) return;
  // /dev/stdout and the like: a pipe, a terminal, or the file standard output was sent to.
  const std::string hint = series ? "; give - to write the series to standard output" : "";
  try {
    check_writable(*path);
  } catch (const FileError& error) {
    struct stat info {};
    const bool special = ::stat(path->c_str(), &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    throw UsageError(std::string(option) + ": " + error.what() + (special ? hint : ""));
  }
  if (is_open_as(*path, STDOUT_FILENO) || is_open_as(*path, STDERR_FILENO)) {
    throw UsageError(std::string(option) + ": cannot write '" + *path +
                     "': it is the file this program's standard output or standard error goes to" + hint);
  }
}

// Refuses two outputs that would replace the same file, whatever the spelling
// of their paths (links, "..", ".").
void check_distinct_outputs(const RunOptions& options) {
  struct Output {
    const char* option;
    std::filesystem::path path;
  };
  std::vector<Output> outputs;
  if (options.series_path && *options.series_path != kStandardOutputPath) {
    outputs.push_back({"--series", *options.series_path});
    outputs.push_back({"--series", identity_sidecar_path(*options.series_path)});
  }
  if (options.state_path) outputs.push_back({"--state", *options.state_path});
  if (options.export_path) outputs.push_back({"--export", *options.export_path});
  if (options.export_csv_dir) {
    const std::filesystem::path folder = *options.export_csv_dir;
    for (const TableLayout* table : {&kSupplierTable, &kEmploymentTable, &kLiquidityTable}) {
      outputs.push_back({"--export-csv", folder / csv_file_name(*table)});
    }
    outputs.push_back({"--export-csv", folder / kRunFileName});
  }
  if (options.export_graphml_path) outputs.push_back({"--export-graphml", *options.export_graphml_path});
  std::vector<std::filesystem::path> targets;
  try {
    for (const Output& output : outputs) targets.push_back(output_target(output.path));
  } catch (const FileError& error) {
    throw UsageError(error.what());
  }
  for (std::size_t b = 1; b < outputs.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (targets[a] == targets[b]) {
        throw UsageError(std::string(outputs[a].option) + " and " + outputs[b].option + " name the same file '" +
                         targets[b].string() + "'; give each output its own file");
      }
    }
  }
}

}  // namespace

std::string run_usage() {
  return "usage: household-run [--steps K] [--entropy-seed E] [--set NAME=VALUE]... [--series FILE.csv]\n"
         "                     [--series-from-start] [--state FILE.json] [--checkpoint-every N]\n"
         "                     [--resume FILE.json] [--export FILE.xlsx] [--export-csv DIR]\n"
         "                     [--export-graphml FILE.graphml] [--measures NAME,...|all]\n"
         "                     [--variant NAME]... [--savings] [--quiet] [--timing]\n"
         "       household-run --list-parameters | --list-indicators | --list-measures | --list-variants\n"
         "                   | --help | --version\n"
         "\n"
         "  --steps K             months to run (default 1); after --resume, months to add\n"
         "  --entropy-seed E      seed of the entropy stream, a whole number of any size\n"
         "                        (default: drawn from system entropy and printed)\n"
         "  --set NAME=VALUE      one of the 20 model parameters (below), by its exact name;\n"
         "                        a value outside its range is refused\n"
         "  --series FILE.csv     the indicator series (identity in FILE.csv.run.json);\n"
         "                        - writes it to standard output, without the price-change lines;\n"
         "                        after --resume it holds the months this run adds\n"
         "  --series-from-start   the series from month 1: after --resume, the saved months first\n"
         "  --state FILE.json     the whole model and its random streams after the last month:\n"
         "                        a checkpoint that --resume continues exactly\n"
         "  --checkpoint-every N  also write --state every N months\n"
         "  --resume FILE.json    continue the run saved in FILE.json for --steps more months\n"
         "  --export FILE.xlsx    the two networks and household money as a workbook\n"
         "  --export-csv DIR      the same as CSV files in DIR (made if missing)\n"
         "  --export-graphml FILE the same as one GraphML graph\n"
         "  --measures NAME,...   also record these measures (or all), as columns of --series\n"
         "                        after the indicators, in the order of --list-measures;\n"
         "                        a resumed run keeps the measures of its state file\n"
         "  --variant NAME        use this rule variant instead of the rules it replaces\n"
         "                        (repeatable; below); a resumed run keeps its state file's\n"
         "  --savings             list every household's money on standard output\n"
         "  --quiet               leave out the price-change lines\n"
         "  --timing              print time, speed and peak memory on standard error\n"
         "  --list-parameters     print the parameter table: range, meaning, the rules that read\n"
         "                        each one, why the limits are there\n"
         "  --list-indicators     print the indicator table: statistic, meaning, what the rules\n"
         "                        make of each series\n"
         "  --list-measures       print the measure table: name and meaning\n"
         "  --list-variants       print the variant table: meaning, rules replaced, fields made\n"
         "                        live, draws\n"
         "  --version             print the program's name and version\n"
         "\n"
         "Every run prints its identity on standard error, with a command that remakes it.\n"
         "Ctrl-C or SIGTERM ends a run after the month in progress: every output asked for is\n"
         "written for the months done, and the status is 130 or 143.\n"
         "\n"
         "Parameters (names are case-sensitive; docs/model.md describes the model):\n" +
         parameters_help() +
         "\n"
         "Indicators (the columns of --series after step, in this order):\n" +
         indicators_help() +
         "\n"
         "Rule variants (none by default: the rules as docs/model.md states them):\n" +
         variants_help();
}

RunOptions parse_run_options(std::span<const std::string> args) {
  RunOptions options;
  std::vector<std::string> variant_names;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto value = [&](const char* option) -> const std::string& {
      if (i + 1 >= args.size()) throw UsageError(std::string(option) + " needs a value");
      return args[++i];
    };
    if (arg == "--steps") {
      const std::string& text = value("--steps");
      std::int64_t steps = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), steps);
      if (!is_decimal(text) || ec != std::errc() || ptr != text.data() + text.size()) {
        throw UsageError("--steps must be a whole number >= 0, got '" + text + "'");
      }
      options.steps = steps;
    } else if (arg == "--entropy-seed") {
      const std::string& text = value("--entropy-seed");
      if (!is_decimal(text)) throw UsageError("--entropy-seed must be a whole number >= 0, got '" + text + "'");
      options.entropy_seed = text;
    } else if (arg == "--resume") {
      options.resume_path = value("--resume");
    } else if (arg == "--checkpoint-every") {
      const std::string& text = value("--checkpoint-every");
      std::int64_t every = 0;
      auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), every);
      if (!is_decimal(text) || ec != std::errc() || ptr != text.data() + text.size() || every < 1) {
        throw UsageError("--checkpoint-every must be a whole number >= 1, got '" + text + "'");
      }
      options.checkpoint_every = every;
    } else if (arg == "--set") {
      options.params_set = true;
      const std::string& text = value("--set");
      auto eq = text.find('=');
      if (eq == std::string::npos) throw UsageError("--set expects NAME=VALUE, got '" + text + "'");
      const std::string_view name = std::string_view(text).substr(0, eq);
      try {
        set_parameter(options.params, name, std::string_view(text).substr(eq + 1));
      } catch (const ParameterError& error) {
        throw UsageError(std::string("--set: ") + error.what());
      }
      const std::string warning = unread_parameter_warning(*find_parameter(name));
      if (!warning.empty() &&
          std::find(options.warnings.begin(), options.warnings.end(), warning) == options.warnings.end()) {
        options.warnings.push_back(warning);
      }
    } else if (arg == "--series") {
      options.series_path = value("--series");
    } else if (arg == "--series-from-start") {
      options.series_from_start = true;
    } else if (arg == "--state") {
      options.state_path = value("--state");
    } else if (arg == "--export") {
      options.export_path = value("--export");
    } else if (arg == "--export-csv") {
      options.export_csv_dir = value("--export-csv");
    } else if (arg == "--export-graphml") {
      options.export_graphml_path = value("--export-graphml");
    } else if (arg == "--measures") {
      const std::string& text = value("--measures");
      try {
        options.measures = select_measures(text);
      } catch (const Error& error) {
        throw UsageError(std::string("--measures: ") + error.what());
      }
    } else if (arg == "--variant") {
      options.variants_set = true;
      variant_names.push_back(value("--variant"));
    } else if (arg == "--list-variants") {
      options.list_variants = true;
    } else if (arg == "--list-measures") {
      options.list_measures = true;
    } else if (arg == "--savings") {
      options.savings = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--timing") {
      options.timing = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--list-parameters") {
      options.list_parameters = true;
    } else if (arg == "--list-indicators") {
      options.list_indicators = true;
    } else {
      static constexpr std::string_view kOptions[] = {
          "--steps",           "--entropy-seed",     "--set",           "--series", "--series-from-start",
          "--state",           "--checkpoint-every", "--resume",        "--export", "--export-csv",
          "--export-graphml",  "--measures",         "--savings",       "--quiet",  "--timing",
          "--list-parameters", "--list-indicators",  "--list-measures", "--help",   "--version",
          "--variant",         "--list-variants"};
      throw UsageError("unknown option '" + arg + "'" + did_you_mean(arg, kOptions));
    }
  }
  if (options.resume_path && options.params_set) {
    throw UsageError("--set cannot go with --resume: a resumed run keeps the parameters in its state file");
  }
  try {
    options.params.variants = variant_set(variant_names);
  } catch (const VariantError& error) {
    throw UsageError(std::string("--variant: ") + error.what());
  }
  if (options.resume_path && options.variants_set) {
    throw UsageError("--variant cannot go with --resume: a resumed run keeps the variants in its state file");
  }
  if (options.resume_path && options.entropy_seed) {
    throw UsageError("--entropy-seed cannot go with --resume: a resumed run continues the streams in its state file");
  }
  if (options.checkpoint_every > 0 && !options.state_path) {
    throw UsageError("--checkpoint-every needs --state FILE.json, where the checkpoints are written");
  }
  try {
    check_parameters(options.params);
  } catch (const ParameterError& error) {
    throw UsageError(error.what());
  }
  check_output(options.series_path, "--series");
  if (options.series_path && *options.series_path != kStandardOutputPath) {
    check_output(identity_sidecar_path(*options.series_path), "--series");
  }
  check_output(options.state_path, "--state");
  check_output(options.export_path, "--export");
  try {
    // A resumed run's size is known only once its state is read; the runner checks it then.
    if (options.export_path && !options.resume_path) {
      check_workbook_request(*options.export_path, options.params.init_households, options.params.num_typeA);
    }
  } catch (const FileError& error) {
    throw UsageError(std::string("--export: ") + error.what());
  }
  try {
    if (options.export_csv_dir) check_csv_folder(*options.export_csv_dir, FolderMissing::make);
  } catch (const FileError& error) {
    throw UsageError(std::string("--export-csv: ") + error.what());
  }
  check_output(options.export_graphml_path, "--export-graphml");
  check_distinct_outputs(options);
  if (options.series_path == kStandardOutputPath) {
    if (options.savings) {
      throw UsageError("--series - and --savings both write to standard output; give --series a file");
    }
    options.quiet = true;  // standard output carries the series alone
  }
  return options;
}

}  // namespace hm
