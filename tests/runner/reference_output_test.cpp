// household-run describes the model from the engine's tables: --help lists
// every parameter with its default, range and meaning and every indicator
// with its statistic and meaning; --list-parameters and --list-indicators
// print the whole tables; setting a parameter that no rule reads warns.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "economy/reference_text.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;

// Runs the built household-run through the shell and checks its reference text against the
// engine's own tables, which are linked into the test. Expected names, defaults, ranges and
// meanings are read from those tables, so a new parameter or indicator is covered without a change
// here. Each run hands back its exit status and both output streams, kept apart because the tests
// on warnings compare standard error exactly.
struct Output {
  int status;
  std::string out;
  std::string err;
};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The arguments reach the shell as they are, so a caller must quote whatever needs it. Status is
// -1 when the shell did not exit normally. Both files are read into the result before the folder
// is removed.
Output run(const std::string& arguments) {
  const fs::path dir = fs::temp_directory_path() / ("hm-reference-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string command = std::string(HM_BINARY_DIR) + "/apps/household-run " + arguments + " > " +
                              (dir / "out").string() + " 2> " + (dir / "err").string();
  const int raw = std::system(command.c_str());
  Output output{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir / "out"), read_file(dir / "err")};
  fs::remove_all(dir);
  return output;
}

TEST(RunnerReference, HelpListsEveryParameterAndIndicatorWithMeaningAndRange) {
  const Output help = run("--help");
  ASSERT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (const auto& info : parameter_table()) {
    SCOPED_TRACE(info.name);
    // The newline and two spaces tie the match to the start of an entry, and the space after the
    // name keeps it from matching a longer name that begins the same way.
    const std::size_t at = help.out.find("\n  " + std::string(info.name) + " ");
    ASSERT_NE(at, std::string::npos);
    // An entry is two lines. The inner find, started past the newline at `at`, gives the end of
    // the first line and the outer one the end of the second, so text from the next parameter
    // cannot satisfy the checks below.
    const std::string entry = help.out.substr(at, help.out.find('\n', help.out.find('\n', at + 1) + 1) - at);
    // The space at the end matters: without it a default of 1 would also be found in an entry that
    // says 10.
    EXPECT_NE(entry.find("default " + parameter_default_text(info) + " "), std::string::npos) << entry;
    EXPECT_NE(entry.find(parameter_range_text(info)), std::string::npos) << entry;
    EXPECT_NE(entry.find(info.meaning), std::string::npos) << entry;
  }
  for (const auto& info : indicator_table()) {
    EXPECT_NE(help.out.find(std::string(info.label) + " "), std::string::npos) << info.label;
    EXPECT_NE(help.out.find(indicator_formula(info) + ": " + info.meaning), std::string::npos) << info.label;
  }
}

TEST(RunnerReference, ListsPrintTheWholeTables) {
  const Output parameters = run("--list-parameters");
  ASSERT_EQ(parameters.status, 0);
  EXPECT_EQ(parameters.out, parameters_listing());
  for (const auto& info : parameter_table()) {
    EXPECT_NE(parameters.out.find(info.reason), std::string::npos) << info.name;
    // A null read_by marks a parameter that no rule uses, and the listing must say so in words.
    EXPECT_NE(parameters.out.find(info.read_by ? info.read_by : "read by no rule"), std::string::npos) << info.name;
  }
  const Output indicators = run("--list-indicators");
  ASSERT_EQ(indicators.status, 0);
  EXPECT_EQ(indicators.out, indicators_listing());
  EXPECT_NE(indicators.out.find("0 after every month"), std::string::npos);  // what Firm Liquidity always shows
  // With both options the parameters come first, then a blank line, then the indicators. This is
  // the order they are named in here.
  EXPECT_EQ(run("--list-parameters --list-indicators").out, parameters_listing() + "\n" + indicators_listing());
}

TEST(RunnerReference, SettingAParameterNoRuleReadsWarnsOnceAndRuns) {
  const std::string small = "--set init_households=20 --set init_firms=8 --steps 1 --quiet --entropy-seed 1 ";
  // Theta is set twice but must warn once. The two warnings are expected with Theta before alpha,
  // and --quiet does not silence them.
  const Output theta = run(small + "--set Theta=0.1 --set Theta=0.2 --set alpha=2");
  EXPECT_EQ(theta.status, 0);
  // The warnings come first, one line each, before the run's identity line.
  EXPECT_EQ(theta.err.substr(0, theta.err.find("household-run: run: ")),
            "household-run: warning: Theta is read by no rule: setting it has no effect on the economy (did you "
            "mean theta? Names are case-sensitive)\n"
            "household-run: warning: alpha is read by no rule: setting it has no effect on the economy\n");
  const Output read = run(small + "--set theta=0.1");
  EXPECT_EQ(read.status, 0);
  EXPECT_EQ(read.err.find("warning"), std::string::npos) << read.err;
  // A variant's own parameter without its variant: a warning, and the run goes on.
  const Output off = run(small + "--set reserve_share=0.1");
  EXPECT_EQ(off.status, 0);
  EXPECT_EQ(off.err.substr(0, off.err.find("household-run: run: ")),
            "household-run: warning: reserve_share is read only by the variant firm_reserve, which this run does not "
            "use, so it changes nothing\n");
  // The same setting as the run before, now with the variant that reads it, must give no warning.
  // Together the two runs show that the warning depends on the variant and not on the parameter
  // alone.
  const Output on = run(small + "--set reserve_share=0.1 --variant firm_reserve");
  EXPECT_EQ(on.status, 0);
  EXPECT_EQ(on.err.find("warning"), std::string::npos) << on.err;
}

}  // namespace
}  // namespace hm
