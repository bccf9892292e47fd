// household-run --panel as a user meets it: a panel of the default 1,000
// households every 10 months for 120 months has 12,000 household rows, whose
// values are the state file's at their month; the compressed panel holds the
// same text; field choice, a resumed run and bad requests (one line, status
// 2, nothing written) behave as --help says.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "gzip_text.hpp"
#include "runner_cli_support.hpp"

namespace hm::runner_test {
namespace {

using Json = nlohmann::json;

// Starts household-run with real command lines and checks the panel tables it writes, both against
// the JSON state of the same economy and against each other. csv_rows splits a table into rows of
// cells with the header as row 0, and expect_rows_equal_state uses the id cell to pair the rows of
// one month with the saved agents. A state file holds a single month, so a month in the middle of
// a panel is checked by a second run stopped there. Such comparisons hold only because the runs
// share their settings and entropy seed, or resume a run that had them.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> cells;
    std::istringstream cells_in(line);
    // Cells are cut at every comma with no regard for quotes. An empty last cell after a final
    // comma is not returned, so such a row comes out one cell short of its header.
    for (std::string cell; std::getline(cells_in, cell, ',');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Each panel row of `month` agrees with the agent of the same id in the
// state file: every field the state saves, as the same number.
void expect_rows_equal_state(const std::vector<std::vector<std::string>>& panel, std::int64_t month,
                             const Json& agents) {
  const std::vector<std::string>& header = panel.at(0);
  // The map points into `agents`, so that document must outlive the loop. Should an id occur
  // twice, the later agent takes its place.
  std::map<std::int64_t, const Json*> by_id;
  for (const Json& agent : agents) by_id[agent["id"].get<std::int64_t>()] = &agent;
  std::size_t compared = 0;
  for (std::size_t r = 1; r < panel.size(); ++r) {
    const std::vector<std::string>& row = panel[r];
    // A failed ASSERT returns from this helper only, and the calling test goes on with its next
    // line. It also keeps row[c] below within bounds.
    ASSERT_EQ(row.size(), header.size());
    if (std::stoll(row[1]) != month) continue;
    // Cells 0, 1 and 2 are run, month and id, which is why the field loop starts at 3. at() throws
    // for an id the state does not have, and that fails the test.
    const Json& agent = *by_id.at(std::stoll(row[2]));
    for (std::size_t c = 3; c < header.size(); ++c) {
      if (!agent.contains(header[c])) continue;  // a copy of a parameter: not in the state
      const Json& saved = agent[header[c]];
      if (saved.is_boolean()) {
        EXPECT_EQ(row[c], saved.get<bool>() ? "true" : "false") << header[c] << " of " << row[2];
      } else {
        // The comparison is exact, with no tolerance: the decimal text must read back to the very
        // double the state holds. Counts pass through double in the same way.
        EXPECT_EQ(std::strtod(row[c].c_str(), nullptr), saved.get<double>()) << header[c] << " of " << row[2];
      }
      ++compared;
    }
  }
  // Without this count, a panel with no row for `month`, or with no column known to the state,
  // would pass with nothing compared.
  EXPECT_GT(compared, 0u);
}

class Panel : public RunnerCli {};

// Recording every 10 of 120 months gives 12 recorded months, so 12 x 1,000 = 12,000 household rows
// and 12 x 100 = 1,200 firm rows, plus one header each.
TEST_F(Panel, ThousandHouseholdsEveryTenMonthsForTenYearsEqualTheStateAtTheirMonths) {
  const fs::path panel = dir_ / "panel";
  const fs::path state = dir_ / "state.json";
  ASSERT_EQ(run("--steps 120 --entropy-seed 7 --quiet --panel " + quoted(panel.string()) +
                " --panel-every 10 --state " + quoted(state.string()))
                .status,
            0);
  const auto households = csv_rows(read_file(panel / "households.csv"));
  const auto firms = csv_rows(read_file(panel / "firms.csv"));
  ASSERT_EQ(households.size(), 1 + 12'000u);
  ASSERT_EQ(firms.size(), 1 + 1'200u);
  EXPECT_EQ(households[0], (std::vector<std::string>{"run", "month", "id", "w", "m", "c", "num_typeA", "dividend",
                                                     "employed", "P", "alpha"}));
  EXPECT_EQ(firms[0].size(), 3 + 25u);  // every scalar field of a firm
  // A set drops repeats, so a household written twice in one month in place of another would leave
  // 999 ids there although the row total is still 12,000.
  std::map<std::int64_t, std::set<std::int64_t>> ids_by_month;
  for (std::size_t r = 1; r < households.size(); ++r) {
    EXPECT_EQ(households[r][0], "1");
    ids_by_month[std::stoll(households[r][1])].insert(std::stoll(households[r][2]));
  }
  ASSERT_EQ(ids_by_month.size(), 12u);
  for (const auto& [month, ids] : ids_by_month) {
    EXPECT_EQ(month % 10, 0);
    EXPECT_EQ(ids.size(), 1000u);
  }
  const Json last = Json::parse(read_file(state));
  expect_rows_equal_state(households, 120, last["households"]);
  expect_rows_equal_state(firms, 120, last["firms"]);
  EXPECT_EQ(Json::parse(read_file(panel / "run.json"))["month"], 120);

  // The same run stopped at month 50: its state is the panel's month 50.
  const fs::path middle = dir_ / "middle.json";
  // The seed must be the one of the long run. With it, the shorter run passes through the same
  // first 50 months, and its final state can stand for the panel's month 50.
  ASSERT_EQ(run("--steps 50 --entropy-seed 7 --quiet --state " + quoted(middle.string())).status, 0);
  const Json at_50 = Json::parse(read_file(middle));
  expect_rows_equal_state(households, 50, at_50["households"]);
  expect_rows_equal_state(firms, 50, at_50["firms"]);
}

TEST_F(Panel, CompressedPanelHoldsTheSameTextAndChosenFieldsGoToEachAgentThatHasThem) {
  const std::string common =
      "--steps 12 --entropy-seed 3 --quiet --set init_households=60 --set init_firms=6 --set num_typeA=2 ";
  const fs::path plain = dir_ / "plain";
  const fs::path zipped = dir_ / "zipped";
  ASSERT_EQ(run(common + "--panel " + quoted(plain.string()) + " --panel-every 4").status, 0);
  ASSERT_EQ(run(common + "--panel " + quoted(zipped.string()) + " --panel-every 4 --panel-gzip").status, 0);
  EXPECT_FALSE(fs::exists(zipped / "households.csv"));
  // The unpacked text is compared rather than the compressed bytes, so the plain table is the only
  // reference needed.
  EXPECT_EQ(test::gunzip(zipped / "households.csv.gz"), read_file(plain / "households.csv"));
  EXPECT_EQ(test::gunzip(zipped / "firms.csv.gz"), read_file(plain / "firms.csv"));
  EXPECT_EQ(csv_rows(read_file(plain / "households.csv")).size(), 1 + 3 * 60u);

  const fs::path chosen = dir_ / "chosen";
  // One list serves both tables: m exists for households and firms, employed only for households,
  // inv only for firms. The columns come out in table order, so asking for employed before m still
  // gives m first.
  ASSERT_EQ(run(common + "--panel " + quoted(chosen.string()) + " --panel-fields employed,m,inv").status, 0);
  const auto households = csv_rows(read_file(chosen / "households.csv"));
  const auto firms = csv_rows(read_file(chosen / "firms.csv"));
  EXPECT_EQ(households[0], (std::vector<std::string>{"run", "month", "id", "m", "employed"}));  // table order
  EXPECT_EQ(firms[0], (std::vector<std::string>{"run", "month", "id", "m", "inv"}));
  EXPECT_EQ(households.size(), 1 + 12 * 60u);  // every month by default

  const fs::path firms_only = dir_ / "firms-only";
  // Field names are case-sensitive: households have P, but p belongs to firms alone. A table left
  // with no chosen field is not created, not even with a header.
  ASSERT_EQ(run(common + "--panel " + quoted(firms_only.string()) + " --panel-fields p").status, 0);
  EXPECT_FALSE(fs::exists(firms_only / "households.csv"));
  EXPECT_TRUE(fs::exists(firms_only / "firms.csv"));
}

TEST_F(Panel, ResumedRunCoversTheMonthsItRunsCountedFromTheStart) {
  const std::string common = "--quiet --set init_households=40 --set init_firms=4 --set num_typeA=2 --entropy-seed 5 ";
  const fs::path state = dir_ / "state.json";
  const fs::path whole = dir_ / "whole";
  const fs::path rest = dir_ / "rest";
  // The months line up as 17 + 28 = 45. Counted from the start, the resumed run records months 20,
  // 30 and 40; counted from its own first month it would record 27 and 37, and the texts would
  // differ.
  ASSERT_EQ(run(common + "--steps 45 --panel " + quoted(whole.string()) + " --panel-every 10").status, 0);
  ASSERT_EQ(run(common + "--steps 17 --state " + quoted(state.string())).status, 0);
  ASSERT_EQ(run("--quiet --resume " + quoted(state.string()) + " --steps 28 --panel " + quoted(rest.string()) +
                " --panel-every 10")
                .status,
            0);
  // Months 20, 30 and 40 of the resumed run are those of the run made at once.
  const std::string whole_text = read_file(whole / "households.csv");
  const std::string rest_text = read_file(rest / "households.csv");
  // The leading newline ties the match to the start of a row: run 1, month 20. The expected text
  // is then the header with its newline, followed by everything from that row on.
  const std::size_t month_20 = whole_text.find("\n1,20,");
  ASSERT_NE(month_20, std::string::npos);
  EXPECT_EQ(rest_text, whole_text.substr(0, whole_text.find('\n') + 1) + whole_text.substr(month_20 + 1));
}

TEST_F(Panel, BadRequestsAreRefusedWithOneLineAndNothingWritten) {
  const std::string panel = quoted((dir_ / "panel").string());
  // `message` is the text expected right after the program's name. It may be just the beginning of
  // the line, as in the last case, where only the option's name is checked.
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case cases[] = {
      {"--panel-every 10", "--panel-every needs --panel DIR, where the panel is written"},
      {"--panel " + panel + " --panel-every 0", "--panel-every must be a whole number >= 1, got '0'"},
      {"--panel " + panel + " --panel-fields mm", "--panel-fields: unknown field 'mm'"},
      {"--panel " + panel + " --panel-fields m,,w", "--panel-fields: an empty field name in 'm,,w'"},
      {"--panel " + panel + " --panel-fields m,m", "--panel-fields: the field 'm' is named twice"},
      {"--panel " + panel + " --panel-fields connections_typeA",
       "--panel-fields: 'connections_typeA' is a list of links; a panel holds one number per field"},
      {"--panel " + panel + " --export-csv " + panel, "--export-csv and --panel name the same file"},
      {"--panel " + quoted((dir_ / "file").string()), "--panel: "},
  };
  // The temporary stream closes at the end of this statement, so the file is on disk before the
  // program is asked to use its path as a folder.
  std::ofstream(dir_ / "file") << "not a folder\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult result =
        run("--steps 2 --set init_households=20 --set init_firms=3 --set num_typeA=2 " + c.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("household-run: " + c.message), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // The folder itself must not appear either. No case creates it, so one check per case is
    // enough and no clean-up is needed between them.
    EXPECT_FALSE(fs::exists(dir_ / "panel"));
  }
}

TEST_F(Panel, ASecondRunIntoTheFolderLeavesOnlyItsOwnTables) {
  const std::string panel = quoted((dir_ / "panel").string());
  const std::string small =
      "--steps 2 --entropy-seed 3 --set init_households=20 --set init_firms=3 --set num_typeA=2 "
      "--quiet --panel " +
      panel + " ";
  // `first` and `second` are the extra options of two runs into one folder, and `left` is what
  // must remain, in the sorted order used below. Going from both plain tables to employed alone
  // must remove firms.csv, for example, while notes.txt stays.
  const struct {
    const char* first;
    const char* second;
    std::vector<std::string> left;
  } cases[] = {
      {"", "--panel-gzip", {"firms.csv.gz", "households.csv.gz", "notes.txt", "run.json"}},
      {"--panel-gzip", "", {"firms.csv", "households.csv", "notes.txt", "run.json"}},
      {"", "--panel-fields employed", {"households.csv", "notes.txt", "run.json"}},
      {"--panel-fields employed --panel-gzip", "--panel-fields inv", {"firms.csv", "notes.txt", "run.json"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " then " + c.second);
    fs::remove_all(dir_ / "panel");
    ASSERT_EQ(run(small + c.first).status, 0);
    std::ofstream(dir_ / "panel" / "notes.txt") << "the user's own file\n";
    const RunResult second = run(small + c.second);
    ASSERT_EQ(second.status, 0) << second.err;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_ / "panel")) names.push_back(entry.path().filename());
    // A directory iterator gives names in no particular order, so they are sorted before they are
    // compared with the list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.left);
  }
  // Only files and links of the panel's own names go: a folder of that name stays.
  fs::remove_all(dir_ / "panel");
  // The name is one that a plain run clears away when it is a compressed table left by an earlier
  // run. Here it is a folder, so the run must succeed and leave it in place.
  fs::create_directories(dir_ / "panel" / "firms.csv.gz");
  ASSERT_EQ(run(small).status, 0);
  EXPECT_TRUE(fs::is_directory(dir_ / "panel" / "firms.csv.gz"));
}

}  // namespace
}  // namespace hm::runner_test
