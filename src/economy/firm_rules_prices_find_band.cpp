// The prices_find_band variant: after its stock review, a firm whose price
// lies outside its band [p_min, p_max] and was not moved by the review moves
// it towards the band, with the gate and the size of a price move (an entropy
// uniform below the gate, then an entropy uniform v in [0, theta)), and stops
// at the band's edge: p = max(p (1 - v), p_max) above the band, p =
// min(p (1 + v), p_min) below it. The move writes a price line as a price
// move does.
#include <algorithm>

#include "economy/agents.hpp"
#include "economy/model.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {

int Firm::move_price_towards_band(double gate) {
  const bool above = p > p_max;
  const bool below = p < p_min;
  if (!above && !below) return 0;
  if (!(model->streams().entropy.random() < gate)) return 0;
  const double v = model->streams().entropy.uniform(0.0, theta);
  if (above) {
    p = std::max(p * (1.0 - v), p_max);
    write_current_price_line("decrease price: ");
    return -1;
  }
  p = std::min(p * (1.0 + v), p_min);
  write_current_price_line("increase price: ");
  return 1;
}

}  // namespace hm
