// The reset body with every parameter, variant and baseline, and the
// intervention body: read as household-run reads --set, --variant and --at,
// refused with the engine's messages; and the paired baseline a run steps
// beside it, the run without its interventions on the same seed.
#include <gtest/gtest.h>

#include <cmath>

#include "dashboard/model_runner.hpp"
#include "dashboard/page_description.hpp"
#include "dashboard/protocol.hpp"
#include "dashboard_test_support.hpp"
#include "economy/rule_sets.hpp"

namespace hm::dashboard {
namespace {

TEST(ModelRequest, ResetBodiesSetParametersAndVariantsAsTheRunnerDoesOrAreRefusedWithItsMessage) {
  const UserParameters params = make_model_params();
  const struct {
    const char* body;
    const char* refused;  // part of the message; nullptr: accepted
  } cases[] = {
      {R"({"set": ["theta=0.05", "beta=3"], "variants": ["monthly_demand"], "compare": true})", nullptr},
      {R"({"init_households": 20, "set": ["init_households=30"]})", nullptr},  // applied after the slider
      {R"({"set": ["theta=2"]})", "parameter theta"},
      {R"({"set": ["beta=1.5"]})", "beta"},
      {R"({"set": ["thetta=0.5"]})", "unknown parameter 'thetta'"},
      {R"({"set": ["theta"]})", "set expects NAME=VALUE, got 'theta'"},
      {R"({"set": "theta=0.5"})", "set must be a list of texts"},
      {R"({"set": [5]})", "set must be a list of texts"},
      {R"({"variants": ["monthly"]})", "unknown variant 'monthly'"},
      {R"({"variants": ["monthly_demand", "monthly_demand"]})", "monthly_demand"},
      {R"({"rule_set": "keynes"})", "unknown rule set 'keynes' (the rule sets are specified"},
      {R"({"rule_set": 3})", "rule_set must be a rule set's name or null"},
      {R"({"compare": 1})", "compare must be true or false"},
      {R"({"speed": 1})", "unknown parameter \"speed\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    try {
      const ResetRequest request = parse_model_request(c.body, params);
      const Parameters built = reset_parameters(request);
      EXPECT_EQ(c.refused, nullptr) << "accepted";
      if (c.refused != nullptr) continue;
      if (request.sets.size() == 2) {
        EXPECT_EQ(built.theta, 0.05);
        EXPECT_EQ(built.beta, 3);
        EXPECT_TRUE(built.variants.has(Variant::monthly_demand));
        EXPECT_TRUE(request.compare);
        EXPECT_EQ(built.init_households, 1000);
      } else {
        EXPECT_EQ(built.init_households, 30);
      }
    } catch (const Error& error) {
      ASSERT_NE(c.refused, nullptr) << error.what();
      EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos) << error.what();
      EXPECT_NE(error.kind(), ErrorKind::internal);
    }
  }
}

TEST(ModelRequest, AnEntropySeedIsDecimalDigitsOfAnyLengthOrNullAndAnythingElseIsRefused) {
  const UserParameters params = make_model_params();
  const struct {
    const char* body;
    const char* seed;  // nullptr: refused
  } cases[] = {
      {"{}", ""},
      {R"({"entropy_seed": null})", ""},
      {R"({"entropy_seed": 0})", "0"},
      {R"({"entropy_seed": 18446744073709551615})", "18446744073709551615"},
      {R"({"entropy_seed": "340282366920938463463374607431768211457"})", "340282366920938463463374607431768211457"},
      {R"({"entropy_seed": ""})", nullptr},
      {R"({"entropy_seed": "-1"})", nullptr},
      {R"({"entropy_seed": " 7"})", nullptr},
      {R"({"entropy_seed": "1e3"})", nullptr},
      {R"({"entropy_seed": -1})", nullptr},
      {R"({"entropy_seed": 1.5})", nullptr},
      {R"({"entropy_seed": 1e30})", nullptr},  // beyond 64 bits a number is not exact: give it as a text
      {R"({"entropy_seed": true})", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    if (c.seed != nullptr) {
      EXPECT_EQ(parse_model_request(c.body, params).entropy_seed, c.seed);
      continue;
    }
    try {
      parse_model_request(c.body, params);
      ADD_FAILURE() << "accepted";
    } catch (const RequestError& error) {
      EXPECT_NE(std::string(error.what()).find("entropy_seed must be a whole number >= 0"), std::string::npos)
          << error.what();
    }
  }
}

TEST(ModelRequest, InterventionBodiesGiveAnActionAndAMonthOrAreRefused) {
  const InterveneRequest now = parse_intervene_request(R"({"action": "theta=0.5"})");
  EXPECT_EQ(now.action, "theta=0.5");
  EXPECT_FALSE(now.month);
  EXPECT_EQ(parse_intervene_request(R"({"action": "firm_price*=1.1", "month": 120})").month, 120);
  for (const char* body : {"{}", R"({"action": 5})", R"({"action": "x", "month": 0})",
                           R"({"action": "x", "month": 1.5})", R"({"action": "x", "when": 3})"}) {
    SCOPED_TRACE(body);
    EXPECT_THROW(parse_intervene_request(body), RequestError);
  }
}

// The baseline is the run's twin: equal to the run up to the month of its
// first intervention, different after, and equal throughout to a run of the
// same seed with no intervention.
TEST(PairedBaseline, IsTheRunWithoutItsInterventionsOnTheSameSeed) {
  const std::vector<std::string> labels = feed_labels(kPagePlaces);
  NullSink sink;
  SeriesFeed feed(labels.size());
  ModelRunner runner(macro_model_class(), labels, kPagePlaces, feed, sink);
  runner.launch({{"init_households", 30}});
  Parameters params;
  params.init_households = 30;
  runner.reset(params, true);
  EXPECT_THROW(runner.intervene("household_money*=", 3), InterventionError);
  const RunState scheduled = runner.intervene("household_money*=0.5", 3);
  EXPECT_EQ(scheduled.interventions, std::vector<std::string>{"3:household_money*=0.5"});
  EXPECT_TRUE(scheduled.compare);
  for (int month = 0; month < 5; ++month) runner.step();
  EXPECT_THROW(runner.intervene("theta=0.5", 2), InterventionError);  // a month already run

  const SeriesSnapshot rows = feed.snapshot();
  ASSERT_EQ(rows.columns(), 2 * labels.size());
  const auto liquidity =
      static_cast<std::size_t>(std::find(labels.begin(), labels.end(), "Household Liquidity") - labels.begin());
  for (std::size_t row = 0; row < 5; ++row) {
    const double own = rows.value(liquidity, row), twin = rows.value(labels.size() + liquidity, row);
    if (row < 2) {
      EXPECT_EQ(own, twin) << "month " << row + 1;
    } else {
      EXPECT_NE(own, twin) << "month " << row + 1;
    }
  }
  // The same seed without the intervention: the twin's series, to the bit.
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(std::stoull(scheduled.entropy_seed));
  MacroModel plain(params, streams);
  for (int month = 0; month < 5; ++month) plain.step();
  const auto& expected = plain.datacollector.series("Household Liquidity");
  for (std::size_t row = 0; row < 5; ++row) EXPECT_EQ(rows.value(labels.size() + liquidity, row), expected[row]);
  runner.shutdown();
}

// A seed given at the Reset seeds the run and its baseline: both are the
// run household-run makes with --entropy-seed, and a seed of more than 64
// bits is kept whole.
TEST(PairedBaseline, AGivenEntropySeedMakesTheRunOfThatSeed) {
  const std::vector<std::string> labels = feed_labels(kPagePlaces);
  NullSink sink;
  SeriesFeed feed(labels.size());
  ModelRunner runner(macro_model_class(), labels, kPagePlaces, feed, sink);
  runner.launch({{"init_households", 30}});
  Parameters params;
  params.init_households = 30;
  const std::string seed = "0340282366920938463463374607431768211457";
  const RunState state = runner.reset(params, true, false, seed);
  EXPECT_EQ(state.entropy_seed, seed.substr(1));
  for (int month = 0; month < 4; ++month) runner.step();
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy_decimal(seed);
  MacroModel plain(params, streams);
  for (int month = 0; month < 4; ++month) plain.step();
  const SeriesSnapshot rows = feed.snapshot();
  for (std::size_t column = 0; column < labels.size(); ++column) {
    const auto& expected = plain.datacollector.series(labels[column]);
    for (std::size_t row = 0; row < 4; ++row) {
      EXPECT_EQ(rows.value(column, row), expected[row]) << labels[column] << ", month " << row + 1;
      EXPECT_EQ(rows.value(labels.size() + column, row), expected[row]) << labels[column] << " (baseline)";
    }
  }
  // A Reset without a seed draws a new one again.
  EXPECT_NE(runner.reset(params).entropy_seed, state.entropy_seed);
  runner.shutdown();
}

// A rule set on the page builds what household-run --rules builds: its
// variants and values, a value asked for beside it overriding its own.
TEST(ModelRequest, ARuleSetExpandsAsTheRunnerExpandsItAndASetOverridesIt) {
  const UserParameters params = make_model_params();
  for (const RuleSetInfo& rules : rule_set_table()) {
    SCOPED_TRACE(rules.name);
    Parameters expected;
    apply_rule_set(expected, rules);
    const Parameters built =
        reset_parameters(parse_model_request(std::string(R"({"rule_set": ")") + rules.name + "\"}", params));
    EXPECT_EQ(built.variants, expected.variants);
    for (const RuleSetting& setting : rules.settings) {
      const ParameterInfo* info = find_parameter(setting.parameter);
      ASSERT_NE(info, nullptr);
      EXPECT_EQ(parameter_text(built, *info), parameter_text(expected, *info));
    }
  }
  const Parameters overridden = reset_parameters(parse_model_request(
      R"({"rule_set": "adaptive", "set": ["phi_max=1.3"], "variants": ["monthly_demand"]})", params));
  EXPECT_EQ(overridden.phi_max, 1.3);
  Parameters adaptive;
  apply_rule_set(adaptive, rule_set("adaptive"));
  EXPECT_EQ(overridden.variants, adaptive.variants);
  EXPECT_EQ(overridden.phi_min, adaptive.phi_min);
}

}  // namespace
}  // namespace hm::dashboard
