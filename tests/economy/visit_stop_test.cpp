// stop_quantity must give, for every demand, the first whole number of units
// at which purchased / demand < 0.95 (in double precision) fails: from the
// compile-time table, from the fall-back beyond it, and at the border of the two.
#include "economy/visit_stop.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace hm {
namespace {

bool keeps_visiting(std::int64_t purchased, std::int64_t demand) {
  return static_cast<double>(purchased) / static_cast<double>(demand) < 0.95;
}

// The first q >= 0 that stops the visits, by bisection over the test itself
// (it holds for every q below that point and for none above).
std::int64_t first_stop(std::int64_t demand) {
  std::int64_t low = 0;  // keeps_visiting(low) holds once low > 0
  std::int64_t high = demand;
  if (!keeps_visiting(0, demand)) return 0;
  while (high - low > 1) {
    const std::int64_t mid = low + (high - low) / 2;
    (keeps_visiting(mid, demand) ? low : high) = mid;
  }
  return high;
}

TEST(VisitStop, EveryTabledDemandAndBeyond) {
  for (std::int64_t demand = 1; demand < 5 * kStopTableSize; ++demand) {
    ASSERT_EQ(stop_quantity(demand), first_stop(demand)) << "demand " << demand;
  }
}

TEST(VisitStop, LargeDemands) {
  const std::vector<std::int64_t> demands = {1'000'000, 999'999'999, (std::int64_t{1} << 40) + 3,
                                             (std::int64_t{1} << 52) - 1};
  for (std::int64_t demand : demands) EXPECT_EQ(stop_quantity(demand), first_stop(demand)) << "demand " << demand;
}

TEST(VisitStop, NoDemandStopsAtOnce) {
  for (std::int64_t demand : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{-21}}) {
    EXPECT_EQ(stop_quantity(demand), 0) << "demand " << demand;
  }
}

}  // namespace
}  // namespace hm
