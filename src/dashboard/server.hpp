// The dashboard description, built once at program start: the port, the user
// parameter table `model_params`, the two text element classes, the eight
// charts with their titles, the 24-element page list and the page name.
// Knows nothing of HTTP: visualization_server.hpp serves what is described here.
// Invariants: the element list holds 24 places (title, chart, line break for
// each of eight indicator groups), the one `spacer` stands at all eight line
// breaks, and the eight charts draw each of the sixteen indicator series once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dashboard/page_elements.hpp"
#include "toolkit/run_streams.hpp"

namespace hm::dashboard {

inline constexpr const char* kPageName = "Household Model";

// A title: renders its text unchanged (no escaping, no markup) for any model.
class TitleTextElement final : public TextElement {
 public:
  explicit TitleTextElement(std::string text) : title(std::move(text)) {}
  std::string render(const MacroModel& model) const override;

  std::string title;
};

// A line break: renders "<br>" for any model.
class SpacerTextElement final : public TextElement {
 public:
  std::string render(const MacroModel& model) const override;
};

// A port in [1024, 65535], both ends included, drawn from the program's entropy stream.
std::int64_t generate_random_port(RunStreams& streams);

// The port: `port_variable` is the value of PORT, or nullptr when PORT is unset
// (then a port is drawn from `streams`). Throws PortError when the value is not
// a decimal whole number.
std::int64_t choose_port(const char* port_variable, RunStreams& streams);
// The same with fresh streams seeded from system entropy.
std::int64_t choose_port(const char* port_variable);

// The one user parameter: init_households as the "Households" slider.
UserParameters make_model_params();

struct ServerDescription {
  std::int64_t port = 0;
  UserParameters model_params;

  std::shared_ptr<const TitleTextElement> chart_price_title;
  std::shared_ptr<const TitleTextElement> chart_wage_title;
  std::shared_ptr<const TitleTextElement> chart_positions_title;
  std::shared_ptr<const TitleTextElement> chart_employment_title;
  std::shared_ptr<const TitleTextElement> chart_dividend_title;
  std::shared_ptr<const TitleTextElement> chart_production_title;
  std::shared_ptr<const TitleTextElement> chart_hh_liquidity_title;
  std::shared_ptr<const TitleTextElement> chart_firm_liquidity_title;

  std::shared_ptr<const ChartElement> chart_price;
  std::shared_ptr<const ChartElement> chart_wage;
  std::shared_ptr<const ChartElement> chart_positions;
  std::shared_ptr<const ChartElement> chart_employment;
  std::shared_ptr<const ChartElement> chart_dividend;
  std::shared_ptr<const ChartElement> chart_production;
  std::shared_ptr<const ChartElement> chart_hh_liquidity;
  std::shared_ptr<const ChartElement> chart_firm_liquidity;

  std::shared_ptr<const SpacerTextElement> spacer;

  std::vector<PageElement> elements;  // page order
  std::string page_name;
};

// Builds the description in start-up order: the port (see choose_port), then
// model_params, then the titles, charts and spacer, then the element list.
ServerDescription describe_server(const char* port_variable, RunStreams& streams);
// The same with fresh streams seeded from system entropy.
ServerDescription describe_server(const char* port_variable);

}  // namespace hm::dashboard
