// The sixteen indicator reporters: sums left to right from 0 in id order,
// exact means, minima and maxima over one population.
#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "economy/model.hpp"
#include "toolkit/exact_mean.hpp"

namespace hm {
namespace {

template <class Agents, class Field>
double sum_of(const Agents& agents, Field field) {
  double total = 0.0;
  for (const auto& agent : agents) total += static_cast<double>(field(agent));
  return total;
}

template <class Agents, class Field>
double mean_of(const Agents& agents, Field field) {
  ExactSum sum;
  for (const auto& agent : agents) sum.add(static_cast<double>(field(agent)));
  return sum.mean();
}

template <class Agents, class Field>
double min_of(const Agents& agents, Field field) {
  double best = static_cast<double>(field(agents.front()));
  for (const auto& agent : agents) best = std::min(best, static_cast<double>(field(agent)));
  return best;
}

template <class Agents, class Field>
double max_of(const Agents& agents, Field field) {
  double best = static_cast<double>(field(agents.front()));
  for (const auto& agent : agents) best = std::max(best, static_cast<double>(field(agent)));
  return best;
}

}  // namespace

const std::array<const char*, 16> MacroModel::kSeriesLabels = {
    "Household Liquidity", "Mean Price",          "Min Price",          "Max Price",
    "Mean Wage",           "Min Wage",            "Max Wage",           "Mean Open Positions",
    "Min Open Positions",  "Max Open Positions",  "Firm Liquidity",     "Employment Rate",
    "Mean Dividend",       "Min Dividend",        "Max Dividend",       "Total Production",
};

std::vector<std::pair<std::string, DataCollector<MacroModel>::Reporter>> indicator_reporters() {
  const auto household_money = [](const Household& h) { return h.m; };
  const auto dividend = [](const Household& h) { return h.dividend; };
  const auto price = [](const Firm& f) { return f.p; };
  const auto wage = [](const Firm& f) { return f.w; };
  const auto positions = [](const Firm& f) { return static_cast<double>(f.open_position); };
  const auto firm_money = [](const Firm& f) { return f.m; };
  const auto produced = [](const Firm& f) { return static_cast<double>(f.daily_produces); };
  using M = const MacroModel&;
  return {
      {"Household Liquidity", [=](M m) { return sum_of(m.Household_list, household_money); }},
      {"Mean Price", [=](M m) { return mean_of(m.Firm_list, price); }},
      {"Min Price", [=](M m) { return min_of(m.Firm_list, price); }},
      {"Max Price", [=](M m) { return max_of(m.Firm_list, price); }},
      {"Mean Wage", [=](M m) { return mean_of(m.Firm_list, wage); }},
      {"Min Wage", [=](M m) { return min_of(m.Firm_list, wage); }},
      {"Max Wage", [=](M m) { return max_of(m.Firm_list, wage); }},
      {"Mean Open Positions", [=](M m) { return mean_of(m.Firm_list, positions); }},
      {"Min Open Positions", [=](M m) { return min_of(m.Firm_list, positions); }},
      {"Max Open Positions", [=](M m) { return max_of(m.Firm_list, positions); }},
      {"Firm Liquidity", [=](M m) { return sum_of(m.Firm_list, firm_money); }},
      {"Employment Rate",
       [](M m) {
         std::int64_t employed = 0;
         for (const auto& household : m.Household_list) employed += household.employed ? 1 : 0;
         return static_cast<double>(employed) / static_cast<double>(m.Household_list.size());
       }},
      {"Mean Dividend", [=](M m) { return mean_of(m.Household_list, dividend); }},
      {"Min Dividend", [=](M m) { return min_of(m.Household_list, dividend); }},
      {"Max Dividend", [=](M m) { return max_of(m.Household_list, dividend); }},
      {"Total Production", [=](M m) { return sum_of(m.Firm_list, produced); }},
  };
}

}  // namespace hm
