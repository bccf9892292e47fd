// Invariants of whole runs, checked after construction and after every step
// for a table of sizes, seeds and parameters: both networks mirrored and well
// formed, firm money cleared, counters that only rise, fields no rule
// changes, constraint cells within the day's demand, series of the right
// length with values that agree with the state, and money conserved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "economy_fixture.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {
namespace {

// Runs the model for 30 months under each row of a table and tests its whole state after
// construction and after each month. configs() supplies the rows, and the parameterized test turns
// one into Parameters, records the starting wages, consumption and money in the fixture, then
// alternates step() with check(). The fixture carries state between calls: check() compares with
// what the previous call stored and then overwrites it, so it must be called once per month, in
// order, after the starting values are recorded.
struct RunConfig {
  std::int64_t households;
  std::int64_t firms;
  std::int64_t num_typeA;
  double theta;
  bool stressed;  // narrow inventory bands and gamma 3: prices move, firms fire, households search
  std::int64_t seed;
  std::uint64_t entropy_seed;
  // Defaults for the rows that leave these two out, which is all but three of them.
  std::int64_t n = 7;
  std::int64_t beta = 50;
};

std::string config_name(const RunConfig& c) {
  std::string name = "H";
  name += std::to_string(c.households);
  name += "_F";
  name += std::to_string(c.firms);
  name += "_A";
  name += std::to_string(c.num_typeA);
  name += c.theta == 0.5 ? "_theta50" : "_theta2";
  if (c.stressed) name += "_stressed";
  name += "_n";
  name += std::to_string(c.n);
  name += "_beta";
  name += std::to_string(c.beta);
  name += "_seed";
  name += std::to_string(c.seed);
  return name;
}

// The loops give 4 * 3 * 2 * 2 = 48 rows and the lines after them add four special ones. The
// smallest firm count is A + 1 = 4, because a household needs three different suppliers. Within
// the loops, theta 0.5 always goes with the stressed settings.
std::vector<RunConfig> configs() {
  std::vector<RunConfig> table;
  const std::int64_t A = 3;
  for (std::int64_t H : {1, 7, 50, 300}) {
    for (std::int64_t F : {A + 1, std::int64_t{10}, std::int64_t{40}}) {
      for (double theta : {0.02, 0.5}) {
        for (std::int64_t seed : {1, 77}) {
          table.push_back({H, F, A, theta, theta == 0.5, seed, static_cast<std::uint64_t>(seed) * 1000 + 7});
        }
      }
    }
  }
  table.push_back({50, 2, 1, 0.5, true, 3, 11});            // one supplier each
  table.push_back({120, 20, 7, 0.5, true, 5, 99, 3, 5});    // few visits, short searches
  table.push_back({200, 8, 7, 0.02, false, 9, 4, 7, 0});    // no job search at all
  table.push_back({20, 80, 70, 0.5, true, 6, 21, 70, 50});  // supplier lists longer than a machine word
  return table;
}

struct FirmCounters {
  std::int64_t d, open_position, to_fire, months;
};

class Invariants : public ::testing::TestWithParam<RunConfig> {
 protected:
  // steps is the number of months completed; at 0 the checks on values that only a step produces
  // are skipped. ASSERT guards sizes and indices that later lines rely on, while EXPECT lets the
  // remaining checks report as well.
  void check(const MacroModel& model, std::int64_t steps) {
    const auto H = static_cast<std::size_t>(model.num_households);
    const auto F = static_cast<std::size_t>(model.num_firms);
    ASSERT_EQ(model.Household_list.size(), H);
    ASSERT_EQ(model.Firm_list.size(), F);

    // Calendar and series.
    EXPECT_EQ(model.step_count, steps);
    // The day is 1 until a month has run and 22 after each, one past the 21 that divides monthly
    // consumption below.
    EXPECT_EQ(model.current_day, steps == 0 ? 1 : 22);
    EXPECT_EQ(model.datacollector.length(), static_cast<std::size_t>(steps));
    for (const char* label : MacroModel::kSeriesLabels) {
      EXPECT_EQ(model.datacollector.series(label).size(), static_cast<std::size_t>(steps)) << label;
    }

    // Households and both networks, seen from each side.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> a_from_households, a_from_firms, b_from_households,
        b_from_firms;
    std::int64_t employed = 0;
    for (std::size_t i = 0; i < H; ++i) {
      const Household& h = model.Household_list[i];
      ASSERT_EQ(h.unique_id, i);
      ASSERT_EQ(h.connections_typeA.size(), static_cast<std::size_t>(model.num_typeA)) << "household " << i;
      // Sorts a copy, since the list's own order ties each supplier to its slot in the constraint
      // matrix. Once sorted, duplicates are neighbours and the last entry is the largest, so one
      // comparison bounds them all.
      std::vector<FirmIndex> sorted = h.connections_typeA;
      std::sort(sorted.begin(), sorted.end());
      ASSERT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "duplicate supplier of " << i;
      ASSERT_LT(sorted.back(), F);
      for (FirmIndex f : h.connections_typeA) a_from_households.emplace_back(h.unique_id, f);
      ASSERT_LE(h.connections_typeB.size(), 1u) << "household " << i;
      ASSERT_EQ(h.employed, !h.connections_typeB.empty()) << "household " << i;
      employed += h.employed ? 1 : 0;
      for (FirmIndex f : h.connections_typeB) b_from_households.emplace_back(h.unique_id, f);
      EXPECT_EQ(h.w, initial_w_[i]) << "reservation wage changed, household " << i;
      EXPECT_EQ(h.c, initial_c_[i]) << "planned consumption changed, household " << i;
      if (steps > 0) {
        // Adds the prices in list order, because floating-point sums in another order can round
        // differently and the comparison is exact.
        double sum = 0.0;
        for (FirmIndex f : h.connections_typeA) sum += model.Firm_list[f].p;
        EXPECT_EQ(h.P, sum / static_cast<double>(model.num_typeA)) << "household " << i;
      }
    }
    EXPECT_EQ(model.stale_link_positions(), 0u) << "a link removal would have to search its firm's list";
    std::int64_t workers = 0;
    for (std::size_t j = 0; j < F; ++j) {
      const Firm& f = model.Firm_list[j];
      // Firm ids continue after the household ids: with 50 households the first firm has id 50.
      // Links hold the firm's position in Firm_list instead, which is why the pairs below use j.
      ASSERT_EQ(f.unique_id, H + j);
      for (HouseholdId h : f.connections_typeA) a_from_firms.emplace_back(h, static_cast<FirmIndex>(j));
      for (HouseholdId h : f.connections_typeB) b_from_firms.emplace_back(h, static_cast<FirmIndex>(j));
      workers += static_cast<std::int64_t>(f.connections_typeB.size());
      EXPECT_EQ(f.m_buffer, 0.0);
      EXPECT_EQ(f.mc, 0.0);
      EXPECT_GE(f.inv, 0);
      if (steps > 0) {
        EXPECT_EQ(f.m, 0.0) << "firm " << j << " kept money after the settlement";
        EXPECT_EQ(f.inv_min, std::trunc(f.inv_min));
        EXPECT_EQ(f.inv_max, std::trunc(f.inv_max));
        EXPECT_EQ(f.daily_produces, f.lambda_ * static_cast<std::int64_t>(f.connections_typeB.size()));
      }
      const FirmCounters now{f.d, f.open_position, f.to_fire, f.num_months_with_open_positions};
      // In the first call, firm 0 finds previous_ empty and is only recorded. The resize then
      // fills the rest with zeros, so the other firms of that call are checked to be no lower than
      // 0.
      if (!previous_.empty()) {
        EXPECT_GE(now.d, previous_[j].d) << "firm " << j;
        EXPECT_GE(now.open_position, previous_[j].open_position) << "firm " << j;
        EXPECT_GE(now.to_fire, previous_[j].to_fire) << "firm " << j;
        EXPECT_GE(now.months, previous_[j].months) << "firm " << j;
      }
      if (previous_.size() < F) previous_.resize(F);
      previous_[j] = now;
    }
    // The two sides list the same links in different orders, so both are sorted before comparing.
    // A link missing or doubled on one side only still makes the lists unequal.
    for (auto* list : {&a_from_households, &a_from_firms, &b_from_households, &b_from_firms}) {
      std::sort(list->begin(), list->end());
    }
    ASSERT_EQ(a_from_households, a_from_firms) << "supplier links not mirrored";
    ASSERT_EQ(b_from_households, b_from_firms) << "employment links not mirrored";

    // Constraint cells: one per supplier slot, empty or within the day's demand.
    ASSERT_EQ(model.matrix_a_constraints.slots_per_household(), static_cast<std::size_t>(model.num_typeA));
    for (std::size_t i = 0; i < H; ++i) {
      // Integer division: a planned consumption of 50 gives a daily demand of 2, and anything
      // below 21 gives 0.
      const std::int64_t daily_demand = model.Household_list[i].c / 21;
      for (std::size_t slot = 0; slot < static_cast<std::size_t>(model.num_typeA); ++slot) {
        const std::int32_t cell = model.matrix_a_constraints.cell(i, slot);
        if (steps == 0) {
          EXPECT_EQ(cell, ConstraintMatrix::kEmpty);
        } else if (cell != ConstraintMatrix::kEmpty) {
          EXPECT_GE(cell, 0);
          EXPECT_LE(cell, daily_demand);
        }
      }
    }

    // No row has been collected before the first step, and back() on an empty series is undefined.
    // Returning here also leaves the starting money in previous_liquidity_ for month 1 to compare
    // with.
    if (steps == 0) return;
    // The step's series values agree with the state they were taken from.
    const auto last = [&](const char* label) { return model.datacollector.series(label).back(); };
    EXPECT_EQ(last("Firm Liquidity"), 0.0);
    EXPECT_EQ(last("Employment Rate"), static_cast<double>(employed) / static_cast<double>(H));
    EXPECT_EQ(last("Total Production"), static_cast<double>(model.total_production));
    // Workers are counted from the firms' lists, while the employment rate above uses the
    // households' flags.
    EXPECT_EQ(model.total_production, model.parameters().lambda_ * workers);
    EXPECT_LE(last("Min Price"), last("Mean Price"));
    EXPECT_LE(last("Mean Price"), last("Max Price"));
    EXPECT_LE(last("Min Dividend"), last("Max Dividend"));

    // Money only moves between households and firms, and firms end the month
    // with none, so household money is conserved (up to rounding).
    const double liquidity = last("Household Liquidity");
    // The tolerance is relative, with a floor: 5000 of money allows 5e-6, and anything up to 1
    // allows 1e-9. Comparing with the month before, not the start, keeps small rounding errors
    // from adding up over the run.
    if (previous_liquidity_ > 0) {
      EXPECT_NEAR(liquidity, previous_liquidity_, 1e-9 * std::max(1.0, previous_liquidity_));
    }
    previous_liquidity_ = liquidity;
  }

  // Indexed by household and filled by the test body before the first check(), which reads them
  // without a size check.
  std::vector<double> initial_w_;
  std::vector<std::int64_t> initial_c_;
  std::vector<FirmCounters> previous_;
  double previous_liquidity_ = 0.0;
};

TEST_P(Invariants, HoldAfterConstructionAndEveryStep) {
  const RunConfig& c = GetParam();
  Parameters p;
  p.init_households = c.households;
  p.init_firms = c.firms;
  p.num_typeA = c.num_typeA;
  p.theta = c.theta;
  p.seed = c.seed;
  p.n = c.n;
  p.beta = c.beta;
  if (c.stressed) {
    p.Phi_max = 0.05;
    p.Phi_min = 0.02;
    p.gamma = 3;
  }
  NullSink quiet;
  auto model = test::build_model(p, c.entropy_seed);
  model->streams().set_lines(&quiet);
  for (const auto& h : model->Household_list) {
    initial_w_.push_back(h.w);
    initial_c_.push_back(h.c);
  }
  for (const auto& h : model->Household_list) previous_liquidity_ += h.m;

  ASSERT_NO_FATAL_FAILURE(check(*model, 0));
  for (std::int64_t month = 1; month <= 30; ++month) {
    model->step();
    SCOPED_TRACE("after month " + std::to_string(month));
    // An ASSERT that fails inside check() returns only from check(), so this wrapper is what ends
    // the test. Plain EXPECT failures pass through it and are caught by HasFailure on the next
    // line.
    ASSERT_NO_FATAL_FAILURE(check(*model, month));
    if (HasFailure()) return;  // the first month that breaks an invariant is the one to read
  }
}

INSTANTIATE_TEST_SUITE_P(Economy, Invariants, ::testing::ValuesIn(configs()),
                         [](const auto& info) { return config_name(info.param); });

}  // namespace
}  // namespace hm
