// The month calendar: step, the 21 days, and the order of the phases.
#include <string>

#include "economy/counter_room.hpp"
#include "economy/model.hpp"
#include "economy/result_guard.hpp"

namespace hm {

void MacroModel::step() {
  // A model loaded from a checkpoint can hold counters near their limit; the
  // month is refused before anything changes rather than let one wrap around.
  if (std::string problem = counter_room_problem(*this, 1); !problem.empty()) {
    throw ResultError("month " + std::to_string(step_count + 1) + ": " + problem + "; the run stops here");
  }
  step_count += 1;
  schedule.step();
  monthly_events();
  datacollector.collect(*this);
}

void MacroModel::monthly_events() {
  current_day = 1;
  while (current_day <= kDaysPerMonth) {
    if (current_day == 1) beginning_month_events();
    daily_events();
    if (current_day == kDaysPerMonth) end_month_events();
    current_day += 1;
  }
}

void MacroModel::beginning_month_events() {
  for (auto& firm : Firm_list) firm.new_wage();
  for (auto& firm : Firm_list) firm.update_inv_range();
  for (auto& firm : Firm_list) firm.update_price_range();
  for (auto& firm : Firm_list) firm.update_demand_for_labour();
  update_type_a_price();
  update_type_a_quantity();
  update_type_b();
  update_households_average_prices();
}

void MacroModel::daily_events() {
  good_market_daily_events();
  try {
    for (auto& firm : Firm_list) firm.produce();
  } catch (const ResultError& error) {
    throw ResultError("month " + std::to_string(step_count) + ", day " + std::to_string(current_day) + ": " +
                      error.what());
  }
  quantity_produced();
}

void MacroModel::end_month_events() {
  firms_pay_wages();
  firms_pay_profits();
}

}  // namespace hm
