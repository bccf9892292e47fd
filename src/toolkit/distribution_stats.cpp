/*
 * Computes each statistic from sums held exactly in ExactSum and rounded when read. The deviation
 * and skewness take two passes, the first for the mean and the second for powers of the distance
 * from it. The functions on sorted values do not check the order: they use positions as ranks and
 * take the largest values from the back.
 */
#include "toolkit/distribution_stats.hpp"

#include <cmath>
#include <cstddef>

#include "toolkit/exact_mean.hpp"

namespace hm {
namespace {

double exact_sum(std::span<const double> values) {
  ExactSum sum;
  for (double x : values) sum.add(x);
  return sum.sum();
}

}  // namespace

double population_mean(std::span<const double> values) {
  if (values.empty()) return 0.0;
  return exact_mean(values);
}

double population_sd(std::span<const double> values) {
  if (values.empty()) return 0.0;
  const double mean = exact_mean(values);
  ExactSum squares;
  for (double x : values) squares.add((x - mean) * (x - mean));
  return std::sqrt(squares.mean());
}

double gini_of_sorted(std::span<const double> sorted) {
  const double total = exact_sum(sorted);
  if (sorted.empty() || total == 0.0) return 0.0;
  const auto n = static_cast<double>(sorted.size());
  // For 1, 3 the weights are -1 and 1, so the result is 2 / (2 * 4) = 0.25.
  ExactSum weighted;
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    // (2i - n - 1) with i counted from 1: a whole number, exact as a double.
    const double weight = 2.0 * static_cast<double>(i + 1) - n - 1.0;
    weighted.add(weight * sorted[i]);
  }
  return weighted.sum() / (n * total);
}

double percentile_of_sorted(std::span<const double> sorted, double percent) {
  if (sorted.empty()) return 0.0;
  const std::size_t n = sorted.size();
  const double h = static_cast<double>(n - 1) * (percent / 100.0);
  const double below = std::floor(h);
  auto lower = static_cast<std::size_t>(below);
  if (lower > n - 1) lower = n - 1;
  // At the last value both indexes are n - 1, so nothing past the end is read. The 50th percentile
  // of 1, 2, 3, 4 has h = 1.5, reads 2 and 3 and gives 2.5.
  const std::size_t upper = lower + 1 < n ? lower + 1 : n - 1;
  const double t = h - below;
  const double a = sorted[lower];
  const double b = sorted[upper];
  // NumPy's interpolation: from the nearer end, so that t = 1 gives b exactly.
  const double difference = b - a;
  return t >= 0.5 ? b - difference * (1.0 - t) : a + difference * t;
}

double top_tenth_share_of_sorted(std::span<const double> sorted) {
  const double total = exact_sum(sorted);
  if (sorted.empty() || total == 0.0) return 0.0;
  // Rounds up, so at least one value counts: 10 values give 1, 11 give 2.
  const std::size_t k = (sorted.size() + 9) / 10;
  return exact_sum(sorted.subspan(sorted.size() - k)) / total;
}

double largest_share_of_sorted(std::span<const double> sorted) {
  const double total = exact_sum(sorted);
  if (sorted.empty() || total == 0.0) return 0.0;
  return sorted.back() / total;
}

double population_skewness(std::span<const double> values) {
  if (values.empty()) return 0.0;
  const double mean = exact_mean(values);
  ExactSum squares;
  ExactSum cubes;
  for (double x : values) {
    const double deviation = x - mean;
    squares.add(deviation * deviation);
    cubes.add(deviation * deviation * deviation);
  }
  const double m2 = squares.mean();
  // Equal values have no spread, and the division below would be 0 / 0.
  if (m2 == 0.0) return 0.0;
  return cubes.mean() / (m2 * std::sqrt(m2));
}

}  // namespace hm
