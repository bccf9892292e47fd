/*
 * Checks the newest value of each indicator series and throws at the first that is not finite,
 * which ends the check there.
 */
#include "economy/result_guard.hpp"

#include <cmath>
#include <string>

#include "economy/model.hpp"
#include "toolkit/number_text.hpp"

namespace hm {

void check_latest_indicators(const MacroModel& model) {
  const auto& collector = model.datacollector;
  // With no row collected there is no last value for back() to read.
  if (collector.length() == 0) return;
  for (std::size_t i = 0; i < collector.labels().size(); ++i) {
    const double value = collector.series_at(i).back();
    if (std::isfinite(value)) continue;
    throw ResultError("month " + std::to_string(model.step_count) + ": the indicator \"" + collector.labels()[i] +
                      "\" is " + number_text(value) +
                      "; the economy has left the range its rules handle, so the run stops here");
  }
}

}  // namespace hm
