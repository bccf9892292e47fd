// The month calendar: step, the 21 days, and the order of the phases. A
// month's interventions (economy/interventions.hpp) are applied first, once
// the month is counted, before anything else of the month. The
// month's flows are counted as the month-start phases run; when measures are
// recorded, the days' trade is measured from the firms as it opens (after the
// month-start phases) and as it closes (before wages), and the measures are
// collected after the indicators.
#include <string>

#include "economy/counter_room.hpp"
#include "economy/measure_recorder.hpp"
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
  try {
    apply_interventions_due();
  } catch (const InterventionError&) {
    // Refused before it changed anything: the model stays at the month before.
    step_count -= 1;
    throw;
  }
  schedule.step();
  monthly_events();
  datacollector.collect(*this);
  if (measures_) measures_->collect(*this);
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
  month_flows = MonthFlows{};
  // The rule variants (economy/variant_table.hpp) replace some of the rules;
  // with none this is the specified month-start.
  const VariantSet variants = params_.variants;
  for (auto& firm : Firm_list) firm.new_wage();
  if (variants.has(Variant::monthly_demand)) {
    for (auto& firm : Firm_list) firm.update_inv_range_from_monthly_demand();
  } else {
    for (auto& firm : Firm_list) firm.update_inv_range();
  }
  if (variants.has(Variant::unit_labour_cost)) {
    for (auto& firm : Firm_list) firm.update_price_range_from_unit_labour_cost();
  } else {
    for (auto& firm : Firm_list) firm.update_price_range();
  }
  const bool prices_find_band = variants.has(Variant::prices_find_band);
  for (auto& firm : Firm_list) {
    const BandOutcome outcome =
        variants.empty() ? firm.update_demand_for_labour() : firm.update_demand_for_labour(variants);
    if (prices_find_band && outcome != BandOutcome::below_price_rise && outcome != BandOutcome::above_price_cut) {
      const int move = firm.move_price_towards_band(firm.price_move_gate(variants));
      if (move > 0) month_flows.price_rises += 1;
      if (move < 0) month_flows.price_cuts += 1;
    }
    switch (outcome) {
      case BandOutcome::within:
        break;
      case BandOutcome::below_price_rise:
        month_flows.price_rises += 1;
        [[fallthrough]];
      case BandOutcome::below:
        month_flows.below_band += 1;
        break;
      case BandOutcome::above_price_cut:
        month_flows.price_cuts += 1;
        [[fallthrough]];
      case BandOutcome::above:
        month_flows.above_band += 1;
        break;
    }
  }
  update_type_a_price();
  if (variants.has(Variant::gated_quantity_rewiring)) {
    update_type_a_quantity_gated();
  } else {
    update_type_a_quantity();
  }
  update_type_b();
  if (variants.has(Variant::adaptive_reservation_wages)) adapt_reservation_wages();
  const bool indexed_wages = variants.has(Variant::indexed_wages);
  const double last_mean_price = indexed_wages ? mean_average_price() : 0.0;
  update_households_average_prices();
  if (indexed_wages) index_wages_to_prices(last_mean_price);
  if (variants.has(Variant::income_consumption)) {
    plan_consumption_from_income();
  } else if (variants.has(Variant::money_consumption)) {
    plan_consumption_from_money();
  }
  if (measures_) measures_->open_trade(*this);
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
  if (measures_) measures_->close_trade(*this);
  const bool firm_exit = params_.variants.has(Variant::firm_exit);
  const std::vector<FirmIndex> exiting = firm_exit ? firms_short_of_wages() : std::vector<FirmIndex>{};
  firms_pay_wages();
  if (firm_exit) replace_exiting_firms(exiting);
  if (params_.variants.has(Variant::firm_reserve)) firms_keep_reserves();
  firms_pay_profits();
}

}  // namespace hm
