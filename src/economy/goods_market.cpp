// The daily goods market: every household shops once, in a random order,
// then every firm produces and the day's total is recorded.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>

#include "economy/model.hpp"
#include "economy/visit_stop.hpp"
#include "toolkit/bit_select.hpp"
#include "toolkit/huge_pages.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// Most suppliers a visit list can hold as a bit mask; longer lists take a slower path.
constexpr std::size_t kInlineSlots = 64;

}  // namespace

void MacroModel::good_market_daily_events() {
  EntropyGenerator& entropy = streams().entropy;
  const std::size_t H = Household_list.size();

  // The shopping order is a shuffled copy of Household_list; picking position j
  // and closing the gap is done with an order-statistic set over the positions,
  // which returns the same household as the list would.
  if (shopping_order_.capacity() < H) reserve_on_huge_pages(shopping_order_, H);
  shopping_order_.resize(H);
  std::iota(shopping_order_.begin(), shopping_order_.end(), HouseholdId{0});
  entropy.shuffle(shopping_order_);
  shopping_remaining_.fill(H);
  const bool use_window = shopping_window_use == ShoppingWindowUse::kAuto
                              ? H >= kShoppingWindowHouseholds
                              : shopping_window_use == ShoppingWindowUse::kAlways;
  if (use_window) {
    // The same picks, found ahead so that their memory arrives before their turn.
    shopping_window_.start_day(shopping_order_, Household_list, Firm_list, matrix_a_constraints,
                               ShoppingWindow::Rules{n, num_typeA, kDaysPerMonth});
    for (std::size_t remaining = H; remaining > 0; --remaining) {
      const std::size_t position = shopping_window_.next(shopping_remaining_, entropy);
      shop(Household_list[shopping_order_[position]], entropy);
    }
    return;
  }
  for (std::size_t remaining = H; remaining > 0; --remaining) {
    auto j = static_cast<std::size_t>(entropy.randint_closed(0, static_cast<std::int64_t>(remaining) - 1));
    std::size_t position = shopping_remaining_.find_kth(j);
    shopping_remaining_.remove(position);
    const HouseholdId id = shopping_order_[position];
    // Ask for the household's record and constraint cells together, so that
    // in a large model their cache misses overlap instead of queueing.
    const char* record = reinterpret_cast<const char*>(&Household_list[id]);
    __builtin_prefetch(record);
    __builtin_prefetch(record + 64);
    __builtin_prefetch(matrix_a_constraints.row_of(id));
    shop(Household_list[id], entropy);
  }
}

namespace {

// The position of the k-th set bit of mask, counting from 0 at the lowest;
// a visit list of up to 8 suppliers is one byte, looked up directly.
inline unsigned kth_set_bit(std::uint64_t mask, std::size_t k) {
  if (mask < 256) return kByteSelect[mask][k];
  return nth_set_bit(mask, static_cast<unsigned>(k));
}

}  // namespace

std::int64_t MacroModel::visit_supplier(Household& household, FirmIndex supplier, std::uint32_t slot,
                                        std::int64_t remaining, std::int32_t* cells) {
  Firm& firm = Firm_list[supplier];
  firm.d += remaining;
  std::int64_t transaction_quantity = std::min(remaining, firm.inv);
  cells[slot] = static_cast<std::int32_t>(remaining - transaction_quantity);
  // A firm whose price is not positive sells nothing (no division by zero,
  // no negative quantity); its demand and shortfall are recorded above.
  if (firm.p > 0) {
    // What money allows, when that is less than stock allows. A select, not a
    // branch: which of the two limits binds is different shopper to shopper.
    const double affordable = std::trunc(household.m / firm.p);
    const auto wanted = static_cast<double>(transaction_quantity);
    const auto by_money = static_cast<std::int64_t>(std::min(wanted, affordable));
    transaction_quantity = affordable < wanted ? by_money : transaction_quantity;
  } else {
    transaction_quantity = 0;
  }
  const double amount = static_cast<double>(transaction_quantity) * firm.p;
  firm.inv -= transaction_quantity;
  firm.m += amount;
  household.m -= amount;
  return transaction_quantity;
}

void MacroModel::shop(Household& household, EntropyGenerator& entropy) {
  const std::size_t suppliers = household.connections_typeA.size();
  if (suppliers > kInlineSlots) {
    shop_long_list(household, entropy);
    return;
  }
  // Read once: the visits' stores cannot change the list, but the compiler
  // cannot know that.
  const FirmIndex* supplier_list = household.connections_typeA.data();
  for (std::size_t k = 0; k < suppliers; ++k) __builtin_prefetch(&Firm_list[supplier_list[k]]);

  // The visit list holds supplier slots in list order, as the set bits of a
  // mask: the k-th remaining entry is the k-th set bit, and removing an entry
  // clears its bit, which keeps the order of the others.
  std::uint64_t visit = suppliers == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << suppliers) - 1;
  std::size_t visit_length = suppliers;

  std::int64_t purchased_quantity = 0;
  const std::int64_t household_demands = household.c / kDaysPerMonth;
  const std::int64_t stop = stop_quantity(household_demands);
  std::int64_t visited_firms = 0;
  std::int32_t* cells = matrix_a_constraints.row_of(household.unique_id);

  while (household.m > 0 && purchased_quantity < stop && visited_firms < n && visit_length > 0) {
    auto k = static_cast<std::size_t>(entropy.randint_closed(0, static_cast<std::int64_t>(visit_length) - 1));
    const unsigned slot = kth_set_bit(visit, k);
    purchased_quantity +=
        visit_supplier(household, supplier_list[slot], slot, household_demands - purchased_quantity, cells);

    visit &= ~(std::uint64_t{1} << slot);
    --visit_length;
    visited_firms += 1;
  }
}

// The same visit rules for a household with more suppliers than a mask holds.
void MacroModel::shop_long_list(Household& household, EntropyGenerator& entropy) {
  std::vector<std::uint32_t> visit(household.connections_typeA.size());
  std::iota(visit.begin(), visit.end(), 0u);
  std::int64_t purchased_quantity = 0;
  const std::int64_t household_demands = household.c / kDaysPerMonth;
  const auto demand_real = static_cast<double>(household_demands);
  std::int64_t visited_firms = 0;
  std::int32_t* cells = matrix_a_constraints.row_of(household.unique_id);
  while (household.m > 0 && static_cast<double>(purchased_quantity) / demand_real < 0.95 && visited_firms < n &&
         !visit.empty()) {
    auto k = static_cast<std::size_t>(entropy.randint_closed(0, static_cast<std::int64_t>(visit.size()) - 1));
    const std::uint32_t slot = visit[k];
    purchased_quantity += visit_supplier(household, household.connections_typeA[slot], slot,
                                         household_demands - purchased_quantity, cells);
    visit.erase(visit.begin() + static_cast<std::ptrdiff_t>(k));
    visited_firms += 1;
  }
}

void MacroModel::quantity_produced() {
  std::int64_t total = 0;
  for (const auto& firm : Firm_list) total += firm.daily_produces;
  total_production = total;
}

}  // namespace hm
