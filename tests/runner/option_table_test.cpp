// household-run's options come from one table: every option of the table is
// in the usage text, every option the usage text names is in the table, and
// both spellings of a value make the same run.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

#include "economy/parameters.hpp"
#include "runner/run_options.hpp"

namespace hm {
namespace {

std::set<std::string> usage_options(const std::string& usage) {
  // The options part of the usage: up to the parameter table.
  const std::string options = usage.substr(0, usage.find("\nParameters"));
  std::set<std::string> names;
  const std::regex option(R"((^|[\s\[|])(--[a-z][a-z-]*|-h)\b)");
  for (auto it = std::sregex_iterator(options.begin(), options.end(), option); it != std::sregex_iterator(); ++it) {
    names.insert((*it)[2]);
  }
  return names;
}

TEST(RunOptionTable, IsTheUsageTextsOptions) {
  std::set<std::string> table;
  for (const OptionSpec& spec : run_option_table()) table.insert(std::string(spec.name));
  std::set<std::string> usage = usage_options(run_usage());
  usage.insert("-h");  // --help's short form, not shown
  EXPECT_EQ(usage, table);
}

// --set's line lists the variants' own parameters: every one of the table.
TEST(RunOptionTable, SetsHelpNamesEveryVariantParameter) {
  const std::string usage = run_usage();
  const std::string set_help = usage.substr(usage.find("  --set "), usage.find("  --at ") - usage.find("  --set "));
  for (const VariantParameter& row : variant_parameter_table()) {
    EXPECT_NE(set_help.find(row.info.name), std::string::npos) << row.info.name << " in\n" << set_help;
  }
}

TEST(RunOptionTable, BothSpellingsOfAValueAreOneOption) {
  const RunOptions spaced = parse_run_options(std::vector<std::string>{"--steps", "7", "--set", "theta=0.5"});
  const RunOptions joined = parse_run_options(std::vector<std::string>{"--steps=7", "--set=theta=0.5"});
  EXPECT_EQ(joined.steps, 7);
  EXPECT_EQ(spaced.steps, joined.steps);
  EXPECT_EQ(joined.params.theta, 0.5);
}

}  // namespace
}  // namespace hm
