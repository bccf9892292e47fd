// Suggestions for mistyped names: a name differing only in case always wins,
// otherwise the nearest names within a few edits, and nothing far-fetched.
#include "toolkit/closest_name.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view kNames[] = {"init_households", "init_firms", "n",     "xi",      "pi",  "phi_max",
                                       "Phi_max",         "theta",      "Theta", "lambda_", "beta"};

struct Case {
  const char* typed;
  const char* suggestion;  // what did_you_mean gives
};

TEST(ClosestName, SuggestsTheNearestNamesOrNone) {
  const Case cases[] = {
      {"init_household", " (did you mean init_households?)"},
      {"INIT_FIRMS", " (did you mean init_firms?)"},
      {"PHI_MAX", " (did you mean phi_max or Phi_max?)"},  // case alone: both, in table order
      {"Phi_Max", " (did you mean phi_max or Phi_max?)"},
      {"thetaa", " (did you mean theta or Theta?)"},
      {"lambda", " (did you mean lambda_?)"},
      {"lamda_", " (did you mean lambda_?)"},
      {"bta", " (did you mean beta?)"},
      {"m", ""},  // one letter away from "n", but that is no evidence of a typo
      {"households", ""},
      {"zzz", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(hm::did_you_mean(c.typed, kNames), c.suggestion) << c.typed;
}

TEST(ClosestName, QuotesNamesWhenAsked) {
  constexpr std::string_view labels[] = {"Mean Price", "Mean Wage", "Max Price"};
  EXPECT_EQ(hm::did_you_mean("mean wage", labels, "\""), " (did you mean \"Mean Wage\"?)");
  EXPECT_EQ(hm::did_you_mean("Mean Prices", labels, "\""), " (did you mean \"Mean Price\"?)");
}

}  // namespace
