// The closing_vacancies variant: positions and firing quotas are used up as
// the labour market fills and applies them, and the open-position month
// counter measures the current spell of vacancy rather than all of them.
#include "economy/agents.hpp"

namespace hm {

void Firm::count_consecutive_open_months() {
  num_months_with_open_positions = open_position > 0 ? num_months_with_open_positions + 1 : 0;
}

// Called by the labour market for each household the firm takes on, whether
// unemployed or moving from another employer; a firm takes on households only
// while open_position > 0, so the count never falls below 0.
void Firm::close_position_on_hire() { open_position -= 1; }

// Called by the labour market for each worker the firm dismisses; it dismisses
// only while its quota read at its turn lasts, so to_fire never falls below 0.
void Firm::use_firing_quota() { to_fire -= 1; }

}  // namespace hm
