// The tables of a sweep's run-level outcomes (observe/run_outcomes.hpp), made
// from the runs a SummaryBuilder holds, so that household-sweep and
// household_model.outcomes() compute them from the same rows the same way.
//
// outcomes.csv: one row per run that went well, in run order: run, point
// (1-based), replicate, the design's columns (design_factor.hpp), then for each
// requested series (in the request's order) the columns SERIES__mean,
// SERIES__sd, SERIES__acf1, SERIES__min, SERIES__max, SERIES__final, each over
// months burn_in + 1 to steps. An undefined statistic (sd of one month, acf1 of
// a constant series) is an empty cell.
//
// outcomes_summary.csv: one row per design point, requested series and
// statistic (point, series, statistic order), with the columns point, the
// design's parameter columns, series, statistic, runs (the runs that went
// well and give the statistic a value), mean, sd, ci_low, ci_high, min, max,
// computed as summary.csv computes them (sweep_summary.hpp: sample sd, the
// 95% Student's t interval of the mean).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm {

// One row of outcomes_summary.csv.
struct OutcomeCell {
  std::size_t point = 0;      // 0-based
  std::size_t series = 0;     // position in the request
  std::size_t statistic = 0;  // OutcomeStatistic
  SummaryCell cell;
};

struct OutcomeTables {
  std::string runs;                // outcomes.csv
  std::string summary;             // outcomes_summary.csv
  std::vector<OutcomeCell> cells;  // the summary's rows, in its order
};

// REQUIRES: every requested series is one of the builder's kept series.
// Throws SummaryError naming a run that lacks a month after the burn-in, or a
// request that names no kept series; replicate_of(run) gives a run's replicate.
OutcomeTables outcome_tables(const SummaryBuilder& builder, const OutcomeRequest& request,
                             const std::function<std::int64_t(std::int64_t)>& replicate_of);

}  // namespace hm
