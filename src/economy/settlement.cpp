// Month-end settlement: wages from each employer's money, then every firm's
// remaining money paid out as dividends in proportion to household money.
#include <algorithm>

#include "economy/model.hpp"

namespace hm {

void MacroModel::firms_pay_wages() {
  for (auto& household : Household_list) {
    if (household.connections_typeB.empty()) continue;
    Firm& employer = Firm_list[household.connections_typeB.front()];
    // Pay is capped at what the employer holds, so workers later in Household_list may get less.
    // With w 100, m 60 and m_buffer 30, 90 is paid: 60 from m, then 30 from the buffer.
    const double amount_paid = std::min(employer.w, employer.m + employer.m_buffer);
    household.m += amount_paid;
    const double amount_from_m = std::min(employer.m, amount_paid);
    // The cap keeps rounding in the subtraction from taking the buffer below zero.
    const double amount_from_buffer = std::min(amount_paid - amount_from_m, employer.m_buffer);
    employer.m -= amount_from_m;
    employer.m_buffer -= amount_from_buffer;
  }
}

void MacroModel::firms_pay_profits() {
  double aggregated_profit = 0.0;
  double aggregated_household_wealth = 0.0;
  for (auto& firm : Firm_list) {
    aggregated_profit += firm.m;
    firm.m = 0.0;
  }
  // Summed before any dividend is added, so the shares use one fixed total: a profit of 100 over
  // households holding 30 and 10 pays 75 and 25.
  for (const auto& household : Household_list) aggregated_household_wealth += household.m;
  for (auto& household : Household_list) {
    if (aggregated_household_wealth > 0) {
      const double dividend = aggregated_profit * (household.m / aggregated_household_wealth);
      household.dividend = dividend;
      household.m += dividend;
    } else {
      household.dividend = 0.0;
    }
  }
}

}  // namespace hm
