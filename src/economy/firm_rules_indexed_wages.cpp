// The indexed_wages variant: at every month-start, once the households'
// average supplier prices P are refreshed, every firm moves its wage with
// the month's price inflation, a signal all firms share:
// w <- w (1 + indexation x pi), pi the mean of P now over its mean at the
// last month-start, minus 1 (no move at the first month-start, before any P
// was computed, or while that mean is not positive). The wage paid at the
// month-end is the indexed one. Draws: none.
#include "economy/model.hpp"

namespace hm {

double MacroModel::mean_average_price() const {
  double sum = 0.0;
  for (const auto& household : Household_list) sum += household.P;
  return sum / static_cast<double>(Household_list.size());
}

void MacroModel::index_wages_to_prices(double last_mean_price) {
  if (!(last_mean_price > 0)) return;
  const double factor = 1.0 + in_force_.indexation * (mean_average_price() / last_mean_price - 1.0);
  for (auto& firm : Firm_list) firm.w *= factor;
}

}  // namespace hm
