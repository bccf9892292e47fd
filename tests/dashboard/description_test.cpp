// The dashboard description: the 24 places in order, titles, charts with their
// series and colours, the one spacer, the slider table and the page name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <variant>
#include <vector>

#include "dashboard/server.hpp"
#include "dashboard/visualization_server.hpp"
#include "economy/model.hpp"

namespace hm::dashboard {
namespace {

enum class Kind { title, chart, spacer };

struct ExpectedPlace {
  Kind kind;
  std::string title;                // title places
  std::vector<ChartSeries> series;  // chart places
};

const std::vector<ExpectedPlace>& expected_places() {
  static const std::vector<ExpectedPlace> places = {
      {Kind::title, "Price Trends", {}},
      {Kind::chart, "", {{"Min Price", "Green"}, {"Mean Price", "Red"}, {"Max Price", "Blue"}}},
      {Kind::spacer, "", {}},
      {Kind::title, "Wage Trends", {}},
      {Kind::chart, "", {{"Min Wage", "Green"}, {"Mean Wage", "Red"}, {"Max Wage", "Blue"}}},
      {Kind::spacer, "", {}},
      {Kind::title, "Open Positions", {}},
      {Kind::chart,
       "",
       {{"Min Open Positions", "Green"}, {"Mean Open Positions", "Red"}, {"Max Open Positions", "Blue"}}},
      {Kind::spacer, "", {}},
      {Kind::title, "Employment Rate", {}},
      {Kind::chart, "", {{"Employment Rate", "Yellow"}}},
      {Kind::spacer, "", {}},
      {Kind::title, "Dividend Trends", {}},
      {Kind::chart, "", {{"Min Dividend", "Green"}, {"Mean Dividend", "Red"}, {"Max Dividend", "Blue"}}},
      {Kind::spacer, "", {}},
      {Kind::title, "Total Production", {}},
      {Kind::chart, "", {{"Total Production", "red"}}},
      {Kind::spacer, "", {}},
      {Kind::title, "Household Liquidity", {}},
      {Kind::chart, "", {{"Household Liquidity", "red"}}},
      {Kind::spacer, "", {}},
      {Kind::title, "Firm Liquidity", {}},
      {Kind::chart, "", {{"Firm Liquidity", "Purple"}}},
      {Kind::spacer, "", {}},
  };
  return places;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

std::unique_ptr<MacroModel> model_with(std::int64_t households, int steps) {
  Parameters params;
  params.init_households = households;
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(1);
  NullSink quiet;
  streams->set_lines(&quiet);
  auto model = std::make_unique<MacroModel>(params, streams);
  for (int i = 0; i < steps; ++i) model->step();
  streams->set_lines(nullptr);
  return model;
}

TEST(PageDescription, ElementsStandInPageOrderWithTheirTitlesSeriesAndColours) {
  const ServerDescription d = describe_server("8080");
  const auto model = model_with(5, 0);
  const auto& expected = expected_places();
  ASSERT_EQ(d.elements.size(), 24u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE("place " + std::to_string(i + 1));
    const PageElement& element = d.elements[i];
    if (expected[i].kind == Kind::chart) {
      const auto* chart = std::get_if<std::shared_ptr<const ChartElement>>(&element);
      ASSERT_NE(chart, nullptr);
      EXPECT_EQ((*chart)->data_collector_name, "datacollector");
      ASSERT_EQ((*chart)->series.size(), expected[i].series.size());
      for (std::size_t s = 0; s < expected[i].series.size(); ++s) {
        EXPECT_EQ((*chart)->series[s].label, expected[i].series[s].label);
        // CSS colour names: case does not change the colour.
        EXPECT_EQ(lower((*chart)->series[s].color), lower(expected[i].series[s].color));
      }
    } else {
      const auto* text = std::get_if<std::shared_ptr<const TextElement>>(&element);
      ASSERT_NE(text, nullptr);
      EXPECT_EQ((*text)->render(*model), expected[i].kind == Kind::title ? expected[i].title : "<br>");
    }
  }
}

TEST(PageDescription, NamedElementsHoldTheirPlacesAndOneSpacerStandsAtEveryBreak) {
  const ServerDescription d = describe_server("8080");
  const std::vector<PageElement> named = {
      d.chart_price_title,          d.chart_price,          d.spacer,  //
      d.chart_wage_title,           d.chart_wage,           d.spacer,  //
      d.chart_positions_title,      d.chart_positions,      d.spacer,  //
      d.chart_employment_title,     d.chart_employment,     d.spacer,  //
      d.chart_dividend_title,       d.chart_dividend,       d.spacer,  //
      d.chart_production_title,     d.chart_production,     d.spacer,  //
      d.chart_hh_liquidity_title,   d.chart_hh_liquidity,   d.spacer,  //
      d.chart_firm_liquidity_title, d.chart_firm_liquidity, d.spacer,
  };
  ASSERT_EQ(d.elements.size(), named.size());
  for (std::size_t i = 0; i < named.size(); ++i) {
    EXPECT_TRUE(d.elements[i] == named[i]) << "place " << i + 1;
  }
  EXPECT_EQ(d.chart_firm_liquidity_title->title, "Firm Liquidity");
}

TEST(PageDescription, ChartsDrawEverySeriesExactlyOnce) {
  const ServerDescription d = describe_server("8080");
  std::vector<std::string> drawn;
  for (const auto& element : d.elements) {
    if (const auto* chart = std::get_if<std::shared_ptr<const ChartElement>>(&element)) {
      for (const auto& series : (*chart)->series) drawn.push_back(series.label);
    }
  }
  std::vector<std::string> labels(MacroModel::kSeriesLabels.begin(), MacroModel::kSeriesLabels.end());
  std::sort(drawn.begin(), drawn.end());
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(drawn, labels);
}

// Only the employment chart shows a share; the others follow their values.
TEST(PageDescription, OnlyTheShareChartHasAFixedValueAxis) {
  const ServerDescription d = describe_server("8080");
  for (const auto& element : d.elements) {
    const auto* chart = std::get_if<std::shared_ptr<const ChartElement>>(&element);
    if (chart == nullptr) continue;
    const auto& range = (*chart)->value_range;
    SCOPED_TRACE((*chart)->series.front().label);
    if (*chart == d.chart_employment) {
      ASSERT_TRUE(range.has_value());
      EXPECT_EQ(range->low, 0.0);
      EXPECT_EQ(range->high, 1.0);
    } else {
      EXPECT_FALSE(range.has_value());
    }
  }
}

TEST(PageDescription, TextElementsRenderTheSameForAnyModel) {
  const auto small = model_with(1, 0);
  const auto stepped = model_with(40, 3);
  const TitleTextElement odd("<b>Prices & wages</b> \"quoted\"");
  const SpacerTextElement spacer;
  for (const MacroModel* model : {small.get(), stepped.get()}) {
    EXPECT_EQ(odd.render(*model), "<b>Prices & wages</b> \"quoted\"");  // unchanged, unescaped
    EXPECT_EQ(TitleTextElement("").render(*model), "");
    EXPECT_EQ(spacer.render(*model), "<br>");
  }
}

TEST(PageDescription, HouseholdsSliderAndPageName) {
  const ServerDescription d = describe_server("8080");
  ASSERT_EQ(d.model_params.size(), 1u);
  const auto& [key, slider] = d.model_params.front();
  EXPECT_EQ(key, "init_households");
  EXPECT_EQ(slider.label, "Households");
  EXPECT_EQ(slider.value, 1000);
  EXPECT_EQ(slider.min_value, 1);
  EXPECT_EQ(slider.max_value, 3000);
  EXPECT_EQ(slider.description, "Number of Households");
  EXPECT_EQ(slider.value, Parameters{}.init_households);  // the constructor's default
  EXPECT_EQ(d.page_name, "Household Model");
}

// The slider keeps its own label and description texts; both its description
// and its range must agree with the parameter table.
TEST(PageDescription, HouseholdsSliderAgreesWithTheParameterTable) {
  const ServerDescription d = describe_server("8080");
  const auto& [key, slider] = d.model_params.front();
  const ParameterInfo* info = find_parameter(key);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(lower(slider.description), lower(info->meaning));
  EXPECT_EQ(slider.value, Parameters{}.*(info->whole));
  for (const std::int64_t end : {slider.min_value, slider.max_value}) {
    Parameters params;
    params.*(info->whole) = end;
    EXPECT_NO_THROW(check_parameters(params)) << end;
  }
}

TEST(PageDescription, ServerRefusesASliderOfferingValuesTheModelRefuses) {
  const ServerDescription d = describe_server("8080");
  const UserParameters too_low = {{"init_households", SliderParameter{"Households", 1000, 0, 3000, "Number of Households"}}};
  try {
    VisualizationServer server(macro_model_class(), d.elements, d.page_name, too_low, d.port);
    FAIL() << "served a slider that offers 0 households";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("offers 0"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("parameter init_households must be at least 1"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace hm::dashboard
