// The steady_start variant of construction: the same draws as the specified
// construction, rescaled so that the economy starts near where it settles. A
// firm's price is its price draw (mean 0.1) relative to 0.1, times the middle
// of its mark-up band (phi_min + phi_max) / 2, times its unit labour cost
// w / (21 x lambda_) (0 when lambda_ is 0); its starting price band stays
// 0.9 and 1.1 times that price. A household's money is its money draw (mean
// 1) times start_money times its employer's wage, so it starts with a stated
// number of months of what it earns.
#include "economy/model.hpp"

namespace hm {

void MacroModel::rescale_to_steady_start() {
  const double markup = (params_.phi_min + params_.phi_max) / 2.0;
  for (auto& firm : Firm_list) {
    const double unit_labour_cost =
        firm.lambda_ == 0 ? 0.0 : firm.w / (static_cast<double>(kDaysPerMonth) * static_cast<double>(firm.lambda_));
    firm.p = firm.p / 0.1 * markup * unit_labour_cost;
    firm.p_min = 0.9 * firm.p;
    firm.p_max = 1.1 * firm.p;
  }
  for (auto& household : Household_list) {
    const double wage = Firm_list[household.connections_typeB.front()].w;
    household.m = household.m * params_.start_money * wage;
  }
}

}  // namespace hm
