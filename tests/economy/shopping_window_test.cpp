// The shopping window against the plain shopping loop: two models built
// alike (same parameters, same entropy seed), one shopping with the window
// and one without, must hold the same state (agents, cells, both generators'
// words and positions) after every day or month, having made the same draws.
// The fixtures make the window's guesses of the visits go wrong for every
// shopper (both ways), for the day's only shopper, which is also its last,
// and for one household of two, so that it is the last shopper on some days
// and not on others; the whole runs mix right and wrong guesses, supplier
// lists longer than a bit mask and the stream's block ends. Each pair is run
// twice: with draws taken in place as in a normal run, and with every draw
// recorded, to compare the draws made as well.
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

// How one model of a pair shops: with the window or the plain loop, and with
// its draws recorded (every draw then goes through the generator one at a
// time) or taken in place from runs of the stream, as in a normal run.
struct Way {
  Use window;
  bool record;
};

struct Twins {
  std::unique_ptr<MacroModel> plain;
  std::unique_ptr<MacroModel> window;
  DrawRecord plain_draws;
  DrawRecord window_draws;
  bool compare_draws;

  Twins(const Parameters& params, const std::function<void(MacroModel&)>& arrange, Way first, Way second)
      : plain(test::build_model(params)), window(test::build_model(params)) {
    compare_draws = first.record && second.record;
    plain->shopping_window_use = first.window;
    window->shopping_window_use = second.window;
    arrange(*plain);
    arrange(*window);
    if (first.record) plain->streams().entropy.record_into(&plain_draws);
    if (second.record) window->streams().entropy.record_into(&window_draws);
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
    if (!compare_draws) return;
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

// 40 households with `suppliers` suppliers each among 80 firms, at most `most_visits` visits a day.
Parameters many_suppliers(std::int64_t suppliers, std::int64_t most_visits) {
  Parameters params = test::small_parameters();
  params.init_households = 40;
  params.init_firms = 80;
  params.num_typeA = suppliers;
  params.n = most_visits;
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
    for (bool record : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (record ? ", draws recorded" : ""));
      Twins twins(c.params, c.arrange, {Use::kNever, record}, {Use::kAlways, record});
      twins.expect_same(c.days, false);
    }
  }
}

TEST(ShoppingWindow, SameMonthsAsThePlainLoop) {
  const Parameters long_lists = many_suppliers(70, 100);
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
    for (bool record : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (record ? ", draws recorded" : ""));
      Twins twins(c.params, [](MacroModel&) {}, {Use::kNever, record}, {Use::kAlways, record});
      twins.expect_same(c.months, true);
    }
  }
}

// A shopper's visit draws are taken in place from a run of the stream, and
// through the generator one at a time when the run is used up (or while draws
// are recorded). With 60 suppliers and no stock anywhere every shopper makes
// 60 visits, more draws than a run holds, so runs are used up mid-visits and
// mid-draw; the day must be the same as with every draw made one at a time.
TEST(ShoppingDraws, RunsUsedUpMidVisitsGiveTheSameDays) {
  const Parameters params = many_suppliers(60, 60);
  for (Use window : {Use::kNever, Use::kAlways}) {
    SCOPED_TRACE(window == Use::kAlways ? "window" : "plain loop");
    Twins twins(params,
                [](MacroModel& model) {
                  set_households(model, 5.0, 0.0);
                  set_firms(model, 0, 0.1);
                },
                {window, false}, {window, true});
    twins.expect_same(30, false);
  }
  Twins months(params, [](MacroModel&) {}, {Use::kNever, false}, {Use::kNever, true});
  months.expect_same(3, true);
}

}  // namespace
}  // namespace hm
