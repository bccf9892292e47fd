// The rate shown by --timing and the progress line: three significant digits,
// never an exponent, and a slow run never shown as 0.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "runner/headless_run.hpp"

namespace {

TEST(RateText, ThreeSignificantDigitsWithoutExponent) {
  const struct {
    double rate;
    const char* text;
  } cases[] = {
      {0.0020369, "0.00204"},  // twelve months of ten million households
      {0.5, "0.500"},
      {12.34, "12.3"},
      {211.4, "211"},
      {2110.6, "2111"},
      {1.5e7, "15000000"},
      {0.0, "0"},
      {-1.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
      {std::numeric_limits<double>::infinity(), "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(hm::rate_text(c.rate), c.text) << c.rate;
}

}  // namespace
