// The labour-demand review with the closing_vacancies and vacancy_wages
// variants: the counter and the wage move as the variants say, then the stock
// is reviewed against its band as in the specified rule, its price moves
// gated by Theta under gated_price_moves (the gated_price_moves variant: the
// same draws, the gate draw compared with Theta instead of theta).
#include "economy/agents.hpp"

namespace hm {

BandOutcome Firm::update_demand_for_labour(VariantSet variants) {
  const bool closing = variants.has(Variant::closing_vacancies);
  const bool vacancy_wages = variants.has(Variant::vacancy_wages);
  const double gate = price_move_gate(variants);
  if (!closing && !vacancy_wages) {
    if (open_position > 0) {
      num_months_with_open_positions += 1;
    } else {
      w = w * 0.9;
    }
    if (num_months_with_open_positions == gamma) w = w * 1.1;
    return review_stock_band(gate);
  }
  if (closing) {
    count_consecutive_open_months();
  } else if (open_position > 0) {
    num_months_with_open_positions += 1;
  }
  if (vacancy_wages) {
    move_wage_with_vacancies();
  } else {
    if (open_position <= 0) w = w * 0.9;
    if (num_months_with_open_positions == gamma) w = w * 1.1;
  }
  return review_stock_band(gate);
}

double Firm::price_move_gate(VariantSet variants) const {
  return variants.has(Variant::gated_price_moves) ? Theta : theta;
}

}  // namespace hm
