// The programs' one command-line reader: both spellings of a value, flags,
// operands, and the refusals (an unknown option with the closest names, a
// missing value, a value given to a flag, a single-valued option twice).
#include "toolkit/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace {

constexpr OptionSpec kTable[] = {{"--steps", true}, {"--series", true}, {"--set", true, true},
                                 {"--quiet"},       {"--jobs", true},   {"-h"}};

std::string read_back(const std::vector<std::string>& args) {
  const CommandLine line = read_command_line(args, kTable);
  std::string text;
  for (const GivenOption& given : line.options) text += std::string(given.name) + "[" + given.value + "] ";
  for (const std::string& operand : line.operands) text += "<" + operand + "> ";
  return text;
}

TEST(CommandLine, ReadsValuesFlagsAndOperandsInOrder) {
  const struct {
    std::vector<std::string> args;
    const char* read;
  } cases[] = {
      {{"--steps", "5", "--quiet"}, "--steps[5] --quiet[] "},
      {{"--steps=5"}, "--steps[5] "},
      {{"--series=a=b.csv"}, "--series[a=b.csv] "},               // the name ends at the first '='
      {{"--steps", "-3"}, "--steps[-3] "},                        // the next argument is the value, whatever it is
      {{"--steps="}, "--steps[] "},                               // an empty value, for the option to judge
      {{"--set", "a=1", "--set=b=2"}, "--set[a=1] --set[b=2] "},  // repeatable
      {{"--quiet", "--quiet"}, "--quiet[] --quiet[] "},           // a flag may repeat
      {{"file.json", "-", "-h"}, "-h[] <file.json> <-> "},
  };
  for (const auto& c : cases) EXPECT_EQ(read_back(c.args), c.read);
}

TEST(CommandLine, RefusesNamingTheProblem) {
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"--step", "5"}, "unknown option '--step' (did you mean --steps?)"},
      {{"--job=2"}, "unknown option '--job' (did you mean --jobs?)"},
      {{"--bogus"}, "unknown option '--bogus'"},
      {{"--steps"}, "--steps needs a value"},
      {{"--quiet=yes"}, "--quiet takes no value, got '--quiet=yes'"},
      {{"--series", "a.csv", "--steps", "1", "--series=b.csv"},
       "--series is given twice ('a.csv' and 'b.csv'); give it once"},
  };
  for (const auto& c : cases) {
    try {
      read_command_line(c.args, kTable);
      ADD_FAILURE() << "accepted " << c.args.front();
    } catch (const CommandLineError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
      EXPECT_EQ(error.kind(), ErrorKind::usage);
    }
  }
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// The usage text made from a table: placeholders, repeats, brackets nested
// under the option a row goes with, the alone line, and lines wrapped under
// the first item.
constexpr OptionSpec kUsageTable[] = {
    {.name = "--out", .takes_value = true, .value_name = "DIR", .help = "the folder", .shown = Shown::required},
    {.name = "--set",
     .takes_value = true,
     .repeatable = true,
     .value_name = "NAME=VALUE",
     .help = "a parameter\nby its exact name"},
    {.name = "--panel", .takes_value = true, .value_name = "DIR"},
    {.name = "--panel-every", .takes_value = true, .value_name = "N", .within = "--panel"},
    {.name = "--accept-edited-state", .help = "resume an edited state"},
    {.name = "--summarise", .takes_value = true, .value_name = "DIR", .shown = Shown::elsewhere},
    {.name = "--help", .shown = Shown::alone},
    {.name = "--version", .help = "print the version", .shown = Shown::alone},
    {.name = "-h", .shown = Shown::hidden},
};

TEST(CommandLineUsage, SynopsisComesFromTheTable) {
  constexpr std::string_view forms[] = {"--summarise DIR"};
  EXPECT_EQ(usage_synopsis("prog", "FILE", kUsageTable, forms),
            "usage: prog FILE --out DIR [--set NAME=VALUE]... [--panel DIR [--panel-every N]]\n"
            "            [--accept-edited-state]\n"
            "       prog --summarise DIR\n"
            "       prog --help | --version\n");
  EXPECT_EQ(usage_synopsis("prog", "FILE", kUsageTable, {}, 30),
            "usage: prog FILE --out DIR\n"
            "            [--set NAME=VALUE]...\n"
            "            [--panel DIR [--panel-every N]]\n"
            "            [--accept-edited-state]\n"
            "       prog --help\n"
            "          | --version\n");
  constexpr OptionSpec alone_only[] = {{.name = "--version", .shown = Shown::alone}};
  EXPECT_EQ(usage_synopsis("prog", "", alone_only), "usage: prog\n       prog --version\n");
}

TEST(CommandLineUsage, OptionListGivesEachRowItsHelp) {
  const auto made = [](const OptionSpec& spec) -> std::string {
    return spec.name == "--panel" ? "  --panel DIR           made at run time\n" : "";
  };
  EXPECT_EQ(option_list(kUsageTable, made),
            "  --out DIR             the folder\n"
            "  --set NAME=VALUE      a parameter\n"
            "                        by its exact name\n"
            "  --panel DIR           made at run time\n"
            "  --accept-edited-state resume an edited state\n"
            "  --version             print the version\n");
  // A head that reaches the help column puts the help on the next line.
  constexpr OptionSpec long_head[] = {{.name = "--interventions", .value_name = "FILE.json", .help = "a list"}};
  EXPECT_EQ(option_list(long_head), "  --interventions FILE.json\n                        a list\n");
}

}  // namespace
}  // namespace hm
