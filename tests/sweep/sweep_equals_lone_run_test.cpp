// A run inside a parallel sweep equals the same run made alone by the
// household-run program, and a finished sweep folder does not depend on the
// number of jobs.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "economy/model.hpp"
#include "sweep/analysis/folder_summary.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/report/summary_files.hpp"
#include "sweep/run/sweep_run.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = line.find(',', start);
    fields.push_back(line.substr(start, comma - start));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

class SweepRun : public ScratchFolder {
 protected:
  // Runs `json` (kSmallSweep's design: 8 runs of 12 months) with two jobs
  // into `folder`, then makes every run alone with household-run (adding
  // `run_options`) and expects its series rows from the step column on to be
  // household-run's rows.
  // With `panel_every`, the sweep asks for panels and each run's panel must
  // be household-run --panel's with the run number in the run column.
  void expect_runs_equal_lone_runs(const std::string& json, const std::string& folder, const std::string& run_options,
                                   int panel_every = 0) {
    const Sweep sweep = parse_sweep(json);
    SweepOptions options;
    options.jobs = 2;
    const SweepSummary summary = run_sweep(sweep, root_ / folder, options);
    ASSERT_TRUE(summary.complete);
    ASSERT_EQ(summary.done_now, 8);

    const auto runs = lines_of(read_text(root_ / folder / "runs.csv"));
    const auto series = lines_of(read_text(root_ / folder / "series.csv"));
    ASSERT_EQ(runs.size(), 9u);
    ASSERT_EQ(series.size(), 1u + 8u * 12u);
    const auto names = split(runs[0]);
    // series.csv: run, replicate, num_typeA, delta, step, then the kept series and measures.
    for (std::size_t r = 1; r < runs.size(); ++r) {
      const auto fields = split(runs[r]);
      std::string command = household_run_program() + " --quiet --steps 12" + run_options;
      for (std::size_t i = 2; i < 22; ++i) command += " --set " + names[i] + "=" + fields[i];
      command += " --entropy-seed " + fields[22];
      const auto lone = root_ / (folder + "-lone" + fields[0] + ".csv");
      command += " --series " + lone.string();
      const auto lone_panel = root_ / (folder + "-panel" + fields[0]);
      if (panel_every > 0)
        command += " --panel " + lone_panel.string() + " --panel-every " + std::to_string(panel_every);
      ASSERT_EQ(run_command(command), 0) << command;
      for (const char* table : {"households.csv", "firms.csv"}) {
        if (panel_every == 0) break;
        const auto panel_rows = lines_of(read_text(root_ / folder / "panels" / ("run-" + fields[0]) / table));
        const auto lone_panel_rows = lines_of(read_text(lone_panel / table));
        ASSERT_EQ(panel_rows.size(), lone_panel_rows.size()) << table;
        ASSERT_GT(panel_rows.size(), 1u) << table;
        EXPECT_EQ(panel_rows[0], lone_panel_rows[0]);
        for (std::size_t i = 1; i < panel_rows.size(); ++i) {
          EXPECT_EQ(panel_rows[i], fields[0] + lone_panel_rows[i].substr(1)) << table << " row " << i;
        }
      }
      const auto lone_rows = lines_of(read_text(lone));
      ASSERT_EQ(lone_rows.size(), 13u);
      auto from_step = [](const std::string& row) {
        std::size_t at = 0;
        for (int comma = 0; comma < 4; ++comma) at = row.find(',', at) + 1;
        return row.substr(at);
      };
      EXPECT_EQ(from_step(series[0]), lone_rows[0]);
      for (std::size_t step = 1; step <= 12; ++step) {
        const std::string& row = series[(r - 1) * 12 + step];
        ASSERT_EQ(split(row)[0], fields[0]);
        EXPECT_EQ(from_step(row), lone_rows[step]) << "run " << fields[0] << " step " << step;
      }
    }
  }
};

TEST_F(SweepRun, EveryRunOfAParallelSweepEqualsHouseholdRunWithItsParametersAndSeeds) {
  expect_runs_equal_lone_runs(kSmallSweep, "out", "");
}

TEST_F(SweepRun, MeasuresOfASweepEqualHouseholdRunMeasures) {
  // Named out of table order; both programs write them in table order.
  std::string json = kSmallSweep;
  json.insert(json.rfind('}'), R"(, "measures": ["inflation", "household_money_gini", "hires"])");
  expect_runs_equal_lone_runs(json, "measures", " --measures hires,household_money_gini,inflation");
  // Every measure, with the outcomes of some of them.
  json = kSmallSweep;
  json.insert(json.rfind('}'),
              R"(, "measures": "all", "outcomes": {"burn_in": 4, "series": ["Mean Price", "goods_sold"]})");
  expect_runs_equal_lone_runs(json, "all", " --measures all");
  write_summary_files(root_ / "all");  // as household-sweep does when every run is done
  const auto outcomes = lines_of(read_text(root_ / "all" / "outcomes.csv"));
  ASSERT_EQ(outcomes.size(), 9u);
  EXPECT_EQ(outcomes[0],
            "run,point,replicate,num_typeA,delta,Mean Price__mean,Mean Price__sd,Mean Price__acf1,Mean Price__min,"
            "Mean Price__max,Mean Price__final,goods_sold__mean,goods_sold__sd,goods_sold__acf1,goods_sold__min,"
            "goods_sold__max,goods_sold__final");
  const auto summary = lines_of(read_text(root_ / "all" / "outcomes_summary.csv"));
  EXPECT_EQ(summary.size(), 1u + 4u * 2u * 6u);  // points x series x statistics
  EXPECT_NE(read_text(root_ / "all" / "report.html").find("Run-level outcomes after a burn-in of 4 months"),
            std::string::npos);
}

TEST_F(SweepRun, PanelOfEachRunEqualsHouseholdRunPanel) {
  std::string json = kSmallSweep;
  json.insert(json.rfind('}'), R"(, "panel": {"every": 5})");
  expect_runs_equal_lone_runs(json, "panel", "", 5);
}

TEST_F(SweepRun, FinishedFolderIsTheSameWithOneJobOrTwo) {
  const Sweep sweep = parse_sweep(kSmallSweep);
  SweepOptions one;
  one.jobs = 1;
  SweepOptions two;
  two.jobs = 2;
  run_sweep(sweep, root_ / "one", one);
  run_sweep(sweep, root_ / "two", two);
  EXPECT_EQ(read_text(root_ / "one" / "series.csv"), read_text(root_ / "two" / "series.csv"));
  EXPECT_EQ(without_wall_time(read_text(root_ / "one" / "runs.csv")),
            without_wall_time(read_text(root_ / "two" / "runs.csv")));
}

TEST_F(SweepRun, KeepsOnlyTheChosenSeriesInTheChosenOrder) {
  const Sweep all = parse_sweep(kSmallSweep);
  std::string json = kSmallSweep;
  json.insert(json.rfind('}'), R"(, "series": ["Total Production", "Mean Price"])");
  const Sweep some = parse_sweep(json);
  SweepOptions options;
  options.jobs = 2;
  run_sweep(all, root_ / "all", options);
  run_sweep(some, root_ / "some", options);
  const auto all_rows = lines_of(read_text(root_ / "all" / "series.csv"));
  const auto some_rows = lines_of(read_text(root_ / "some" / "series.csv"));
  ASSERT_EQ(all_rows.size(), some_rows.size());
  EXPECT_EQ(some_rows[0], "run,replicate,num_typeA,delta,step,Total Production,Mean Price");
  for (std::size_t i = 1; i < all_rows.size(); ++i) {
    const auto a = split(all_rows[i]);
    const auto s = split(some_rows[i]);
    ASSERT_EQ(s.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(s.begin(), s.begin() + 5), std::vector<std::string>(a.begin(), a.begin() + 5));
    EXPECT_EQ(s[5], a[5 + 15]);  // Total Production is the sixteenth series
    EXPECT_EQ(s[6], a[5 + 1]);   // Mean Price the second
  }
}

TEST(SweepRunThreads, ARunOnAnotherThreadAfterOtherRunsEqualsTheRunOnAFreshThread) {
  // Worker threads make many runs one after another; what one run leaves in
  // the thread's generators must not reach the next.
  const Sweep sweep = parse_sweep(kSmallSweep);
  const PlannedRun target = plan_run(sweep, 5);
  std::optional<RunResult> fresh;
  std::thread([&] { fresh = execute_run(target, sweep.steps, sweep.series); }).join();
  std::optional<RunResult> reused;
  std::thread([&] {
    execute_run(plan_run(sweep, 2), sweep.steps, sweep.series);
    execute_run(plan_run(sweep, 7), 3, sweep.series);  // stopped part way
    reused = execute_run(target, sweep.steps, sweep.series);
  }).join();
  ASSERT_TRUE(fresh && reused);
  EXPECT_EQ(fresh->series, reused->series);
}

TEST(SweepRunThreads, CancelledRunGivesNothing) {
  const Sweep sweep = parse_sweep(kSmallSweep);
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(execute_run(plan_run(sweep, 1), sweep.steps, sweep.series, &cancel).has_value());
}

}  // namespace
}  // namespace hm
