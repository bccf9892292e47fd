// The distribution statistics against hand-worked small populations, the
// edge cases that must not give NaN (no values, a zero sum), and NumPy's
// percentiles to the last bit.
#include "toolkit/distribution_stats.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Case {
  const char* name;
  std::vector<double> values;  // any order
  double mean, sd, gini, p10, p50, p90, top10_share;
};

// Worked by hand: Gini as sum_i (2i - n - 1) x_(i) / (n sum x); percentiles at
// h = (n - 1) q between order statistics; the top tenth is the ceil(n/10) largest.
const Case kCases[] = {
    // Gini (-3*1 - 1*2 + 1*3 + 3*4) / (4 * 10) = 0.25; h = 0.3, 1.5, 2.7.
    {"one_to_four", {4, 2, 1, 3}, 2.5, std::sqrt(1.25), 0.25, 1.3, 2.5, 3.7, 0.4},
    // Everything held by one of four: Gini 3*10 / 40 = 0.75.
    {"one_holds_all", {0, 10, 0, 0}, 2.5, std::sqrt(18.75), 0.75, 0.0, 0.0, 7.0, 1.0},
    {"all_equal", {5, 5, 5}, 5.0, 0.0, 0.0, 5.0, 5.0, 5.0, 1.0 / 3.0},
    {"a_single_value", {7}, 7.0, 0.0, 0.0, 7.0, 7.0, 7.0, 1.0},
    // Eleven values: the top tenth is the two largest, 21 of 66; Gini (n - 1) / (3n) for 1..n.
    {"one_to_eleven",
     {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
     6.0,
     std::sqrt(10.0),
     10.0 / 33.0,
     2.0,
     6.0,
     10.0,
     21.0 / 66.0},
    // A zero sum: no division, Gini and top share 0.
    {"all_zero", {0, 0}, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
    // No values at all (no employed household): every statistic 0, never NaN.
    {"empty", {}, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0},
};

class DistributionStats : public ::testing::TestWithParam<Case> {};

TEST_P(DistributionStats, MatchesTheHandWorkedValues) {
  const Case& c = GetParam();
  std::vector<double> sorted = c.values;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_DOUBLE_EQ(hm::population_mean(c.values), c.mean);
  EXPECT_DOUBLE_EQ(hm::population_sd(c.values), c.sd);
  EXPECT_DOUBLE_EQ(hm::gini_of_sorted(sorted), c.gini);
  EXPECT_DOUBLE_EQ(hm::percentile_of_sorted(sorted, 10), c.p10);
  EXPECT_DOUBLE_EQ(hm::percentile_of_sorted(sorted, 50), c.p50);
  EXPECT_DOUBLE_EQ(hm::percentile_of_sorted(sorted, 90), c.p90);
  EXPECT_DOUBLE_EQ(hm::top_tenth_share_of_sorted(sorted), c.top10_share);
}

INSTANTIATE_TEST_SUITE_P(Cases, DistributionStats, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DistributionStatsEdges, PercentilesAreNumpysToTheLastBit) {
  // numpy.percentile([0.1, 0.7, 0.2, 0.9, 0.35, 3.3, 0.05], q) for q = 10, 50, 90 (NumPy 1.24).
  std::vector<double> sorted{0.1, 0.7, 0.2, 0.9, 0.35, 3.3, 0.05};
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(hm::percentile_of_sorted(sorted, 10), 0x1.47ae147ae147cp-4);
  EXPECT_EQ(hm::percentile_of_sorted(sorted, 50), 0x1.6666666666666p-2);
  EXPECT_EQ(hm::percentile_of_sorted(sorted, 90), 0x1.dc28f5c28f5c6p+0);
  // The end points are the extremes exactly.
  EXPECT_EQ(hm::percentile_of_sorted(sorted, 0), 0.05);
  EXPECT_EQ(hm::percentile_of_sorted(sorted, 100), 3.3);
}

TEST(DistributionStatsEdges, SumsDoNotDependOnOrderOrLoseSmallValues) {
  // A naive left-to-right sum loses the ones next to 1e16; the exact sums keep them.
  const std::vector<double> values{1e16, 1, 1, 1, 1, -1e16};
  EXPECT_EQ(hm::population_mean(values), 4.0 / 6.0);
  std::vector<double> reversed(values.rbegin(), values.rend());
  EXPECT_EQ(hm::population_mean(reversed), hm::population_mean(values));
}

}  // namespace

// The largest holder's share and the skewness, worked by hand: skewness
// m3 / m2^(3/2) with m_k = sum (x - mean)^k / n.
TEST(ShapeStatistics, LargestShareAndSkewnessMatchTheHandWorkedValues) {
  struct ShapeCase {
    std::vector<double> values;  // ascending
    double largest_share, skewness;
  };
  const ShapeCase cases[] = {
      // mean 1, deviations -1, -1, -1, 3: m2 = 3, m3 = 6, skewness 6 / 3^1.5.
      {{0, 0, 0, 4}, 1.0, 6.0 / std::pow(3.0, 1.5)},
      // The mirror image is skewed the other way by as much.
      {{0, 4, 4, 4}, 1.0 / 3.0, -6.0 / std::pow(3.0, 1.5)},
      // Symmetric: skewness 0.
      {{1, 2, 3}, 0.5, 0.0},
      // All alike, or nothing at all: 0, never NaN.
      {{2, 2}, 0.5, 0.0},
      {{0, 0}, 0.0, 0.0},
      {{}, 0.0, 0.0},
  };
  for (const ShapeCase& c : cases) {
    EXPECT_DOUBLE_EQ(hm::largest_share_of_sorted(c.values), c.largest_share) << c.values.size();
    EXPECT_NEAR(hm::population_skewness(c.values), c.skewness, 1e-15) << c.values.size();
  }
}
