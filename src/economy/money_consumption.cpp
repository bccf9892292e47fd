// The money_consumption variant of planned consumption: at every month-start,
// once the average supplier price P is refreshed, a household plans to buy
// what its real money balances support, x = min((m / P)^alpha, m / P), as a
// whole number of units a day. The shopping rule buys c / 21 units a day, so
// the plan is rounded to the nearest multiple of 21 and kept at one unit a day
// or more: a household that cannot afford a unit today still tries tomorrow,
// and buys again as soon as a wage or dividend lets it.
#include <algorithm>
#include <cmath>

#include "economy/model.hpp"

namespace hm {

std::int64_t money_consumption_plan(double money, double average_price, double alpha) {
  constexpr auto kDays = static_cast<double>(MacroModel::kDaysPerMonth);
  // At most this many units a day, so that a day's demand and its shortfall
  // fit the 32-bit constraint cells.
  constexpr auto kMostPerDay = static_cast<double>(kMaxMoneyConsumptionPlan / MacroModel::kDaysPerMonth);
  double daily = kMostPerDay;
  if (average_price > 0 && money >= 0) {
    const double real_money = money / average_price;
    const double plan = std::min(std::pow(real_money, alpha), real_money);
    daily = std::round(plan / kDays);
  } else if (!(money > 0)) {
    daily = 1;
  }
  if (!(daily >= 1)) daily = 1;  // also a NaN plan (0^alpha with a negative alpha is inf, never NaN)
  daily = std::min(daily, kMostPerDay);
  return static_cast<std::int64_t>(daily) * MacroModel::kDaysPerMonth;
}

void MacroModel::plan_consumption_from_money() {
  for (auto& household : Household_list)
    household.c = money_consumption_plan(household.m, household.P, household.alpha);
}

}  // namespace hm
