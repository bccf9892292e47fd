// The day's storefronts start as copies of the firms' price, money, stock and
// demand, and whatever the visits did to money, stock and demand is in the
// firm records once the day's shopping ends, even when it ends by an error.
#include "economy/storefront.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace hm {
namespace {

std::vector<Firm> two_firms() {
  std::vector<Firm> firms;
  for (std::uint32_t id = 0; id < 2; ++id) {
    FirmFields fields;
    fields.p = 0.1 + id;
    fields.m = 5.0 + id;
    fields.inv = 30 + id;
    fields.d = 700 + id;
    firms.emplace_back(10 + id, nullptr, fields);
  }
  return firms;
}

TEST(DayStorefronts, OpenAsCopiesAndWriteBackMoneyStockAndDemand) {
  std::vector<Firm> firms = two_firms();
  std::vector<Storefront> fronts;
  {
    DayStorefronts day(firms, fronts);
    ASSERT_EQ(day.all().size(), 2u);
    EXPECT_EQ(fronts[1].p, 1.1);
    EXPECT_EQ(fronts[1].m, 6.0);
    EXPECT_EQ(fronts[1].inv, 31);
    EXPECT_EQ(fronts[1].d, 701);
    fronts[1].m += 0.5;
    fronts[1].inv -= 4;
    fronts[1].d += 4;
    fronts[1].p = 9.0;  // read only while shopping: not written back
  }
  EXPECT_EQ(firms[1].m, 6.5);
  EXPECT_EQ(firms[1].inv, 27);
  EXPECT_EQ(firms[1].d, 705);
  EXPECT_EQ(firms[1].p, 1.1);
  EXPECT_EQ(firms[0].m, 5.0);
  EXPECT_EQ(firms[0].inv, 30);
}

TEST(DayStorefronts, WriteBackWhenTheDayEndsByAnError) {
  std::vector<Firm> firms = two_firms();
  std::vector<Storefront> fronts;
  try {
    DayStorefronts day(firms, fronts);
    fronts[0].inv = 0;
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(firms[0].inv, 0);
  // The next day reuses the storage and copies afresh.
  firms[0].inv = 12;
  DayStorefronts day(firms, fronts);
  EXPECT_EQ(fronts[0].inv, 12);
}

}  // namespace
}  // namespace hm
