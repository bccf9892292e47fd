// The stylised facts of a sweep: for every design point, figures that the
// macroeconomic literature finds in real economies (and that agent-based
// models are judged by), computed for each run that went well over months
// burn_in + 1 to steps, then summarised across the point's runs as
// summary.csv summarises a month (sweep_summary.hpp: mean, sample sd, the 95%
// Student's t interval of the mean, min, max), each with the sign or range
// it is expected to take and whether the interval lies inside it. The one
// place they are computed: household-sweep's facts.csv and report section,
// and household_model.stylised_facts().
//
// Per run, with u_t = 1 - Employment Rate and "the cycle" of a series the
// Hodrick-Prescott cycle (toolkit/hp_filter.hpp, lambda 129,600 for monthly
// data) of its logarithm over the months after the burn-in:
//   unemployment_mean, _sd, _acf1, _acf12, _acf24   of u (toolkit/series_stats.hpp)
//   output_cycle_sd                 sample sd of the cycle of goods_sold (real output)
//   consumption_/wage_/price_relative_volatility
//                                   sd of the cycle of goods_value, Mean Wage,
//                                   Mean Price over output_cycle_sd
//   phillips_correlation            corr(u_t, Mean Wage_t / Mean Wage_{t-1} - 1)
//   beveridge_correlation           corr(u_t, Mean Open Positions_t): open positions
//                                   per household up to the constant firms/households
//   okun_correlation                corr(u_t, the cycle of goods_sold)
//   sold_to_production              sum goods_sold / (21 sum Total Production)
//   stock_per_firm_slope, price_slope, wage_slope, sold_to_production_slope
//                                   least-squares slope per month of firm_stock_mean,
//                                   Mean Price, Mean Wage, goods_sold / (21 Total Production)
//   money_gini, largest_holder_share, top_decile_share, firm_size_skewness,
//   firms_without_workers_share     the mean over the months of household_money_gini,
//                                   household_money_max_share, household_money_top10_share,
//                                   firm_workers_skewness, firms_without_workers_share
// A run gives a figure no value (and the note counts it) when the figure is
// not defined for it: a constant series has no correlation, a series with a
// month at 0 or below has no logarithm, a month without production no ratio.
// A figure whose series the sweep does not keep has no value at any point and
// says in its note which series or measure to add.
//
// Judging, over the runs that give a value (at least two, else no verdict):
// a range is met when the whole 95% interval lies inside it; a trend is met
// when its interval holds 0, or when the interval's larger end times the
// months after the burn-in is below a tenth of the series' mean level (a
// change of less than 10% over the window).
//
// facts.csv: one row per design point and fact (point, then table order),
// with the columns point, the design's parameter columns, fact, runs, mean,
// sd, ci_low, ci_high, min, max (empty as in summary.csv), expected (the
// sign or range as text), meets (yes, no, or empty without an interval),
// series (what the fact is computed from) and note.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "sweep/analysis/sweep_summary.hpp"

namespace hm {

enum class FactJudgement { range, trend };

struct FactInfo {
  const char* name;
  const char* meaning;
  const char* series;    // what it is computed from, as the note and the csv name it
  const char* expected;  // the expected sign or range, as text
  FactJudgement judgement = FactJudgement::range;
  double low = 0.0;  // the range, for FactJudgement::range
  double high = 0.0;
  bool low_open = false;  // the bound itself is outside the range
  bool high_open = false;
  const char* source = "";  // where the expectation comes from, one line
};

// Every fact, in the table's order.
std::span<const FactInfo> fact_table();

struct FactRow {
  std::size_t point = 0;  // 0-based
  std::size_t fact = 0;   // position in fact_table()
  SummaryCell cell;       // over the runs that give a value
  std::string meets;      // "yes", "no" or "" (fewer than two runs give a value)
  std::string note;
};

struct FactsTable {
  SummaryShape shape;
  std::int64_t burn_in = 0;
  std::vector<FactRow> rows;  // by point, then fact
};

// The facts of the runs a builder holds. Throws SummaryError for a burn-in
// outside 0 to steps - 1, or a run that lacks a month after the burn-in.
FactsTable stylised_facts(const SummaryBuilder& builder, std::int64_t burn_in);

std::string facts_csv(const FactsTable& table);

}  // namespace hm
