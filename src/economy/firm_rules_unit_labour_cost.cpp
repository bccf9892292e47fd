// The unit_labour_cost variant of the price band: marginal cost is the wage
// per unit a worker makes in a month, and the edges are mark-ups on it, kept
// as reals (prices near 0.1 would make every whole part 0).
#include "economy/model.hpp"

namespace hm {

void Firm::update_price_range_from_unit_labour_cost() {
  mc = lambda_ == 0 ? 0.0 : w / (static_cast<double>(MacroModel::kDaysPerMonth) * static_cast<double>(lambda_));
  p_max = phi_max * mc;
  p_min = phi_min * mc;
}

}  // namespace hm
