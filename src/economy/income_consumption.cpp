// The income_consumption variant of planned consumption: at every
// month-start, once P is refreshed, a household plans to spend its income of
// the month, its employer's wage (0 when it has none after the labour
// market) and its latest dividend, plus the share spend_share of its money,
// within what its money buys: x = min((y + spend_share m) / P, m / P),
// rounded as money_consumption rounds it. A lay-off then cuts the household's
// demand at once, and with it the sales of its suppliers. It replaces
// money_consumption's plan when both are on.
#include <algorithm>

#include "economy/model.hpp"

namespace hm {

void MacroModel::plan_consumption_from_income() {
  const double share = in_force_.spend_share;
  for (auto& household : Household_list) {
    const double wage = household.connections_typeB.empty() ? 0.0 : Firm_list[household.connections_typeB.front()].w;
    const double spending = std::min(std::max(wage, 0.0) + household.dividend + share * household.m, household.m);
    // A plan in money, as the real-money plan with exponent 1 of the spending.
    household.c = money_consumption_plan(spending, household.P, 1.0);
  }
}

}  // namespace hm
