// Sweeps with interventions: in `base` and in design points, so a scenario is
// a design point and {} is the baseline; checked against each point's
// parameters; carried into the plan, the canonical sweep.json and runs.csv;
// every run equal to household-run with the same --set and --at; and the
// summary's check of runs.csv covering the interventions column.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sweep/analysis/folder_summary.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/report/summary_files.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;

// Checks that interventions written in a sweep text reach the runs unchanged. One sweep of three
// points and two replicates is parsed and planned, then made into a folder whose rows are compared
// with household-run given the same parameters, schedule and seed. A point's schedule is that of
// `base` followed by its own, and here the points differ in nothing else. Faulty schedules must be
// refused by parse_sweep itself, and a runs.csv altered afterwards by the summary.
const char* kScenarios = R"({
  "steps": 12, "replicates": 2, "entropy_seed": 11, "common_random_numbers": true,
  "base": {"init_households": 60, "init_firms": 12, "interventions": ["2:theta=0.5"]},
  "points": [{}, {"interventions": ["6:household_money+=1"]}, {"interventions": ["6:firm_price*=1.25", "8:beta=5"]}]
})";

TEST(SweepInterventions, BaseAndPointsCarryThemAndTheBaselineIsAPoint) {
  const Sweep sweep = parse_sweep(kScenarios);
  ASSERT_TRUE(sweep.has_interventions());
  EXPECT_EQ(schedule_text(sweep.point_interventions(0)), "2:theta=0.5");
  EXPECT_EQ(schedule_text(sweep.point_interventions(1)), "2:theta=0.5;6:household_money+=1.0");
  EXPECT_EQ(schedule_text(sweep.point_interventions(2)), "2:theta=0.5;6:firm_price*=1.25;8:beta=5");
  // The points' own interventions are the one design column (the base's are every run's).
  const auto columns = sweep.design_columns();
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].kind(), FactorKind::interventions);
  const char* own[] = {"", "6:household_money+=1.0", "6:firm_price*=1.25;8:beta=5"};
  for (std::int64_t point = 0; point < 3; ++point) EXPECT_EQ(sweep.design_values(point)[0].text, own[point]);

  const std::string canonical = canonical_sweep_json(sweep);
  const Sweep again = parse_sweep(canonical);
  EXPECT_EQ(sweep_difference(sweep, again), "");
  EXPECT_EQ(canonical_sweep_json(again), canonical);
  const Sweep other = parse_sweep(std::string(kScenarios).replace(std::string(kScenarios).find("6:household"), 1, "7"));
  EXPECT_EQ(sweep_difference(sweep, other), "point 2 ({6:household_money+=1.0} there, {7:household_money+=1.0} here)");

  // Common random numbers: replicate r has the same seeds in every scenario;
  // without them, a scenario's seeds are its own.
  for (std::int64_t point = 1; point < 3; ++point) {
    EXPECT_EQ(plan_run(sweep, point * 2 + 1).entropy_seed, plan_run(sweep, 1).entropy_seed);
    EXPECT_EQ(plan_run(sweep, point * 2 + 1).params.seed, plan_run(sweep, 1).params.seed);
  }
  std::string independent = kScenarios;
  independent.replace(independent.find("true"), 4, "false");
  const Sweep apart = parse_sweep(independent);
  EXPECT_NE(plan_run(apart, 3).entropy_seed, plan_run(apart, 1).entropy_seed);
  // A point without interventions is named for its seeds as before.
  EXPECT_EQ(design_point_text(sweep.base, {}), design_point_text(sweep.base));
}

TEST(SweepInterventions, BadInterventionsAreRefusedNamingTheField) {
  const struct {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"steps": 5, "replicates": 1, "base": {"interventions": "2:theta=0.5"}})",
       "base.interventions: must be a list of interventions"},
      {R"({"steps": 5, "replicates": 1, "points": [{"interventions": [3]}]})",
       "point 1, interventions[0]: must be an intervention"},
      {R"({"steps": 5, "replicates": 1, "points": [{"interventions": ["0:theta=0.5"]}]})",
       "point 1, interventions[0]: intervention '0:theta=0.5': the month must be"},
      {R"({"steps": 5, "replicates": 1, "points": [{"interventions": ["3:seed=2"]}]})",
       "parameter seed cannot change during a run"},
      {R"({"steps": 5, "replicates": 1, "points": [{}, {"interventions": ["5:phi_min=2"]}]})",
       "point 2, interventions: intervention '5:phi_min=2.0': parameter phi_min must be at most phi_max (1.0), got "
       "2.0 (from month 5 on) (at point 2)"},
      {R"({"steps": 5, "replicates": 1, "points": [{"interventions": ["5:theta=0.1"]},
                                                   {"interventions": ["5:theta=0.1"]}]})",
       "point 2: has the same parameters and interventions as point 1"},
      {R"({"steps": 5, "replicates": 1, "points": [{}, {}]})", "point 2: has the same parameters"},
      {R"({"steps": 5, "replicates": 1, "base": {"interventions": ["3:phi_min=1.5"]}, "grid": {"phi_max": [2, 1]}})",
       "base.interventions: intervention '3:phi_min=1.5': parameter phi_min must be at most phi_max (1.0), got 1.5 "
       "(from month 3 on) (at the grid point phi_max=1.0)"},
      {R"({"steps": 12, "replicates": 1, "base": {"interventions": ["24:theta=0.5"]}})",
       "base.interventions[0]: '24:theta=0.5' is for month 24, after the runs' last month (steps is 12)"},
      {R"({"steps": 12, "replicates": 1, "points": [{}, {"interventions": ["12:theta=0.5", "13:beta=5"]}]})",
       "point 2, interventions[1]: '13:beta=5' is for month 13, after the runs' last month (steps is 12)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    try {
      parse_sweep(c.json);
      ADD_FAILURE() << "accepted";
    } catch (const SweepError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
}

class SweepInterventionsRun : public ScratchFolder {};

TEST_F(SweepInterventionsRun, RunsEqualLoneRunsAndRunsCsvCarriesTheSchedule) {
  const Sweep sweep = parse_sweep(kScenarios);
  SweepOptions options;
  options.jobs = 2;
  ASSERT_TRUE(run_sweep(sweep, root_ / "out", options).complete);
  const auto runs = lines_of(read_text(root_ / "out" / "runs.csv"));
  const auto series = lines_of(read_text(root_ / "out" / "series.csv"));
  ASSERT_EQ(runs.size(), 7u);
  EXPECT_TRUE(runs[0].ends_with(",status,message,interventions"));
  const auto names = [&] {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = runs[0].find(',', start)) != std::string::npos; start = comma + 1) {
      fields.push_back(runs[0].substr(start, comma - start));
    }
    return fields;
  }();
  for (std::size_t r = 1; r < runs.size(); ++r) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t comma; (comma = runs[r].find(',', start)) != std::string::npos; start = comma + 1) {
      fields.push_back(runs[r].substr(start, comma - start));
    }
    const std::string schedule = runs[r].substr(start);
    EXPECT_EQ(schedule, schedule_text(sweep.point_interventions(static_cast<std::int64_t>((r - 1) / 2))));
    std::string command = household_run_program() + " --quiet --steps 12";
    for (std::size_t i = 2; i < 22; ++i) command += " --set " + names[i] + "=" + fields[i];
    for (std::size_t at = 0; at <= schedule.size();) {
      const std::size_t end = std::min(schedule.find(';', at), schedule.size());
      command += " --at '" + schedule.substr(at, end - at) + "'";
      at = end + 1;
    }
    const auto lone = root_ / ("lone" + fields[0] + ".csv");
    command += " --entropy-seed " + fields[22] + " --series " + lone.string();
    ASSERT_EQ(run_command(command), 0) << command;
    const auto lone_rows = lines_of(read_text(lone));
    for (std::size_t step = 1; step <= 12; ++step) {
      const std::string& row = series[(r - 1) * 12 + step];
      // series.csv: run, replicate, the point's own interventions (the one design column), step, then the series.
      const std::size_t design_at = row.find(',', row.find(',') + 1) + 1;
      const std::size_t step_at = row.find(',', design_at) + 1;
      EXPECT_EQ(row.substr(design_at, step_at - 1 - design_at),
                schedule_text(sweep.own_interventions(static_cast<std::int64_t>((r - 1) / 2))));
      EXPECT_EQ(row.substr(step_at), lone_rows[step]) << "run " << r << " step " << step;
    }
  }

  EXPECT_EQ(summarise_folder(root_ / "out").runs_ok, 6);
  // The report tells the points apart by their own interventions.
  write_summary_files(root_ / "out");
  const std::string report = read_text(root_ / "out" / "report.html");
  for (const char* label : {"no interventions", "6:household_money+=1.0", "6:firm_price*=1.25;8:beta=5"}) {
    EXPECT_NE(report.find(label), std::string::npos) << label;
  }
  // A runs.csv whose interventions no longer match sweep.json is refused by the summary.
  std::string text = read_text(root_ / "out" / "runs.csv");
  text.replace(text.rfind("firm_price*=1.25"), 16, "firm_price*=1.5");
  write_text(root_ / "out" / "runs.csv", text);
  try {
    summarise_folder(root_ / "out");
    ADD_FAILURE() << "summarised";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("interventions=2:theta=0.5;6:firm_price*=1.5"), std::string::npos)
        << error.what();
  }
}

// A levy on the richest tenth rebated to all, as a scenario against its
// baseline: the plan and the canonical file carry its text, runs.csv names
// it, and effects.csv shows the money Gini falling from its month on and
// household money unchanged by it; a bad share is refused naming the point.
TEST_F(SweepInterventionsRun, ALevyOnTheRichAgainstItsBaseline) {
  const std::string json = R"({"steps": 22, "replicates": 2, "entropy_seed": 5, "common_random_numbers": true,
    "base": {"init_households": 80, "init_firms": 10}, "baseline": {"interventions": []},
    "points": [{}, {"interventions": ["20:household_money_levy@top.1=0.5"]}],
    "series": ["Household Liquidity"], "measures": ["household_money_gini"]})";
  const Sweep sweep = parse_sweep(json);
  EXPECT_EQ(schedule_text(sweep.point_interventions(1)), "20:household_money_levy@top0.1=0.5");
  EXPECT_EQ(canonical_sweep_json(parse_sweep(canonical_sweep_json(sweep))), canonical_sweep_json(sweep));
  write_text(root_ / "levy.json", json);
  ::testing::internal::CaptureStderr();
  const std::vector<std::string> args = {
      (root_ / "levy.json").string(), "--out", (root_ / "out").string(), "--jobs", "2", "--quiet"};
  const int status = household_sweep_main(args, "test-version");
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_EQ(status, 0) << err;
  const auto runs = lines_of(read_text(root_ / "out" / "runs.csv"));
  ASSERT_EQ(runs.size(), 5u);
  EXPECT_TRUE(runs[3].ends_with(",20:household_money_levy@top0.1=0.5")) << runs[3];
  // effects.csv: point,interventions,step,series,pairs,mean,...; the levy's effect on the Gini.
  const auto effects = lines_of(read_text(root_ / "out" / "effects.csv"));
  ASSERT_FALSE(effects.empty());
  EXPECT_TRUE(effects[0].starts_with("point,interventions,step,series,pairs,mean,")) << effects[0];
  int checked = 0;
  for (std::size_t i = 1; i < effects.size(); ++i) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (std::size_t comma; (comma = effects[i].find(',', start)) != std::string::npos; start = comma + 1) {
      f.push_back(effects[i].substr(start, comma - start));
    }
    ASSERT_GE(f.size(), 6u);
    const int step = std::stoi(f[2]);
    const double mean = std::stod(f[5]);
    if (step < 20) {
      EXPECT_EQ(mean, 0.0) << effects[i];
    } else if (f[3] == "household_money_gini") {
      EXPECT_LT(mean, -0.01) << effects[i];
      ++checked;
    } else {
      EXPECT_NEAR(mean, 0.0, 1e-9) << effects[i];
    }
  }
  EXPECT_EQ(checked, 3);

  try {
    parse_sweep(R"({"steps": 5, "replicates": 1, "points": [{}, {"interventions": ["3:household_money_levy=2"]}]})");
    ADD_FAILURE() << "accepted";
  } catch (const SweepError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("point 2, interventions[0]: intervention '3:household_money_levy=2': the share levied by "
                        "household_money_levy must be from 0 to 1, got 2.0"),
              std::string::npos)
        << error.what();
  }
}

// A folder written before the points' own interventions were a design column
// (series.csv without it) is summarised as before, and a session that
// resumes it gives its series.csv the column, row by row.
TEST_F(SweepInterventionsRun, AFolderWithoutTheInterventionsColumnIsReadAndResumed) {
  const Sweep sweep = parse_sweep(kScenarios);
  SweepOptions options;
  options.jobs = 1;
  ASSERT_TRUE(run_sweep(sweep, root_ / "new", options).complete);
  const std::string series = read_text(root_ / "new" / "series.csv");
  const std::string summary = summary_csv(summarise_folder(root_ / "new").table);
  // The old layout: the third field of every line left out; the last two runs not yet made.
  std::string old;
  for (const std::string& line : lines_of(series)) {
    const std::size_t second = line.find(',', line.find(',') + 1);
    const std::size_t third = line.find(',', second + 1);
    if (line.starts_with("5,") || line.starts_with("6,")) continue;
    old += line.substr(0, second) + line.substr(third) + "\n";
  }
  ASSERT_EQ(old.substr(0, old.find('\n') + 1), series_header_without_interventions(sweep));
  std::filesystem::create_directories(root_ / "old");
  std::filesystem::copy_file(root_ / "new" / "sweep.json", root_ / "old" / "sweep.json");
  std::string runs;
  for (const std::string& line : lines_of(read_text(root_ / "new" / "runs.csv"))) {
    if (!line.starts_with("5,") && !line.starts_with("6,")) runs += line + "\n";
  }
  write_text(root_ / "old" / "runs.csv", runs);
  write_text(root_ / "old" / "series.csv", old + "5,1,1,2");  // and a last line cut short

  const FolderSummary partial = summarise_folder(root_ / "old");
  EXPECT_EQ(partial.runs_ok, 4);
  EXPECT_EQ(partial.table.shape.columns.size(), 1u);

  ASSERT_TRUE(run_sweep(sweep, root_ / "old", options).complete);
  EXPECT_EQ(read_text(root_ / "old" / "series.csv"), series);
  EXPECT_EQ(summary_csv(summarise_folder(root_ / "old").table), summary);
}

}  // namespace
}  // namespace hm
