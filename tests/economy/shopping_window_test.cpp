// The shopping window against the plain shopping loop: two models built
// alike (same parameters, same entropy seed), one shopping with the window
// and one without, must hold the same state (agents, cells, both generators'
// words and positions) after every day or month, having made the same draws.
// The fixtures make the window's guesses of the visits go wrong for every
// shopper (both ways), for the day's only shopper, which is also its last,
// and for one household of two, so that it is the last shopper on some days
// and not on others; the whole runs mix right and wrong guesses, supplier
// lists longer than a bit mask and the stream's block ends.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "economy_fixture.hpp"
#include "observe/state_json.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

using Use = MacroModel::ShoppingWindowUse;

// Where two state texts first differ, with a little of each around it.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  const std::size_t from = at > 80 ? at - 80 : 0;
  return "differ at character " + std::to_string(at) + ":\n  plain:  " + a.substr(from, 160) +
         "\n  window: " + b.substr(from, 160);
}

struct Twins {
  std::unique_ptr<MacroModel> plain;
  std::unique_ptr<MacroModel> window;
  DrawRecord plain_draws;
  DrawRecord window_draws;

  Twins(const Parameters& params, const std::function<void(MacroModel&)>& arrange)
      : plain(test::build_model(params)), window(test::build_model(params)) {
    plain->shopping_window_use = Use::kNever;
    window->shopping_window_use = Use::kAlways;
    arrange(*plain);
    arrange(*window);
    plain->streams().entropy.record_into(&plain_draws);
    window->streams().entropy.record_into(&window_draws);
  }
  ~Twins() {
    plain->streams().entropy.record_into(nullptr);
    window->streams().entropy.record_into(nullptr);
  }

  // Runs `count` periods on both (a day's shopping and production, or a
  // whole month) and compares them after each.
  void expect_same(int count, bool months) {
    for (int i = 1; i <= count; ++i) {
      for (MacroModel* model : {plain.get(), window.get()}) {
        if (months) {
          model->step();
        } else {
          model->daily_events();
        }
      }
      const std::string a = state_json(*plain);
      const std::string b = state_json(*window);
      ASSERT_TRUE(a == b) << (months ? "month " : "day ") << i << ": " << first_difference(a, b);
    }
    EXPECT_EQ(plain_draws.random_calls, window_draws.random_calls);
    EXPECT_EQ(plain_draws.below_calls, window_draws.below_calls);
    EXPECT_EQ(plain_draws.large_below, window_draws.large_below);
  }
};

void set_households(MacroModel& model, double m, double P) {
  for (auto& household : model.Household_list) {
    household.m = m;
    household.P = P;
  }
}

// Firms that never produce, with the given stock and price.
void set_firms(MacroModel& model, std::int64_t inv, double p) {
  for (auto& firm : model.Firm_list) {
    firm.inv = inv;
    firm.p = p;
    firm.lambda_ = 0;
  }
}

Parameters sized(std::int64_t households, std::int64_t firms) {
  Parameters params;
  params.init_households = households;
  params.init_firms = firms;
  return params;
}

TEST(ShoppingWindow, SameDaysAsThePlainLoopWhenGuessesGoWrong) {
  struct Case {
    const char* name;
    Parameters params;
    std::function<void(MacroModel&)> arrange;
    int days;
  };
  Parameters one = test::small_parameters();
  one.init_households = 1;
  Parameters two = test::small_parameters();
  two.init_households = 2;
  const Case cases[] = {
      // Money covers the demand at the average price (0), so one visit is
      // guessed, but no firm has stock: every shopper visits all 7.
      {"every shopper guessed one visit, makes seven", sized(300, 30),
       [](MacroModel& model) {
         set_households(model, 5.0, 0.0);
         set_firms(model, 0, 0.1);
       },
       8},
      // Money never covers the demand at the average price, so all visits
      // are guessed, but the first firm sells the whole demand.
      {"every shopper guessed seven visits, makes one", sized(300, 30),
       [](MacroModel& model) {
         set_households(model, 5.0, 1e9);
         set_firms(model, 1000000, 0.001);
       },
       8},
      {"the day's only shopper guessed wrong", one,
       [](MacroModel& model) {
         set_households(model, 5.0, 0.0);
         set_firms(model, 0, 0.1);
       },
       40},
      // Household 1 has no money: guessed and makes no visit. Household 0
      // is guessed wrong, and shops last on about half of the days.
      {"one of two shoppers guessed wrong", two,
       [](MacroModel& model) {
         set_households(model, 5.0, 0.0);
         model.Household_list[1].m = 0.0;
         set_firms(model, 0, 0.1);
       },
       40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Twins twins(c.params, c.arrange);
    twins.expect_same(c.days, false);
  }
}

TEST(ShoppingWindow, SameMonthsAsThePlainLoop) {
  Parameters long_lists = test::small_parameters();
  long_lists.init_households = 40;
  long_lists.init_firms = 80;
  long_lists.num_typeA = 70;
  long_lists.n = 100;
  Parameters few_visits = sized(300, 12);
  few_visits.n = 2;
  const struct {
    const char* name;
    Parameters params;
    int months;
  } cases[] = {{"defaults", Parameters{}, 4},
               {"70 suppliers", long_lists, 3},
               {"at most 2 visits", few_visits, 4},
               {"20,000 households", sized(20000, 2000), 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Twins twins(c.params, [](MacroModel&) {});
    twins.expect_same(c.months, true);
  }
}

}  // namespace
}  // namespace hm
