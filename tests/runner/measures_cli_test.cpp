// household-run --measures as a user meets it: the goldens are unchanged with
// every measure recorded (the first 17 columns, the price lines, the state
// apart from the measures it adds); the columns follow the table; bad names
// are refused with one line before anything is written; a resumed run
// continues the measures exactly and keeps its checkpoint's list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runner_cli_support.hpp"

namespace hm::runner_test {
namespace {

// Runs the household-run program through run() and checks its exit status, its messages and the
// files it leaves in the fixture's dir_. The helpers here cut those files down to the part two
// runs should share, so that a run with measures can be compared with a golden or with one that
// has none. Runs within a test often reuse a path in dir_, so a file must be read before the next
// run writes it. The resume tests work in two stages: one run writes a state file, then a second
// continues from it or is refused.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The first `count` comma-separated cells of every line.
std::string first_columns(const std::string& csv, int count) {
  std::string out;
  for (const std::string& line : lines_of(csv)) {
    std::size_t end = 0;
    // The search starts one past the previous comma, except the first time, when it starts at 0.
    // For "a,b,c" and a count of 2, end goes to 1 and then 3, which keeps "a,b". A line with too
    // few commas leaves end at npos and is kept whole.
    for (int i = 0; i < count && end != std::string::npos; ++i) end = line.find(',', end + (i ? 1 : 0));
    out += line.substr(0, end) + "\n";
  }
  return out;
}

// The state text without the members that record measures (the end of the checkpoint).
// The state without its measures and its digest (which covers them).
std::string without_measures(const std::string& state) {
  // A state with measures is cut where they start, one without at its digest, so both end after
  // the same member and can be compared as text. The fixed tail gives both the same ending, and a
  // state with neither marker comes back unchanged.
  std::size_t at = state.find(",\n\"measures\":[");
  if (at == std::string::npos) at = state.find(",\n\"sha256\":");
  if (at == std::string::npos) return state;
  return state.substr(0, at) + "}}\n";
}

class Measures : public RunnerCli {};

TEST_F(Measures, GoldenRunsAreUnchangedWithEveryMeasureRecorded) {
  for (const char* name : {"stressed-50x10", "defaults-5", "scarce-200x20"}) {
    SCOPED_TRACE(name);
    const fs::path golden = fs::path(HM_TEST_DATA) / "golden" / name;
    // More options are appended to this text below, so its trailing newlines must go first.
    std::string arguments = read_file(golden / "arguments.txt");
    while (!arguments.empty() && arguments.back() == '\n') arguments.pop_back();
    const std::string series = quoted((dir_ / "series.csv").string());
    const std::string state = quoted((dir_ / "state.json").string());

    const RunResult plain = run(arguments + " --series " + series + " --state " + state);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // Read now because the measured run writes its state to the same path.
    const std::string plain_state = read_file(dir_ / "state.json");
    const RunResult measured = run(arguments + " --measures all --series " + series + " --state " + state);
    ASSERT_EQ(measured.status, 0) << measured.err;

    // Comparing inside EXPECT_TRUE keeps a failure to the short message instead of printing both
    // files whole.
    EXPECT_TRUE(measured.out == read_file(golden / "stdout.txt")) << "price lines differ";
    const std::string csv = read_file(dir_ / "series.csv");
    EXPECT_TRUE(first_columns(csv, 17) == read_file(golden / "series.csv")) << "indicators differ";
    const std::string measured_state = read_file(dir_ / "state.json");
    const std::string golden_state = read_file(golden / "state.json");
    // rfind with position 0 can match only at the start, so this is a prefix test. The golden's
    // last two characters are left off because the measured state goes on with further members
    // there.
    EXPECT_TRUE(measured_state.rfind(golden_state.substr(0, golden_state.size() - 2), 0) == 0) << "model differs";
    EXPECT_NE(measured_state.find("\"measure_series\":["), std::string::npos);
    EXPECT_TRUE(without_measures(measured_state) == without_measures(plain_state)) << "streams or checkpoint differ";
  }
}

TEST_F(Measures, ColumnsFollowTheIndicatorsInTableOrder) {
  const RunResult result =
      run("--set init_households=100 --set init_firms=10 --steps 3 --entropy-seed 1 --quiet "
          "--measures hires,household_money_gini --series " +
          quoted((dir_ / "s.csv").string()));
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> rows = lines_of(read_file(dir_ / "s.csv"));
  ASSERT_EQ(rows.size(), 4u);
  // The names were asked for as hires first, yet the header must have them the other way round.
  EXPECT_NE(rows[0].find(",Total Production,household_money_gini,hires"), std::string::npos) << rows[0];
  // 17 indicator columns and 2 measures make 19 cells, hence 18 commas.
  EXPECT_EQ(std::count(rows[3].begin(), rows[3].end(), ','), 18) << rows[3];
  // The search starts at the last comma, so only the final cell, hires, is examined.
  EXPECT_NE(rows[3].find(".0", rows[3].rfind(',')), std::string::npos) << "counts are number text: " << rows[3];
}

TEST_F(Measures, ListMeasuresPrintsEveryNameWithItsMeaning) {
  const RunResult result = run("--list-measures");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::vector<std::string> lines = lines_of(result.out);
  // This count has to change whenever a measure is added or removed.
  EXPECT_EQ(lines.size(), 62u);
  EXPECT_EQ(lines.front().rfind("household_money_mean ", 0), 0u) << lines.front();
  // The newline before and the spaces after make this match a whole name at the start of a line.
  EXPECT_NE(result.out.find("\nhousehold_money_gini  "), std::string::npos);
  EXPECT_NE(result.out.find("\ngoods_value  "), std::string::npos);
}

TEST_F(Measures, BadListsAreRefusedBeforeAnythingIsWritten) {
  struct Case {
    const char* measures;
    const char* message;
  };
  const Case cases[] = {
      {"household_money_gin",
       "household-run: --measures: unknown measure 'household_money_gin' (did you mean 'household_money_gini'?)"},
      {"hires,,inflation", "household-run: --measures: an empty measure name in 'hires,,inflation'"},
      {"all,hires", "household-run: --measures: 'all' stands alone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.measures);
    const RunResult result = run("--steps 1 --entropy-seed 1 --measures " + quoted(c.measures) + " --series " +
                                 quoted((dir_ / "s.csv").string()));
    EXPECT_EQ(result.status, 2);
    // Only the start of the message is fixed, so more text may follow on the same line.
    EXPECT_EQ(result.err.rfind(c.message, 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "s.csv"));
  }
  // The option given last, without a value, is refused with the same status.
  EXPECT_EQ(run("--measures").status, 2);
}

// Ends in a space because the tests append their options directly. The fixed seeds make separate
// runs comparable.
const std::string kStressed =
    "--set init_households=50 --set init_firms=10 --set num_typeA=3 --set theta=0.5 --set Phi_max=0.05 "
    "--set Phi_min=0.02 --set gamma=3 --set lambda_=1 --set seed=7 --entropy-seed 42 --quiet ";

TEST_F(Measures, AResumedRunContinuesTheMeasuresExactly) {
  const auto path = [&](const char* name) { return quoted((dir_ / name).string()); };
  ASSERT_EQ(
      run(kStressed + "--steps 60 --measures all --series " + path("c.csv") + " --state " + path("c.json")).status, 0);
  // The uninterrupted run is the reference: a header and 60 monthly rows.
  const std::vector<std::string> whole = lines_of(read_file(dir_ / "c.csv"));
  ASSERT_EQ(whole.size(), 61u);
  // Month 0 resumes from a state saved before any step has run.
  for (const int month : {0, 1, 25}) {
    SCOPED_TRACE("resumed at month " + std::to_string(month));
    ASSERT_EQ(run(kStressed + "--steps " + std::to_string(month) + " --measures all --state " + path("a.json")).status,
              0);
    // Without --measures the run keeps its checkpoint's; naming the same list is accepted too.
    const std::string same = month == 1 ? "--measures all " : "";
    // No parameters or seeds are passed here, so the match with the whole run also depends on the
    // state file supplying them.
    const RunResult rest = run("--resume " + path("a.json") + " --steps " + std::to_string(60 - month) + " " + same +
                               "--quiet --series " + path("b.csv") + " --state " + path("b.json"));
    ASSERT_EQ(rest.status, 0) << rest.err;
    const std::vector<std::string> rows = lines_of(read_file(dir_ / "b.csv"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(60 - month + 1));
    EXPECT_EQ(rows[0], whole[0]);
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // Row 0 is the header, so resuming at month 25 puts row 1 against whole[26] and row 35
      // against whole[60].
      EXPECT_EQ(rows[i], whole[static_cast<std::size_t>(month) + i]) << "row " << i;
    }
    EXPECT_TRUE(read_file(dir_ / "b.json") == read_file(dir_ / "c.json")) << "final states differ";
  }
}

TEST_F(Measures, AResumedRunKeepsItsCheckpointsList) {
  const auto path = [&](const char* name) { return quoted((dir_ / name).string()); };
  // Asked for as hires,inflation, but the refusals below list inflation,hires.
  ASSERT_EQ(run(kStressed + "--steps 2 --measures hires,inflation --state " + path("m.json")).status, 0);
  ASSERT_EQ(run(kStressed + "--steps 2 --state " + path("plain.json")).status, 0);
  struct Case {
    const char* state;
    const char* measures;
    const char* message;
  };
  // Asking for fewer measures, for more, or for one where none were recorded is refused in each
  // case.
  const Case cases[] = {
      {"m.json", "hires", "--measures differs from the measures the state file records (inflation,hires)"},
      {"m.json", "all", "--measures differs from the measures the state file records (inflation,hires)"},
      {"plain.json", "hires", "the state file records no measures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.state) + " " + c.measures);
    const RunResult result =
        run("--resume " + path(c.state) + " --steps 1 --measures " + c.measures + " --series " + path("out.csv"));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
  }
  // A checkpoint whose measure list was edited to a name this version does not know.
  std::string text = read_file(dir_ / "m.json");
  // The 7 characters are hires with its two quotes. The replacement has the same length, and the
  // stored digest is not updated, yet the error expected is the one about the name. If the text
  // were not found, replace would throw and fail the test.
  text.replace(text.find("\"hires\""), 7, "\"hirez\"");
  std::ofstream(dir_ / "bad.json", std::ios::binary) << text;
  const RunResult bad = run("--resume " + path("bad.json") + " --steps 1");
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("\"measures\": unknown measure 'hirez'"), std::string::npos) << bad.err;
}

}  // namespace
}  // namespace hm::runner_test
