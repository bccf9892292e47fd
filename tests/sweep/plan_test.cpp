// The run plan: which design point and replicate each run number is, and the
// seeds derived from the sweep's entropy seed, the design point's text and the
// replicate alone, so that a sweep which gains replicates, points or grid
// values keeps every run it had.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "sweep/design/run_plan.hpp"
#include "sweep/design/run_seeds.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm {
namespace {

TEST(RunSeeds, FollowTheSplitmix64SequenceTwoOutputsPerReplicate) {
  // The splitmix64 sequence started at 0 begins e220a8397b1dcdaf,
  // 6e789e6aa1b965f4, 06c45d188009454f, f88bb8a8724c81ec.
  struct Case {
    std::uint64_t stream_start;
    std::int64_t replicate;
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
    const RunSeeds seeds = derive_run_seeds(c.stream_start, c.replicate);
    EXPECT_EQ(seeds.model_seed, c.model_seed) << c.stream_start << " replicate " << c.replicate;
    EXPECT_EQ(seeds.entropy_seed, c.run_entropy_seed) << c.stream_start << " replicate " << c.replicate;
  }
}

TEST(RunSeeds, PointKeyIsTheMixedFnv1aHashOfThePointText) {
  // FNV-1a 64 of "", "a" and "foobar" (the published test vectors).
  EXPECT_EQ(fnv1a64(""), 0xCBF29CE484222325ULL);
  EXPECT_EQ(fnv1a64("a"), 0xAF63DC4C8601EC8CULL);
  EXPECT_EQ(fnv1a64("foobar"), 0x85944171F73967E8ULL);
  EXPECT_EQ(design_point_key("a"), splitmix64_mix(0xAF63DC4C8601EC8CULL));
  // The stream starts at E + K, or at E alone with common random numbers (wrapping mod 2^64).
  EXPECT_EQ(run_stream_start(5, 7, false), 12u);
  EXPECT_EQ(run_stream_start(5, 7, true), 5u);
  EXPECT_EQ(run_stream_start(18446744073709551615ULL, 2, false), 1u);
}

TEST(RunSeeds, DifferForEveryReplicateAndStreamStart) {
  std::set<std::uint64_t> entropy_seeds;
  std::set<std::uint32_t> model_seeds;
  for (std::uint64_t start : {0ULL, 1ULL, 18446744073709551615ULL}) {
    for (std::int64_t replicate = 1; replicate <= 2000; ++replicate) {
      const RunSeeds seeds = derive_run_seeds(start, replicate);
      entropy_seeds.insert(seeds.entropy_seed);
      model_seeds.insert(seeds.model_seed);
    }
  }
  EXPECT_EQ(entropy_seeds.size(), 6000u);
  EXPECT_EQ(model_seeds.size(), 6000u);  // 32-bit collisions are possible in principle, not among these
}

TEST(RunPlan, PointTextNamesEveryParameterButTheSeedInConstructorOrder) {
  Parameters params;
  params.theta = -0.0;  // the same value as 0.0, so the same text
  EXPECT_EQ(design_point_text(params),
            "init_households=1000,init_firms=100,num_typeA=7,delta=0.019,phi_max=1.0,phi_min=0.25,theta=0.0,"
            "Phi_max=1.15,Phi_min=1.025,alpha=0.9,Psi_price=0.25,Psi_quant=0.25,xi=0.01,beta=50,pi=0.1,n=7,"
            "gamma=24,lambda_=3,Theta=0.75");
  Parameters other = params;
  other.seed = 99;  // not part of the point
  EXPECT_EQ(design_point_text(other), design_point_text(params));
  other.xi = 0.011;
  EXPECT_NE(design_point_text(other), design_point_text(params));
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
    EXPECT_EQ(planned.design_values[0].number.whole, e.beta);
    EXPECT_EQ(planned.design_values[1].number.real, e.delta);
    EXPECT_EQ(planned.params.init_households, 50);
    EXPECT_EQ(planned.params.theta, 0.05);
    const RunSeeds seeds = derive_run_seeds(7 + design_point_key(design_point_text(planned.params)), e.replicate);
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

// The seeds of a run depend on its point's parameters and its replicate, not
// on where the run sits in the sweep.
TEST(RunPlan, SeedsSurviveAddedReplicatesPointsAndGridValues) {
  auto seeds_by_point = [](const char* json) {
    const Sweep sweep = parse_sweep(json);
    std::map<std::pair<double, std::int64_t>, std::pair<std::uint32_t, std::uint64_t>> seeds;  // (xi, replicate)
    for (std::int64_t run = 1; run <= sweep.total_runs(); ++run) {
      const PlannedRun planned = plan_run(sweep, run);
      seeds[{planned.params.xi, planned.replicate}] = {planned.params.seed, planned.entropy_seed};
    }
    return seeds;
  };
  const auto small =
      seeds_by_point(R"({"steps": 1, "replicates": 2, "entropy_seed": 3, "grid": {"xi": [0.01, 0.03]}})");
  const char* larger[] = {
      R"({"steps": 1, "replicates": 5, "entropy_seed": 3, "grid": {"xi": [0.01, 0.03]}})",
      R"({"steps": 1, "replicates": 2, "entropy_seed": 3, "grid": {"xi": [0.01, 0.02, 0.03]}})",
      R"({"steps": 1, "replicates": 3, "entropy_seed": 3, "grid": {"xi": [0.005, 0.01, 0.02, 0.03]}})",
      // The same points as a list, in another order, one of them naming the base's value too.
      R"({"steps": 1, "replicates": 2, "entropy_seed": 3, "points": [{"xi": 0.03}, {"xi": 0.01, "theta": 0.02}]})",
  };
  for (const char* json : larger) {
    const auto seeds = seeds_by_point(json);
    for (const auto& [key, value] : small) {
      ASSERT_TRUE(seeds.count(key)) << json;
      EXPECT_EQ(seeds.at(key), value) << json << " xi=" << key.first << " replicate " << key.second;
    }
  }
  // Another entropy seed gives other seeds.
  const auto other =
      seeds_by_point(R"({"steps": 1, "replicates": 2, "entropy_seed": 4, "grid": {"xi": [0.01, 0.03]}})");
  EXPECT_NE(other.at({0.01, 1}), small.at({0.01, 1}));
}

TEST(RunPlan, CommonRandomNumbersGiveEveryPointTheSameSeedsPerReplicate) {
  const Sweep crn = parse_sweep(R"({"steps": 1, "replicates": 3, "entropy_seed": 11,
    "grid": {"xi": [0.01, 0.02], "beta": [10, 20]}, "common_random_numbers": true})");
  for (std::int64_t run = 1; run <= crn.total_runs(); ++run) {
    const PlannedRun planned = plan_run(crn, run);
    const RunSeeds seeds = derive_run_seeds(11, planned.replicate);
    EXPECT_EQ(planned.params.seed, seeds.model_seed) << "run " << run;
    EXPECT_EQ(planned.entropy_seed, seeds.entropy_seed) << "run " << run;
  }
  EXPECT_NE(plan_run(crn, 1).entropy_seed, plan_run(crn, 2).entropy_seed);  // replicates still differ
  // Without the option the points differ.
  const Sweep plain = parse_sweep(R"({"steps": 1, "replicates": 3, "entropy_seed": 11,
    "grid": {"xi": [0.01, 0.02], "beta": [10, 20]}})");
  EXPECT_NE(plan_run(plain, 1).entropy_seed, plan_run(plain, 4).entropy_seed);
}

}  // namespace
}  // namespace hm
