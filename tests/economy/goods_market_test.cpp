// One day of the goods market on hand-built economies: who visits, what a
// visit records (demand, inventory shortfall) before money limits the
// purchase, when a household stops, and the day's production.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "economy_fixture.hpp"

namespace hm {
namespace {

using test::add_supplier;
using test::clear_links;
using test::hire;

constexpr std::int32_t kEmpty = ConstraintMatrix::kEmpty;

// Four households with two suppliers each and no supplier shared:
// household h buys from firms 2h and 2h+1, so the day's shopping order
// cannot change what any household meets. Household h's daily demand is h+1.
class GoodsMarket : public ::testing::Test {
 protected:
  void SetUp() override {
    model = test::build_model(test::small_parameters());
    clear_links(*model);
    for (HouseholdId h = 0; h < 4; ++h) {
      add_supplier(*model, h, 2 * h);
      add_supplier(*model, h, 2 * h + 1);
      Household& household = model->Household_list[h];
      household.c = 21 * (h + 1) + (h == 3 ? 20 : 0);  // 21, 42, 63, 104: demands 1, 2, 3, 4
      household.m = 1.0;
    }
    for (auto& firm : model->Firm_list) {
      firm.inv = 0;
      firm.d = 0;
      firm.m = 0.0;
      firm.p = 0.1;
    }
  }

  std::int32_t cell(HouseholdId h, std::size_t slot) const { return model->matrix_a_constraints.cell(h, slot); }
  Firm& firm(FirmIndex index) { return model->Firm_list[index]; }
  static std::int64_t demand(HouseholdId h) { return h + 1; }

  std::unique_ptr<MacroModel> model;
};

TEST_F(GoodsMarket, FirstDayWithoutStockRecordsWholeDemandAtEveryVisit) {
  model->good_market_daily_events();
  for (HouseholdId h = 0; h < 4; ++h) {
    for (std::size_t slot = 0; slot < 2; ++slot) {
      EXPECT_EQ(cell(h, slot), demand(h)) << "household " << h << " slot " << slot;
      EXPECT_EQ(firm(2 * h + slot).d, demand(h));
      EXPECT_EQ(firm(2 * h + slot).inv, 0);
      EXPECT_EQ(firm(2 * h + slot).m, 0.0);
    }
    EXPECT_EQ(model->Household_list[h].m, 1.0) << "nothing was sold";
  }
}

TEST_F(GoodsMarket, VisitsAtMostNSuppliers) {
  for (std::int64_t n : {0, 1, 2, 7}) {
    SCOPED_TRACE(n);
    model->matrix_a_constraints.clear();
    for (auto& f : model->Firm_list) f.d = 0;
    model->n = n;
    model->good_market_daily_events();
    for (HouseholdId h = 0; h < 4; ++h) {
      const int visited = (cell(h, 0) != kEmpty) + (cell(h, 1) != kEmpty);
      EXPECT_EQ(visited, std::min<std::int64_t>(n, 2)) << "household " << h;
      EXPECT_EQ(firm(2 * h).d + firm(2 * h + 1).d, visited * demand(h));
    }
  }
}

TEST_F(GoodsMarket, HouseholdWithoutMoneyMakesNoVisit) {
  model->Household_list[1].m = 0.0;
  model->Household_list[2].m = -0.5;
  model->good_market_daily_events();
  for (HouseholdId h : {1u, 2u}) {
    EXPECT_EQ(cell(h, 0), kEmpty);
    EXPECT_EQ(cell(h, 1), kEmpty);
    EXPECT_EQ(firm(2 * h).d, 0);
    EXPECT_EQ(firm(2 * h + 1).d, 0);
  }
  EXPECT_EQ(model->Household_list[1].m, 0.0);
  EXPECT_EQ(model->Household_list[2].m, -0.5);
  EXPECT_EQ(firm(0).d, 1) << "households with money still shop";
}

TEST_F(GoodsMarket, NonPositivePriceSellsNothingButRecordsDemandAndShortfall) {
  // Household 2 (demand 3): one supplier priced 0 with stock 10, the other
  // priced below 0 with stock 1.
  firm(4).p = 0.0;
  firm(4).inv = 10;
  firm(5).p = -0.1;
  firm(5).inv = 1;
  model->good_market_daily_events();
  EXPECT_EQ(firm(4).d, 3);
  EXPECT_EQ(firm(5).d, 3);
  EXPECT_EQ(cell(2, 0), 0) << "stock covered the demand";
  EXPECT_EQ(cell(2, 1), 2) << "stock fell 2 units short";
  EXPECT_EQ(firm(4).inv, 10);
  EXPECT_EQ(firm(5).inv, 1);
  EXPECT_EQ(firm(4).m, 0.0);
  EXPECT_EQ(firm(5).m, 0.0);
  EXPECT_EQ(model->Household_list[2].m, 1.0);
}

TEST_F(GoodsMarket, WholeDemandBoughtAtFirstFirmEndsTheDay) {
  // Household 2 (demand 3) can buy everything at whichever supplier it visits first.
  firm(4).inv = 10;
  firm(5).inv = 10;
  model->Household_list[2].m = 10.0;
  model->good_market_daily_events();
  const bool first_was_4 = firm(4).d == 3;
  const FirmIndex visited = first_was_4 ? 4 : 5;
  const FirmIndex skipped = first_was_4 ? 5 : 4;
  EXPECT_EQ(firm(visited).d, 3);
  EXPECT_EQ(firm(visited).inv, 7);
  EXPECT_EQ(firm(visited).m, 3 * 0.1);
  EXPECT_EQ(firm(skipped).d, 0);
  EXPECT_EQ(firm(skipped).inv, 10);
  EXPECT_EQ(cell(2, visited - 4), 0);
  EXPECT_EQ(cell(2, skipped - 4), kEmpty);
  EXPECT_EQ(model->Household_list[2].m, 10.0 - 3 * 0.1);
}

TEST_F(GoodsMarket, DemandAndCellAreWrittenBeforeMoneyLimitsThePurchase) {
  // Household 3 (demand 4) has money for two units at 0.1; both suppliers
  // have stock. The first visit records 4 and buys 2; the second records the
  // remaining 2 and buys nothing; neither cell shows the lack of money.
  firm(6).inv = 10;
  firm(7).inv = 10;
  model->Household_list[3].m = 0.25;
  model->good_market_daily_events();
  const FirmIndex first = firm(6).d == 4 ? 6 : 7;
  const FirmIndex second = first == 6 ? 7 : 6;
  EXPECT_EQ(firm(first).d, 4);
  EXPECT_EQ(firm(second).d, 2);
  EXPECT_EQ(firm(first).inv, 8);
  EXPECT_EQ(firm(second).inv, 10);
  EXPECT_EQ(cell(3, 0), 0);
  EXPECT_EQ(cell(3, 1), 0);
  EXPECT_EQ(model->Household_list[3].m, 0.25 - 2 * 0.1);
  EXPECT_EQ(firm(first).m, 2 * 0.1);
}

TEST_F(GoodsMarket, ShortStockLeavesShortfallInCellAndSendsHouseholdOn) {
  // Household 3 (demand 4): one unit at each supplier.
  firm(6).inv = 1;
  firm(7).inv = 1;
  model->good_market_daily_events();
  const FirmIndex first = firm(6).d == 4 ? 6 : 7;
  const FirmIndex second = first == 6 ? 7 : 6;
  EXPECT_EQ(firm(first).d, 4);
  EXPECT_EQ(firm(second).d, 3);
  EXPECT_EQ(cell(3, first - 6), 3);
  EXPECT_EQ(cell(3, second - 6), 2);
  EXPECT_EQ(firm(6).inv + firm(7).inv, 0);
  EXPECT_EQ(model->Household_list[3].m, (1.0 - 0.1) - 0.1);
}

TEST_F(GoodsMarket, SharedSupplierServesEarlierShopperFirst) {
  // Households 0 and 1 both visit firm 0 (alone in their lists), which has
  // one unit: exactly one of them gets it, the other sees the shortfall.
  clear_links(*model);
  add_supplier(*model, 0, 0);
  add_supplier(*model, 1, 0);
  model->Household_list[0].c = 21;  // demand 1
  model->Household_list[1].c = 21;
  model->Household_list[2].m = 0.0;
  model->Household_list[3].m = 0.0;
  firm(0).inv = 1;
  model->good_market_daily_events();
  EXPECT_EQ(firm(0).inv, 0);
  EXPECT_EQ(firm(0).d, 2);
  const std::int32_t c0 = cell(0, 0);
  const std::int32_t c1 = cell(1, 0);
  EXPECT_TRUE((c0 == 0 && c1 == 1) || (c0 == 1 && c1 == 0)) << c0 << " " << c1;
  EXPECT_DOUBLE_EQ(model->Household_list[0].m + model->Household_list[1].m, 1.9);
}

// More suppliers than fit in one machine word: the same visit rules hold.
TEST(GoodsMarketLongSupplierList, VisitsAtMostNAndRecordsWholeDemandWithoutStock) {
  Parameters p = test::small_parameters();
  p.init_firms = 80;
  p.num_typeA = 70;
  for (std::int64_t n : {7, 70, 100}) {
    SCOPED_TRACE(n);
    p.n = n;
    auto model = test::build_model(p);
    for (auto& h : model->Household_list) h.c = 63;  // demand 3
    model->good_market_daily_events();
    std::int64_t total_demand = 0;
    for (const auto& f : model->Firm_list) total_demand += f.d;
    EXPECT_EQ(total_demand, 4 * 3 * std::min<std::int64_t>(n, 70));
    for (HouseholdId h = 0; h < 4; ++h) {
      int visited = 0;
      for (std::size_t slot = 0; slot < 70; ++slot) {
        const std::int32_t c = model->matrix_a_constraints.cell(h, slot);
        if (c == kEmpty) continue;
        ++visited;
        EXPECT_EQ(c, 3);
      }
      EXPECT_EQ(visited, std::min<std::int64_t>(n, 70)) << "household " << h;
    }
  }
}

TEST(GoodsMarketLongSupplierList, StopsOnceDailyDemandIsBought) {
  Parameters p = test::small_parameters();
  p.init_firms = 80;
  p.num_typeA = 70;
  p.n = 70;
  auto model = test::build_model(p);
  for (auto& f : model->Firm_list) {
    f.inv = 1;
    f.p = 0.1;
  }
  for (auto& h : model->Household_list) {
    h.c = 104;  // demand 4
    h.m = 10.0;
  }
  model->good_market_daily_events();
  std::int64_t sold = 0;
  for (const auto& f : model->Firm_list) sold += 1 - f.inv;
  EXPECT_EQ(sold, 16) << "each household buys its 4 units and stops";
  for (HouseholdId h = 0; h < 4; ++h) {
    int visited = 0;
    for (std::size_t slot = 0; slot < 70; ++slot) visited += model->matrix_a_constraints.cell(h, slot) != kEmpty;
    // Four purchases, and at most the twelve units the other households took as empty visits.
    EXPECT_GE(visited, 4);
    EXPECT_LE(visited, 16);
  }
}

TEST(GoodsMarketLongSupplierList, NonPositivePriceSellsNothing) {
  Parameters p = test::small_parameters();
  p.init_firms = 80;
  p.num_typeA = 70;
  auto model = test::build_model(p);
  for (std::size_t j = 0; j < 80; ++j) {
    model->Firm_list[j].inv = 10;
    model->Firm_list[j].p = j % 2 == 0 ? 0.0 : -0.1;
  }
  model->good_market_daily_events();
  for (const auto& f : model->Firm_list) {
    EXPECT_EQ(f.inv, 10);
    EXPECT_EQ(f.m, 0.0);
  }
  std::int64_t total_demand = 0;
  for (const auto& f : model->Firm_list) total_demand += f.d;
  std::int64_t expected = 0;
  for (const auto& h : model->Household_list) expected += 7 * (h.c / 21);  // n = 7 visits, nothing bought
  EXPECT_EQ(total_demand, expected);
}

// Supplier lists of every kind of length take the same visit rules: lists
// held as a bit mask (within its first byte, past it, the whole word) and
// lists longer than a mask holds.
struct ListLength {
  std::int64_t suppliers;
  const char* held_as;
};
constexpr ListLength kListLengths[] = {{1, "one mask bit"}, {8, "a mask byte"},     {9, "past a mask byte"},
                                       {40, "a mask"},      {64, "the whole mask"}, {65, "a list"},
                                       {70, "a list"}};

// `households` households with `suppliers` suppliers each among 80 firms
// without stock, with money, at most `most_visits` visits a day.
std::unique_ptr<MacroModel> listed_model(std::int64_t households, std::int64_t suppliers, std::int64_t most_visits) {
  Parameters p = test::small_parameters();
  p.init_households = households;
  p.init_firms = 80;
  p.num_typeA = suppliers;
  p.n = most_visits;
  auto model = test::build_model(p);
  for (auto& f : model->Firm_list) {
    f.inv = 0;
    f.d = 0;
    f.p = 0.1;
  }
  for (auto& h : model->Household_list) h.m = 1.0;
  return model;
}

int visited(const MacroModel& model, HouseholdId h) {
  int count = 0;
  for (std::size_t slot = 0; slot < model.Household_list[h].connections_typeA.size(); ++slot) {
    count += model.matrix_a_constraints.cell(h, slot) != kEmpty;
  }
  return count;
}

TEST(GoodsMarketListLengths, WithoutStockEveryShopperVisitsAtMostN) {
  for (const ListLength& length : kListLengths) {
    for (std::int64_t n : {3, 100}) {
      SCOPED_TRACE(std::to_string(length.suppliers) + " suppliers (" + length.held_as + "), n " + std::to_string(n));
      auto model = listed_model(4, length.suppliers, n);
      for (auto& h : model->Household_list) h.c = 63;  // demand 3
      model->good_market_daily_events();
      const int expected = static_cast<int>(std::min(n, length.suppliers));
      for (HouseholdId h = 0; h < 4; ++h) EXPECT_EQ(visited(*model, h), expected) << "household " << h;
    }
  }
}

// One shopper, one unit at each supplier: it buys a unit a visit and stops
// once 95% of its demand of 20 is bought, after 19 visits, however its list is held.
TEST(GoodsMarketListLengths, StopsAtTheStopQuantity) {
  for (const ListLength& length : kListLengths) {
    if (length.suppliers < 20) continue;
    SCOPED_TRACE(std::to_string(length.suppliers) + " suppliers (" + length.held_as + ")");
    auto model = listed_model(1, length.suppliers, 100);
    for (auto& f : model->Firm_list) f.inv = 1;
    Household& shopper = model->Household_list[0];
    shopper.c = 420;  // demand 20
    shopper.m = 100.0;
    model->good_market_daily_events();
    EXPECT_EQ(visited(*model, 0), 19);
    std::int64_t sold = 0;
    for (const auto& f : model->Firm_list) sold += 1 - f.inv;
    EXPECT_EQ(sold, 19);
  }
}

// A daily demand of 0 or below (a planned consumption under a day's worth,
// or below 0 in a saved state) makes no visit, however the list is held.
TEST(GoodsMarketListLengths, NoDemandMakesNoVisit) {
  for (const ListLength& length : kListLengths) {
    SCOPED_TRACE(std::to_string(length.suppliers) + " suppliers (" + length.held_as + ")");
    auto model = listed_model(3, length.suppliers, 7);
    const std::int64_t consumption[] = {0, 20, -42};
    for (HouseholdId h = 0; h < 3; ++h) model->Household_list[h].c = consumption[h];
    model->good_market_daily_events();
    for (HouseholdId h = 0; h < 3; ++h) EXPECT_EQ(visited(*model, h), 0) << "household " << h;
    for (const auto& f : model->Firm_list) EXPECT_EQ(f.d, 0);
  }
}

TEST_F(GoodsMarket, ProductionIsLambdaPerWorkerAndDayTotalIsTheirSum) {
  hire(*model, 0, 1);
  hire(*model, 1, 1);
  hire(*model, 2, 6);
  for (auto& f : model->Firm_list) f.produce();
  model->quantity_produced();
  EXPECT_EQ(firm(1).daily_produces, 6);
  EXPECT_EQ(firm(1).inv, 6);
  EXPECT_EQ(firm(6).daily_produces, 3);
  EXPECT_EQ(firm(0).daily_produces, 0);
  EXPECT_EQ(model->total_production, 9);
}

}  // namespace
}  // namespace hm
