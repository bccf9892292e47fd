// The impulse responses of a sweep's scenarios: for every design point but
// the baseline (a scenario, in design order), month and kept series (measures
// included), the statistics of the paired differences scenario minus
// baseline, one per replicate r whose run went well and has that month at
// both points (a pair): their number, their mean, their sample standard
// deviation and the 95% confidence interval of the mean, computed exactly as
// summary.csv computes its statistics (summarise_values(): the exact mean,
// n - 1, Student's t), so the table does not depend on the rows' order. With
// common random numbers both runs of a pair share their seeds, so a
// difference holds what the scenario changed and little of the draws' noise.
//
// effects.csv: one row per scenario point, month and series (point, month,
// then series in their order), with the columns point (the scenario's number,
// from 1, as in summary.csv), the design's columns (design_factor.hpp), step, series,
// pairs, mean, sd, ci_low, ci_high. Reals are number text; mean is empty when
// pairs is 0, sd, ci_low and ci_high when pairs is below 2.
// Invariant: each point holds at most one run of each replicate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/analysis/sweep_summary.hpp"

namespace hm {

struct EffectTable {
  SummaryShape shape;
  std::size_t baseline = 0;            // 0-based design point
  std::vector<std::size_t> scenarios;  // every other point, in design order
  // By scenario (position in `scenarios`), then month, then series; a cell's
  // `runs` counts the pairs, its min and max are those of the differences.
  std::vector<SummaryCell> cells;

  const SummaryCell& cell(std::size_t scenario, std::int64_t step, std::size_t series) const;
};

// One pair: a scenario's run and the baseline's run of the same replicate,
// with their values (by month, then series, as SummaryBuilder keeps them).
struct EffectPair {
  std::int64_t scenario_run = 0;
  std::int64_t baseline_run = 0;
  std::span<const double> scenario_values;
  std::span<const double> baseline_values;
};

// Per design point, its pairs in replicate order (the baseline's list is
// empty); the spans point into `builder`. Throws SummaryError as
// effect_table() does.
std::vector<std::vector<EffectPair>> effect_pairs(const SummaryBuilder& builder, std::size_t baseline,
                                                  const std::function<std::int64_t(std::int64_t)>& replicate_of);

// The effects of the builder's runs against point `baseline`, pairing runs by
// replicate_of(run). Throws SummaryError for a baseline that is not a point
// of the shape, or two runs of one point with the same replicate.
EffectTable effect_table(const SummaryBuilder& builder, std::size_t baseline,
                         const std::function<std::int64_t(std::int64_t)>& replicate_of);

// effects.csv, handed to `write` a piece at a time.
void write_effects_csv(const EffectTable& table, const std::function<void(std::string_view)>& write);
std::string effects_csv(const EffectTable& table);

}  // namespace hm
