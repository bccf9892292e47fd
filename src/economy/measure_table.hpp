// Measures: the one table of the series a run can record beside the sixteen
// indicators, only when asked for: distributions of six agent fields (seven
// statistics each), the customer-weighted price and its month-on-month
// change, the month's flows (hires, separations, supplier switches, price
// moves, goods sold and their value), counts of agents in a state, and the
// shape figures the stylised facts need (the largest holder's share of
// household money, the skewness of firm size, the share of firms without a
// worker). Each
// row gives the exact name (a column of the series), its meaning and how it
// is computed; household-run's --list-measures, its --measures names and
// docs/model.md's "Measures" section are built from or checked against it.
// The order of the table is the order of the columns.
// Measures only read the model (economy/measure_recorder.hpp records them):
// they draw from neither random stream, so a run is the same with or without.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// The agent fields whose distribution is measured, in table order.
enum class MeasuredField { household_money, household_wage, firm_price, firm_workers, firm_money, firm_stock };
inline constexpr std::size_t kMeasuredFields = 6;

// The statistics of each field's distribution, in table order (toolkit/distribution_stats.hpp).
enum class SummaryStatistic { mean, sd, gini, p10, p50, p90, top10_share };

// The measures that are not a field's distribution.
enum class MonthMeasure {
  none,  // a distribution measure
  customer_weighted_price,
  inflation,
  hires,
  separations_fired,
  separations_quit,
  separations,
  supplier_switches_price,
  supplier_switches_quantity,
  supplier_switches,
  price_rises,
  price_cuts,
  goods_sold,
  goods_value,
  firms_without_workers,
  unemployed_households,
  firms_below_inventory_band,
  firms_above_inventory_band,
  household_money_max_share,
  firm_workers_skewness,
  firms_without_workers_share,
};

struct MeasureInfo {
  std::string name;     // exact, the column of the series: FIELD_STAT or a month measure's name
  std::string meaning;  // one line
  std::string formula;  // how it is computed, one line
  MonthMeasure month = MonthMeasure::none;
  MeasuredField field = MeasuredField::household_money;  // distribution measures only
  SummaryStatistic statistic = SummaryStatistic::mean;   // distribution measures only
};

// Every measure, in column order: the 42 distribution measures field by field
// (each field's statistics in the order above), then the month measures.
std::span<const MeasureInfo> measure_table();

// The field's name as it starts a measure's name ("household_money").
const char* measured_field_name(MeasuredField field);
// What the field is and over which agents, one line.
const char* measured_field_meaning(MeasuredField field);
const char* summary_statistic_name(SummaryStatistic statistic);  // "mean", ..., "top10_share"

// The table positions of a comma-separated list of names, or of every
// measure for "all"; ascending (the columns follow the table's order
// whatever the list's). Throws Error (usage) naming the problem: an unknown
// name (with the closest known ones), an empty name, a repeated name, or
// "all" among other names.
std::vector<std::size_t> select_measures(std::string_view list);
// The positions of exactly these names, in the order given (a saved run's
// list). Throws Error (state) on an unknown name, a repeat, or names out of
// table order.
std::vector<std::size_t> measures_named(std::span<const std::string> names);

}  // namespace hm
