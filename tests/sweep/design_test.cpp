// Sweep designs besides the grid: explicit points (each applied over the
// base) and replicates of the base alone. Points are checked like grid values
// with messages naming the point; a points sweep listing a grid's points in
// order makes exactly the grid sweep's tables.
#include <gtest/gtest.h>

#include "sweep/design/run_plan.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

TEST(SweepDesign, PointsApplyOverTheBaseWithOneColumnPerNamedParameter) {
  // Delta stands both in the base and in two of the points, so the sweep can show a point's value
  // winning over the base's and the base's coming through where the point is silent.
  const Sweep sweep = parse_sweep(R"({
    "steps": 5, "replicates": 2, "base": {"init_households": 80, "delta": 0.1},
    "points": [{"theta": 0.2}, {"delta": 0.3, "n": 4}, {"theta": 0.5, "delta": 0.2}]
  })");
  EXPECT_EQ(sweep.design, DesignKind::points);
  EXPECT_EQ(sweep.design_points(), 3);
  EXPECT_EQ(sweep.total_runs(), 6);
  // The columns are the union of the names used by the points, so theta, delta and n each get one
  // even though no point names all three.
  const auto columns = sweep.design_columns();
  ASSERT_EQ(columns.size(), 3u);  // first appearance order
  EXPECT_STREQ(columns[0].name(), "theta");
  EXPECT_STREQ(columns[1].name(), "delta");
  EXPECT_STREQ(columns[2].name(), "n");

  // Runs count from one and points from zero, with the replicates of a point side by side: run 3
  // has point (3 - 1) / 2 = 1 and replicate (3 - 1) % 2 + 1 = 1.
  const PlannedRun third = plan_run(sweep, 3);  // point 2, replicate 1
  EXPECT_EQ(third.point, 1);
  EXPECT_EQ(third.replicate, 1);
  EXPECT_EQ(third.params.delta, 0.3);
  EXPECT_EQ(third.params.n, 4);
  EXPECT_EQ(third.params.theta, Parameters{}.theta);  // not named: the base's (default) value
  EXPECT_EQ(third.params.init_households, 80);
  // design_values follows the order of design_columns and is filled for a parameter the point
  // leaves out, so every column has a value to print. The whole-number parameter n is read from
  // number.whole, the other two from number.real.
  EXPECT_EQ(third.design_values[0].number.real, Parameters{}.theta);
  EXPECT_EQ(third.design_values[1].number.real, 0.3);
  EXPECT_EQ(third.design_values[2].number.whole, 4);
  EXPECT_EQ(plan_run(sweep, 1).params.delta, 0.1);  // point 1 keeps the base's delta

  const std::string canonical = canonical_sweep_json(sweep);
  const Sweep again = parse_sweep(canonical);
  // An empty string means no difference. Writing the parsed copy again must give the same text, so
  // the canonical form is a fixed point and can be stored and compared.
  EXPECT_EQ(sweep_difference(sweep, again), "");
  EXPECT_EQ(canonical_sweep_json(again), canonical);
  EXPECT_EQ(canonical.find("\"grid\""), std::string::npos);
  // The first argument is the sweep called "there", the second the one called "here"; swapping
  // them would swap the two halves of the message. The points are numbered from one here, unlike
  // PlannedRun::point.
  EXPECT_EQ(sweep_difference(sweep, parse_sweep(R"({"steps": 5, "replicates": 2,
      "base": {"init_households": 80, "delta": 0.1},
      "points": [{"theta": 0.2}, {"delta": 0.3, "n": 5}, {"theta": 0.5, "delta": 0.2}]})")),
            "point 2 ({delta=0.3, n=4} there, {delta=0.3, n=5} here)");
  // This second sweep also lacks the base, yet the message names the design alone.
  EXPECT_EQ(sweep_difference(sweep, parse_sweep(R"({"steps": 5, "replicates": 2, "grid": {"theta": [0.2]}})")),
            "design (points there, grid here)");
}

TEST(SweepDesign, NeitherGridNorPointsRunsReplicatesOfTheBase) {
  const Sweep sweep = parse_sweep(R"({"steps": 3, "replicates": 4, "base": {"theta": 0.3}})");
  // With no design there is one point, the base itself, so the run number and the replicate number
  // are the same: run 4 is replicate 4.
  EXPECT_EQ(sweep.design, DesignKind::replicates);
  EXPECT_EQ(sweep.total_runs(), 4);
  EXPECT_TRUE(sweep.design_columns().empty());
  EXPECT_EQ(plan_run(sweep, 4).replicate, 4);
  EXPECT_EQ(plan_run(sweep, 4).params.theta, 0.3);
  EXPECT_EQ(sweep_difference(sweep, parse_sweep(canonical_sweep_json(sweep))), "");
}

TEST(SweepDesign, RefusesBadPointsNamingThePointFromOneAndTheParameter) {
  struct Case {
    const char* json;
    const char* message;
  };
  // Points are compared by the parameters they end up with, not by their text: {} and {"delta":
  // 0.019} clash because 0.019 is delta's default, so a new default would break that case. The
  // limit between init_firms and num_typeA can likewise be checked only after merging: 12 is
  // refused because the base sets 10 firms. An error already in the base is reported as base.NAME,
  // without a point.
  const Case cases[] = {
      {R"({"steps": 1, "replicates": 1, "grid": {"delta": [0.1]}, "points": [{"delta": 0.2}]})",
       "points: a sweep has a grid or a list of points, not both; give one of them"},
      {R"({"steps": 1, "replicates": 1, "points": {"delta": 0.2}})", "points: must be a non-empty list of objects"},
      {R"({"steps": 1, "replicates": 1, "points": []})", "points: must be a non-empty list of objects"},
      {R"({"steps": 1, "replicates": 1, "points": [{"delta": 0.2}, 3]})", "point 2: must be an object"},
      // {} is a point (the base alone: a baseline beside scenarios), but only once.
      {R"({"steps": 1, "replicates": 1, "points": [{}, {"delta": 0.019}]})",
       "point 2: has the same parameters as point 1"},
      {R"({"steps": 1, "replicates": 1, "points": [{"delta": 0.2}, {"Delta": 0.2}]})",
       "point 2, Delta: unknown parameter"},
      {R"({"steps": 1, "replicates": 1, "points": [{"num_typeA": 2.5}]})",
       "point 1, num_typeA: must be a whole number (parameter num_typeA,"},
      {R"({"steps": 1, "replicates": 1, "points": [{"delta": "0.1"}]})", "point 1, delta: must be a number"},
      {R"({"steps": 1, "replicates": 1, "points": [{"seed": 4}]})", "point 1, seed: the model seed is derived"},
      {R"({"steps": 1, "replicates": 1, "points": [{"delta": 0.1}, {"delta": 0.1, "delta": 0.2}]})",
       "sweep: the field \"delta\" appears twice in one object"},
      {R"({"steps": 1, "replicates": 1, "base": {"init_firms": 10}, "points": [{"num_typeA": 3}, {"num_typeA": 12}]})",
       "point 2: parameter init_firms must be greater than num_typeA (12), got 10 (at point 2)"},
      {R"({"steps": 1, "replicates": 1, "base": {"init_firms": 10}, "points": [{"num_typeA": 3}, {"n": -1}]})",
       "point 2, n: parameter n must be at least 0, got -1 (at point 2)"},
      {R"({"steps": 1, "replicates": 1, "base": {"init_firms": 3}, "points": [{"n": 1}]})",
       "base.init_firms: parameter init_firms must be greater than num_typeA"},
      {R"({"steps": 1, "replicates": 1, "base": {"n": -2}})", "base.n: parameter n must be at least 0, got -2"},
      {R"({"steps": 1, "grid": {"delta": [0.1]}})", "replicates: missing"},
  };
  for (const auto& c : cases) {
    try {
      // ADD_FAILURE records the failure and goes on, so one accepted text does not hide the cases
      // after it. An exception of another type is not caught here and fails the test.
      parse_sweep(c.json);
      ADD_FAILURE() << "accepted: " << c.json;
    } catch (const SweepError& error) {
      // Only the start of the message is compared, so a case may stop before wording it does not
      // fix, as the num_typeA one does at its open bracket.
      EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << error.what() << "\n  wanted: " << c.message;
    }
  }
}

class DesignTables : public ScratchFolder {};

TEST_F(DesignTables, PointsListingTheGridInOrderMakeTheGridSweepsTables) {
  const Sweep grid = parse_sweep(kSmallSweep);
  // The order of the list matters, because the run numbers in the tables come from it: num_typeA
  // changes slowest and delta fastest, 4 points with 2 replicates each making 8 runs.
  const Sweep points = parse_sweep(R"({
    "steps": 12,
    "base": {"init_households": 60, "init_firms": 12},
    "points": [{"num_typeA": 3, "delta": 0.019}, {"num_typeA": 3, "delta": 0.05},
               {"num_typeA": 5, "delta": 0.019}, {"num_typeA": 5, "delta": 0.05}],
    "replicates": 2,
    "entropy_seed": 2024
  })");
  SweepOptions options;
  options.jobs = 2;
  ASSERT_TRUE(run_sweep(grid, root_ / "grid", options).complete);
  ASSERT_TRUE(run_sweep(points, root_ / "points", options).complete);
  EXPECT_EQ(read_text(root_ / "points" / "series.csv"), read_text(root_ / "grid" / "series.csv"));
  // Wall time differs from one execution to the next, so it is taken out before the tables are
  // compared; the rest must match exactly.
  EXPECT_EQ(without_wall_time(read_text(root_ / "points" / "runs.csv")),
            without_wall_time(read_text(root_ / "grid" / "runs.csv")));
}

TEST_F(DesignTables, ReplicatesOnlyHaveNoDesignColumns) {
  const Sweep sweep =
      parse_sweep(R"({"steps": 4, "replicates": 3, "base": {"init_households": 60, "init_firms": 12}})");
  SweepOptions options;
  // Two jobs may finish the runs out of order, while the checks below expect the rows in run
  // order.
  options.jobs = 2;
  ASSERT_TRUE(run_sweep(sweep, root_ / "out", options).complete);
  const auto series = lines_of(read_text(root_ / "out" / "series.csv"));
  ASSERT_EQ(series.size(), 1u + 3 * 4);
  EXPECT_TRUE(series[0].starts_with("run,replicate,step,Household Liquidity,")) << series[0];
  EXPECT_TRUE(series[5].starts_with("2,2,1,")) << series[5];
  EXPECT_EQ(lines_of(read_text(root_ / "out" / "runs.csv")).size(), 4u);
  // Resuming the finished folder with the same description changes nothing.
  EXPECT_EQ(run_sweep(sweep, root_ / "out", options).done_now, 0);
}

}  // namespace
}  // namespace hm
