// The monthly_demand variant of the inventory band: the band is read from the
// demand of the latest month, which then starts again from 0.
#include "economy/agents.hpp"

namespace hm {

void Firm::update_inv_range_from_monthly_demand() {
  update_inv_range();
  d = 0;
}

}  // namespace hm
