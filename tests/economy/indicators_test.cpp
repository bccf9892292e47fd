// The indicator table: its labels are the collected series, each reporter
// computes what its row says (population, field, statistic), the shapes its
// notes promise hold over a run, and the guard stops a run whose indicators
// leave the finite numbers, naming the month and the indicator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "economy/indicators.hpp"
#include "economy/result_guard.hpp"
#include "economy_fixture.hpp"
#include "toolkit/exact_mean.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// The stressed configuration: prices move, positions open, workers are fired.
Parameters stressed() {
  Parameters p;
  p.init_households = 80;
  p.init_firms = 12;
  p.num_typeA = 3;
  p.theta = 0.5;
  p.Phi_max = 0.05;
  p.Phi_min = 0.02;
  p.gamma = 3;
  return p;
}

TEST(IndicatorTable, LabelsAreTheCollectedSeriesInOrder) {
  const auto model = test::build_model(test::small_parameters());
  const auto table = indicator_table();
  ASSERT_EQ(table.size(), 16u);
  ASSERT_EQ(model->datacollector.labels().size(), 16u);
  for (std::size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(model->datacollector.labels()[i], table[i].label);
    EXPECT_STREQ(MacroModel::kSeriesLabels[i], table[i].label);
    EXPECT_EQ(find_indicator(table[i].label), &table[i]);
    EXPECT_STRNE(table[i].meaning, "");
    EXPECT_STRNE(table[i].properties, "");
  }
}

// Reads a field by the name the table gives, independently of the reporters.
double household_field(const Household& h, const std::string& field) {
  static const std::map<std::string, std::function<double(const Household&)>> fields = {
      {"m", [](const Household& x) { return x.m; }},
      {"dividend", [](const Household& x) { return x.dividend; }},
      {"employed", [](const Household& x) { return x.employed ? 1.0 : 0.0; }},
  };
  return fields.at(field)(h);
}

double firm_field(const Firm& f, const std::string& field) {
  static const std::map<std::string, std::function<double(const Firm&)>> fields = {
      {"m", [](const Firm& x) { return x.m; }},
      {"p", [](const Firm& x) { return x.p; }},
      {"w", [](const Firm& x) { return x.w; }},
      {"open_position", [](const Firm& x) { return static_cast<double>(x.open_position); }},
      {"daily_produces", [](const Firm& x) { return static_cast<double>(x.daily_produces); }},
  };
  return fields.at(field)(f);
}

TEST(IndicatorTable, EachReporterComputesWhatItsRowSays) {
  NullSink discard;  // price-change lines
  auto model = test::build_model(stressed());
  model->streams().set_lines(&discard);
  for (int month = 0; month < 12; ++month) model->step();
  for (const auto& info : indicator_table()) {
    SCOPED_TRACE(info.label);
    std::vector<double> values;
    if (info.population == Population::households) {
      for (const auto& h : model->Household_list) values.push_back(household_field(h, info.field));
    } else {
      for (const auto& f : model->Firm_list) values.push_back(firm_field(f, info.field));
    }
    double expected = 0.0;
    switch (info.statistic) {
      case Statistic::sum:
        for (double v : values) expected += v;
        break;
      case Statistic::mean:
        expected = exact_mean(values);
        break;
      case Statistic::minimum:
        expected = *std::min_element(values.begin(), values.end());
        break;
      case Statistic::maximum:
        expected = *std::max_element(values.begin(), values.end());
        break;
      case Statistic::share:
        for (double v : values) expected += v;
        expected /= static_cast<double>(values.size());
        break;
    }
    EXPECT_EQ(model->datacollector.series(info.label).back(), expected);
    EXPECT_EQ(info.report(*model), expected);
  }
}

// The notes of the table describe shapes a user might take for faults; they hold.
TEST(IndicatorTable, NotedShapesHoldOverARun) {
  NullSink discard;  // price-change lines
  auto model = test::build_model(stressed());
  model->streams().set_lines(&discard);
  double money_at_start = 0.0;
  for (const auto& h : model->Household_list) money_at_start += h.m;
  std::vector<double> last_prices;
  for (const auto& f : model->Firm_list) last_prices.push_back(f.p);
  const auto& series = model->datacollector;
  for (int month = 1; month <= 48; ++month) {
    model->step();
    SCOPED_TRACE("month " + std::to_string(month));
    EXPECT_EQ(series.series("Firm Liquidity").back(), 0.0);
    EXPECT_NEAR(series.series("Household Liquidity").back(), money_at_start, 1e-12 * money_at_start);
    const double employed = series.series("Employment Rate").back() * static_cast<double>(model->num_households);
    EXPECT_EQ(series.series("Total Production").back(), static_cast<double>(stressed().lambda_) * std::round(employed));
    for (const char* label : {"Min Open Positions", "Mean Open Positions", "Max Open Positions"}) {
      const auto& values = series.series(label);
      if (values.size() > 1) {
        EXPECT_GE(values.back(), values[values.size() - 2]) << label;
      }
    }
    for (std::size_t j = 0; j < model->Firm_list.size(); ++j) {
      EXPECT_LE(model->Firm_list[j].p, last_prices[j]) << "firm " << j << "'s price rose";
      last_prices[j] = model->Firm_list[j].p;
    }
  }
  // The run did move prices and open positions, so the checks above had something to check.
  EXPECT_LT(series.series("Mean Price").back(), series.series("Mean Price").front());
  EXPECT_GT(series.series("Max Open Positions").back(), 0.0);
}

// Every recorded value lies in its indicator's range, in an ordinary run and
// in one whose starting draws were below 0 (as a normal draw five standard
// deviations out makes them): such a start is why no lower bound is declared
// for wages, prices, household money or the smallest dividend.
TEST(IndicatorTable, RangesHoldOverRunsEvenFromNegativeStarts) {
  for (const bool negative_start : {false, true}) {
    SCOPED_TRACE(negative_start ? "negative start" : "ordinary start");
    NullSink discard;
    auto model = test::build_model(stressed());
    model->streams().set_lines(&discard);
    if (negative_start) {
      model->Firm_list[0].w = -0.3;
      model->Firm_list[1].p = -0.05;
      model->Household_list[0].m = -0.4;
    }
    for (int month = 1; month <= 48; ++month) model->step();
    for (const auto& info : indicator_table()) {
      ASSERT_LE(info.lowest, info.highest) << info.label;
      for (const double value : model->datacollector.series(info.label)) {
        EXPECT_GE(value, info.lowest) << info.label;
        EXPECT_LE(value, info.highest) << info.label;
      }
    }
    if (negative_start) {
      const auto& smallest = model->datacollector.series("Min Dividend");
      EXPECT_LT(*std::min_element(smallest.begin(), smallest.end()), 0.0);
    }
  }
  EXPECT_EQ(find_indicator("Employment Rate")->lowest, 0.0);
  EXPECT_EQ(find_indicator("Employment Rate")->highest, 1.0);
  EXPECT_EQ(find_indicator("Mean Price")->lowest, -std::numeric_limits<double>::infinity());
}

TEST(UnknownIndicator, SuggestsTheClosestLabel) {
  EXPECT_EQ(unknown_indicator_message("mean wage"), "unknown series label \"mean wage\" (did you mean \"Mean Wage\"?)");
  EXPECT_EQ(unknown_indicator_message("Wages"), "unknown series label \"Wages\"");
  EXPECT_EQ(find_indicator("mean wage"), nullptr);
}

TEST(ResultGuard, PassesFiniteRowsAndTheEmptySeries) {
  auto model = test::build_model(test::small_parameters());
  EXPECT_NO_THROW(check_latest_indicators(*model));  // nothing collected yet
  model->step();
  EXPECT_NO_THROW(check_latest_indicators(*model));
}

struct BrokenWages {
  const char* what;
  std::vector<double> wages;  // set on the first firms after month 1
  const char* message;
};

// Wages pushed out of the finite numbers (as parameters outside the limits
// used to do), then a row collected: the guard names the first non-finite
// indicator. A mean over +inf and -inf is NaN, not some finite number.
TEST(ResultGuard, StopsAtTheMonthWhoseIndicatorIsNotFinite) {
  const double inf = std::numeric_limits<double>::infinity();
  const BrokenWages cases[] = {
      {"one infinite wage", {inf}, "month 1: the indicator \"Mean Wage\" is inf"},
      {"infinite wages of both signs", {inf, -inf}, "month 1: the indicator \"Mean Wage\" is nan"},
      {"a NaN wage", {std::numeric_limits<double>::quiet_NaN()}, "month 1: the indicator \"Mean Wage\" is nan"},
  };
  for (const BrokenWages& c : cases) {
    auto model = test::build_model(test::small_parameters());
    model->step();
    for (std::size_t j = 0; j < c.wages.size(); ++j) model->Firm_list[j].w = c.wages[j];
    model->datacollector.collect(*model);
    try {
      check_latest_indicators(*model);
      ADD_FAILURE() << c.what << ": no error";
    } catch (const ResultError& error) {
      EXPECT_TRUE(std::string(error.what()).starts_with(c.message)) << c.what << ": " << error.what();
    }
  }
}

}  // namespace
}  // namespace hm
