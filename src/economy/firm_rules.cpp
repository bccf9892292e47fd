// The firms' own month-start rules and daily production.
#include <cmath>
#include <string>

#include "economy/agents.hpp"
#include "economy/result_guard.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// The prefix and the number's text must fit together in the 64-byte stack buffer, which spares a
// string allocation per line.
void write_price_line(LineSink& sink, const char* prefix, std::size_t prefix_length, double price) {
  char line[64];
  std::copy(prefix, prefix + prefix_length, line);
  char* end = write_number_text(line + prefix_length, price);
  sink.write_line(std::string_view(line, static_cast<std::size_t>(end - line)));
}

std::string stock_overflow_message(const Firm& firm) {
  return "the stock of firm " + std::to_string(firm.unique_id) + " (" + std::to_string(firm.inv) +
         " units) and its daily output of lambda_ " + std::to_string(firm.lambda_) + " x " +
         std::to_string(firm.connections_typeB.size()) + " workers do not fit in a 64-bit count; the run stops here";
}

}  // namespace

void Firm::new_wage() {
  // One draw per firm from the model generator, not the entropy one, so an added or skipped draw
  // shifts every later model draw.
  double u = model->streams().model.uniform(-delta, delta);
  w = w * (1.0 + u);
}

void Firm::update_inv_range() {
  // Truncation keeps whole units: 0.25 x 10 = 2.5 becomes 2. With d at 0 both edges are 0, so any
  // positive stock lies above the band.
  inv_max = std::trunc(Phi_max * static_cast<double>(d));
  inv_min = std::trunc(Phi_min * static_cast<double>(d));
}

void Firm::update_price_range() {
  p_max = std::trunc(phi_max * mc);
  p_min = std::trunc(phi_min * mc);
}

BandOutcome Firm::update_demand_for_labour() {
  // Read before the stock review, so a position opened below first counts at the next month-start.
  if (open_position > 0) {
    num_months_with_open_positions += 1;
  } else {
    w = w * 0.9;
  }
  // Equality rather than >=, so the rise stops once the counter has moved past gamma.
  if (num_months_with_open_positions == gamma) w = w * 1.1;
  return review_stock_band();
}

BandOutcome Firm::review_stock_band() { return review_stock_band(theta); }

BandOutcome Firm::review_stock_band(double gate) {
  const double stock = static_cast<double>(inv);
  // Both comparisons are strict: a stock exactly on an edge is within the band.
  if (stock < inv_min) {
    open_position += 1;
    // The gate draw is made only when the price has room to rise; swapping the two tests would
    // change the entropy stream.
    if (p < p_max && model->streams().entropy.random() < gate) {
      increase_price();
      return BandOutcome::below_price_rise;
    }
    return BandOutcome::below;
  }
  if (stock > inv_max) {
    to_fire += 1;
    if (p > p_min && model->streams().entropy.random() < gate) {
      decrease_price();
      return BandOutcome::above_price_cut;
    }
    return BandOutcome::above;
  }
  return BandOutcome::within;
}

void Firm::increase_price() {
  // A second draw, separate from the gate's; v = 0.05 takes a price of 0.1 to 0.105.
  double v = model->streams().entropy.uniform(0.0, theta);
  p = p * (1.0 + v);
  static constexpr char kPrefix[] = "increase price: ";
  write_price_line(model->streams().lines(), kPrefix, sizeof(kPrefix) - 1, p);
}

void Firm::decrease_price() {
  double v = model->streams().entropy.uniform(0.0, theta);
  p = p * (1.0 - v);
  static constexpr char kPrefix[] = "decrease price: ";
  write_price_line(model->streams().lines(), kPrefix, sizeof(kPrefix) - 1, p);
}

void Firm::write_current_price_line(std::string_view prefix) const {
  write_price_line(model->streams().lines(), prefix.data(), prefix.size(), p);
}

void Firm::produce() {
  // lambda_ is limited so that a day's output fits in 64 bits; a stock that
  // piles up over a very long run could still pass the limit, and then the run
  // stops rather than wrap around to a negative stock.
  std::int64_t output = 0;
  std::int64_t stock = 0;
  // Both results go to locals, so an overflow throws with inv and daily_produces unchanged and the
  // message reports the stock before production.
  if (__builtin_mul_overflow(lambda_, static_cast<std::int64_t>(connections_typeB.size()), &output) ||
      __builtin_add_overflow(inv, output, &stock)) {
    throw ResultError(stock_overflow_message(*this));
  }
  daily_produces = output;
  inv = stock;
}

}  // namespace hm
