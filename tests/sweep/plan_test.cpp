// The run plan: which grid point and replicate each run number is, and the
// seeds derived from the sweep's entropy seed and the run number alone.
#include <gtest/gtest.h>

#include <set>

#include "sweep/run_plan.hpp"
#include "sweep/run_seeds.hpp"
#include "sweep/sweep_file.hpp"

namespace hm {
namespace {

TEST(RunSeeds, FollowTheSplitmix64SequenceTwoOutputsPerRun) {
  // The splitmix64 sequence started at 0 begins e220a8397b1dcdaf,
  // 6e789e6aa1b965f4, 06c45d188009454f, f88bb8a8724c81ec.
  struct Case {
    std::uint64_t entropy_seed;
    std::int64_t run;
    std::uint32_t model_seed;
    std::uint64_t run_entropy_seed;
  };
  const Case cases[] = {
      {0, 1, 0xE220A839u, 0x6E789E6AA1B965F4ULL},
      {0, 2, 0x06C45D18u, 0xF88BB8A8724C81ECULL},
      {42, 1, 3184996902u, 2949826092126892291ULL},
      {42, 2, 1196582743u, 6349198060258255764ULL},
  };
  for (const auto& c : cases) {
    const RunSeeds seeds = derive_run_seeds(c.entropy_seed, c.run);
    EXPECT_EQ(seeds.model_seed, c.model_seed) << c.entropy_seed << " run " << c.run;
    EXPECT_EQ(seeds.entropy_seed, c.run_entropy_seed) << c.entropy_seed << " run " << c.run;
  }
}

TEST(RunSeeds, DifferForEveryRunAndSweepSeed) {
  std::set<std::uint64_t> entropy_seeds;
  std::set<std::uint32_t> model_seeds;
  for (std::uint64_t sweep_seed : {0ULL, 1ULL, 18446744073709551615ULL}) {
    for (std::int64_t run = 1; run <= 2000; ++run) {
      const RunSeeds seeds = derive_run_seeds(sweep_seed, run);
      entropy_seeds.insert(seeds.entropy_seed);
      model_seeds.insert(seeds.model_seed);
    }
  }
  EXPECT_EQ(entropy_seeds.size(), 6000u);
  EXPECT_EQ(model_seeds.size(), 6000u);  // 32-bit collisions are possible in principle, not among these
}

TEST(RunPlan, NumbersRunsByGridPointThenReplicateWithTheLastAxisFastest) {
  const Sweep sweep = parse_sweep(R"({
    "steps": 1, "replicates": 2, "entropy_seed": 7,
    "base": {"init_households": 50, "theta": 0.05},
    "grid": {"beta": [10, 20, 30], "delta": [0.1, 0.2]}
  })");
  ASSERT_EQ(sweep.total_runs(), 12);
  struct Expected {
    std::int64_t run, point, replicate, beta;
    double delta;
  };
  const Expected expected[] = {
      {1, 0, 1, 10, 0.1}, {2, 0, 2, 10, 0.1}, {3, 1, 1, 10, 0.2},  {4, 1, 2, 10, 0.2},
      {5, 2, 1, 20, 0.1}, {8, 3, 2, 20, 0.2}, {11, 5, 1, 30, 0.2}, {12, 5, 2, 30, 0.2},
  };
  for (const auto& e : expected) {
    const PlannedRun planned = plan_run(sweep, e.run);
    EXPECT_EQ(planned.run, e.run);
    EXPECT_EQ(planned.point, e.point) << "run " << e.run;
    EXPECT_EQ(planned.replicate, e.replicate) << "run " << e.run;
    EXPECT_EQ(planned.params.beta, e.beta) << "run " << e.run;
    EXPECT_EQ(planned.params.delta, e.delta) << "run " << e.run;
    EXPECT_EQ(planned.design_values[0].whole, e.beta);
    EXPECT_EQ(planned.design_values[1].real, e.delta);
    EXPECT_EQ(planned.params.init_households, 50);
    EXPECT_EQ(planned.params.theta, 0.05);
    const RunSeeds seeds = derive_run_seeds(7, e.run);
    EXPECT_EQ(planned.params.seed, seeds.model_seed);
    EXPECT_EQ(planned.entropy_seed, seeds.entropy_seed);
  }
}

TEST(RunPlan, DependsOnlyOnTheSweepAndTheRunNumber) {
  const char* json = R"({"steps": 1, "replicates": 3, "entropy_seed": 11, "grid": {"xi": [0.01, 0.02]}})";
  const Sweep a = parse_sweep(json);
  const Sweep b = parse_sweep(json);
  for (std::int64_t run : {6, 1, 4}) {  // any order
    const PlannedRun x = plan_run(a, run);
    const PlannedRun y = plan_run(b, run);
    EXPECT_EQ(x.params.seed, y.params.seed);
    EXPECT_EQ(x.entropy_seed, y.entropy_seed);
    EXPECT_EQ(x.params.xi, y.params.xi);
  }
  // Replicates of one grid point get different seeds.
  EXPECT_NE(plan_run(a, 1).params.seed, plan_run(a, 2).params.seed);
  EXPECT_NE(plan_run(a, 1).entropy_seed, plan_run(a, 2).entropy_seed);
}

}  // namespace
}  // namespace hm
