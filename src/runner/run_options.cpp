/*
 * Turns the command-line words into one RunOptions, or a UsageError that says what is wrong, and
 * builds the usage text from the same option table. Control runs in two passes: a loop takes the
 * options in the order given and stores each value, then the checks that involve several options
 * run on the finished result. Order therefore matters where values are overwritten or appended, as
 * with parameters and interventions, but not for rules about which options go together. Options
 * that name an output are stored and checked through the output table, so they share one branch.
 */
#include "runner/run_options.hpp"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "economy/measure_table.hpp"
#include "economy/reference_text.hpp"
#include "economy/rule_sets.hpp"
#include "observe/atomic_file.hpp"
#include "observe/intervention_list.hpp"
#include "observe/network_csv_export.hpp"
#include "observe/network_export.hpp"
#include "observe/run_identity.hpp"
#include "runner/run_outputs.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/command_line.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

// Refuses two outputs that would replace the same file, whatever the spelling
// of their paths (links, "..", ".").
void check_distinct_outputs(const RunOptions& options) {
  // One option may add more than one file here, so the comparison below is between files rather
  // than between options.
  std::vector<OutputFile> outputs;
  for (const OutputOption& output : output_options()) {
    if (options.*(output.path)) output.files(options, outputs);
  }
  // Runs parallel to `outputs`: targets[i] is the resolved path of outputs[i], and the loops below
  // use one index for both. Nothing may be added to or dropped from one list alone.
  std::vector<std::filesystem::path> targets;
  try {
    for (const OutputFile& output : outputs) targets.push_back(output_target(output.path));
  } catch (const FileError& error) {
    throw UsageError(error.what());
  }
  // Compares each pair once, with the earlier file named first in the message: three files give
  // (0,1), (0,2) and (1,2). With no file or a single one the outer loop never starts.
  for (std::size_t b = 1; b < outputs.size(); ++b) {
    for (std::size_t a = 0; a < b; ++a) {
      if (targets[a] == targets[b]) {
        throw UsageError(std::string(outputs[a].option) + " and " + outputs[b].option + " name the same file '" +
                         targets[b].string() + "'; give each output its own file");
      }
    }
  }
}

// The output option `arg` names, or nullptr.
const OutputOption* output_option(std::string_view arg) {
  for (const OutputOption& output : output_options()) {
    // The pointer is to the table's own entry, so the table must outlive the caller's use of it.
    // The match is on the whole name, so "--series-from-start" is not taken for "--series".
    if (arg == output.option) return &output;
  }
  return nullptr;
}

// Every option household-run reads, in the order of its usage text: the
// suggestions for a mistyped one and the usage text come from here. The
// output options' lines come from the output table, --at's from the
// intervention texts; the other rows hold their own.
constexpr OptionSpec kRunOptions[] = {
    {.name = "--steps",
     .takes_value = true,
     .value_name = "K",
     .help = "months to run (default 1); after --resume, months to add"},
    {.name = "--entropy-seed",
     .takes_value = true,
     .value_name = "E",
     .help = "seed of the entropy stream, a whole number of any size\n"
             "(default: drawn from system entropy and printed)"},
    {.name = "--set",
     .takes_value = true,
     .repeatable = true,
     .value_name = "NAME=VALUE",
     .help = "one of the 20 model parameters (below), by its exact name;\n"
             "a value outside its range is refused; also a variant's own\n"
             "parameter: reserve_share, wage_cut, start_money, spend_share,\n"
             "indexation (docs/model.md section 8), recorded when its variant is on"},
    {.name = "--at", .takes_value = true, .repeatable = true, .value_name = "MONTH:ACTION"},
    {.name = "--interventions",
     .takes_value = true,
     .repeatable = true,
     .value_name = "FILE.json",
     .help = "the same as a JSON list of texts: [\"120:theta=0.5\", ...];\n"
             "--at and --interventions join one schedule in command-line\n"
             "order, and a month's changes apply in that order"},
    {.name = "--resume",
     .takes_value = true,
     .value_name = "FILE.json",
     .help = "continue the run saved in FILE.json for --steps more months"},
    {.name = "--accept-edited-state",
     .help = "resume a state whose content does not match its digest (changed\n"
             "without re-sealing) or, with a checkpoint key, its signature;\n"
             "the run then has no command that remakes it",
     .within = "--resume"},
    {.name = "--series", .takes_value = true, .value_name = "FILE.csv"},
    {.name = "--series-from-start"},
    {.name = "--state", .takes_value = true, .value_name = "FILE.json"},
    {.name = "--checkpoint-every", .takes_value = true, .value_name = "N"},
    {.name = "--export", .takes_value = true, .value_name = "FILE.xlsx"},
    {.name = "--export-csv", .takes_value = true, .value_name = "DIR"},
    {.name = "--export-graphml", .takes_value = true, .value_name = "FILE.graphml"},
    {.name = "--panel", .takes_value = true, .value_name = "DIR"},
    {.name = "--panel-every", .takes_value = true, .value_name = "N", .within = "--panel"},
    {.name = "--panel-fields", .takes_value = true, .value_name = "NAME,...", .within = "--panel"},
    {.name = "--panel-gzip", .within = "--panel"},
    {.name = "--measures",
     .takes_value = true,
     .value_name = "NAME,...",
     .help = "also record these measures (or all), as columns of --series\n"
             "after the indicators, in the order of --list-measures;\n"
             "a resumed run keeps the measures of its state file"},
    {.name = "--rules",
     .takes_value = true,
     .value_name = "NAME",
     .help = "use a rule set (--list-rules): its variants and parameter\n"
             "values; a --set after it overrides one of its values, a\n"
             "--variant adds a variant to it"},
    {.name = "--variant",
     .takes_value = true,
     .repeatable = true,
     .value_name = "NAME",
     .help = "use this rule variant instead of the rules it replaces\n"
             "(repeatable; below); a resumed run keeps its state file's variants"},
    {.name = "--savings", .help = "list every household's money on standard output"},
    {.name = "--quiet", .help = "leave out the price-change lines"},
    {.name = "--timing", .help = "print time, speed and peak memory on standard error"},
    {.name = "--list-parameters",
     .help = "print the parameter table: range, meaning, the rules that read\n"
             "each one, why the limits are there",
     .shown = Shown::alone},
    {.name = "--list-indicators",
     .help = "print the indicator table: statistic, meaning, what the rules\n"
             "make of each series",
     .shown = Shown::alone},
    {.name = "--list-measures", .help = "print the measure table: name and meaning", .shown = Shown::alone},
    {.name = "--list-variants",
     .help = "print the variant table: meaning, rules replaced, fields made\n"
             "live, draws",
     .shown = Shown::alone},
    {.name = "--list-rules", .help = "print the rule sets: meaning, variants, parameter values", .shown = Shown::alone},
    {.name = "--help", .shown = Shown::alone},
    {.name = "--version", .help = "print the program's name and version", .shown = Shown::alone},
    {.name = "-h", .shown = Shown::hidden},
};

}  // namespace

// The rows have static storage, so the span stays valid for the whole program. Hidden rows such as
// -h are in it too.
std::span<const OptionSpec> run_option_table() { return kRunOptions; }

std::string run_usage() {
  // The rows whose lines are made elsewhere: the output options' and --at's.
  const auto made_lines = [](const OptionSpec& spec) -> std::string {
    // A row counts as an output option when the output table has its name; nothing in kRunOptions
    // itself marks it as one.
    if (const OutputOption* output = output_option(spec.name)) return output->usage;
    if (spec.name != "--at") return {};
    // These lines are aligned by hand: the description starts after 24 characters, on the first
    // line and on the continuation lines alike.
    return "  --at MONTH:ACTION     an intervention at the start of month MONTH (counted from 1 as the\n"
           "                        series rows are), before the month-start rules; repeatable:\n" +
           interventions_help() +
           "                        e.g. --at 120:theta=0.5 --at 120:unemployed_household_money+=1;\n"
           "                        after --resume, only months after the state's month\n";
  };
  // The 130 and 143 in this text are 128 plus the signal number, SIGINT being 2 and SIGTERM 15.
  // household_run_main computes the status the same way, so the two must change together.
  return usage_synopsis("household-run", "", kRunOptions) + "\n" + option_list(kRunOptions, made_lines) +
         "\n"
         "Every run prints its identity on standard error, with a command that remakes it.\n"
         "Ctrl-C or SIGTERM ends a run after the month in progress: every output asked for is\n"
         "written for the months done, and the status is 130 or 143.\n"
         "A checkpoint's digest shows a change made without re-sealing, not a forgery: with\n"
         "HM_CHECKPOINT_KEY_FILE naming a key file, checkpoints are also signed (HMAC-SHA256)\n"
         "and --resume refuses one whose signature does not verify with that key.\n"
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

// Nothing is returned until every check has passed, so a caller never sees a half-read command
// line.
RunOptions parse_run_options(std::span<const std::string> args) {
  RunOptions options;
  const char* panel_modifier = nullptr;  // the latest --panel-* option given
  // Only collected in the loop; the names are turned into a set together, once all of them are
  // known.
  std::vector<std::string> variant_names;
  std::vector<const ParameterInfo*> set_parameters;  // in the order given, for the warnings
  // A copy taken when the rule set is applied, because params.variants is overwritten after the
  // loop. Having a value also marks that --rules was given.
  std::optional<VariantSet> rules_variants;          // the variants of --rules, when given
  CommandLine line;
  try {
    line = read_command_line(args, kRunOptions);
  } catch (const CommandLineError& error) {
    throw UsageError(error.what());
  }
  // Only the first stray word is reported, with the closest name from the option table when there
  // is one to suggest.
  if (!line.operands.empty()) {  // household-run takes options only
    const std::vector<std::string_view> names = option_names(kRunOptions);
    throw UsageError("unknown option '" + line.operands.front() + "'" + did_you_mean(line.operands.front(), names));
  }
  for (const GivenOption& given : line.options) {
    const std::string_view arg = given.name;
    // Returns a reference into `line`, which lives until the function returns, so the branches can
    // keep it without a copy. The option name passed in is not read.
    auto value = [&](const char*) -> const std::string& { return given.value; };
    if (arg == "--steps") {
      const std::string& text = value("--steps");
      // Zero is accepted: no month is run, yet run_main still writes the outputs asked for, from
      // the model as built or resumed.
      const std::optional<std::int64_t> steps = read_decimal_whole(text);
      if (!steps) {
        throw UsageError("--steps must be a whole number >= 0, got '" + text + "'" + beyond_64_bits_words(text));
      }
      options.steps = *steps;
    } else if (arg == "--entropy-seed") {
      const std::string& text = value("--entropy-seed");
      // The seed is stored as text and never converted to an integer here, since it may be longer
      // than 64 bits can hold. Checking the digits is thus the whole validation in this function.
      if (!is_decimal_digits(text)) throw UsageError("--entropy-seed must be a whole number >= 0, got '" + text + "'");
      options.entropy_seed = text;
    } else if (arg == "--resume") {
      options.resume_path = value("--resume");
    } else if (arg == "--checkpoint-every") {
      const std::string& text = value("--checkpoint-every");
      const std::optional<std::int64_t> every = read_decimal_whole(text);
      // Zero is refused because the tests of checkpoint_every elsewhere take only values above 0
      // as a request. With --steps 10, a value of 4 writes after months 4 and 8; a value of 5
      // writes after month 5 only, as month 10 is left to the final --state output.
      if (!every || *every < 1) throw UsageError("--checkpoint-every must be a whole number >= 1, got '" + text + "'");
      options.checkpoint_every = *every;
    } else if (arg == "--set") {
      options.params_set = true;
      const std::string& text = value("--set");
      // Splits at the first '=', so "theta=0.5" gives the name "theta" and the value "0.5", and
      // any later '=' belongs to the value.
      auto eq = text.find('=');
      if (eq == std::string::npos) throw UsageError("--set expects NAME=VALUE, got '" + text + "'");
      const std::string_view name = std::string_view(text).substr(0, eq);
      try {
        set_parameter(options.params, name, std::string_view(text).substr(eq + 1));
      } catch (const ParameterError& error) {
        throw UsageError(std::string("--set: ") + error.what());
      }
      // Must follow set_parameter, which has accepted the name by then: the pointer is
      // dereferenced after the loop without a test for null.
      set_parameters.push_back(find_parameter(name));
    } else if (arg == "--at") {
      const std::string& text = value("--at");
      try {
        // Appended to the same list as the entries of --interventions, which keeps the
        // command-line order that decides how changes in one month combine.
        options.interventions.push_back(parse_intervention(text));
      } catch (const InterventionError& error) {
        throw UsageError(std::string("--at: ") + error.what());
      }
    } else if (arg == "--interventions") {
      const std::string& path = value("--interventions");
      try {
        // The file is read as a whole before the first entry is moved out, so a file that is
        // refused adds nothing to the schedule.
        for (Intervention& intervention : read_interventions_file(path)) {
          options.interventions.push_back(std::move(intervention));
        }
      } catch (const Error& error) {
        throw UsageError(std::string("--interventions: ") + error.what());
      }
    } else if (arg == "--accept-edited-state") {
      options.accept_edited_state = true;
    } else if (const OutputOption* output = output_option(arg)) {
      // Stores the value through the table's pointer to member, so a new output option needs a row
      // in both tables but no branch here.
      options.*(output->path) = value(output->option);
    } else if (arg == "--series-from-start") {
      options.series_from_start = true;
    } else if (arg == "--panel-every") {
      const std::string& text = value("--panel-every");
      const std::optional<std::int64_t> every = read_decimal_whole(text);
      if (!every || *every < 1) throw UsageError("--panel-every must be a whole number >= 1, got '" + text + "'");
      options.panel.every = *every;
      panel_modifier = "--panel-every";
    } else if (arg == "--panel-fields") {
      try {
        options.panel.fields = split_panel_fields(value("--panel-fields"));
        // Called only for the PanelError it throws on fields it cannot accept; the result is
        // dropped. This way a bad field list is refused now rather than when the panel is opened.
        panel_columns(options.panel.fields);
      } catch (const PanelError& error) {
        throw UsageError(std::string("--panel-fields: ") + error.what());
      }
      panel_modifier = "--panel-fields";
    } else if (arg == "--panel-gzip") {
      options.panel.gzip = true;
      panel_modifier = "--panel-gzip";
    } else if (arg == "--measures") {
      const std::string& text = value("--measures");
      try {
        // Kept as positions in the measure table. Unlike --set, this may accompany --resume:
        // run_main compares the positions with those the state recorded once it has been read.
        options.measures = select_measures(text);
      } catch (const Error& error) {
        throw UsageError(std::string("--measures: ") + error.what());
      }
    } else if (arg == "--variant") {
      options.variants_set = true;
      variant_names.push_back(value("--variant"));
    } else if (arg == "--list-variants") {
      options.list_variants = true;
    } else if (arg == "--rules") {
      const std::string& name = value("--rules");
      // A second rule set would be laid over the values of the first and leave a mixture, so it is
      // refused before anything is applied.
      if (rules_variants) throw UsageError("--rules is given twice; a run uses one rule set");
      try {
        // Takes effect at once, which gives --set its order: a --set after --rules replaces the
        // rule set's value, while one before it is overwritten if the rule set has a value for
        // that parameter.
        apply_rule_set(options.params, rule_set(name));
      } catch (const Error& error) {
        throw UsageError(std::string("--rules: ") + error.what());
      }
      rules_variants = options.params.variants;
      options.variants_set = true;
    } else if (arg == "--list-rules") {
      options.list_rules = true;
    } else if (arg == "--list-measures") {
      options.list_measures = true;
    } else if (arg == "--savings") {
      options.savings = true;
    } else if (arg == "--quiet") {
      options.quiet = true;
    } else if (arg == "--timing") {
      options.timing = true;
    } else if (arg == "--help" || arg == "-h") {
      // Only a flag is set. The loop and the later checks still run, and run_main prints the text
      // after this function has returned.
      options.help = true;
    } else if (arg == "--version") {
      options.version = true;
    } else if (arg == "--list-parameters") {
      options.list_parameters = true;
    } else if (arg == "--list-indicators") {
      options.list_indicators = true;
    } else {
      throw UsageError("option '" + std::string(arg) + "' is in the table but not read");  // a table row without a case
    }
  }
  if (options.resume_path && options.params_set) {
    throw UsageError(
        "--set cannot go with --resume: a resumed run keeps the parameters in its state file; to change one from a "
        "month on, give --at MONTH:NAME=VALUE");
  }
  try {
    // Replaces the whole set, including what apply_rule_set put there, which is why the rule set's
    // variants are added back next.
    options.params.variants = variant_set(variant_names);
  } catch (const VariantError& error) {
    throw UsageError(std::string("--variant: ") + error.what());
  }
  if (rules_variants) {
    // Forms the union of both sources: a rule set with one variant plus a --variant naming another
    // gives a run with both, whichever option came first.
    for (const auto& info : variant_table()) {
      if (rules_variants->has(info.variant)) options.params.variants.add(info.variant);
    }
  }
  // Waits for the final variants, since they decide whether a parameter is read. Setting the same
  // parameter twice yields the same text, which is kept once.
  for (const ParameterInfo* info : set_parameters) {
    const std::string warning = unread_parameter_warning(*info, options.params.variants);
    if (!warning.empty() &&
        std::find(options.warnings.begin(), options.warnings.end(), warning) == options.warnings.end()) {
      options.warnings.push_back(warning);
    }
  }
  // Has to come before the next check: --rules sets variants_set as well, so in the other order
  // the message would blame a --variant that was not given.
  if (options.resume_path && rules_variants) {
    throw UsageError("--rules cannot go with --resume: a resumed run keeps the rules in its state file");
  }
  if (options.resume_path && options.variants_set) {
    throw UsageError("--variant cannot go with --resume: a resumed run keeps the variants in its state file");
  }
  if (options.resume_path && options.entropy_seed) {
    throw UsageError("--entropy-seed cannot go with --resume: a resumed run continues the streams in its state file");
  }
  // run_main dereferences state_path at each periodic checkpoint without testing it, and relies on
  // this check.
  if (options.checkpoint_every > 0 && !options.state_path) {
    throw UsageError("--checkpoint-every needs --state FILE.json, where the checkpoints are written");
  }
  if (options.accept_edited_state && !options.resume_path) {
    throw UsageError("--accept-edited-state goes with --resume FILE.json, the state it accepts");
  }
  // Names the last such option: with --panel-every 3 --panel-gzip and no --panel, the message is
  // about --panel-gzip.
  if (panel_modifier != nullptr && !options.panel_dir) {
    throw UsageError(std::string(panel_modifier) + " needs --panel DIR, where the panel is written");
  }
  try {
    // Runs on the final values and the joined variants, so a value set early and replaced later is
    // judged only by what it ended as.
    check_parameters(options.params);
  } catch (const ParameterError& error) {
    throw UsageError(error.what());
  }
  // A resumed run's schedule is checked against its state once that is read.
  if (!options.resume_path) {
    try {
      check_schedule(options.params, options.interventions);
    } catch (const InterventionError& error) {
      throw UsageError(std::string("--at: ") + error.what());
    }
  }
  // Each check receives the complete options, so it has to wait until the loop has stored all of
  // them.
  for (const OutputOption& output : output_options()) {
    if (options.*(output.path)) output.check(options);
  }
  check_distinct_outputs(options);
  // An unset path compares unequal to the constant, so no separate test for its presence is
  // needed. This stays the last step because it changes `quiet` on behalf of the user.
  if (options.series_path == kStandardOutputPath) {
    if (options.savings) {
      throw UsageError("--series - and --savings both write to standard output; give --series a file");
    }
    options.quiet = true;  // standard output carries the series alone
  }
  return options;
}

}  // namespace hm
