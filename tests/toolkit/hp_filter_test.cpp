// The Hodrick-Prescott filter on cases with known answers (a straight line is
// its own trend; lambda 0 leaves the series; fewer than three values have no
// second difference), against a dense Gaussian elimination of the same system
// on an irregular series, and for the symmetry a reversed series must keep.
#include "toolkit/hp_filter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// (I + lambda D'D) tau = y solved densely, with partial pivoting; the
// augmented matrix row by row, n + 1 columns.
std::vector<double> dense_trend(const std::vector<double>& y, double lambda) {
  const std::size_t n = y.size();
  const std::size_t w = n + 1;
  std::vector<double> a(n * w, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    a[i * w + i] = 1.0;
    a[i * w + n] = y[i];
  }
  const double row[3] = {1.0, -2.0, 1.0};
  for (std::size_t r = 0; r + 2 < n; ++r) {
    for (std::size_t p = 0; p < 3; ++p) {
      for (std::size_t q = 0; q < 3; ++q) a[(r + p) * w + r + q] += lambda * row[p] * row[q];
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t pivot = k;
    for (std::size_t i = k + 1; i < n; ++i) {
      if (std::fabs(a[i * w + k]) > std::fabs(a[pivot * w + k])) pivot = i;
    }
    for (std::size_t j = 0; j < w; ++j) std::swap(a[k * w + j], a[pivot * w + j]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double factor = a[i * w + k] / a[k * w + k];
      for (std::size_t j = k; j < w; ++j) a[i * w + j] -= factor * a[k * w + j];
    }
  }
  std::vector<double> tau(n);
  for (std::size_t k = n; k-- > 0;) {
    double sum = a[k * w + n];
    for (std::size_t j = k + 1; j < n; ++j) sum -= a[k * w + j] * tau[j];
    tau[k] = sum / a[k * w + k];
  }
  return tau;
}

std::vector<double> irregular(std::size_t n) {
  std::vector<double> y;
  for (std::size_t t = 0; t < n; ++t) {
    const double x = static_cast<double>(t);
    y.push_back(100.0 + 0.3 * x + 5.0 * std::sin(x / 7.0) + 2.0 * std::cos(x * 1.3) + ((t * 7919) % 13) * 0.25);
  }
  return y;
}

TEST(HpFilter, StraightLinesAreTheirOwnTrendAndLambdaZeroLeavesTheSeries) {
  std::vector<double> line;
  for (int t = 0; t < 50; ++t) line.push_back(3.0 - 0.5 * t);
  const std::vector<double> trend = hm::hp_trend(line, hm::kMonthlyHpLambda);
  for (std::size_t t = 0; t < line.size(); ++t) EXPECT_NEAR(trend[t], line[t], 1e-9) << t;
  const std::vector<double> flat(40, 0.1);
  EXPECT_EQ(hm::hp_trend(flat, hm::kMonthlyHpLambda), flat);
  const std::vector<double> y = irregular(30);
  EXPECT_EQ(hm::hp_trend(y, 0.0), y);
  for (const double cycle : hm::hp_cycle(y, 0.0)) EXPECT_EQ(cycle, 0.0);
}

TEST(HpFilter, FewerThanThreeValuesAreTheirOwnTrend) {
  for (const std::vector<double>& y : {std::vector<double>{}, {4.0}, {4.0, -1.0}}) {
    EXPECT_EQ(hm::hp_trend(y, 1600.0), y);
  }
}

TEST(HpFilter, EqualsADenseSolveOfTheSameSystem) {
  for (const std::size_t n : {3u, 4u, 5u, 12u, 120u}) {
    for (const double lambda : {1.0, 1600.0, hm::kMonthlyHpLambda}) {
      const std::vector<double> y = irregular(n);
      const std::vector<double> banded = hm::hp_trend(y, lambda);
      const std::vector<double> dense = dense_trend(y, lambda);
      ASSERT_EQ(banded.size(), n);
      for (std::size_t t = 0; t < n; ++t) EXPECT_NEAR(banded[t], dense[t], 1e-8 * 100.0) << n << " " << lambda;
    }
  }
}

TEST(HpFilter, TheCycleSumsToZeroAndAReversedSeriesHasTheReversedTrend) {
  // Each row of D'D sums to 0, so sum tau = sum y: the cycle has mean 0.
  const std::vector<double> y = irregular(200);
  const std::vector<double> cycle = hm::hp_cycle(y, hm::kMonthlyHpLambda);
  double sum = 0.0;
  for (const double c : cycle) sum += c;
  EXPECT_NEAR(sum, 0.0, 1e-7);
  std::vector<double> reversed(y.rbegin(), y.rend());
  const std::vector<double> forward = hm::hp_trend(y, hm::kMonthlyHpLambda);
  const std::vector<double> backward = hm::hp_trend(reversed, hm::kMonthlyHpLambda);
  for (std::size_t t = 0; t < y.size(); ++t) EXPECT_NEAR(forward[t], backward[y.size() - 1 - t], 1e-8) << t;
}

}  // namespace
