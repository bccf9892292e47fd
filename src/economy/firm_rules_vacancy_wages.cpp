// The vacancy_wages variant of the wage moves in the labour-demand review: a
// vacancy that lasted through the month pushes the wage up, a long spell
// without one pulls it down, each by a uniform draw in [0, delta) from the
// model generator (one draw per firm whose wage moves; the review runs firm
// by firm after every firm's new_wage draw, so that is the draws' order).
#include "economy/agents.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {

void Firm::move_wage_with_vacancies() {
  if (open_position > 0) {
    num_months_without_open_positions = 0;
    w = w * (1.0 + model->streams().model.uniform(0.0, delta));
    return;
  }
  num_months_without_open_positions += 1;
  if (num_months_without_open_positions >= gamma) w = w * (1.0 - model->streams().model.uniform(0.0, delta));
}

}  // namespace hm
