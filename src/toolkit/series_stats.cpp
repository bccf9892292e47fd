/*
 * Computes statistics of a series of doubles. Each function first returns NaN for input too short
 * to define the result, then takes the mean with exact_mean and accumulates products of deviations
 * in an ExactSum. The variance, autocorrelation and correlation sums share co_deviation;
 * trend_slope runs its own loop, because its second series is just the index.
 */
#include "toolkit/series_stats.hpp"

#include <cmath>
#include <limits>

#include "toolkit/exact_mean.hpp"

namespace hm {
namespace {

constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// sum (x - mean)(y - mean_y), exactly.
double co_deviation(std::span<const double> x, double mx, std::span<const double> y, double my) {
  ExactSum sum;
  // The length of x drives the loop, so y must hold at least as many values.
  for (std::size_t i = 0; i < x.size(); ++i) sum.add((x[i] - mx) * (y[i] - my));
  return sum.sum();
}

}  // namespace

double sample_sd(std::span<const double> values) {
  if (values.size() < 2) return kNone;
  const double mean = exact_mean(values);
  return std::sqrt(co_deviation(values, mean, values, mean) / static_cast<double>(values.size() - 1));
}

double autocorrelation(std::span<const double> values, std::size_t lag) {
  // Also catches an empty series, and keeps n - lag at 1 or more for the spans below.
  if (lag >= values.size()) return kNone;
  const double mean = exact_mean(values);
  const double denominator = co_deviation(values, mean, values, mean);
  if (denominator == 0.0) return kNone;
  const std::size_t n = values.size();
  // Pairs each value with the one lag places earlier. For {1, 2, 3, 4} at lag 1 the mean is 2.5,
  // the products 0.75, -0.25 and 0.75 sum to 1.25, and 1.25 / 5 gives 0.25.
  return co_deviation(values.subspan(lag), mean, values.first(n - lag), mean) / denominator;
}

double correlation(std::span<const double> x, std::span<const double> y) {
  if (x.size() < 2) return kNone;
  const double mx = exact_mean(x);
  const double my = exact_mean(y);
  const double xx = co_deviation(x, mx, x, mx);
  const double yy = co_deviation(y, my, y, my);
  if (xx == 0.0 || yy == 0.0) return kNone;
  return co_deviation(x, mx, y, my) / std::sqrt(xx * yy);
}

double trend_slope(std::span<const double> values) {
  const std::size_t n = values.size();
  if (n < 2) return kNone;
  const double mean = exact_mean(values);
  // t = 0..n-1, mean (n - 1) / 2; sum (t - mt)^2 = n (n^2 - 1) / 12.
  const double mt = static_cast<double>(n - 1) / 2.0;
  ExactSum sum;
  for (std::size_t t = 0; t < n; ++t) sum.add((static_cast<double>(t) - mt) * (values[t] - mean));
  const auto count = static_cast<double>(n);
  // Working in double keeps the cube of n from overflowing an integer. For {1, 3, 5} the sum is 4
  // and the divisor 3 * 8 / 12 = 2, so the slope is 2.
  return sum.sum() / (count * (count * count - 1.0) / 12.0);
}

}  // namespace hm
