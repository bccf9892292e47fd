// The time-series statistics against hand-worked series, and the cases
// without a value (NaN, never a division by zero).
#include "toolkit/series_stats.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SeriesStats, MatchHandWorkedValues) {
  const std::vector<double> x{1, 2, 3, 4};
  // Deviations -1.5, -0.5, 0.5, 1.5: squares sum to 5.
  EXPECT_DOUBLE_EQ(hm::sample_sd(x), std::sqrt(5.0 / 3.0));
  // Lag 1: (-0.5)(-1.5) + (0.5)(-0.5) + (1.5)(0.5) = 1.25; lag 2: 0.5 (-1.5) + 1.5 (-0.5) = -1.5.
  EXPECT_DOUBLE_EQ(hm::autocorrelation(x, 1), 1.25 / 5.0);
  EXPECT_DOUBLE_EQ(hm::autocorrelation(x, 2), -1.5 / 5.0);
  EXPECT_DOUBLE_EQ(hm::trend_slope(x), 1.0);
  EXPECT_DOUBLE_EQ(hm::trend_slope(std::vector<double>{5, 3, 1}), -2.0);
  // An alternating series: lag 1 -3/4 (three products of -1 over four squares).
  EXPECT_DOUBLE_EQ(hm::autocorrelation(std::vector<double>{1, -1, 1, -1}, 1), -0.75);
  const std::vector<double> y{2, 4, 6, 8};
  const std::vector<double> z{8, 6, 7, 1};
  EXPECT_DOUBLE_EQ(hm::correlation(x, y), 1.0);
  // x deviations as above, z mean 5.5, deviations 2.5, 0.5, 1.5, -4.5: sum of products -10, z squares 29.
  EXPECT_DOUBLE_EQ(hm::correlation(x, z), -10.0 / std::sqrt(5.0 * 29.0));
}

TEST(SeriesStats, UndefinedFiguresAreNaN) {
  const std::vector<double> flat{3, 3, 3};
  const std::vector<double> one{1};
  const std::vector<double> rising{1, 2, 3};
  EXPECT_TRUE(std::isnan(hm::sample_sd(one)));
  EXPECT_TRUE(std::isnan(hm::autocorrelation(flat, 1)));
  EXPECT_TRUE(std::isnan(hm::autocorrelation(rising, 3)));
  EXPECT_TRUE(std::isnan(hm::correlation(flat, rising)));
  EXPECT_TRUE(std::isnan(hm::correlation(one, one)));
  EXPECT_TRUE(std::isnan(hm::trend_slope(one)));
  EXPECT_EQ(hm::sample_sd(flat), 0.0);
  EXPECT_EQ(hm::trend_slope(flat), 0.0);
}

}  // namespace
