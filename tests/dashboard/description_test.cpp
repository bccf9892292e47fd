// The dashboard description: the 24 places (a title, a chart and a line break
// for each of eight indicator groups), the series and colours of every chart,
// the element names, the slider table and the page name, checked as the
// properties the page must have rather than as a second copy of the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dashboard/page_description.hpp"
#include "dashboard/protocol.hpp"
#include "dashboard/series_feed.hpp"
#include "dashboard/visualization_server.hpp"
#include "economy/model.hpp"

namespace hm::dashboard {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// The colour keywords of CSS Color Module Level 4 (named colours), lower case.
const std::set<std::string>& css_colour_names() {
  static const std::set<std::string> names = [] {
    std::set<std::string> out;
    const char* all =
        "aliceblue antiquewhite aqua aquamarine azure beige bisque black blanchedalmond blue blueviolet "
        "brown burlywood cadetblue chartreuse chocolate coral cornflowerblue cornsilk crimson cyan "
        "darkblue darkcyan darkgoldenrod darkgray darkgreen darkgrey darkkhaki darkmagenta darkolivegreen "
        "darkorange darkorchid darkred darksalmon darkseagreen darkslateblue darkslategray darkslategrey "
        "darkturquoise darkviolet deeppink deepskyblue dimgray dimgrey dodgerblue firebrick floralwhite "
        "forestgreen fuchsia gainsboro ghostwhite gold goldenrod gray green greenyellow grey honeydew "
        "hotpink indianred indigo ivory khaki lavender lavenderblush lawngreen lemonchiffon lightblue "
        "lightcoral lightcyan lightgoldenrodyellow lightgray lightgreen lightgrey lightpink lightsalmon "
        "lightseagreen lightskyblue lightslategray lightslategrey lightsteelblue lightyellow lime "
        "limegreen linen magenta maroon mediumaquamarine mediumblue mediumorchid mediumpurple "
        "mediumseagreen mediumslateblue mediumspringgreen mediumturquoise mediumvioletred midnightblue "
        "mintcream mistyrose moccasin navajowhite navy oldlace olive olivedrab orange orangered orchid "
        "palegoldenrod palegreen paleturquoise palevioletred papayawhip peachpuff peru pink plum "
        "powderblue purple rebeccapurple red rosybrown royalblue saddlebrown salmon sandybrown seagreen "
        "seashell sienna silver skyblue slateblue slategray slategrey snow springgreen steelblue tan teal "
        "thistle tomato turquoise violet wheat white whitesmoke yellow yellowgreen";
    std::string word;
    for (const char* c = all;; ++c) {
      if (*c == ' ' || *c == '\0') {
        out.insert(word);
        word.clear();
        if (*c == '\0') break;
      } else {
        word.push_back(*c);
      }
    }
    return out;
  }();
  return names;
}

// The eight indicator groups, in page order, by their titles.
const std::vector<std::string> kGroupTitles = {"Price Trends",        "Wage Trends",     "Open Positions",
                                               "Employment Rate",     "Dividend Trends", "Total Production",
                                               "Household Liquidity", "Firm Liquidity"};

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

TEST(PageDescription, EachGroupIsATitleAChartAndTheSpacerInPageOrder) {
  const PageDescription d = describe_page("8080");
  ASSERT_EQ(d.elements.size(), 3 * kGroupTitles.size());
  std::set<std::string_view> names;
  for (std::size_t group = 0; group < kGroupTitles.size(); ++group) {
    SCOPED_TRACE(kGroupTitles[group]);
    const PagePlace& title = d.elements[3 * group];
    const PagePlace& chart = d.elements[3 * group + 1];
    const PagePlace& spacer = d.elements[3 * group + 2];
    EXPECT_EQ(title.kind, PlaceKind::title);
    EXPECT_EQ(title.title, kGroupTitles[group]);
    EXPECT_TRUE(title.series.empty());
    EXPECT_EQ(chart.kind, PlaceKind::chart);
    EXPECT_TRUE(chart.title.empty());
    EXPECT_FALSE(chart.series.empty());
    EXPECT_EQ(spacer.kind, PlaceKind::spacer);
    EXPECT_TRUE(spacer.series.empty());

    // Element names: the chart's own, its title's after it, and the one spacer.
    EXPECT_TRUE(chart.name.starts_with("chart_")) << chart.name;
    EXPECT_EQ(title.name, std::string(chart.name) + "_title");
    EXPECT_EQ(spacer.name, "spacer");
    EXPECT_TRUE(names.insert(chart.name).second) << "two charts named " << chart.name;
  }
  // Titles are unique, so each chart can be told by the title above it.
  EXPECT_EQ(std::set<std::string>(kGroupTitles.begin(), kGroupTitles.end()).size(), kGroupTitles.size());
  EXPECT_EQ(d.elements.front().name, "chart_price_title");
  EXPECT_EQ(d.elements[22].name, "chart_firm_liquidity");
  EXPECT_EQ(d.elements.back().kind, PlaceKind::spacer);
}

// A chart of one indicator's spread shows its minimum, mean and maximum in
// green, red and blue, under a title naming the indicator; a chart of a single
// series is titled with its label and has a colour of its own.
TEST(PageDescription, ChartsShowTheirGroupsSeriesInTheirColours) {
  const std::map<std::string, std::string> single_colours = {{"Employment Rate", "yellow"},
                                                             {"Total Production", "red"},
                                                             {"Household Liquidity", "red"},
                                                             {"Firm Liquidity", "purple"}};
  const PageDescription d = describe_page("8080");
  for (std::size_t i = 1; i < d.elements.size(); i += 3) {
    const PagePlace& chart = d.elements[i];
    const std::string title(d.elements[i - 1].title);
    SCOPED_TRACE(title);
    for (const ChartSeries& series : chart.series) {
      EXPECT_EQ(css_colour_names().count(lower(series.color)), 1u) << series.color;
    }
    if (chart.series.size() == 1) {
      EXPECT_EQ(chart.series[0].label, title);
      ASSERT_EQ(single_colours.count(title), 1u);
      EXPECT_EQ(lower(chart.series[0].color), single_colours.at(title));  // case does not change a colour
      continue;
    }
    ASSERT_EQ(chart.series.size(), 3u);
    const std::string_view min = chart.series[0].label;
    ASSERT_TRUE(min.starts_with("Min ")) << min;
    const std::string indicator(min.substr(4));
    EXPECT_TRUE(title.starts_with(indicator)) << indicator;
    EXPECT_EQ(chart.series[1].label, "Mean " + indicator);
    EXPECT_EQ(chart.series[2].label, "Max " + indicator);
    EXPECT_EQ(lower(chart.series[0].color), "green");
    EXPECT_EQ(lower(chart.series[1].color), "red");
    EXPECT_EQ(lower(chart.series[2].color), "blue");
  }
}

TEST(PageDescription, ChartsDrawEverySeriesExactlyOnce) {
  const PageDescription d = describe_page("8080");
  std::vector<std::string> drawn;
  for (const PagePlace& place : d.elements) {
    for (const ChartSeries& series : place.series) drawn.emplace_back(series.label);
  }
  std::vector<std::string> labels(MacroModel::kSeriesLabels.begin(), MacroModel::kSeriesLabels.end());
  std::sort(drawn.begin(), drawn.end());
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(drawn, labels);
}

// Only the employment chart shows a share; the others follow their values.
TEST(PageDescription, OnlyTheShareChartHasAFixedValueAxis) {
  const PageDescription d = describe_page("8080");
  for (const PagePlace& place : d.elements) {
    const auto& range = place.value_range;
    SCOPED_TRACE(place.name);
    if (place.kind == PlaceKind::chart && place.series.front().label == "Employment Rate") {
      ASSERT_TRUE(range.has_value());
      EXPECT_EQ(range->low, 0.0);
      EXPECT_EQ(range->high, 1.0);
    } else {
      EXPECT_FALSE(range.has_value());
    }
    if (place.kind == PlaceKind::chart) {
      EXPECT_FALSE(place.y_axis_label.empty());
    }
  }
}

TEST(PageDescription, TextElementsRenderTheSameForAnyModel) {
  const auto small = model_with(1, 0);
  const auto stepped = model_with(40, 3);
  const TitleTextElement odd("<b>Prices & wages</b> \"quoted\"");
  const SpacerTextElement spacer;
  const PageDescription d = describe_page("8080");
  for (const MacroModel* model : {small.get(), stepped.get()}) {
    EXPECT_EQ(odd.render(*model), "<b>Prices & wages</b> \"quoted\"");  // unchanged, unescaped
    EXPECT_EQ(TitleTextElement("").render(*model), "");
    EXPECT_EQ(spacer.render(*model), "<br>");
    // Every place of the page: a title shows its text, a line break "<br>", a chart no text.
    for (const PagePlace& place : d.elements) {
      SCOPED_TRACE(place.name);
      const std::string expected = place.kind == PlaceKind::title    ? std::string(place.title)
                                   : place.kind == PlaceKind::spacer ? "<br>"
                                                                     : "";
      EXPECT_EQ(render_place(place, *model), expected);
    }
  }
}

TEST(PageDescription, HouseholdsSliderAndPageName) {
  const PageDescription d = describe_page("8080");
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
  const PageDescription d = describe_page("8080");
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

// The page shows the current run's value in a slider the user has not moved,
// reading it from the field the slider names in the run state and the hello
// event; that field must be there and hold the run's value.
TEST(PageDescription, SlidersNameTheRunStateFieldThatReportsTheirValue) {
  RunState state;
  state.run = 1;
  state.households = 42;
  SeriesFeed feed(1);
  feed.begin_run(state, {});
  FeedCursor cursor;
  const std::string events = update_events(feed.read(cursor, 10), {}, {"A"});
  const auto hello_at = events.find("event: hello\ndata: ");
  ASSERT_NE(hello_at, std::string::npos) << events;
  const std::size_t data_at = hello_at + std::string("event: hello\ndata: ").size();
  const auto hello = nlohmann::json::parse(events.substr(data_at, events.find('\n', data_at) - data_at));
  const auto reported = nlohmann::json::parse(run_state_json(state));
  for (const auto& [name, slider] : describe_page("0").model_params) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(slider.state_field.empty());
    const std::string field(slider.state_field);
    EXPECT_EQ(reported.value(field, nlohmann::json()), 42);
    EXPECT_EQ(hello.value(field, nlohmann::json()), 42);
  }
}

TEST(PageDescription, ServerRefusesASliderOfferingValuesTheModelRefuses) {
  const PageDescription d = describe_page("8080");
  const UserParameters too_low = {
      {"init_households", SliderParameter{"Households", 1000, 0, 3000, "Number of Households"}}};
  try {
    VisualizationServer server(macro_model_class(), d.elements, d.page_name, too_low, d.port);
    FAIL() << "served a slider that offers 0 households";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("offers 0"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find("parameter init_households must be at least 1"), std::string::npos)
        << error.what();
  }
}

TEST(PageDescription, ServerRefusesAChartOfASeriesTheModelDoesNotCollect) {
  static constexpr ChartSeries kUnknown[] = {{"Min Price", "Green"}, {"Median Price", "Red"}};
  static constexpr PagePlace kPage[] = {{"chart_price_title", PlaceKind::title, "Price Trends"},
                                        {"chart_price", PlaceKind::chart, {}, kUnknown, "Price"}};
  try {
    VisualizationServer server(macro_model_class(), kPage, kPageName, make_model_params(), 0);
    FAIL() << "served a chart of an unknown series";
  } catch (const std::invalid_argument& error) {
    EXPECT_EQ(std::string(error.what()), "page element 2: the model has no series labelled \"Median Price\"");
  }
}

}  // namespace
}  // namespace hm::dashboard
