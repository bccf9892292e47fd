// The sixteen indicator reporters: sums left to right from 0 in id order,
// exact means, minima and maxima over one population, and the employed share.
#include "economy/indicators.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "economy/model.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/exact_mean.hpp"

namespace hm {
namespace {

template <class T>
struct MemberOf;
template <class C, class T>
struct MemberOf<T C::*> {
  using Class = C;
};

// The statistic S of the field Member over the agents of its class.
template <Statistic S, auto Member>
double report(const MacroModel& model) {
  using Class = typename MemberOf<decltype(Member)>::Class;
  const auto& agents = [&]() -> const auto& {
    if constexpr (std::is_base_of_v<Class, Household>) {
      return model.Household_list;
    } else {
      return model.Firm_list;
    }
  }
  ();
  const auto value = [](const Class& agent) { return static_cast<double>(agent.*Member); };
  if constexpr (S == Statistic::sum) {
    double total = 0.0;
    for (const auto& agent : agents) total += value(agent);
    return total;
  } else if constexpr (S == Statistic::mean) {
    ExactSum sum;
    for (const auto& agent : agents) sum.add(value(agent));
    return sum.mean();
  } else if constexpr (S == Statistic::minimum) {
    double best = value(agents.front());
    for (const auto& agent : agents) best = std::min(best, value(agent));
    return best;
  } else if constexpr (S == Statistic::maximum) {
    double best = value(agents.front());
    for (const auto& agent : agents) best = std::max(best, value(agent));
    return best;
  } else {
    std::int64_t count = 0;
    for (const auto& agent : agents) count += (agent.*Member) ? 1 : 0;
    return static_cast<double>(count) / static_cast<double>(agents.size());
  }
}

constexpr auto kHouseholds = Population::households;
constexpr auto kFirms = Population::firms;
constexpr auto kSum = Statistic::sum;
constexpr auto kMean = Statistic::mean;
constexpr auto kMin = Statistic::minimum;
constexpr auto kMax = Statistic::maximum;

constexpr const char* kPrices =
    "in the specified model prices never rise: a firm's marginal cost mc stays 0, so both edges of its price band "
    "are 0 and a positive price can only be lowered (by decrease_price, with probability theta, at a month-start "
    "that finds the firm's stock above its band); the price lines fall or stay flat (with unit_labour_cost the "
    "band follows the wage and prices can rise)";
constexpr const char* kWages =
    "every month-start multiplies a wage by 1 + u (u uniform in [-delta, delta)), then, in the specified model, "
    "by 0.9 while the firm has never had an open position, and by 1.1 once, when its open-position month counter "
    "reaches gamma (vacancy_wages replaces that cut and rise); a wage that starts positive never turns negative";
constexpr const char* kPositions =
    "in the specified model never lowered: a firm's open_position rises by 1 at every month-start that finds its "
    "stock below its inventory band, and hiring does not close a position, so the open-position lines only "
    "climb, often by about one a month; a straight rising line is expected (with closing_vacancies a hire closes "
    "one, and the lines can fall)";
constexpr const char* kDividends =
    "the dividends of the month just settled: all firm money left after wages, shared in proportion to "
    "household money; they are all 0 in a month whose households' money after wages is 0 or below";

// The ranges: bounds the rules keep for every draw, and no other.
// - Employment Rate is a share: 0 to 1.
// - Open positions start at 0 and only rise by 1; production is lambda_ (at
//   least 0) times a worker count: at least 0.
// - A firm's money is never below 0: a sale adds units x price, whose signs
//   agree (a price below 0 makes trunc(money / price) below 0 too), and a wage
//   takes at most the money the firm holds. Firm Liquidity is the firms' money
//   after the settlement has paid it all out (0), and the settlement shares
//   that non-negative profit P: household i gets P x m_i / (sum of m), so the
//   dividends add up to P and their mean is at least 0, and the household with
//   the most money (which is above 0 when the sum is) gets at least 0.
// - No bound is declared for prices, wages, household money or the smallest
//   dividend: each price, wage and household's money starts as a normal draw
//   (N(0.1, 0.02) or N(1, 0.2)), below 0 five standard deviations out, and the
//   rules keep a negative start negative (a negative wage paid takes money
//   from a household, which then gets a negative dividend).
constexpr double kNone = std::numeric_limits<double>::infinity();

constexpr IndicatorInfo kTable[] = {
    {"Household Liquidity", kHouseholds, "m", kSum, "money held by all households",
     "constant apart from rounding in the last digits: purchases move money from households to firms and the "
     "settlement pays all firm money back as wages and dividends, so in this closed economy a flat line is "
     "expected; it drops only after a settlement that finds the households' money after wages 0 or below, "
     "when the firms' money is paid to no one",
     &report<kSum, &Household::m>, -kNone, kNone},
    {"Mean Price", kFirms, "p", kMean, "mean price of the good over firms", kPrices, &report<kMean, &Firm::p>, -kNone,
     kNone},
    {"Min Price", kFirms, "p", kMin, "lowest firm price", kPrices, &report<kMin, &Firm::p>, -kNone, kNone},
    {"Max Price", kFirms, "p", kMax, "highest firm price", kPrices, &report<kMax, &Firm::p>, -kNone, kNone},
    {"Mean Wage", kFirms, "w", kMean, "mean wage a firm pays per worker", kWages, &report<kMean, &Firm::w>, -kNone,
     kNone},
    {"Min Wage", kFirms, "w", kMin, "lowest firm wage", kWages, &report<kMin, &Firm::w>, -kNone, kNone},
    {"Max Wage", kFirms, "w", kMax, "highest firm wage", kWages, &report<kMax, &Firm::w>, -kNone, kNone},
    {"Mean Open Positions", kFirms, "open_position", kMean, "mean number of positions a firm has opened so far",
     kPositions, &report<kMean, &Firm::open_position>, 0.0, kNone},
    {"Min Open Positions", kFirms, "open_position", kMin, "fewest positions any firm has opened so far", kPositions,
     &report<kMin, &Firm::open_position>, 0.0, kNone},
    {"Max Open Positions", kFirms, "open_position", kMax, "most positions any firm has opened so far", kPositions,
     &report<kMax, &Firm::open_position>, 0.0, kNone},
    {"Firm Liquidity", kFirms, "m", kSum, "money held by all firms",
     "0 after every month: the settlement pays out all firm money as wages and dividends just before the "
     "indicators are recorded, so a flat line at 0 is expected",
     &report<kSum, &Firm::m>, 0.0, kNone},
    {"Employment Rate", kHouseholds, "employed", Statistic::share, "share of households with an employer, 0 to 1",
     "as left by the month's labour market; employment does not change during the days of a month",
     &report<Statistic::share, &Household::employed>, 0.0, 1.0},
    {"Mean Dividend", kHouseholds, "dividend", kMean, "mean dividend a household received at the month-end", kDividends,
     &report<kMean, &Household::dividend>, 0.0, kNone},
    {"Min Dividend", kHouseholds, "dividend", kMin, "smallest dividend of the month-end", kDividends,
     &report<kMin, &Household::dividend>, -kNone, kNone},
    {"Max Dividend", kHouseholds, "dividend", kMax, "largest dividend of the month-end", kDividends,
     &report<kMax, &Household::dividend>, 0.0, kNone},
    {"Total Production", kFirms, "daily_produces", kSum, "units produced by all firms on the month's last day",
     "one day's output, not the month's: it equals lambda_ x the number of employed households, so it moves "
     "with Employment Rate",
     &report<kSum, &Firm::daily_produces>, 0.0, kNone},
};

static_assert(std::size(kTable) == 16);

constexpr std::array<const char*, 16> labels_of_table() {
  std::array<const char*, 16> labels{};
  for (std::size_t i = 0; i < labels.size(); ++i) labels[i] = kTable[i].label;
  return labels;
}

}  // namespace

const std::array<const char*, 16> MacroModel::kSeriesLabels = labels_of_table();

std::span<const IndicatorInfo> indicator_table() { return kTable; }

const IndicatorInfo* find_indicator(std::string_view label) {
  for (const auto& info : kTable) {
    if (label == info.label) return &info;
  }
  return nullptr;
}

std::string unknown_indicator_message(std::string_view label) {
  std::vector<std::string_view> labels;
  for (const auto& info : kTable) labels.emplace_back(info.label);
  return "unknown series label \"" + std::string(label) + "\"" + did_you_mean(label, labels, "\"");
}

const char* population_text(Population population) {
  return population == Population::households ? "households" : "firms";
}

const char* statistic_text(Statistic statistic) {
  switch (statistic) {
    case Statistic::sum:
      return "sum";
    case Statistic::mean:
      return "mean";
    case Statistic::minimum:
      return "minimum";
    case Statistic::maximum:
      return "maximum";
    case Statistic::share:
      return "share";
  }
  return "";
}

std::vector<std::pair<std::string, DataCollector<MacroModel>::Reporter>> indicator_reporters() {
  std::vector<std::pair<std::string, DataCollector<MacroModel>::Reporter>> reporters;
  for (const auto& info : kTable) reporters.emplace_back(info.label, info.report);
  return reporters;
}

}  // namespace hm
