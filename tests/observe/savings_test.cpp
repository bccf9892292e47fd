// The savings listing: one "Household <id>: Savings = <money>" line per
// household, in id order, through the replaceable output sink, money as number text.
#include <gtest/gtest.h>

#include <string>

#include "economy/model.hpp"
#include "export_test_support.hpp"
#include "observe/savings.hpp"
#include "observe/state_json.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {
namespace {

using export_test::make_model;

// Captures the listing as text. The redirection is declared after the sink and so is destroyed
// before it, and never outlives the string it writes to.
std::string savings_of(const MacroModel& model) {
  StringSink sink;
  ScopedLines scoped(model.streams(), sink);
  get_household_savings(model);
  return sink.text;
}

TEST(SavingsListing, OneHouseholdWithMoneyThreePrintsOneLine) {
  auto model = make_model({1, 2, 1});
  model->Household_list[0].m = 3.0;
  EXPECT_EQ(savings_of(*model), "Household 0: Savings = 3.0\n");
}

TEST(SavingsListing, MoneyIsShortestNumberText) {
  // The values sit where the text changes form: 0.0001 stays decimal but 1e-05 takes an exponent,
  // 1e16 gains a plus sign, and 0.30000000000000004 needs all 17 digits to differ from 0.3.
  const std::pair<double, const char*> cases[] = {
      {3.0, "3.0"},
      {0.1, "0.1"},
      {-2.5, "-2.5"},
      {0.0, "0.0"},
      {0.30000000000000004, "0.30000000000000004"},
      {1e-05, "1e-05"},
      {0.0001, "0.0001"},
      {1e16, "1e+16"},
      {123456789.125, "123456789.125"},
  };
  // One household per case, so index i selects both the case and the household id.
  auto model = make_model({static_cast<std::int64_t>(std::size(cases)), 20, 3});
  std::string expected;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    model->Household_list[i].m = cases[i].first;
    expected += "Household " + std::to_string(i) + ": Savings = " + cases[i].second + "\n";
  }
  EXPECT_EQ(savings_of(*model), expected);
}

TEST(SavingsListing, ListsEveryHouseholdInOrderAndChangesNothing) {
  auto model = make_model({40, 6, 3}, 5);
  const std::string before = state_json(*model);
  std::string expected;
  for (const auto& household : model->Household_list) {
    // Uses number_text for the expected amount, so this test checks order and completeness; the
    // number format is pinned by the literals in the test above.
    expected += "Household " + std::to_string(household.unique_id) + ": Savings = " + number_text(household.m) + "\n";
  }
  EXPECT_EQ(savings_of(*model), expected);
  EXPECT_EQ(state_json(*model), before);
}

}  // namespace
}  // namespace hm
