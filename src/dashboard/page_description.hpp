// The dashboard description, fixed at compile time and read at program start:
// the page name, the user parameter table `model_params`, the 24-place page
// table and the port. Knows nothing of HTTP: visualization_server.hpp serves
// what is described here, and the page description it answers, its start-up
// checks and the page's texts all read these same tables.
// Invariants: the page table holds 24 places (title, chart, line break for
// each of eight indicator groups); every line break is the one element
// `spacer`; the eight charts draw each of the sixteen indicator series once.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "dashboard/page_elements.hpp"
#include "toolkit/run_streams.hpp"

namespace hm::dashboard {

inline constexpr const char* kPageName = "Household Model";

// The one user parameter: init_households as the "Households" slider. The
// run state reports the current run's value as "households".
inline constexpr std::array<UserParameter, 1> kModelParams = {{
    {"init_households", {"Households", 1000, 1, 3000, "Number of Households", 1, "households"}},
}};

namespace page_series {
inline constexpr ChartSeries kPrice[] = {{"Min Price", "Green"}, {"Mean Price", "Red"}, {"Max Price", "Blue"}};
inline constexpr ChartSeries kWage[] = {{"Min Wage", "Green"}, {"Mean Wage", "Red"}, {"Max Wage", "Blue"}};
inline constexpr ChartSeries kPositions[] = {
    {"Min Open Positions", "Green"}, {"Mean Open Positions", "Red"}, {"Max Open Positions", "Blue"}};
inline constexpr ChartSeries kEmployment[] = {{"Employment Rate", "Yellow"}};
inline constexpr ChartSeries kDividend[] = {
    {"Min Dividend", "Green"}, {"Mean Dividend", "Red"}, {"Max Dividend", "Blue"}};
inline constexpr ChartSeries kProduction[] = {{"Total Production", "red"}};
inline constexpr ChartSeries kHouseholdLiquidity[] = {{"Household Liquidity", "red"}};
inline constexpr ChartSeries kFirmLiquidity[] = {{"Firm Liquidity", "Purple"}};
}  // namespace page_series

// The page, one row per place in page order.
inline constexpr std::array<PagePlace, 24> kPagePlaces = {{
    {"chart_price_title", PlaceKind::title, "Price Trends"},
    {"chart_price", PlaceKind::chart, {}, page_series::kPrice, "Price"},
    {"spacer", PlaceKind::spacer},
    {"chart_wage_title", PlaceKind::title, "Wage Trends"},
    {"chart_wage", PlaceKind::chart, {}, page_series::kWage, "Wage"},
    {"spacer", PlaceKind::spacer},
    {"chart_positions_title", PlaceKind::title, "Open Positions"},
    {"chart_positions", PlaceKind::chart, {}, page_series::kPositions, "Open positions"},
    {"spacer", PlaceKind::spacer},
    {"chart_employment_title", PlaceKind::title, "Employment Rate"},
    // A share: drawn against its whole extent, so a dip of a few households does not look like a collapse.
    {"chart_employment", PlaceKind::chart, {}, page_series::kEmployment, "Share employed", ValueRange{0.0, 1.0}},
    {"spacer", PlaceKind::spacer},
    {"chart_dividend_title", PlaceKind::title, "Dividend Trends"},
    {"chart_dividend", PlaceKind::chart, {}, page_series::kDividend, "Dividend"},
    {"spacer", PlaceKind::spacer},
    {"chart_production_title", PlaceKind::title, "Total Production"},
    {"chart_production", PlaceKind::chart, {}, page_series::kProduction, "Units per day"},
    {"spacer", PlaceKind::spacer},
    {"chart_hh_liquidity_title", PlaceKind::title, "Household Liquidity"},
    {"chart_hh_liquidity", PlaceKind::chart, {}, page_series::kHouseholdLiquidity, "Money"},
    {"spacer", PlaceKind::spacer},
    {"chart_firm_liquidity_title", PlaceKind::title, "Firm Liquidity"},
    {"chart_firm_liquidity", PlaceKind::chart, {}, page_series::kFirmLiquidity, "Money"},
    {"spacer", PlaceKind::spacer},
}};

// A port in [1024, 65535], both ends included, drawn from the program's entropy stream.
std::int64_t generate_random_port(RunStreams& streams);

// The port: `port_variable` is the value of PORT, or nullptr when PORT is unset
// (then a port is drawn from `streams`). Throws PortError when the value is not
// a decimal whole number.
std::int64_t choose_port(const char* port_variable, RunStreams& streams);
// The same with fresh streams seeded from system entropy.
std::int64_t choose_port(const char* port_variable);

// The user parameters, `kModelParams` as the server takes them.
UserParameters make_model_params();

// What the program hands the server: the tables above and the chosen port.
struct PageDescription {
  std::int64_t port = 0;
  UserParameters model_params;
  std::span<const PagePlace> elements;  // page order
  std::string page_name = kPageName;
};

// The port (see choose_port) and the tables.
PageDescription describe_page(const char* port_variable, RunStreams& streams);
// The same with fresh streams seeded from system entropy.
PageDescription describe_page(const char* port_variable);

}  // namespace hm::dashboard
