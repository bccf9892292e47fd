// The daily goods market: every household shops once, in a random order,
// then every firm produces and the day's total is recorded.
#include <cmath>
#include <numeric>

#include "economy/model.hpp"
#include "toolkit/generators.hpp"

namespace hm {
namespace {

// Most suppliers a visit list can hold on the stack; larger lists use the heap.
constexpr std::size_t kInlineSlots = 64;

}  // namespace

void MacroModel::good_market_daily_events() {
  EntropyGenerator& entropy = entropy_generator();
  const std::size_t H = Household_list.size();

  // The shopping order is a shuffled copy of Household_list; picking position j
  // and closing the gap is done with an order-statistic set over the positions,
  // which returns the same household as the list would.
  shopping_order_.resize(H);
  std::iota(shopping_order_.begin(), shopping_order_.end(), HouseholdId{0});
  entropy.shuffle(shopping_order_);
  shopping_remaining_.fill(H);
  for (std::size_t remaining = H; remaining > 0; --remaining) {
    auto j = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(remaining) - 1));
    std::size_t position = shopping_remaining_.find_kth(j);
    shopping_remaining_.remove(position);
    shop(Household_list[shopping_order_[position]]);
  }
}

void MacroModel::shop(Household& household) {
  EntropyGenerator& entropy = entropy_generator();
  const std::size_t suppliers = household.connections_typeA.size();

  // The visit list holds supplier slots (positions in connections_typeA), in list order.
  std::uint32_t inline_slots[kInlineSlots];
  std::vector<std::uint32_t> heap_slots;
  std::uint32_t* visit = inline_slots;
  if (suppliers > kInlineSlots) {
    heap_slots.resize(suppliers);
    visit = heap_slots.data();
  }
  for (std::size_t k = 0; k < suppliers; ++k) visit[k] = static_cast<std::uint32_t>(k);
  std::size_t visit_length = suppliers;

  std::int64_t purchased_quantity = 0;
  const std::int64_t household_demands = household.c / kDaysPerMonth;
  std::int64_t visited_firms = 0;
  const auto demand_real = static_cast<double>(household_demands);

  while (household.m > 0 && static_cast<double>(purchased_quantity) / demand_real < 0.95 &&
         visited_firms < n && visit_length > 0) {
    auto k = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(visit_length) - 1));
    const std::uint32_t slot = visit[k];
    Firm& firm = Firm_list[household.connections_typeA[slot]];

    const std::int64_t remaining = household_demands - purchased_quantity;
    firm.d += remaining;
    std::int64_t transaction_quantity = std::min(remaining, firm.inv);
    matrix_a_constraints.set(household.unique_id, slot, static_cast<std::int32_t>(remaining - transaction_quantity));
    // A firm whose price is not positive sells nothing (no division by zero,
    // no negative quantity); its demand and shortfall are recorded above.
    if (firm.p > 0) {
      double affordable = std::trunc(household.m / firm.p);
      if (affordable < static_cast<double>(transaction_quantity)) {
        transaction_quantity = static_cast<std::int64_t>(affordable);
      }
    } else {
      transaction_quantity = 0;
    }

    const double amount = static_cast<double>(transaction_quantity) * firm.p;
    firm.inv -= transaction_quantity;
    firm.m += amount;
    household.m -= amount;
    purchased_quantity += transaction_quantity;

    for (std::size_t i = k; i + 1 < visit_length; ++i) visit[i] = visit[i + 1];
    --visit_length;
    visited_firms += 1;
  }
}

void MacroModel::quantity_produced() {
  std::int64_t total = 0;
  for (const auto& firm : Firm_list) total += firm.daily_produces;
  total_production = total;
}

}  // namespace hm
