// summary.csv: checked against statistics computed here from the values each
// run gave (runs made by a stand-in whose values are known), for one, two and
// three runs per point, a failed run left out and a folder not finished; the
// statistics do not depend on the rows' order; rows that are not finite, or
// of runs not done, never reach the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "sweep/analysis/folder_summary.hpp"
#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/report/summary_files.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Not valid JSON until REPLICATES is replaced by a number. Three values of delta give three
// points, so a sweep has 3 x replicates runs, numbered point by point from 1.
const char* kSummarySweep = R"({
  "steps": 3,
  "base": {"init_households": 60, "init_firms": 12},
  "grid": {"delta": [0.1, 0.2, 0.3]},
  "series": ["Mean Price", "Employment Rate"],
  "replicates": REPLICATES,
  "entropy_seed": 5
})";

// What the stand-in run gives: exact in binary (quarters), different for every run.
double known_value(std::int64_t run, std::int64_t step, std::size_t series) {
  // Squaring the run makes the gaps between runs unequal, so a wrong run in a point shifts its
  // mean and spread. Run 2, month 3, second series: 2 + 0.75 - 3 = -0.25.
  return 0.5 * static_cast<double>(run * run) + 0.25 * static_cast<double>(step) - 3.0 * static_cast<double>(series);
}

// The 0.975 quantiles of Student's t with 1 and 2 degrees of freedom.
const std::map<std::int64_t, long double> kT975 = {{1, 12.706204736174707L}, {2, 4.302652729749464L}};

// Run numbers in `failing` count from 1 over the whole sweep, not within a point. An empty
// `max_runs` lets every run be made.
struct SummaryCase {
  const char* what;
  std::int64_t replicates;
  std::vector<std::int64_t> failing;     // runs that throw
  std::optional<std::int64_t> max_runs;  // a folder not finished
};

// GoogleTest finds this by the argument's namespace, so it must stay beside the type; without it a
// failing case would be printed as raw bytes.
void PrintTo(const SummaryCase& c, std::ostream* out) { *out << c.what; }

// Together the cases reach 0, 1, 2 and 3 runs in a point. Failing 2 and 6 leaves two runs in
// points 1 and 2 and three in point 3. Stopping after 4 leaves three, one and none.
const SummaryCase kSummaryCases[] = {
    {"one run per point", 1, {}, {}},         {"two runs per point", 2, {}, {}},   {"three runs per point", 3, {}, {}},
    {"a failed run left out", 3, {2, 6}, {}}, {"a folder not finished", 3, {}, 4},
};

class SummaryOfKnownRuns : public ScratchFolder, public ::testing::WithParamInterface<SummaryCase> {};

TEST_P(SummaryOfKnownRuns, MatchesStatisticsComputedFromTheValues) {
  const SummaryCase& c = GetParam();
  std::string json = kSummarySweep;
  // 10 is the length of the word REPLICATES; renaming the placeholder means changing it too.
  json.replace(json.find("REPLICATES"), 10, std::to_string(c.replicates));
  const Sweep sweep = parse_sweep(json);
  SweepOptions options;
  options.jobs = 2;
  options.max_runs = c.max_runs;
  const std::vector<std::int64_t> failing = c.failing;
  // Replaces the model: one value per month for each label, in the order of the labels. A listed
  // run throws, which the sweep must record as a failed run and carry on, since the other runs are
  // needed below. The list is captured by value, so the function does not depend on the test's
  // locals.
  options.execute = [failing](const PlannedRun& run, std::int64_t steps, const std::vector<std::string>& labels,
                              const std::atomic<bool>*) -> std::optional<RunResult> {
    if (std::find(failing.begin(), failing.end(), run.run) != failing.end())
      throw std::runtime_error("failed on purpose");
    RunResult result;
    for (std::size_t s = 0; s < labels.size(); ++s) {
      result.series.emplace_back();
      for (std::int64_t step = 1; step <= steps; ++step) result.series.back().push_back(known_value(run.run, step, s));
    }
    return result;
  };
  const fs::path dir = root_ / "out";
  run_sweep(sweep, dir, options);
  const FolderSummary summary = write_summary_files(dir);
  EXPECT_EQ(summary.runs_failed, static_cast<std::int64_t>(c.failing.size()));

  const auto lines = lines_of(read_text(dir / "summary.csv"));
  // One header and 3 points x 3 months x 2 series = 19 lines, whatever was run: a point without
  // runs keeps its rows. An ASSERT, because the loops below index `lines` up to that count.
  ASSERT_EQ(lines.size(), 1u + 3 * 3 * 2);
  EXPECT_EQ(lines[0], "point,delta,step,series,runs,mean,sd,ci_low,ci_high,min,max");
  // Runs numbered above this were not made. The check relies on a limited sweep taking the lowest
  // numbers first: with a limit of 4, runs 1 to 4.
  const std::int64_t made = c.max_runs.value_or(sweep.total_runs());
  std::size_t row = 1;
  for (std::int64_t point = 0; point < 3; ++point) {
    for (std::int64_t step = 1; step <= 3; ++step) {
      // The rows go by point, then month, then series. `row` advances in the loop's own step, so
      // the `continue`s below still move on to the next line.
      for (std::size_t s = 0; s < 2; ++s, ++row) {
        SCOPED_TRACE(lines[row]);
        std::vector<double> values;
        // With 3 replicates the second point (point = 1) covers runs 4 to 6; a folder stopped
        // after 4 runs leaves it run 4 only.
        for (std::int64_t run = point * c.replicates + 1; run <= (point + 1) * c.replicates && run <= made; ++run) {
          if (std::find(c.failing.begin(), c.failing.end(), run) == c.failing.end()) {
            values.push_back(known_value(run, step, s));
          }
        }
        std::vector<std::string> f;
        std::string field;
        // The added comma closes the last field, so empty fields at the end are kept: a row ending
        // in "0,,,,,," still gives 11 fields. Quotes are not handled, which is enough as these
        // series names hold no commas.
        for (const char ch : lines[row] + ",") {
          if (ch == ',') {
            f.push_back(field);
            field.clear();
          } else {
            field.push_back(ch);
          }
        }
        ASSERT_EQ(f.size(), 11u);
        EXPECT_EQ(f[0], std::to_string(point + 1));
        EXPECT_EQ(f[1], (std::vector<std::string>{"0.1", "0.2", "0.3"}[static_cast<std::size_t>(point)]));
        EXPECT_EQ(f[2], std::to_string(step));
        EXPECT_EQ(f[3], sweep.series[s]);
        const auto n = static_cast<std::int64_t>(values.size());
        EXPECT_EQ(f[4], std::to_string(n));
        // No runs means blank statistics, not zeros, which would read as measured values.
        if (n == 0) {
          for (std::size_t k = 5; k < 11; ++k) EXPECT_EQ(f[k], "") << k;
          continue;
        }
        double sum = 0.0;  // exact: the values are quarters of small numbers
        for (const double v : values) sum += v;
        const double mean = sum / static_cast<double>(n);
        // Compared as text, so the mean must be the very same double. That works because the sum
        // is exact and only the division rounds.
        EXPECT_EQ(f[5], number_text(mean));
        EXPECT_EQ(f[9], number_text(*std::min_element(values.begin(), values.end())));
        EXPECT_EQ(f[10], number_text(*std::max_element(values.begin(), values.end())));
        // One value has a mean but no spread: the deviation would divide by n - 1 = 0, so it and
        // the interval stay blank.
        if (n == 1) {
          EXPECT_EQ(f[6], "");
          EXPECT_EQ(f[7], "");
          EXPECT_EQ(f[8], "");
          continue;
        }
        // Sample deviation with n - 1 in long double. Point 1, month 1, first series with three
        // runs: values 0.75, 2.25 and 4.75, mean 2.5833, squares 8.1667, sd 2.0207, half width
        // 4.3027 x 2.0207 / 1.7321 = 5.0198, interval about -2.436 to 7.603.
        long double squares = 0.0L;
        for (const double v : values)
          squares += (v - static_cast<long double>(mean)) * (v - static_cast<long double>(mean));
        const long double sd = std::sqrt(squares / static_cast<long double>(n - 1));
        // `at` throws for degrees of freedom not in the table, so a case with more than three runs
        // in a point needs its quantile added to kT975 first.
        const long double half = kT975.at(n - 1) * sd / std::sqrt(static_cast<long double>(n));
        const auto near = [](const std::string& text, long double expected) {
          const double got = std::stod(text);
          // The tolerance is relative because the values differ in size; the tiny constant keeps
          // it above zero when the expected value is 0.
          EXPECT_NEAR(got, static_cast<double>(expected), 1e-12 * std::fabs(static_cast<double>(expected)) + 1e-300)
              << text;
        };
        near(f[6], sd);
        near(f[7], mean - half);
        near(f[8], mean + half);
      }
    }
  }
}

// GoogleTest accepts only letters, digits and underscores in these names and they must be unique,
// while the descriptions contain spaces; hence case_name.
INSTANTIATE_TEST_SUITE_P(Table, SummaryOfKnownRuns, ::testing::ValuesIn(kSummaryCases),
                         [](const auto& info) { return case_name(info.param.what); });

// Two points, two months and one series, so each row added below is a span of a single value.
SummaryShape two_point_shape() {
  const Sweep sweep = parse_sweep(R"({"steps": 2, "replicates": 3, "grid": {"xi": [0.01, 0.02]},
                                      "series": ["Mean Price"]})");
  return summary_shape(sweep);
}

// Both builders get the same five values for each month, but in opposite order and under other run
// numbers (1 to 5 against 100 down to 96). Neither may show in the table.
TEST(SummaryBuilder, StatisticsAreExactAndDoNotDependOnTheRowOrder) {
  // Added naively in this order the sum loses the 1.0 (1e16 + 1 == 1e16).
  const double values[] = {1e16, 1.0, -1e16, 3.0, 0.1};
  SummaryBuilder forward(two_point_shape());
  SummaryBuilder backward(two_point_shape());
  for (int i = 0; i < 5; ++i) {
    forward.add_row(i + 1, 0, 1, std::span<const double>(&values[i], 1));
    // Month 2 gets the values reversed, so within one builder, too, the two months see different
    // orders.
    forward.add_row(i + 1, 0, 2, std::span<const double>(&values[4 - i], 1));
    backward.add_row(100 - i, 0, 1, std::span<const double>(&values[4 - i], 1));
    backward.add_row(100 - i, 0, 2, std::span<const double>(&values[i], 1));
  }
  const SummaryTable table = forward.table();
  // Comparing the whole CSV text means that a difference in the last digit of any statistic fails.
  EXPECT_EQ(summary_csv(table), summary_csv(backward.table()));
  // Points and series are counted from 0 here, months from 1.
  const SummaryCell& cell = table.cell(0, 1, 0);
  EXPECT_EQ(cell.runs, 5);
  // (1 + 3 + 0.1) / 5 = 0.82, as the two large values cancel. Plain addition in this order would
  // lose the 1 and give 3.1 / 5 = 0.62.
  EXPECT_DOUBLE_EQ(cell.mean, 0.82);
  EXPECT_EQ(cell.min, -1e16);
  EXPECT_EQ(cell.max, 1e16);
  EXPECT_EQ(table.cell(1, 1, 0).runs, 0);  // the second point has no runs
}

// Indices and messages differ in their base: the point given as 2 is reported as design point 3.
// The shape has points 0 and 1 and months 1 and 2, so month 3 and point 2 are each the first value
// past the end.
TEST(SummaryBuilder, RefusesRowsThatWouldCorruptTheTable) {
  const double nan = std::nan("");
  const double inf = HUGE_VAL;
  const double one = 1.0;
  struct Case {
    std::int64_t run;
    std::size_t point;
    std::int64_t step;
    double value;
    const char* message;
  };
  const Case cases[] = {
      {1, 0, 1, nan, "run 1, month 1: \"Mean Price\" is nan"},
      {1, 0, 1, -inf, "run 1, month 1: \"Mean Price\" is -inf"},
      {1, 0, 3, one, "run 1: month 3 is not from 1 to 2"},
      {1, 2, 1, one, "run 1: design point 3 is not a point of the sweep"},
      {7, 0, 1, one, "run 7 has month 1 twice"},
      {7, 1, 2, one, "run 7 is given at design points 1 and 2"},
  };
  SummaryBuilder builder(two_point_shape());
  // The last two cases need this accepted row: one repeats run 7's month 1, the other moves run 7
  // to another point at a month still free, so that only the change of point can be the reason.
  builder.add_row(7, 0, 1, std::span<const double>(&one, 1));
  for (const auto& c : cases) {
    try {
      builder.add_row(c.run, c.point, c.step, std::span<const double>(&c.value, 1));
      ADD_FAILURE() << c.message << ": accepted";
    } catch (const SummaryError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // Still only run 7: a refused row must leave nothing behind, or the caller's table would be
  // wrong after catching the error.
  EXPECT_EQ(builder.table().cell(0, 1, 0).runs, 1);
}

class FolderSummaryTest : public ScratchFolder {
 protected:
  // Runs the command line inside the test process. `err` is overwritten on each call, so the
  // checks after a call see that call's messages only.
  int program(std::vector<std::string> args, std::string& err) {
    ::testing::internal::CaptureStderr();
    const int status = household_sweep_main(args, "test-version");
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }
};

// Keeps the first summary as the reference, then changes series.csv in two ways: rows of runs that
// are not recorded as done must make no difference, while a bad value in a run that is done must
// stop the summary.
TEST_F(FolderSummaryTest, RowsOfRunsNotDoneAreLeftOutAndBadRowsRefused) {
  const fs::path dir = root_ / "out";
  SweepOptions options;
  options.jobs = 2;
  // Only three runs are made, so 5 and 6 are numbers that series.csv and runs.csv do not have yet.
  options.max_runs = 3;
  run_sweep(parse_sweep(kSmallSweep), dir, options);
  std::string err;
  ASSERT_EQ(program({"--summarise", dir.string()}, err), 0) << err;
  const std::string summary = read_text(dir / "summary.csv");
  EXPECT_NE(err.find("wrote " + (dir / "summary.csv").string()), std::string::npos) << err;

  // A run in flight when a session was killed: its rows but no runs.csv row, and a line cut short.
  const std::string series = read_text(dir / "series.csv");
  const auto lines = lines_of(series);
  std::string in_flight;
  // Takes the first three data rows and swaps the text before the first comma for 5. The other
  // columns stay those of another run, which must not matter because the run is not done.
  for (std::size_t i = 1; i <= 3; ++i) in_flight.append("5").append(lines[i].substr(lines[i].find(','))).append("\n");
  // The last piece has too few fields and no newline, as when writing stops in the middle of a
  // line.
  write_text(dir / "series.csv", series + in_flight + "6,2,3,0.0");
  ASSERT_EQ(program({"--summarise", dir.string()}, err), 0) << err;
  EXPECT_EQ(read_text(dir / "summary.csv"), summary);

  // A value that is not finite in a run that went well is refused, naming the line; summary.csv stays.
  std::string bad = series;
  const std::size_t at = bad.find('\n', bad.find('\n') + 1);  // end of line 2
  bad.replace(bad.rfind(',', at) + 1, at - bad.rfind(',', at) - 1, "nan");
  write_text(dir / "series.csv", bad);
  EXPECT_EQ(program({"--summarise", dir.string()}, err), 2);
  // (A folder not finished is in the order the runs ended: line 2 is month 1 of one of them.)
  EXPECT_NE(err.find("cannot summarise: '" + (dir / "series.csv").string() + "' line 2: run "), std::string::npos)
      << err;
  EXPECT_NE(err.find(", month 1: \"Total Production\" is nan"), std::string::npos) << err;
  EXPECT_NE(err.find("is nan; a run that went well has finite values only"), std::string::npos) << err;
  EXPECT_EQ(read_text(dir / "summary.csv"), summary);

  // A folder that holds no sweep.
  EXPECT_EQ(program({"--summarise", (root_ / "nothing").string()}, err), 2);
  EXPECT_NE(err.find("cannot summarise: cannot read '" + (root_ / "nothing" / "sweep.json").string() + "'"),
            std::string::npos)
      << err;
  // --summarise takes the sweep from the folder, so a sweep file given beside it is refused rather
  // than ignored.
  EXPECT_EQ(program({"--summarise", dir.string(), "sweep.json"}, err), 2);
  EXPECT_NE(err.find("--summarise DIR reads the sweep from DIR/sweep.json"), std::string::npos) << err;
}

// A finished folder whose tables no longer agree with sweep.json, or whose
// series.csv lost rows, is refused naming the run and the column (or the run
// and its months), and the summary written before stays as it was.
struct DisagreeingFolderCase {
  const char* what;
  const char* file;  // the file edited
  // Gets the file's whole text and returns what is written back; the folder is new for each case,
  // so edits do not add up.
  std::function<std::string(std::string)> edit;
  const char* message;
};

void PrintTo(const DisagreeingFolderCase& c, std::ostream* out) { *out << c.what; }

// Replaces the first `from` in `text` by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // If the text to replace is gone, the check fails here with that text. Otherwise the folder
  // would stay sound and the case would fail later for a reason hard to see.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

// The first `keep` lines of `text`.
std::string first_lines(const std::string& text, std::size_t keep) {
  // `end` is always just past a newline, so the cut falls between rows. The text must have at
  // least `keep` lines, because a failed search would wrap round to 0.
  std::size_t end = 0;
  for (std::size_t i = 0; i < keep; ++i) end = text.find('\n', end) + 1;
  return text.substr(0, end);
}

// runs.csv with field `index` of its first run's row prefixed by a 1 (another whole number).
std::string edited_field(std::string text, std::size_t index) {
  std::size_t at = text.find('\n') + 1;
  for (std::size_t i = 0; i < index; ++i) at = text.find(',', at) + 1;
  return text.substr(0, at) + "1" + text.substr(at);
}

// The cuts are counted in lines with 12 months per run. 1 + 8 * 12 / 3 = 33 keeps the header and
// 32 rows: runs 1 and 2 whole and 8 months of run 3, so month 9 is the first missing. 1 + 12 + 5 =
// 18 ends after month 5 of run 2. Changing the months or runs of kSmallSweep shifts these numbers
// and messages.
const DisagreeingFolderCase kDisagreeingFolders[] = {
    {"a grid value changed in sweep.json", "sweep.json",
     [](std::string text) { return replaced(text, "0.019", "0.03"); },
     "runs.csv' line 2: run 1 has delta=0.019, but sweep.json gives run 1 delta=0.03"},
    {"a base value changed in sweep.json", "sweep.json",
     [](std::string text) { return replaced(text, "\"init_households\": 60", "\"init_households\": 61"); },
     "runs.csv' line 2: run 1 has init_households=60, but sweep.json gives run 1 init_households=61"},
    {"the replicates changed in sweep.json", "sweep.json",
     [](std::string text) { return replaced(text, "\"replicates\": 2", "\"replicates\": 1"); },
     "runs.csv' line 3: run 2 has replicate=2, but sweep.json gives run 2 replicate=1"},
    {"a design value changed in series.csv", "series.csv",
     [](std::string text) { return replaced(text, "\n1,1,3,0.019,5,", "\n1,1,3,0.05,5,"); },
     "series.csv' line 6: run 1 has delta=0.05, but sweep.json gives run 1 delta=0.019"},
    {"series.csv cut to a third", "series.csv", [](std::string text) { return first_lines(text, 1 + 8 * 12 / 3); },
     "series.csv' holds 8 of the 12 months of run 3 (month 9 is missing), which runs.csv records as done"},
    {"series.csv cut within a run", "series.csv", [](std::string text) { return first_lines(text, 1 + 12 + 5); },
     "series.csv' holds 5 of the 12 months of run 2 (month 6 is missing)"},
    {"series.csv cut to its header", "series.csv", [](std::string text) { return first_lines(text, 1); },
     "series.csv' holds 0 of the 12 months of run 1 (month 1 is missing)"},
    {"the entropy seed changed in sweep.json", "sweep.json",
     [](std::string text) { return replaced(text, "\"entropy_seed\": 2024", "\"entropy_seed\": 2025"); },
     "runs.csv' line 2: run 1 has seed="},
    {"a run's entropy seed changed in runs.csv", "runs.csv", [](std::string text) { return edited_field(text, 22); },
     "runs.csv' line 2: run 1 has entropy_seed=1"},
    {"a run's model seed changed in runs.csv", "runs.csv", [](std::string text) { return edited_field(text, 2); },
     "runs.csv' line 2: run 1 has seed=1"},
    {"steps beyond the limit in sweep.json", "sweep.json",
     [](std::string text) { return replaced(text, "\"steps\": 12", "\"steps\": 10000000"); },
     "sweep.json' holds a sweep that cannot be read: steps: must be at most 1000000"},
    {"an extension not finished", "sweep.json",
     [](std::string text) { return replaced(text, "\"seed_scheme\"", "\"extending\": true, \"seed_scheme\""); },
     "records a larger sweep whose renumbering of the tables is not finished"},
};

class DisagreeingFolder : public FolderSummaryTest, public ::testing::WithParamInterface<DisagreeingFolderCase> {};

// Summarises the folder once while it is sound, edits one file, then summarises again and expects
// a refusal with status 2.
TEST_P(DisagreeingFolder, IsRefusedNamingTheRunAndKeepsTheSummary) {
  const auto& c = GetParam();
  const fs::path dir = root_ / "out";
  SweepOptions options;
  options.jobs = 2;
  const SweepSummary done = run_sweep(parse_sweep(kSmallSweep), dir, options);
  // Must be complete: rows may be missing for runs that are not done, so the cut tables are an
  // error only when runs.csv records those runs as done.
  ASSERT_TRUE(done.complete);
  std::string err;
  ASSERT_EQ(program({"--summarise", dir.string()}, err), 0) << err;  // the folder as made is sound
  const std::string summary = read_text(dir / "summary.csv");
  const std::string report = read_text(dir / "report.html");

  write_text(dir / c.file, c.edit(read_text(dir / c.file)));
  EXPECT_EQ(program({"--summarise", dir.string()}, err), 2);
  EXPECT_NE(err.find("cannot summarise: "), std::string::npos) << err;
  EXPECT_NE(err.find(c.message), std::string::npos) << err;
  // One newline means one message: the first disagreement ends the reading, with no progress lines
  // or follow-up errors.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  // Both files are compared with their earlier text, so neither may be rewritten or emptied before
  // the tables have been checked.
  EXPECT_EQ(read_text(dir / "summary.csv"), summary);
  EXPECT_EQ(read_text(dir / "report.html"), report);
}

INSTANTIATE_TEST_SUITE_P(Table, DisagreeingFolder, ::testing::ValuesIn(kDisagreeingFolders),
                         [](const auto& info) { return case_name(info.param.what); });

// The folder's own sweep.json run again after its seed was edited: refused
// before any run, naming the run whose seeds differ, and nothing is changed.
TEST_F(FolderSummaryTest, AFolderWhoseSeedWasEditedIsNotRunAsAnotherSweep) {
  const fs::path dir = root_ / "out";
  SweepOptions options;
  options.jobs = 2;
  ASSERT_TRUE(run_sweep(parse_sweep(kSmallSweep), dir, options).complete);
  const std::string runs = read_text(dir / "runs.csv");
  std::string record = read_text(dir / "sweep.json");
  write_text(dir / "sweep.json", replaced(record, "\"entropy_seed\": 2024", "\"entropy_seed\": 2025"));
  // The folder's sweep.json wraps the sweep in a record, so only its "sweep" member is run.
  // ordered_json keeps the keys as written, where nlohmann's default type would sort them.
  const nlohmann::ordered_json edited = nlohmann::ordered_json::parse(read_text(dir / "sweep.json"));
  try {
    run_sweep(parse_sweep(edited["sweep"].dump()), dir, options);
    ADD_FAILURE() << "ran";
  } catch (const SweepFolderError& error) {
    EXPECT_NE(std::string(error.what()).find("runs.csv' line 2: run 1 has seed="), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("give another --out folder"), std::string::npos) << error.what();
  }
  // Same text as before the attempt: the refusal came before any row was added or renumbered.
  EXPECT_EQ(read_text(dir / "runs.csv"), runs);
}

}  // namespace
}  // namespace hm
