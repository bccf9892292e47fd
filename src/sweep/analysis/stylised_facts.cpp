// The stylised facts of the runs of a summary, and facts.csv.
#include "sweep/analysis/stylised_facts.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>

#include "economy/indicators.hpp"
#include "economy/model.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "toolkit/distribution_stats.hpp"
#include "toolkit/hp_filter.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/series_stats.hpp"

namespace hm {
namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The value of each name is both its row in kTable and its offset within a point's block of
// results, so a new fact must go at the same position in the two lists. kFacts, last, is their
// number.
enum Fact : std::size_t {
  unemployment_mean,
  unemployment_sd,
  unemployment_acf1,
  unemployment_acf12,
  unemployment_acf24,
  output_cycle_sd,
  consumption_relative_volatility,
  wage_relative_volatility,
  price_relative_volatility,
  phillips_correlation,
  beveridge_correlation,
  okun_correlation,
  sold_to_production,
  stock_per_firm_slope,
  price_slope,
  wage_slope,
  sold_to_production_slope,
  money_gini,
  largest_holder_share,
  top_decile_share,
  firm_size_skewness,
  firms_without_workers_share,
  kFacts,
};

// The series read is the employment rate. unemployment() turns it into one minus itself before a
// statistic is taken, so the signs of the correlations are those of unemployment.
constexpr const char* kUnemployment = "Employment Rate";
constexpr const char* kGoodsSold = "goods_sold";
constexpr const char* kGoodsValue = "goods_value";
constexpr const char* kMeanWage = "Mean Wage";
constexpr const char* kMeanPrice = "Mean Price";
constexpr const char* kOpenPositions = "Mean Open Positions";
constexpr const char* kProduction = "Total Production";

constexpr const char* kUsUnemployment = "US unemployment, 1948-2024: mean 5.7%, monthly sd about 1.7 pp";
constexpr const char* kBusinessCycle =
    "Stock & Watson (1999), \"Business cycle fluctuations in US macroeconomic time series\"";
constexpr const char* kTrend = "a stationary economy: no trend after the burn-in";

// The table, in Fact order; ranges with open bounds where a sign is expected.
const FactInfo kTable[] = {
    {"unemployment_mean", "mean unemployment rate, 1 - Employment Rate", kUnemployment, "0.02 to 0.15",
     FactJudgement::range, 0.02, 0.15, false, false, kUsUnemployment},
    {"unemployment_sd", "sample sd of the unemployment rate over the months", kUnemployment, ">= 0.005",
     FactJudgement::range, 0.005, kInfinity, false, true, "fluctuations of at least half a percentage point"},
    {"unemployment_acf1", "lag-1 autocorrelation of the unemployment rate", kUnemployment, "0.3 to 0.95",
     FactJudgement::range, 0.3, 0.95, false, false, "persistent fluctuations, not a random walk or a drift"},
    {"unemployment_acf12", "lag-12 autocorrelation of the unemployment rate", kUnemployment, "> 0",
     FactJudgement::range, 0.0, kInfinity, true, true, "business cycles last longer than a year"},
    {"unemployment_acf24", "lag-24 autocorrelation of the unemployment rate", kUnemployment, "> 0",
     FactJudgement::range, 0.0, kInfinity, true, true, "business cycles last two years or more"},
    {"output_cycle_sd", "sample sd of the HP cycle of log real output (goods sold)", kGoodsSold, "> 0",
     FactJudgement::range, 0.0, kInfinity, true, true, "output fluctuates around its trend"},
    {"consumption_relative_volatility", "sd of the HP cycle of log consumption value over output_cycle_sd",
     "goods_value, goods_sold", "< 1", FactJudgement::range, -kInfinity, 1.0, true, true, kBusinessCycle},
    {"wage_relative_volatility", "sd of the HP cycle of log Mean Wage over output_cycle_sd", "Mean Wage, goods_sold",
     "< 1", FactJudgement::range, -kInfinity, 1.0, true, true, kBusinessCycle},
    {"price_relative_volatility", "sd of the HP cycle of log Mean Price over output_cycle_sd", "Mean Price, goods_sold",
     "< 1", FactJudgement::range, -kInfinity, 1.0, true, true, kBusinessCycle},
    {"phillips_correlation", "correlation of unemployment with wage inflation (Mean Wage, month on month)",
     "Employment Rate, Mean Wage", "< 0", FactJudgement::range, -kInfinity, 0.0, true, true,
     "Phillips (1958): wages rise faster when unemployment is low"},
    {"beveridge_correlation", "correlation of unemployment with open positions per household",
     "Employment Rate, Mean Open Positions", "< 0", FactJudgement::range, -kInfinity, 0.0, true, true,
     "the Beveridge curve: vacancies are many when unemployment is low"},
    {"okun_correlation", "correlation of unemployment with the HP cycle of log goods sold",
     "Employment Rate, goods_sold", "< 0", FactJudgement::range, -kInfinity, 0.0, true, true,
     "Okun (1962): unemployment is high when output is below trend"},
    {"sold_to_production", "goods sold over the month's production, 21 x Total Production",
     "goods_sold, Total Production", "0.9 to 1.1", FactJudgement::range, 0.9, 1.1, false, false,
     "what is produced is sold: stock neither piles up nor runs out"},
    {"stock_per_firm_slope", "trend of the mean stock per firm, units per month", "firm_stock_mean",
     "0, or < 10% of the level over the window", FactJudgement::trend, 0.0, 0.0, false, false, kTrend},
    {"price_slope", "trend of the mean price per month", "Mean Price", "0, or < 10% of the level over the window",
     FactJudgement::trend, 0.0, 0.0, false, false, kTrend},
    {"wage_slope", "trend of the mean wage per month", "Mean Wage", "0, or < 10% of the level over the window",
     FactJudgement::trend, 0.0, 0.0, false, false, kTrend},
    {"sold_to_production_slope", "trend of goods sold over production per month", "goods_sold, Total Production",
     "0, or < 10% of the level over the window", FactJudgement::trend, 0.0, 0.0, false, false, kTrend},
    {"money_gini", "mean Gini coefficient of household money", "household_money_gini", "< 0.7", FactJudgement::range,
     -kInfinity, 0.7, true, true, "money gathered in a few hands is a collapse of circulation, not an unequal economy"},
    {"largest_holder_share", "mean share of the richest household in household money", "household_money_max_share",
     "< 0.05", FactJudgement::range, -kInfinity, 0.05, true, true, "no single household holds a noticeable share"},
    {"top_decile_share", "mean share of the richest tenth of households in household money",
     "household_money_top10_share", "0.4 to 0.8", FactJudgement::range, 0.4, 0.8, false, false,
     "the top tenth's wealth share in OECD countries, about 0.4 to 0.8 (Balestra & Tonkin 2018)"},
    {"firm_size_skewness", "mean skewness of firm size in workers", "firm_workers_skewness", "> 0",
     FactJudgement::range, 0.0, kInfinity, true, true, "firm sizes are right-skewed (Axtell 2001)"},
    {"firms_without_workers_share", "mean share of firms with no worker", "firms_without_workers_share", "< 0.2",
     FactJudgement::range, -kInfinity, 0.2, true, true, "firms produce: few stand idle"},
};
// This catches a fact without a row or a row too many, but not two rows in the wrong order, which
// would judge a value by another fact's bounds.
static_assert(std::size(kTable) == kFacts);

// The series each fact reads, in the order compute() takes them.
std::vector<const char*> needed_series(std::size_t fact) {
  // compute() reads the columns by position, c[0] then c[1], so the order within each list carries
  // meaning: for the relative volatilities the second series is the output whose cycle divides the
  // first's.
  switch (fact) {
    case unemployment_mean:
    case unemployment_sd:
    case unemployment_acf1:
    case unemployment_acf12:
    case unemployment_acf24:
      return {kUnemployment};
    case output_cycle_sd:
      return {kGoodsSold};
    case consumption_relative_volatility:
      return {kGoodsValue, kGoodsSold};
    case wage_relative_volatility:
      return {kMeanWage, kGoodsSold};
    case price_relative_volatility:
      return {kMeanPrice, kGoodsSold};
    case phillips_correlation:
      return {kUnemployment, kMeanWage};
    case beveridge_correlation:
      return {kUnemployment, kOpenPositions};
    case okun_correlation:
      return {kUnemployment, kGoodsSold};
    case sold_to_production:
    case sold_to_production_slope:
      return {kGoodsSold, kProduction};
    case stock_per_firm_slope:
      return {"firm_stock_mean"};
    case price_slope:
      return {kMeanPrice};
    case wage_slope:
      return {kMeanWage};
    default:
      // The facts left here are plain means of one series, and their table entry is exactly that
      // series' name. An entry such as "goods_value, goods_sold" is a label for readers and could
      // not be looked up as a series, so those facts have cases above.
      return {kTable[fact].series};
  }
}

// A run's value of a fact, or NaN and why.
struct Value {
  double value = kNone;
  // compute() sets this whenever the value is NaN. It points to a string literal, so it stays
  // valid after the run has been dealt with.
  const char* reason = nullptr;
};

// The months after the burn-in of one run.
class RunWindow {
 public:
  // The window keeps a view of the run's rows and copies nothing, so it must not outlive the rows
  // it was given.
  RunWindow(std::span<const double> rows, std::size_t width, std::size_t first, std::size_t months)
      : rows_(rows), width_(width), first_(first), months_(months) {}

  // Months `from` (0-based) to the last of the column.
  std::vector<double> column(std::size_t column, std::size_t from) const {
    // The start may lie before the end of the burn-in, which is how wage inflation fetches its one
    // earlier month. A start at or past the last month gives an empty vector.
    std::vector<double> out;
    for (std::size_t month = from; month < months_; ++month) out.push_back(rows_[month * width_ + column]);
    return out;
  }
  std::vector<double> window(std::size_t column) const { return this->column(column, first_); }
  std::size_t first() const { return first_; }

 private:
  std::span<const double> rows_;
  std::size_t width_;
  std::size_t first_;
  std::size_t months_;
};

std::vector<double> unemployment(const std::vector<double>& employment) {
  std::vector<double> out;
  for (const double e : employment) out.push_back(1.0 - e);
  return out;
}

// The HP cycle of log x; none when a value is 0 or below.
std::optional<std::vector<double>> log_cycle(std::vector<double> values) {
  for (double& x : values) {
    // Written as a negation so that a NaN month is refused as well as one at zero or below. One
    // such month costs the run its whole cycle, since the filter works on an unbroken sequence of
    // months.
    if (!(x > 0.0)) return std::nullopt;
    x = std::log(x);
  }
  return hp_cycle(values, kMonthlyHpLambda);
}

constexpr const char* kNotPositive = "a month at 0 or below, whose logarithm has no cycle";
constexpr const char* kUndefined = "a constant series or too few months";
constexpr const char* kNoProduction = "a month without production";

// A NaN from a statistic gets the general reason here, so the cases of compute() can return their
// result through this function and the row's note has a cause to give.
Value defined(double value) { return std::isnan(value) ? Value{kNone, kUndefined} : Value{value, nullptr}; }

// The sd of log x's cycle over the sd of log output's cycle.
Value relative_volatility(const RunWindow& run, std::size_t series, std::size_t output) {
  // The cycles are of logarithms, so their sds are roughly relative deviations from trend and
  // compare without units: 0.004 for wages over 0.02 for output gives 0.2, which is inside "< 1".
  const auto cycle = log_cycle(run.window(series));
  const auto output_cycle = log_cycle(run.window(output));
  if (!cycle || !output_cycle) return {kNone, kNotPositive};
  const double base = sample_sd(*output_cycle);
  // A base of 0 or NaN is stopped before the division and gets a reason of its own.
  if (!(base > 0.0)) return {kNone, "output without a cycle"};
  return defined(sample_sd(*cycle) / base);
}

// The monthly ratios of goods sold to production; none when a month has no production.
std::optional<std::vector<double>> sold_ratios(const RunWindow& run, std::size_t sold, std::size_t production) {
  const std::vector<double> units = run.window(sold);
  const std::vector<double> daily = run.window(production);
  std::vector<double> out;
  for (std::size_t t = 0; t < units.size(); ++t) {
    if (!(daily[t] > 0.0)) return std::nullopt;
    // Production is a daily figure, so it is scaled to the month first: 189 units sold against 10
    // a day is 189 / (21 * 10) = 0.9. A single month without production would divide by zero, so
    // it leaves the run without ratios.
    out.push_back(units[t] / (MacroModel::kDaysPerMonth * daily[t]));
  }
  return out;
}

// A run's value of `fact` from the columns needed_series(fact) names, in that order.
Value compute(std::size_t fact, const RunWindow& run, const std::vector<std::size_t>& c) {
  switch (fact) {
    case unemployment_mean:
      return defined(population_mean(unemployment(run.window(c[0]))));
    case unemployment_sd:
      return defined(sample_sd(unemployment(run.window(c[0]))));
    case unemployment_acf1:
      return defined(autocorrelation(unemployment(run.window(c[0])), 1));
    case unemployment_acf12:
      return defined(autocorrelation(unemployment(run.window(c[0])), 12));
    case unemployment_acf24:
      return defined(autocorrelation(unemployment(run.window(c[0])), 24));
    case output_cycle_sd: {
      const auto cycle = log_cycle(run.window(c[0]));
      if (!cycle) return {kNone, kNotPositive};
      return defined(sample_sd(*cycle));
    }
    case consumption_relative_volatility:
    case wage_relative_volatility:
    case price_relative_volatility:
      return relative_volatility(run, c[0], c[1]);
    case phillips_correlation: {
      // Wage inflation needs the month before; at a burn-in of 0 the first month has none.
      const std::size_t from = run.first() == 0 ? 1 : run.first();
      const std::vector<double> u = unemployment(run.column(c[0], from));
      // The wages start one month before unemployment and so have one element more. With a burn-in
      // of 12, u[0] is month 13 and wages[0] is month 12, and the rate for t runs from wages[t] to
      // wages[t + 1]. Starting at index 1 when there is no burn-in also keeps the unsigned from -
      // 1 from wrapping round.
      const std::vector<double> wages = run.column(c[1], from - 1);
      std::vector<double> rate;
      std::vector<double> paired;
      for (std::size_t t = 0; t < u.size(); ++t) {
        // A wage of 0 gives no growth rate to the next month. That month's unemployment is skipped
        // with it, so the two lists stay paired for the correlation.
        if (wages[t] == 0.0) continue;
        rate.push_back(wages[t + 1] / wages[t] - 1.0);
        paired.push_back(u[t]);
      }
      return defined(correlation(paired, rate));
    }
    case beveridge_correlation:
      return defined(correlation(unemployment(run.window(c[0])), run.window(c[1])));
    case okun_correlation: {
      const auto cycle = log_cycle(run.window(c[1]));
      if (!cycle) return {kNone, kNotPositive};
      return defined(correlation(unemployment(run.window(c[0])), *cycle));
    }
    case sold_to_production: {
      // Totals are divided here, not monthly ratios averaged, so a month without production is
      // allowed as long as another has some: 105 sold in each of two months, with daily production
      // of 10 and then 0, gives 210 / 210 = 1. The slope below needs a ratio for each month and
      // gives no value for such a run.
      double units = 0.0;
      double produced = 0.0;
      for (const double x : run.window(c[0])) units += x;
      for (const double x : run.window(c[1])) produced += MacroModel::kDaysPerMonth * x;
      if (!(produced > 0.0)) return {kNone, "no production"};
      return defined(units / produced);
    }
    case sold_to_production_slope: {
      const auto ratios = sold_ratios(run, c[0], c[1]);
      if (!ratios) return {kNone, kNoProduction};
      return defined(trend_slope(*ratios));
    }
    case stock_per_firm_slope:
    case price_slope:
    case wage_slope:
      return defined(trend_slope(run.window(c[0])));
    default:
      // These are the facts that also take the default in needed_series(). A new fact that is not
      // a plain mean needs a case here, and one in needed_series() unless its table entry is a
      // single series name.
      return defined(population_mean(run.window(c[0])));
  }
}

// The level a trend is measured against: the mean of the series (or ratio) over the window.
double trend_level(std::size_t fact, const RunWindow& run, const std::vector<std::size_t>& c) {
  // The level must be of the same quantity as the slope, so the slope of the ratios is set against
  // their mean and not against goods sold. stylised_facts() asks for it only after compute() has
  // found a value, when the ratios exist.
  if (fact == sold_to_production_slope) {
    const auto ratios = sold_ratios(run, c[0], c[1]);
    return ratios ? population_mean(*ratios) : kNone;
  }
  return population_mean(run.window(c[0]));
}

bool within(const FactInfo& info, double low, double high) {
  // The whole interval must lie inside the range, not just its mean: 0.03 to 0.16 fails 0.02 to
  // 0.15. An open bound excludes itself, so an interval that starts at exactly 0 fails "> 0",
  // while an infinite open bound admits any finite number.
  const bool above = info.low_open ? low > info.low : low >= info.low;
  const bool below = info.high_open ? high < info.high : high <= info.high;
  return above && below;
}

void append_real(std::string& out, bool given, double value) {
  out.push_back(',');
  if (given) append_number_text(out, value);
}

}  // namespace

std::span<const FactInfo> fact_table() { return kTable; }

// Works in three steps: it finds each fact's columns once, as they are the same for all runs; goes
// through the runs, gathering values by point and fact; then summarises and judges each group.
// Each point gets a row for each fact, even a fact without values, whose note then says why.
FactsTable stylised_facts(const SummaryBuilder& builder, std::int64_t burn_in) {
  const SummaryShape& shape = builder.shape();
  if (burn_in < 0 || burn_in >= shape.steps) {
    throw SummaryError("the facts' burn_in must be from 0 to steps - 1 (" + std::to_string(shape.steps - 1) +
                       "), got " + std::to_string(burn_in));
  }
  FactsTable table;
  table.shape = shape;
  table.burn_in = burn_in;
  const std::size_t points = shape.points.size();

  // Each fact's columns, or the first series it needs that the sweep does not keep.
  std::vector<std::vector<std::size_t>> columns(kFacts);
  std::vector<std::string> missing(kFacts);
  for (std::size_t fact = 0; fact < kFacts; ++fact) {
    for (const char* name : needed_series(fact)) {
      const auto found = std::find(shape.series.begin(), shape.series.end(), name);
      if (found != shape.series.end()) {
        columns[fact].push_back(static_cast<std::size_t>(found - shape.series.begin()));
      } else if (missing[fact].empty()) {
        // Only the first series a fact lacks is named. find_indicator() picks the advice: a name
        // it knows belongs in "series", another one in "measures".
        missing[fact] = find_indicator(name) ? "needs the series \"" + std::string(name) + "\": keep it in \"series\""
                                             : "needs the measure " + std::string(name) + ": add it to \"measures\"";
      }
    }
  }

  // By point, then fact: the runs' values, their levels (trends) and the runs without a value.
  std::vector<std::vector<double>> values(points * kFacts);
  std::vector<std::vector<double>> levels(points * kFacts);
  std::vector<std::int64_t> without(points * kFacts, 0);
  std::vector<const char*> reasons(points * kFacts, nullptr);
  const std::size_t width = shape.series.size();
  const auto first = static_cast<std::size_t>(burn_in);
  const auto months = static_cast<std::size_t>(shape.steps);
  builder.for_each_run([&](std::int64_t run, std::size_t point, std::span<const double> rows) {
    // Wage inflation reads the month before the window too.
    if (const std::int64_t gap = builder.first_missing_month(run); gap != 0 && gap >= burn_in) {
      throw SummaryError("run " + std::to_string(run) + " lacks month " + std::to_string(gap) +
                         ", which its stylised facts need");
    }
    const RunWindow window(rows, width, first, months);
    for (std::size_t fact = 0; fact < kFacts; ++fact) {
      // A fact that lacks a series has too few columns for compute() to read, so it is passed over
      // for every run; its note is already written.
      if (!missing[fact].empty()) continue;
      // The results lie point by point, 22 facts to a point: price_slope is fact 14, so for the
      // point at index 1 it is at 1 * 22 + 14 = 36.
      const std::size_t at = point * kFacts + fact;
      const Value value = compute(fact, window, columns[fact]);
      if (std::isnan(value.value)) {
        without[at] += 1;
        // The first reason met is kept, and the note quotes it for all the runs without a value.
        // There is a reason whenever the count is above 0, which the building of the note relies
        // on.
        if (!reasons[at]) reasons[at] = value.reason;
        continue;
      }
      values[at].push_back(value.value);
      if (kTable[fact].judgement == FactJudgement::trend)
        levels[at].push_back(trend_level(fact, window, columns[fact]));
    }
  });

  const double window_months = static_cast<double>(months - first);
  for (std::size_t point = 0; point < points; ++point) {
    for (std::size_t fact = 0; fact < kFacts; ++fact) {
      const std::size_t at = point * kFacts + fact;
      const FactInfo& info = kTable[fact];
      FactRow row;
      row.point = point;
      row.fact = fact;
      row.cell = summarise_values(values[at]);
      std::string note = missing[fact];
      if (without[at] > 0) {
        // With 3 runs undefined and 7 summarised, the note begins "3 of 10 runs". The text it
        // replaces is empty here, since a fact that lacks a series is not computed for any run.
        note = std::to_string(without[at]) + " of " + std::to_string(without[at] + row.cell.runs) +
               " runs give no value (" + reasons[at] + ")";
      }
      if (row.cell.runs >= 2) {
        bool met = false;
        // Trend facts are judged by the rule in this branch and not by the low and high of their
        // table row, which are both 0.
        if (info.judgement == FactJudgement::trend) {
          const double level = std::fabs(population_mean(levels[at]));
          // The end of the interval farther from 0 is the steepest trend it allows, and times the
          // months it gives the drift over the window. An interval of 0.0001 to 0.0003 over 480
          // months drifts by at most 0.144, under 10% of a level of 2 (0.2), so it passes although
          // it does not hold 0.
          const double largest = std::max(std::fabs(row.cell.ci_low), std::fabs(row.cell.ci_high));
          met = (row.cell.ci_low <= 0.0 && row.cell.ci_high >= 0.0) || largest * window_months < 0.1 * level;
        } else {
          met = within(info, row.cell.ci_low, row.cell.ci_high);
        }
        row.meets = met ? "yes" : "no";
      } else if (missing[fact].empty() && row.cell.runs == 1) {
        // A count of runs without a value stays in front: with two runs of which one gave none,
        // the note ends in "; one run: no interval".
        note += std::string(note.empty() ? "" : "; ") + "one run: no interval";
      } else if (missing[fact].empty() && without[at] == 0) {
        // Reached only when the point has no runs at all. Where there were runs but none gave a
        // value, the note above already says so.
        note = "no run went well";
      }
      row.note = std::move(note);
      table.rows.push_back(std::move(row));
    }
  }
  return table;
}

std::string facts_csv(const FactsTable& table) {
  const SummaryShape& shape = table.shape;
  std::string out = point_header(shape);
  out += ",fact,runs,mean,sd,ci_low,ci_high,min,max,expected,meets,series,note\n";
  for (const FactRow& row : table.rows) {
    const FactInfo& info = kTable[row.fact];
    const SummaryCell& cell = row.cell;
    out.append(point_cells(shape, row.point)).append(",").append(info.name);
    out.append(",").append(std::to_string(cell.runs));
    append_real(out, cell.runs >= 1, cell.mean);
    // The limit of two runs matches the one in stylised_facts(), so an interval is written just
    // when the fact was judged.
    append_real(out, cell.runs >= 2, cell.sd);
    append_real(out, cell.runs >= 2, cell.ci_low);
    append_real(out, cell.runs >= 2, cell.ci_high);
    append_real(out, cell.runs >= 1, cell.min);
    append_real(out, cell.runs >= 1, cell.max);
    // The expected range and the series can hold commas, as in "0, or < 10% of the level over the
    // window", so they go through csv_field() to stay one column each.
    out.append(",").append(csv_field(info.expected)).append(",").append(row.meets);
    out.append(",").append(csv_field(info.series)).append(",").append(csv_field(row.note));
    out.push_back('\n');
  }
  return out;
}

}  // namespace hm
