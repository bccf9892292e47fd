/*
 * Turns one named agent field of a model into JSON text for display. The name is checked against
 * the offered fields first, because the collecting step treats any name it does not test for as
 * the last field. One ascending copy of the values then serves the percentiles, the histogram and
 * the Lorenz curve, which rely on that order. The list of firms and their mean price is added
 * whichever field was asked for.
 */
#include "dashboard/distribution_view.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <nlohmann/json.hpp>
#include <vector>

#include "dashboard/message_text.hpp"
#include "dashboard/protocol.hpp"
#include "toolkit/distribution_stats.hpp"

namespace hm::dashboard {
namespace {

// A name added here also needs a branch in sorted_values, or it would silently be given the values
// of firm_stock.
constexpr std::array<const char*, 6> kFields = {"household_money", "household_wage", "firm_price",
                                                "firm_workers",    "firm_money",     "firm_stock"};
constexpr std::size_t kBins = 30;
constexpr std::size_t kLorenzPoints = 200;

// The field's values, sorted ascending, as the measures read them.
std::vector<double> sorted_values(const MacroModel& model, std::string_view field) {
  std::vector<double> out;
  if (field == "household_money") {
    for (const Household& household : model.Household_list) out.push_back(household.m);
  } else if (field == "household_wage") {
    for (const Household& household : model.Household_list) {
      // A household with an empty connections_typeB has no firm to read w from and is left out, so
      // the count for this field can be lower than the number of households.
      if (!household.connections_typeB.empty()) out.push_back(model.Firm_list[household.connections_typeB.front()].w);
    }
  } else if (field == "firm_price") {
    for (const Firm& firm : model.Firm_list) out.push_back(firm.p);
  } else if (field == "firm_workers") {
    for (const Firm& firm : model.Firm_list) out.push_back(static_cast<double>(firm.connections_typeB.size()));
  } else if (field == "firm_money") {
    for (const Firm& firm : model.Firm_list) out.push_back(firm.m);
  } else {
    for (const Firm& firm : model.Firm_list) out.push_back(static_cast<double>(firm.inv));
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::span<const char* const> distribution_fields() { return kFields; }

std::string distribution_json(const MacroModel& model, std::string_view field) {
  if (std::find(kFields.begin(), kFields.end(), field) == kFields.end()) {
    std::string names;
    for (const char* name : kFields) names.append(names.empty() ? "" : ", ").append(name);
    throw RequestError("no distribution of \"" + excerpt_for_message(field, 40) + "\" (the fields are: " + names + ")");
  }
  const std::vector<double> values = sorted_values(model, field);
  nlohmann::json out = {{"field", field},
                        {"month", model.step_count},
                        {"count", values.size()},
                        {"gini", gini_of_sorted(values)},
                        {"mean", population_mean(values)},
                        {"p10", percentile_of_sorted(values, 10.0)},
                        {"p50", percentile_of_sorted(values, 50.0)},
                        {"p90", percentile_of_sorted(values, 90.0)},
                        {"top10_share", top_tenth_share_of_sorted(values)}};
  std::vector<double> edges;
  std::vector<std::size_t> counts(kBins, 0);
  bool log = false;
  if (!values.empty()) {
    const double low = values.front(), high = values.back();
    // The test for low above 0 comes first and keeps the division from meeting a zero. Values from
    // 1 to 100 give a ratio of 100 and logarithmic bins; 1 to 99 stays even.
    log = low > 0 && high / low >= 100;
    for (std::size_t i = 0; i <= kBins; ++i) {
      const double t = static_cast<double>(i) / kBins;
      // Thirty bins need 31 edges. From 1 to 1000 on the logarithmic scale, edge 10 is about 10
      // and edge 20 about 100; from 0 to 60 on the even scale, edge i is 2i.
      edges.push_back(log ? low * std::pow(high / low, t) : low + (high - low) * t);
    }
    // Rounding in the formula could leave the last edge slightly off the largest value, so it is
    // set exactly.
    edges.back() = high;
    for (const double v : values) {
      // The first edge above v, less one, is the bin that starts at or below v. With edges 0, 2, 4
      // up to 60, the value 2 falls in bin 1, while 60 gives 30 and is clamped to the last bin,
      // 29. If all values are equal, every edge is the same and they all land in bin 29.
      const auto at = std::upper_bound(edges.begin(), edges.end(), v) - edges.begin() - 1;
      counts[std::min<std::size_t>(static_cast<std::size_t>(std::max<std::ptrdiff_t>(at, 0)), kBins - 1)] += 1;
    }
  }
  out["log"] = log;
  out["edges"] = edges;
  out["counts"] = counts;
  // Cumulative shares at evenly spaced agents, the total summed in order.
  nlohmann::json lorenz = nlohmann::json::array({nlohmann::json::array({0.0, 0.0})});
  double total = 0;
  for (const double v : values) total += v;
  // With no values, or a total that is not positive, shares have no meaning and the curve stays at
  // its single point (0, 0).
  if (!values.empty() && total > 0) {
    const std::size_t n = values.size();
    // For 1000 agents the step is 5, which gives points after agents 5, 10 and so on up to 1000.
    // Below 200 agents the division gives 0, and the floor of 1 keeps the modulo valid.
    const std::size_t step = std::max<std::size_t>(1, n / kLorenzPoints);
    double running = 0;
    for (std::size_t i = 0; i < n; ++i) {
      running += values[i];
      if ((i + 1) % step == 0 || i + 1 == n) {
        lorenz.push_back({static_cast<double>(i + 1) / static_cast<double>(n), running / total});
      }
    }
    lorenz.back() = nlohmann::json::array({1.0, 1.0});
  }
  out["lorenz"] = lorenz;
  // The firm view: each firm's workforce and price, in id order, and the mean price.
  nlohmann::json firms = nlohmann::json::array();
  std::vector<double> prices;
  for (const Firm& firm : model.Firm_list) {
    firms.push_back({static_cast<double>(firm.connections_typeB.size()), firm.p});
    prices.push_back(firm.p);
  }
  out["firms"] = firms;
  // Each firm counts once, whatever its workforce.
  out["mean_price"] = population_mean(prices);
  return out.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace hm::dashboard
