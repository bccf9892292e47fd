// Monthly rewiring of supplier links (for price, then for unmet demand) and
// the households' average supplier price.
#include <algorithm>

#include "economy/model.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

bool is_supplier(const Household& household, FirmIndex firm) {
  const auto& list = household.connections_typeA;
  return std::find(list.begin(), list.end(), firm) != list.end();
}

// Draws firm positions until one is not yet a supplier of the household.
FirmIndex draw_new_supplier(EntropyGenerator& entropy, const Household& household, std::int64_t num_firms) {
  // Rejecting existing suppliers leaves each other firm equally likely. The loop ends only if some
  // firm is not yet a supplier, and the number of draws it takes from the stream varies.
  for (;;) {
    auto j = static_cast<FirmIndex>(entropy.randint_closed(0, num_firms - 1));
    if (!is_supplier(household, j)) return j;
  }
}

}  // namespace

// Picks a slot with probability equal to its share of `total`. With cells 2, empty, 6 and total 8,
// u = 0.2 stops at slot 0 (0.25 reached) and u = 0.5 goes on to slot 2. Needs at least one
// supplier and a positive total; if rounding keeps the sum below u, the last slot is returned.
std::size_t share_walk(const std::int32_t* cells, std::size_t suppliers, std::int64_t total, double u) {
  const auto total_real = static_cast<double>(total);
  double cumulative = 0.0;
  std::size_t dropped = suppliers - 1;
  for (std::size_t k = 0; u > cumulative && k < suppliers; ++k) {
    if (cells[k] != ConstraintMatrix::kEmpty) cumulative += static_cast<double>(cells[k]) / total_real;
    dropped = k;
  }
  return dropped;
}

// Later slots shift down by one and the replacement takes the last: A, B, C with slot 0 replaced
// becomes B, C, new. The supplier list, the constraint cells and the recorded positions must all
// shift alike, or a slot would describe different firms in each. remove_customer comes first,
// while `slot` still means the old supplier.
void MacroModel::replace_supplier(Household& household, std::size_t slot, FirmIndex replacement) {
  const FirmIndex old_supplier = household.connections_typeA[slot];
  remove_customer(household.unique_id, slot, old_supplier);
  household.connections_typeA.erase(household.connections_typeA.begin() + slot);
  household.connections_typeA.push_back(replacement);
  matrix_a_constraints.remove_slot(household.unique_id, slot);
  // The recorded positions move with the slots, as the cells do.
  const auto stride = static_cast<std::size_t>(num_typeA);
  std::uint32_t* positions = customer_positions_.data() + household.unique_id * stride;
  // The last entry is left as it was; it belongs to the slot passed to add_customer next.
  for (std::size_t k = slot; k + 1 < stride; ++k) positions[k] = positions[k + 1];
  add_customer(household.unique_id, household.connections_typeA.size() - 1, replacement);
}

// The slot, the candidate and u are drawn for every household before any test, so the draws do not
// depend on Psi_price or on prices.
void MacroModel::update_type_a_price() {
  EntropyGenerator& entropy = streams().entropy;
  for (auto& household : Household_list) {
    auto k = static_cast<std::size_t>(entropy.randint_closed(0, num_typeA - 1));
    const FirmIndex old_supplier = household.connections_typeA[k];
    const FirmIndex candidate = draw_new_supplier(entropy, household, num_firms);
    const double u = entropy.random();
    if (u < Psi_price) {
      // The saving is relative to the old price: 2.0 against 1.9 gives 0.05, enough when xi is
      // 0.04.
      const double old_price = Firm_list[old_supplier].p;
      const double new_price = Firm_list[candidate].p;
      // A supplier whose price is not positive is never replaced for price.
      if (old_price > 0 && (old_price - new_price) / old_price >= xi) {
        replace_supplier(household, k, candidate);
        month_flows.price_switches += 1;
      }
    }
  }
}

void MacroModel::update_type_a_quantity() {
  EntropyGenerator& entropy = streams().entropy;
  for (auto& household : Household_list) {
    const std::size_t suppliers = household.connections_typeA.size();
    const std::int32_t* cells = matrix_a_constraints.row_of(household.unique_id);
    std::int64_t total = 0;
    for (std::size_t k = 0; k < suppliers; ++k) {
      if (cells[k] != ConstraintMatrix::kEmpty) total += cells[k];
    }
    // Without recorded constraints there is no share to divide by, and the household draws
    // nothing.
    if (total <= 0) continue;
    replace_supplier_for_quantity(household, cells, total, entropy);
  }
  // Cleared only after the loop, which reads each household's row; the next records start from
  // empty cells.
  matrix_a_constraints.clear();
}

void MacroModel::replace_supplier_for_quantity(Household& household, const std::int32_t* cells, std::int64_t total,
                                               EntropyGenerator& entropy) {
  const double u = entropy.random();
  const std::size_t dropped = share_walk(cells, household.connections_typeA.size(), total, u);
  // Drawn while the dropped supplier is still linked, so it cannot come straight back.
  const FirmIndex replacement = draw_new_supplier(entropy, household, num_firms);
  replace_supplier(household, dropped, replacement);
  month_flows.quantity_switches += 1;
}

// Dividing by num_typeA relies on each household having exactly that many suppliers, which
// replace_supplier preserves. P is a snapshot: later price changes or switches do not reach it
// until the next call.
void MacroModel::update_households_average_prices() {
  const auto divisor = static_cast<double>(num_typeA);
  for (auto& household : Household_list) {
    double sum = 0.0;
    for (FirmIndex firm : household.connections_typeA) sum += Firm_list[firm].p;
    household.P = sum / divisor;
  }
}

}  // namespace hm
