// Supplier rewiring on hand-built economies: when a household switches to a
// cheaper supplier, which supplier the share walk of unmet demand drops, what
// a switch does to both lists, the draws each rule makes, and the average
// supplier price.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "economy_fixture.hpp"

namespace hm {
namespace {

using test::add_supplier;
using test::clear_links;
using test::contains;
using test::EntropyWitness;

constexpr std::int32_t E = ConstraintMatrix::kEmpty;

// ---------------------------------------------------------------------------
// Price-based rewiring. Every household buys from firms 0 and 1 (the "old"
// price); every other firm asks the candidate price.

struct PriceDraws {
  std::size_t k;  // position of the old supplier
  FirmIndex candidate;
  double u;
};

// The draws of one household of the price rule: k, j until a non-supplier, u.
PriceDraws price_draws(EntropyGenerator& g, const std::vector<FirmIndex>& suppliers, std::int64_t firms) {
  PriceDraws d{};
  d.k = static_cast<std::size_t>(g.randint_closed(0, static_cast<std::int64_t>(suppliers.size()) - 1));
  do {
    d.candidate = static_cast<FirmIndex>(g.randint_closed(0, firms - 1));
  } while (contains(suppliers, d.candidate));
  d.u = g.random();
  return d;
}

enum class Switches { when_u_below_psi, always, never };

struct PriceCase {
  const char* name;
  double old_price;
  double candidate_price;
  double Psi_price;
  double xi;
  Switches expected;
};

class PriceRewiring : public ::testing::TestWithParam<PriceCase> {};

TEST_P(PriceRewiring, SwitchesOnlyForEnoughSavingAfterGate) {
  const PriceCase& c = GetParam();
  const std::vector<FirmIndex> suppliers = {0, 1};
  // An entropy seed under which the four households' gate draws fall on both sides of Psi_price.
  const std::uint64_t seed = test::find_entropy_seed([&](EntropyGenerator& g) {
    int below = 0;
    for (int h = 0; h < 4; ++h) below += price_draws(g, suppliers, 8).u < 0.5;
    return below == 2;
  });

  auto model = test::build_model(test::small_parameters());
  clear_links(*model);
  for (HouseholdId h = 0; h < 4; ++h) {
    add_supplier(*model, h, 0);
    add_supplier(*model, h, 1);
  }
  for (auto& firm : model->Firm_list) firm.p = c.candidate_price;
  model->Firm_list[0].p = c.old_price;
  model->Firm_list[1].p = c.old_price;
  model->Psi_price = c.Psi_price;
  model->xi = c.xi;

  EntropyWitness entropy(model->streams(), seed);
  model->update_type_a_price();

  // Expected lists: a switch removes the old supplier by identity and appends
  // the candidate on the household's side; on the firms' side the household
  // leaves the old supplier's list and is appended to the candidate's.
  std::vector<std::vector<HouseholdId>> firm_lists(8);
  firm_lists[0] = firm_lists[1] = {0, 1, 2, 3};
  int switched = 0;
  for (HouseholdId h = 0; h < 4; ++h) {
    const PriceDraws d = price_draws(entropy.replica, suppliers, 8);
    const bool expect_switch =
        c.expected == Switches::always || (c.expected == Switches::when_u_below_psi && d.u < c.Psi_price);
    const auto& list = model->Household_list[h].connections_typeA;
    if (expect_switch) {
      ++switched;
      const FirmIndex old_supplier = suppliers[d.k];
      EXPECT_EQ(list, (std::vector<FirmIndex>{suppliers[1 - d.k], d.candidate})) << "household " << h;
      remove_link(firm_lists[old_supplier], h);
      firm_lists[d.candidate].push_back(h);
    } else {
      EXPECT_EQ(list, suppliers) << "household " << h;
    }
  }
  for (FirmIndex f = 0; f < 8; ++f) EXPECT_EQ(model->Firm_list[f].connections_typeA, firm_lists[f]) << "firm " << f;
  if (c.expected == Switches::when_u_below_psi) {
    EXPECT_EQ(switched, 2);
  }
  // Every household made k, its candidate draws and u, whether or not it switched.
  entropy.expect_in_step();
}

INSTANTIATE_TEST_SUITE_P(
    SupplierRewiring, PriceRewiring,
    ::testing::Values(PriceCase{"SavingOfXiSwitchesWhenUBelowPsi", 1.0, 0.75, 0.5, 0.25, Switches::when_u_below_psi},
                      PriceCase{"SavingOfXiSwitchesWhenGateAlwaysOpen", 1.0, 0.75, 1.0, 0.25, Switches::always},
                      PriceCase{"SavingBelowXiNeverSwitches", 1.0, 0.76, 1.0, 0.25, Switches::never},
                      PriceCase{"SamePriceNeverSwitches", 0.1, 0.1, 1.0, 0.01, Switches::never},
                      PriceCase{"DearerCandidateNeverSwitches", 0.1, 0.2, 1.0, 0.01, Switches::never},
                      PriceCase{"ClosedGateNeverSwitches", 1.0, 0.5, 0.0, 0.01, Switches::never},
                      PriceCase{"ZeroPricedSupplierNeverReplaced", 0.0, 0.75, 1.0, 0.01, Switches::never},
                      PriceCase{"NegativePricedSupplierNeverReplaced", -1.0, 0.75, 1.0, 0.01, Switches::never}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SupplierRewiring, GateDrawEqualToPsiPriceNeverSwitches) {
  // Psi_price is set to household 0's own gate draw: u < Psi_price fails for it alone.
  auto model = test::build_model(test::small_parameters());
  clear_links(*model);
  for (HouseholdId h = 0; h < 4; ++h) {
    add_supplier(*model, h, 0);
    add_supplier(*model, h, 1);
  }
  for (auto& firm : model->Firm_list) firm.p = 0.5;
  model->Firm_list[0].p = 1.0;
  model->Firm_list[1].p = 1.0;
  std::vector<PriceDraws> draws;
  {
    EntropyGenerator g;
    g.seed(test::kEntropySeed);
    for (int h = 0; h < 4; ++h) draws.push_back(price_draws(g, {0, 1}, 8));
  }
  model->Psi_price = draws[0].u;
  EntropyWitness entropy(model->streams(), test::kEntropySeed);
  model->update_type_a_price();
  EXPECT_EQ(model->Household_list[0].connections_typeA, (std::vector<FirmIndex>{0, 1}));
  for (HouseholdId h = 1; h < 4; ++h) {
    const bool switched = model->Household_list[h].connections_typeA != std::vector<FirmIndex>{0, 1};
    EXPECT_EQ(switched, draws[h].u < draws[0].u) << "household " << h;
  }
}

// ---------------------------------------------------------------------------
// Quantity-based rewiring. Ten firms, seven suppliers: every household buys
// from firms 0..6 in that order; only household 0 has constraint cells.

class QuantityRewiring : public ::testing::Test {
 protected:
  void SetUp() override {
    Parameters p = test::small_parameters();
    p.init_firms = 10;
    p.num_typeA = 7;
    model = test::build_model(p);
    clear_links(*model);
    for (HouseholdId h = 0; h < 4; ++h) {
      for (FirmIndex f = 0; f < 7; ++f) add_supplier(*model, h, f);
    }
  }

  void set_cells(const std::vector<std::int32_t>& cells) {
    for (std::size_t slot = 0; slot < cells.size(); ++slot) model->matrix_a_constraints.set(0, slot, cells[slot]);
  }

  // Runs the rule under `seed` and checks that household 0 dropped the
  // supplier at `dropped_slot` for the replacement its draws name.
  void expect_drop(std::uint64_t seed, std::size_t dropped_slot) {
    const std::vector<FirmIndex> before = model->Household_list[0].connections_typeA;
    EntropyWitness entropy(model->streams(), seed);
    model->update_type_a_quantity();

    entropy.replica.random();  // u, the walk's draw
    FirmIndex replacement = 0;
    do {
      replacement = static_cast<FirmIndex>(entropy.replica.randint_closed(0, 9));
    } while (contains(before, replacement));
    entropy.expect_in_step();  // households 1..3 have no cells: no draws

    std::vector<FirmIndex> expected = before;
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(dropped_slot));
    expected.push_back(replacement);
    EXPECT_EQ(model->Household_list[0].connections_typeA, expected);
    const FirmIndex dropped = before[dropped_slot];
    EXPECT_FALSE(contains(model->Firm_list[dropped].connections_typeA, 0)) << "dropped supplier still lists it";
    EXPECT_EQ(model->Firm_list[replacement].connections_typeA.back(), 0u) << "household not last at the newcomer";
    for (HouseholdId h = 1; h < 4; ++h) EXPECT_EQ(model->Household_list[h].connections_typeA, before);
    for (HouseholdId h = 0; h < 4; ++h) {
      for (std::size_t slot = 0; slot < 7; ++slot) {
        EXPECT_EQ(model->matrix_a_constraints.cell(h, slot), E) << "matrix not emptied";
      }
    }
  }

  std::unique_ptr<MacroModel> model;
};

struct ShareWalkCase {
  const char* name;
  double u_low, u_high;  // the walk's draw is taken from this range
  std::size_t dropped_slot;
};

class ShareWalk : public QuantityRewiring, public ::testing::WithParamInterface<ShareWalkCase> {};

// Cells empty, 2, 0, empty, 6, empty, empty (T = 8): shares 0.25 at the
// second supplier and 0.75 at the fifth.
TEST_P(ShareWalk, DropsFirstSupplierWhereCumulativeShareReachesU) {
  const ShareWalkCase& c = GetParam();
  const std::uint64_t seed = test::find_entropy_seed([&](EntropyGenerator& g) {
    const double u = g.random();
    return u >= c.u_low && u <= c.u_high;
  });
  set_cells({E, 2, 0, E, 6, E, E});
  expect_drop(seed, c.dropped_slot);
}

INSTANTIATE_TEST_SUITE_P(SupplierRewiring, ShareWalk,
                         ::testing::Values(ShareWalkCase{"UNearZeroDropsSecond", 1e-9, 0.01, 1},
                                           ShareWalkCase{"UNearFifthDropsSecond", 0.19, 0.21, 1},
                                           ShareWalkCase{"UJustBelowQuarterDropsSecond", 0.24, 0.25, 1},
                                           ShareWalkCase{"UJustAboveQuarterDropsFifth", 0.2501, 0.26, 4},
                                           ShareWalkCase{"UNearThreeTenthsDropsFifth", 0.29, 0.31, 4},
                                           ShareWalkCase{"UNearNineTenthsDropsFifth", 0.89, 0.91, 4},
                                           ShareWalkCase{"UNearOneDropsFifth", 0.99, 1.0, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QuantityRewiring, CumulativeShareEqualToUStopsTheWalk) {
  // Under entropy seed 512767 the walk's draw u is a multiple of 2^-32, so a
  // cell of u x 2^32 out of a total of 2^32 makes the cumulative share at the
  // second supplier exactly u: the walk stops there ("reaches u or more").
  constexpr std::uint64_t kSeed = 512767;
  EntropyGenerator g;
  g.seed(kSeed);
  const double scaled = std::ldexp(g.random(), 32);
  ASSERT_EQ(scaled, std::floor(scaled));
  const auto at_second = static_cast<std::int64_t>(scaled);
  const std::int64_t rest = (std::int64_t{1} << 32) - at_second;
  ASSERT_LT(rest / 2 + rest % 2, std::int64_t{1} << 31);
  set_cells({E, static_cast<std::int32_t>(at_second), 0, E, static_cast<std::int32_t>(rest / 2),
             static_cast<std::int32_t>(rest - rest / 2), E});
  expect_drop(kSeed, 1);
}

TEST_F(QuantityRewiring, OnlyPositiveCellIsDroppedForAnyU) {
  for (std::uint64_t seed : {1u, 2u, 3u, 4u, 5u}) {
    SCOPED_TRACE(seed);
    SetUp();
    set_cells({E, E, 5, E, E, E, E});
    expect_drop(seed, 2);
  }
}

TEST_F(QuantityRewiring, NoPositiveCellMeansNoDrawAndNoChange) {
  for (const auto& cells :
       {std::vector<std::int32_t>{E, E, E, E, E, E, E}, std::vector<std::int32_t>{0, 0, 0, E, 0, 0, 0}}) {
    SetUp();
    set_cells(cells);
    const std::vector<FirmIndex> before = model->Household_list[0].connections_typeA;
    EntropyWitness entropy(model->streams(), test::kEntropySeed);
    model->update_type_a_quantity();
    entropy.expect_in_step();
    EXPECT_EQ(model->Household_list[0].connections_typeA, before);
    for (std::size_t slot = 0; slot < 7; ++slot) EXPECT_EQ(model->matrix_a_constraints.cell(0, slot), E);
  }
}

TEST_F(QuantityRewiring, SupplierDroppedForPriceNoLongerCounts) {
  // Household 0's second supplier (cell 2) leaves for price; the walk then
  // sees only the fifth supplier's cell 6 and drops that supplier for any u.
  // Were the price rule's departure to leave the cells where they were, the
  // walk would drop the third or the sixth supplier instead.
  set_cells({E, 2, 0, E, 6, E, E});
  for (auto& firm : model->Firm_list) firm.p = 0.5;
  for (FirmIndex f = 0; f < 7; ++f) model->Firm_list[f].p = 1.0;
  model->Psi_price = 1.0;
  const std::uint64_t seed = test::find_entropy_seed([](EntropyGenerator& g) { return g.randint_closed(0, 6) == 1; });
  model->streams().seed_entropy(seed);
  model->update_type_a_price();
  ASSERT_FALSE(contains(model->Household_list[0].connections_typeA, 1)) << "the second supplier should have left";
  model->update_type_a_quantity();

  const auto& list = model->Household_list[0].connections_typeA;
  ASSERT_EQ(list.size(), 7u);
  EXPECT_EQ(std::vector<FirmIndex>(list.begin(), list.begin() + 5), (std::vector<FirmIndex>{0, 2, 3, 5, 6}));
  EXPECT_GE(list[5], 7u) << "the price newcomer is one of the cheaper firms";
  // The quantity replacement is any firm that was not a supplier at that
  // moment: the one that left for price (firm 1) may come back.
  EXPECT_TRUE(list[6] == 1 || list[6] >= 7u) << list[6];
  EXPECT_NE(list[5], list[6]);
}

// ---------------------------------------------------------------------------

TEST(SupplierRewiring, AveragePriceIsSumInListOrderOverNumTypeA) {
  Parameters p = test::small_parameters();
  p.init_firms = 10;
  p.num_typeA = 7;
  auto model = test::build_model(p);
  const double prices[7] = {0.1, 0.12, 0.09, 0.11, 0.1, 0.08, 0.17};
  const auto& suppliers = model->Household_list[0].connections_typeA;
  for (std::size_t k = 0; k < 7; ++k) model->Firm_list[suppliers[k]].p = prices[k];
  EntropyWitness entropy(model->streams(), test::kEntropySeed);
  model->update_households_average_prices();
  EXPECT_EQ(model->Household_list[0].P, 0.11);
  entropy.expect_in_step();  // no draw
}

TEST(SupplierRewiring, FirstMonthQuantityRuleDrawsNothing) {
  auto model = test::build_model(test::small_parameters());
  std::vector<std::vector<FirmIndex>> before;
  for (const auto& h : model->Household_list) before.push_back(h.connections_typeA);
  EntropyWitness entropy(model->streams(), test::kEntropySeed);
  model->update_type_a_quantity();
  entropy.expect_in_step();
  for (const auto& h : model->Household_list) EXPECT_EQ(h.connections_typeA, before[h.unique_id]);
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// The walk itself, for the values of u no seed can produce in practice.
TEST(ShareWalkFunction, PicksBySharesWithBothEndCases) {
  constexpr std::int32_t E = ConstraintMatrix::kEmpty;
  const std::int32_t cells[7] = {E, 2, 0, E, 6, E, E};
  struct Case {
    double u;
    std::size_t slot;
  };
  for (const Case& c :
       {Case{0.0, 6}, Case{1e-300, 1}, Case{0.2, 1}, Case{0.25, 1}, Case{0.3, 4}, Case{0.9, 4}, Case{1.0, 4}}) {
    EXPECT_EQ(share_walk(cells, 7, 8, c.u), c.slot) << "u = " << c.u;
  }
  // Shares that add up to less than u by rounding: the last supplier.
  const std::int32_t thirds[3] = {1, 1, 1};
  EXPECT_EQ(share_walk(thirds, 3, 3, std::nextafter(1.0, 2.0)), 2u);
  const std::int32_t tenths[7] = {1, 1, 1, 1, 1, 1, 4};
  EXPECT_EQ(share_walk(tenths, 7, 10, 0.6), 5u);
}

}  // namespace
}  // namespace hm
