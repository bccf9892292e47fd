/*
 * Puts together the description of the dashboard page from fixed titles, labels and colours; only
 * the port depends on the environment or on chance. describe_server picks the port through
 * choose_port, then fills the named members and lastly lists them in page order. The overloads
 * without streams make their own for the one call and pass them on.
 */
#include "dashboard/server.hpp"

#include <optional>

#include "dashboard/port_text.hpp"
#include "toolkit/run_streams.hpp"

namespace hm::dashboard {
namespace {

// Every chart made here gets the same "datacollector" argument; without a `range`, an empty
// optional is passed on.
std::shared_ptr<const ChartElement> chart(std::vector<ChartSeries> series, std::string axis_label,
                                          std::optional<ValueRange> range = std::nullopt) {
  return std::make_shared<const ChartElement>(std::move(series), "datacollector", std::move(axis_label), range);
}

std::shared_ptr<const TitleTextElement> title(std::string text) {
  return std::make_shared<const TitleTextElement>(std::move(text));
}

}  // namespace

std::string TitleTextElement::render(const MacroModel&) const { return title; }

std::string SpacerTextElement::render(const MacroModel&) const { return "<br>"; }

// The seeding has to come before the draw, which takes its number from that stream.
std::int64_t generate_random_port(RunStreams& streams) {
  streams.ensure_entropy_seeded();
  return streams.entropy.randint_closed(1024, 65535);
}

std::int64_t choose_port(const char* port_variable, RunStreams& streams) {
  // Only an unset variable leads to a draw. An empty PORT is not nullptr, so it goes to
  // parse_port_text like any other value.
  if (port_variable == nullptr) return generate_random_port(streams);
  return parse_port_text(port_variable);
}

// The streams live only for this call, so the draw leaves a caller's own streams untouched.
std::int64_t choose_port(const char* port_variable) {
  RunStreams streams;
  return choose_port(port_variable, streams);
}

UserParameters make_model_params() {
  return {{"init_households", SliderParameter{"Households", 1000, 1, 3000, "Number of Households"}}};
}

ServerDescription describe_server(const char* port_variable, RunStreams& streams) {
  ServerDescription d;
  // Comes first so that a PORT that cannot be parsed throws before any element is built.
  d.port = choose_port(port_variable, streams);
  d.model_params = make_model_params();

  d.chart_price_title = title("Price Trends");
  d.chart_wage_title = title("Wage Trends");
  d.chart_positions_title = title("Open Positions");
  d.chart_employment_title = title("Employment Rate");
  d.chart_dividend_title = title("Dividend Trends");
  d.chart_production_title = title("Total Production");
  d.chart_hh_liquidity_title = title("Household Liquidity");
  d.chart_firm_liquidity_title = title("Firm Liquidity");

  // Four charts show a minimum, mean and maximum in green, red and blue, and four show a single
  // series: 4 * 3 + 4 = 16 series.
  d.chart_price = chart({{"Min Price", "Green"}, {"Mean Price", "Red"}, {"Max Price", "Blue"}}, "Price");
  d.chart_wage = chart({{"Min Wage", "Green"}, {"Mean Wage", "Red"}, {"Max Wage", "Blue"}}, "Wage");
  d.chart_positions =
      chart({{"Min Open Positions", "Green"}, {"Mean Open Positions", "Red"}, {"Max Open Positions", "Blue"}},
            "Open positions");
  // A share: drawn against its whole extent, so a dip of a few households does not look like a collapse.
  d.chart_employment = chart({{"Employment Rate", "Yellow"}}, "Share employed", ValueRange{0.0, 1.0});
  d.chart_dividend =
      chart({{"Min Dividend", "Green"}, {"Mean Dividend", "Red"}, {"Max Dividend", "Blue"}}, "Dividend");
  d.chart_production = chart({{"Total Production", "red"}}, "Units per day");
  d.chart_hh_liquidity = chart({{"Household Liquidity", "red"}}, "Money");
  d.chart_firm_liquidity = chart({{"Firm Liquidity", "Purple"}}, "Money");

  // One object can stand at all eight breaks because it has no data of its own and renders the
  // same for any model.
  d.spacer = std::make_shared<const SpacerTextElement>();

  // Built from the members as they stand here, so each must be set above. Eight rows of title,
  // chart and spacer make the 24 places; a new indicator group needs its members filled and a row
  // added here.
  d.elements = {
      d.chart_price_title,          d.chart_price,          d.spacer,  //
      d.chart_wage_title,           d.chart_wage,           d.spacer,  //
      d.chart_positions_title,      d.chart_positions,      d.spacer,  //
      d.chart_employment_title,     d.chart_employment,     d.spacer,  //
      d.chart_dividend_title,       d.chart_dividend,       d.spacer,  //
      d.chart_production_title,     d.chart_production,     d.spacer,  //
      d.chart_hh_liquidity_title,   d.chart_hh_liquidity,   d.spacer,  //
      d.chart_firm_liquidity_title, d.chart_firm_liquidity, d.spacer,
  };
  d.page_name = kPageName;
  return d;
}

// The streams may end with this call, since the description keeps only the port number drawn from
// them.
ServerDescription describe_server(const char* port_variable) {
  RunStreams streams;
  return describe_server(port_variable, streams);
}

}  // namespace hm::dashboard
