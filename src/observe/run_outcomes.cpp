// The run-level statistics of a series after its burn-in.
#include "observe/run_outcomes.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "toolkit/exact_mean.hpp"

namespace hm {

// Names stand in the order of OutcomeStatistic, since outcome_values() stores by that enum and
// outcome_column() looks names up by the same number.
const std::array<const char*, kOutcomeStatistics>& outcome_statistic_names() {
  static constexpr std::array<const char*, kOutcomeStatistics> names = {"mean", "sd", "acf1", "min", "max", "final"};
  return names;
}

OutcomeValues outcome_values(std::span<const double> values) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const std::size_t n = values.size();
  // For 1, 2, 3, 4 the mean is 2.5, the squared deviations sum to 5 and the lagged products to
  // 0.75 - 0.25 + 0.75 = 1.25, so sd is sqrt(5 / 3), about 1.29, and acf1 is 0.25.
  const double mean = exact_mean(values);
  ExactSum squares;
  ExactSum lagged;
  for (std::size_t t = 0; t < n; ++t) {
    const double d = values[t] - mean;
    squares.add(d * d);
    // The first value has no predecessor, so n values give n - 1 products.
    if (t > 0) lagged.add(d * (values[t - 1] - mean));
  }
  const double sum_squares = squares.sum();
  OutcomeValues out{};
  out[static_cast<std::size_t>(OutcomeStatistic::mean)] = mean;
  out[static_cast<std::size_t>(OutcomeStatistic::sd)] =
      n < 2 ? none : std::sqrt(sum_squares / static_cast<double>(n - 1));
  out[static_cast<std::size_t>(OutcomeStatistic::acf1)] =
      n < 2 || sum_squares == 0.0 ? none : lagged.sum() / sum_squares;
  // Both iterators are dereferenced below, which is why an empty span is not allowed.
  const auto [low, high] = std::minmax_element(values.begin(), values.end());
  out[static_cast<std::size_t>(OutcomeStatistic::min)] = *low;
  out[static_cast<std::size_t>(OutcomeStatistic::max)] = *high;
  out[static_cast<std::size_t>(OutcomeStatistic::final)] = values.back();
  return out;
}

std::string outcome_column(const std::string& series, std::size_t statistic) {
  return series + "__" + outcome_statistic_names()[statistic];
}

}  // namespace hm
