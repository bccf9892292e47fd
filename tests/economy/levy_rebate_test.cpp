// Households by money rank and the levy with an equal rebate: the number a
// share names, the order of ties, that the levy keeps the exact total of
// household money (on hand-made money and on the money of real runs), its
// stated bound where the total cannot be kept, and who pays what.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "economy/levy_rebate.hpp"
#include "economy/model.hpp"
#include "economy/money_rank.hpp"
#include "economy_fixture.hpp"
#include "toolkit/exact_mean.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {
namespace {

std::vector<Household> households_with(const std::vector<double>& money) {
  std::vector<Household> households;
  households.reserve(money.size());
  for (std::size_t i = 0; i < money.size(); ++i) {
    households.emplace_back(static_cast<std::uint32_t>(i), nullptr, HouseholdFields{});
    households.back().m = money[i];
  }
  return households;
}

// The exact total of the households' money, less `minus` (exact, rounded once).
double exact_total_less(const std::vector<Household>& households, const std::vector<double>& minus = {}) {
  ExactSum sum;
  for (const Household& h : households) sum.add(h.m);
  for (double x : minus) sum.add(-x);
  return sum.sum();
}

std::vector<double> money_of(const std::vector<Household>& households) {
  std::vector<double> money;
  for (const Household& h : households) money.push_back(h.m);
  return money;
}

// The two exact totals round to the same double, `residual` is the exact
// difference, and it is below one unit in the last place of the smallest
// money at least as large as it; nobody at or above 0 went below.
void expect_total_kept(const std::vector<double>& before, const std::vector<Household>& after,
                       const LevyOutcome& outcome) {
  ExactSum total_before;
  ExactSum total_after;
  for (double m : before) total_before.add(m);
  for (const Household& h : after) total_after.add(h.m);
  EXPECT_EQ(total_after.sum(), total_before.sum());
  EXPECT_EQ(exact_total_less(after, before), -outcome.residual);
  double holder = std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < after.size(); ++i) {
    if (after[i].m >= std::fabs(outcome.residual)) holder = std::min(holder, after[i].m);
    if (before[i] >= 0) {
      EXPECT_GE(after[i].m, 0.0) << "household " << i;
    }
  }
  if (outcome.residual != 0) {
    EXPECT_LT(std::fabs(outcome.residual), std::nextafter(holder, INFINITY) - holder) << "holder " << holder;
  }
}

TEST(MoneyRank, AShareNamesTheNearestWholeNumberOfHouseholdsAtLeastOne) {
  const struct {
    std::size_t households;
    double share;
    std::size_t count;
  } cases[] = {
      {1000, 0.1, 100}, {10, 0.7, 7},  // 0.7 * 10 is 7.000000000000001 in doubles
      {7, 0.5, 4},                     // 3.5: halves up
      {15, 0.1, 2},                    // 1.5
      {30, 0.01, 1},                   // 0.3: at least one
      {3, 1.0, 3},      {1, 0.001, 1}, {0, 0.5, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(money_rank_count(c.households, c.share), c.count) << c.households << " households, share " << c.share;
  }
}

TEST(MoneyRank, NamesTheTopOrBottomWithTiesByLowerId) {
  // ids:                                       0  1  2  3  4  5  6
  const std::vector<Household> households = households_with({3, 1, 3, 0, 5, 1, 3});
  const struct {
    MoneyRank rank;
    double share;
    std::vector<std::size_t> chosen;  // in id order
  } cases[] = {
      {MoneyRank::top, 1.0 / 7, {4}},
      {MoneyRank::top, 2.0 / 7, {0, 4}},        // 5, then the first of the three 3s
      {MoneyRank::top, 0.5, {0, 2, 4, 6}},      // 3.5 rounds to 4: all three 3s
      {MoneyRank::top, 3.0 / 7, {0, 2, 4}},     // the 3s of ids 0 and 2, not 6
      {MoneyRank::bottom, 0.3, {1, 3}},         // 0, then the first of the two 1s
      {MoneyRank::bottom, 3.0 / 7, {1, 3, 5}},  // both 1s
      {MoneyRank::bottom, 5.0 / 7, {0, 1, 2, 3, 5}},
      {MoneyRank::top, 1.0, {0, 1, 2, 3, 4, 5, 6}},
      {MoneyRank::all, 0.1, {0, 1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.rank == MoneyRank::top ? "top " : "bottom/all ") << c.share);
    EXPECT_EQ(households_by_money_rank(households, c.rank, c.share), c.chosen);
  }
}

TEST(LevyRebate, CollectsTheShareOfMoneyAboveZeroAndPaysItBackEqually) {
  // ids 0..4; the debtor (id 3) pays nothing and gets the rebate.
  std::vector<Household> households = households_with({4, 2, 0, -1, 10});
  const std::vector<std::size_t> all = {0, 1, 2, 3, 4};
  const LevyOutcome outcome = levy_with_equal_rebate(households, all, 0.5);
  EXPECT_EQ(outcome.collected, 8.0);
  EXPECT_EQ(outcome.rebate, 1.6);
  EXPECT_EQ(outcome.residual, 0.0);
  EXPECT_EQ(exact_total_less(households, {4, 2, 0, -1, 10}), 0.0);
  const std::vector<double> want = {3.6, 2.6, 1.6, 0.6, 6.6};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(households[i].m, want[i], 4e-15) << "household " << i;

  // Only the levied pay; everyone gets the rebate.
  households = households_with({4, 2, 0, -1, 10});
  const std::vector<std::size_t> richest = {4};
  const LevyOutcome rich = levy_with_equal_rebate(households, richest, 0.25);
  EXPECT_EQ(rich.collected, 2.5);
  EXPECT_EQ(rich.rebate, 0.5);
  EXPECT_EQ(money_of(households), (std::vector<double>{4.5, 2.5, 0.5, -0.5, 8.0}));

  // A share of 0 changes nothing, bit for bit; a share of 1 makes everyone's money the mean.
  households = households_with({0.1, 0.2, 0.7, 1e-300});
  levy_with_equal_rebate(households, std::vector<std::size_t>{0, 1, 2, 3}, 0.0);
  EXPECT_EQ(money_of(households), (std::vector<double>{0.1, 0.2, 0.7, 1e-300}));
  households = households_with({1, 2, 3, 6});
  levy_with_equal_rebate(households, std::vector<std::size_t>{0, 1, 2, 3}, 1.0);
  EXPECT_EQ(money_of(households), (std::vector<double>{3, 3, 3, 3}));
}

// Money 2^-60 and 1, all of it levied: each should hold 0.5 + 2^-61, which
// no double near 0.5 is, so 2^-60 of the total cannot be kept; a debtor and
// hand-made money with fine bits show the same bound.
TEST(LevyRebate, WhereTheTotalCannotBeKeptItMissesByLessThanTheUnitOfTheHolder) {
  const struct {
    std::vector<double> money;
    double share;
  } cases[] = {
      {{std::ldexp(1.0, -60), 1.0}, 1.0},
      {{1e-300, 3.0, 0.1, -0.25, 7.7e-12, 123.456}, 0.3},
      {{1e-300, 3.0, 0.1, -0.25, 7.7e-12, 123.456}, 1.0},
      {{0.3, 0.3, 0.3, 1e-5}, 0.999},
  };
  for (const auto& c : cases) {
    std::vector<Household> households = households_with(c.money);
    std::vector<std::size_t> all(c.money.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    const LevyOutcome outcome = levy_with_equal_rebate(households, all, c.share);
    SCOPED_TRACE(testing::Message() << "share " << c.share << ", residual " << outcome.residual);
    expect_total_kept(c.money, households, outcome);
  }
  std::vector<Household> two = households_with({std::ldexp(1.0, -60), 1.0});
  EXPECT_EQ(levy_with_equal_rebate(two, std::vector<std::size_t>{0, 1}, 1.0).residual, std::ldexp(1.0, -60));
}

// What the total keeps on the money of 300 households of a run at several
// months, under levies on all, on the rich and on the poor: the exact totals
// round to the same double, and what the exact total moves is within the bound.
TEST(LevyRebate, KeepsTheTotalOfRealRunsWithinItsBound) {
  Parameters params;
  params.init_households = 300;
  params.init_firms = 30;
  auto model = test::build_model(params);
  NullSink quiet;
  model->streams().set_lines(&quiet);
  const struct {
    MoneyRank rank;
    double rank_share;
    double share;
  } levies[] = {
      {MoneyRank::all, 1, 0.1},    {MoneyRank::all, 1, 0.37},     {MoneyRank::all, 1, 1},
      {MoneyRank::top, 0.1, 0.5},  {MoneyRank::top, 0.01, 0.999}, {MoneyRank::bottom, 0.5, 0.2},
      {MoneyRank::bottom, 0.9, 1}, {MoneyRank::top, 0.333, 1e-9},
  };
  int month = 0;
  int exact = 0;
  int cases = 0;
  double largest = 0;
  for (const int until : {1, 12, 60, 120, 240}) {
    while (month < until) {
      model->step();
      ++month;
    }
    for (const auto& levy : levies) {
      SCOPED_TRACE(testing::Message() << "month " << month << ", rank " << static_cast<int>(levy.rank) << " "
                                      << levy.rank_share << ", share " << levy.share);
      std::vector<Household> households = model->Household_list;
      const std::vector<double> before = money_of(households);
      const LevyOutcome outcome = levy_with_equal_rebate(
          households, households_by_money_rank(households, levy.rank, levy.rank_share), levy.share);
      expect_total_kept(before, households, outcome);
      ++cases;
      exact += outcome.residual == 0 ? 1 : 0;
      largest = std::max(largest, std::fabs(outcome.residual));
    }
  }
  RecordProperty("exact_totals", std::to_string(exact) + " of " + std::to_string(cases));
  RecordProperty("largest_residual", testing::PrintToString(largest));
}
}  // namespace
}  // namespace hm
