// Run-level outcomes: statistics of one series of one run over the months
// after a burn-in (months burn_in + 1 to the last), the single place they are
// computed (household-sweep's outcomes.csv and household_model.outcomes()).
//   mean  the exact sum divided by n, rounded once (toolkit/exact_mean.hpp)
//   sd    the sample standard deviation, sqrt(sum (x - mean)^2 / (n - 1)),
//         the squared deviations summed exactly; NaN when n < 2
//   acf1  the lag-1 autocorrelation as the time-series literature defines it
//         (Box, Jenkins & Reinsel, "Time Series Analysis", sec. 2.1.5):
//         sum_{t=2..n} (x_t - mean)(x_{t-1} - mean) / sum_{t=1..n} (x_t - mean)^2,
//         both sums exact; NaN when n < 2 or the denominator is 0 (a constant
//         series has no defined autocorrelation)
//   min, max, final (the last month's value)
// NaN stands for "no value" and is written as an empty cell.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace hm {

enum class OutcomeStatistic { mean, sd, acf1, min, max, final };
inline constexpr std::size_t kOutcomeStatistics = 6;
// The statistics' names in column order: "mean", "sd", "acf1", "min", "max", "final".
const std::array<const char*, kOutcomeStatistics>& outcome_statistic_names();

using OutcomeValues = std::array<double, kOutcomeStatistics>;  // indexed by OutcomeStatistic

// The statistics of `values` (the months after the burn-in, in month order).
// REQUIRES: values is not empty and every value finite.
OutcomeValues outcome_values(std::span<const double> values);

// The column of one outcome in outcomes.csv: SERIES__STATISTIC ("Mean Price__sd").
std::string outcome_column(const std::string& series, std::size_t statistic);

}  // namespace hm
