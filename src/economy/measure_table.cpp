// The measure table, built once from the fields, the statistics and the month
// measures, and the parsing of a list of measure names.
#include "economy/measure_table.hpp"

#include <algorithm>
#include <iterator>
#include <string>

#include "toolkit/closest_name.hpp"
#include "toolkit/error.hpp"

namespace hm {
namespace {

// Expands constant text tables into one ordered list of measures and translates measure names into
// positions in that list. The fields are crossed with the statistics first and the month measures
// are appended, so a position is fixed by the row orders below. Name lookups work on the finished
// list and use its size as the answer for a name that is not there. The list is built on first use
// and then kept, which lets callers hold spans, views and positions into it.
struct FieldText {
  MeasuredField field;
  const char* name;
  const char* meaning;
  const char* values;  // what x is, for the formula
};

// Rows must stand in MeasuredField order: measured_field_name() and measured_field_meaning() use
// the enum value as the index and never look at `field`. Two swapped rows would still compile but
// return each other's text.
constexpr FieldText kFields[] = {
    {MeasuredField::household_money, "household_money", "household money after the month's settlement",
     "Household::m over all households"},
    {MeasuredField::household_wage, "household_wage",
     "wage of an employed household: the wage per worker its employer set for the month",
     "the employer's Firm::w over employed households (not Household::w, the reservation wage)"},
    {MeasuredField::firm_price, "firm_price", "firm price", "Firm::p over all firms"},
    {MeasuredField::firm_workers, "firm_workers", "firm size in workers", "the number of workers over all firms"},
    {MeasuredField::firm_money, "firm_money",
     "firm money after the settlement (0 for every firm: the settlement pays it all out)", "Firm::m over all firms"},
    {MeasuredField::firm_stock, "firm_stock", "units a firm holds in stock at the month's end",
     "Firm::inv over all firms"},
};
// Stops the build when a row is added or removed without changing kMeasuredFields. It compares
// counts only, so the order of the rows is still up to the editor.
static_assert(std::size(kFields) == kMeasuredFields);

struct StatisticText {
  SummaryStatistic statistic;
  const char* name;
  const char* meaning;
  // Refers to x without defining it; build_table() appends the field's `values` text to complete
  // the sentence.
  const char* formula;
};

// Also indexed by enum value, in summary_statistic_name(), so the rows follow SummaryStatistic's
// order: gini has value 2 and is the third row.
constexpr StatisticText kStatistics[] = {
    {SummaryStatistic::mean, "mean", "mean", "exact mean sum x / n"},
    {SummaryStatistic::sd, "sd", "population standard deviation", "sqrt(sum (x - mean)^2 / n)"},
    {SummaryStatistic::gini, "gini", "Gini coefficient",
     "sum_i (2i - n - 1) x_(i) / (n sum x), x_(i) ascending, i = 1..n; 0 when sum x = 0"},
    {SummaryStatistic::p10, "p10", "10th percentile", "percentile 10, linear between order statistics"},
    {SummaryStatistic::p50, "p50", "median", "percentile 50, linear between order statistics"},
    {SummaryStatistic::p90, "p90", "90th percentile", "percentile 90, linear between order statistics"},
    {SummaryStatistic::top10_share, "top10_share", "share of the largest tenth in the total",
     "sum of the ceil(n/10) largest x / sum x; 0 when sum x = 0"},
};

struct MonthText {
  MonthMeasure month;
  const char* name;
  const char* meaning;
  const char* formula;
};

// These rows are only iterated, so their order decides the column order and nothing else.
// MonthMeasure::none has no row because it marks the distribution measures.
constexpr MonthText kMonthMeasures[] = {
    {MonthMeasure::customer_weighted_price, "customer_weighted_price",
     "mean price over supplier links: firm prices weighted by their customers",
     "sum over firms of p x customers / sum over firms of customers; 0 when no firm has a customer"},
    {MonthMeasure::inflation, "inflation", "month-on-month relative change of customer_weighted_price",
     "customer_weighted_price / its value a month earlier - 1 (month 1: against the prices at construction); "
     "0 when the earlier value is 0"},
    {MonthMeasure::hires, "hires", "jobs taken in the month's labour market",
     "unemployed households hired plus employed households that moved to a better-paying firm"},
    {MonthMeasure::separations_fired, "separations_fired", "workers dismissed by the firms' quotas",
     "dismissals in the month's labour market"},
    {MonthMeasure::separations_quit, "separations_quit", "workers who left their employer for a better wage",
     "job-to-job moves in the month's labour market"},
    {MonthMeasure::separations, "separations", "workers who left a firm", "separations_fired + separations_quit"},
    {MonthMeasure::supplier_switches_price, "supplier_switches_price", "suppliers swapped for a cheaper firm",
     "replacements by the month-start price rewiring"},
    {MonthMeasure::supplier_switches_quantity, "supplier_switches_quantity",
     "suppliers swapped for leaving demand unmet", "replacements by the month-start quantity rewiring"},
    {MonthMeasure::supplier_switches, "supplier_switches", "suppliers swapped",
     "supplier_switches_price + supplier_switches_quantity"},
    {MonthMeasure::price_rises, "price_rises", "firms that raised their price",
     "increase_price calls at the month-start"},
    {MonthMeasure::price_cuts, "price_cuts", "firms that cut their price", "decrease_price calls at the month-start"},
    {MonthMeasure::goods_sold, "goods_sold", "units sold in the month's 21 days",
     "sum over firms of (stock when trade opened + 21 x daily output - stock before wages)"},
    {MonthMeasure::goods_value, "goods_value", "consumption expenditure: what the month's purchases cost",
     "sum over firms of money before wages - sum over firms of money when trade opened"},
    {MonthMeasure::firms_without_workers, "firms_without_workers", "firms with no worker at the month's end",
     "count of firms whose worker list is empty"},
    {MonthMeasure::unemployed_households, "unemployed_households", "households with no employer at the month's end",
     "count of households whose employed is false"},
    {MonthMeasure::firms_below_inventory_band, "firms_below_inventory_band",
     "firms whose stock was below their inventory band at the month-start (each opened a position)",
     "count of firms with inv < inv_min when the labour rule ran"},
    {MonthMeasure::firms_above_inventory_band, "firms_above_inventory_band",
     "firms whose stock was above their inventory band at the month-start (each raised its firing quota)",
     "count of firms with inv > inv_max when the labour rule ran"},
    {MonthMeasure::household_money_max_share, "household_money_max_share",
     "share of the richest household in all household money",
     "max Household::m / sum Household::m over all households; 0 when the sum is 0"},
    {MonthMeasure::firm_workers_skewness, "firm_workers_skewness", "skewness of firm size in workers",
     "m3 / m2^(3/2), m_k = sum (x - mean)^k / n, x = the number of workers over all firms; 0 when every firm has "
     "as many"},
    {MonthMeasure::firms_without_workers_share, "firms_without_workers_share",
     "share of firms with no worker at the month's end", "firms_without_workers / the number of firms"},
};

// With seven statistics per field, a distribution measure sits at field x 7 + statistic:
// firm_price (2) with gini (2) lands at 16. The month measures start at 42, so hires, their third
// row, is at 44.
std::vector<MeasureInfo> build_table() {
  std::vector<MeasureInfo> table;
  for (const FieldText& field : kFields) {
    for (const StatisticText& statistic : kStatistics) {
      MeasureInfo info;
      // The std::string conversion is needed because two C strings cannot be joined with +. The
      // row pair firm_price and gini gives "firm_price_gini".
      info.name = std::string(field.name) + "_" + statistic.name;
      info.meaning = std::string(statistic.meaning) + " of " + field.meaning;
      info.formula = std::string(statistic.formula) + ", x = " + field.values + "; 0 over no agents";
      // `month` keeps its default of none, which is what tells this entry apart from a month
      // measure.
      info.field = field.field;
      info.statistic = statistic.statistic;
      table.push_back(std::move(info));
    }
  }
  for (const MonthText& month : kMonthMeasures) {
    MeasureInfo info;
    info.name = month.name;
    info.meaning = month.meaning;
    info.formula = month.formula;
    // `field` and `statistic` keep their defaults here, household_money and mean, so they mean
    // nothing unless `month` is none.
    info.month = month.month;
    table.push_back(std::move(info));
  }
  return table;
}

// The views point into the strings of the static table, so they stay valid after this returns.
std::vector<std::string_view> all_names() {
  std::vector<std::string_view> names;
  for (const MeasureInfo& info : measure_table()) names.emplace_back(info.name);
  return names;
}

// Exact, case-sensitive linear search. The table's size means not found, so callers must compare
// against it before using the result as an index.
std::size_t position_of(std::string_view name) {
  const auto table = measure_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return i;
  }
  return table.size();
}

}  // namespace

std::span<const MeasureInfo> measure_table() {
  // A function-local static is initialised once, on the first call, even with several threads.
  // Nothing changes the vector afterwards, so returned spans do not dangle.
  static const std::vector<MeasureInfo> table = build_table();
  return table;
}

const char* measured_field_name(MeasuredField field) { return kFields[static_cast<std::size_t>(field)].name; }

const char* measured_field_meaning(MeasuredField field) { return kFields[static_cast<std::size_t>(field)].meaning; }

const char* summary_statistic_name(SummaryStatistic statistic) {
  return kStatistics[static_cast<std::size_t>(statistic)].name;
}

// Parses left to right and sorts at the end: "hires,firm_price_gini" collects 44 and 16 and
// returns 16, 44.
std::vector<std::size_t> select_measures(std::string_view list) {
  const std::size_t count = measure_table().size();
  // Must be tested before the list is split, since the loop treats "all" as an error.
  if (list == "all") {
    std::vector<std::size_t> every(count);
    for (std::size_t i = 0; i < count; ++i) every[i] = i;
    return every;
  }
  std::vector<std::size_t> selected;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = list.find(',', start);
    // Passing npos as the length takes the rest of the list. After a trailing comma `start` equals
    // the list's size, which substr accepts, giving an empty name; an empty list does the same.
    const std::string_view name = list.substr(start, comma == std::string_view::npos ? comma : comma - start);
    if (name.empty()) {
      throw Error(ErrorKind::usage, "an empty measure name in '" + std::string(list) + "' (names are separated by ,)");
    }
    if (name == "all") throw Error(ErrorKind::usage, "'all' stands alone: it already names every measure");
    const std::size_t position = position_of(name);
    if (position == count) {
      const std::vector<std::string_view> names = all_names();
      throw Error(ErrorKind::usage, "unknown measure '" + std::string(name) + "'" + did_you_mean(name, names, "'") +
                                        "; --list-measures lists them");
    }
    // `selected` is still in the order given at this point, so a repeat can be anywhere in it and
    // the whole vector is searched.
    if (std::find(selected.begin(), selected.end(), position) != selected.end()) {
      throw Error(ErrorKind::usage, "measure '" + std::string(name) + "' is named twice");
    }
    selected.push_back(position);
    // Has to leave before `start` is advanced: npos + 1 wraps to 0 and would parse the list again
    // from its beginning.
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  std::sort(selected.begin(), selected.end());
  return selected;
}

// Differs from select_measures() in refusing a wrong order instead of sorting it, and in giving
// "all" no special meaning. No names give an empty result.
std::vector<std::size_t> measures_named(std::span<const std::string> names) {
  std::vector<std::size_t> selected;
  for (const std::string& name : names) {
    const std::size_t position = position_of(name);
    if (position == measure_table().size()) {
      throw Error(ErrorKind::state, "unknown measure '" + name + "' (saved by another version?)");
    }
    // Accepted positions rise strictly, so the last one is the largest and one comparison finds
    // both problems. After 16 and 44, another 44 is a repeat and 20 is out of order. The empty
    // test must come first because back() needs an element.
    if (!selected.empty() && position <= selected.back()) {
      throw Error(ErrorKind::state, "measure '" + name + "' is repeated or out of the table's order");
    }
    selected.push_back(position);
  }
  return selected;
}

}  // namespace hm
