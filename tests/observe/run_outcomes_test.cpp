// Run-level outcome statistics on series worked by hand.
#include "observe/run_outcomes.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace hm {
namespace {

struct Case {
  const char* name;
  std::vector<double> values;
  double mean, sd, acf1, min, max, final;  // NaN: no value
};

// x = 1 2 3 4: mean 2.5; deviations -1.5 -0.5 0.5 1.5, squares sum 5, sd sqrt(5/3);
//   lagged products 0.75 - 0.25 + 0.75 = 1.25, acf1 1.25 / 5 = 0.25.
// x = 2 4 2 4: mean 3; deviations -1 1 -1 1, squares 4, sd sqrt(4/3); lagged -3, acf1 -0.75.
// x = 5 1 3: mean 3; deviations 2 -2 0, squares 8, sd 2; lagged -4 + 0, acf1 -0.5.
const double none = std::nan("");
const Case kCases[] = {
    {"rising", {1, 2, 3, 4}, 2.5, std::sqrt(5.0 / 3.0), 0.25, 1, 4, 4},
    {"alternating", {2, 4, 2, 4}, 3, std::sqrt(4.0 / 3.0), -0.75, 2, 4, 4},
    {"unordered", {5, 1, 3}, 3, 2, -0.5, 1, 5, 3},
    {"constant", {7, 7, 7}, 7, 0, none, 7, 7, 7},
    {"one month", {-2.5}, -2.5, none, none, -2.5, -2.5, -2.5},
};

void expect_value(double expected, double got, const std::string& what) {
  if (std::isnan(expected)) {
    EXPECT_TRUE(std::isnan(got)) << what << " should have no value, got " << got;
  } else {
    EXPECT_DOUBLE_EQ(got, expected) << what;
  }
}

TEST(RunOutcomes, StatisticsOfHandWorkedSeries) {
  for (const Case& c : kCases) {
    const OutcomeValues got = outcome_values(c.values);
    const double expected[] = {c.mean, c.sd, c.acf1, c.min, c.max, c.final};
    for (std::size_t k = 0; k < kOutcomeStatistics; ++k) {
      expect_value(expected[k], got[k], std::string(c.name) + " " + outcome_statistic_names()[k]);
    }
  }
}

TEST(RunOutcomes, MeanIsExactWhereNaiveSummationLosesDigits) {
  // 1e16 + 1 + 1 - 1e16 summed in order in doubles gives 0; the exact mean is 0.5.
  const std::vector<double> values = {1e16, 1, 1, -1e16};
  EXPECT_EQ(outcome_values(values)[0], 0.5);
}

TEST(RunOutcomes, ColumnNamesJoinSeriesAndStatistic) {
  EXPECT_EQ(outcome_column("Mean Price", 1), "Mean Price__sd");
  EXPECT_EQ(outcome_column("hires", 2), "hires__acf1");
}

}  // namespace
}  // namespace hm
