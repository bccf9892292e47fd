// Joint inference on a sweep's impulse responses, from the same pairs as
// effects.csv (effect_table.hpp): for every scenario, month and series the
// cumulative effect and a simultaneous 95% band over the months from the
// scenario's first month on (its window), and the test of "no effect over
// months a to b".
//
// The pairs: a scenario's replicates whose runs went well at both points and
// have every month of the window (n of them). d_i(t) is pair i's difference
// in month t, m(t) their mean, se(t) = sd(t) / sqrt(n) (sd with n - 1).
// The cumulative effect of month t is the mean over the pairs of
// c_i(t) = d_i(from) + ... + d_i(t), with its 95% interval from Student's t.
//
// The simultaneous band is the sup-t band of Montiel Olea and
// Plagborg-Moller (2019, "Simultaneous confidence bands: theory,
// implementation, and an application to SVARs", Journal of Applied
// Econometrics 34), m(t) -+ c se(t), with its critical value c from the
// bootstrap over pairs: B resamples of n pairs drawn with replacement; in each
// the studentized largest deviation max_t |m*(t) - m(t)| / se*(t) over the
// window's months with se(t) > 0 (the bootstrap-t, Efron and Tibshirani, 1993,
// "An introduction to the bootstrap", ch. 12, which carries the small-sample
// width of Student's t; a resample whose pairs all have the same difference
// in a month is studentized there by se(t)); c is the ceil(0.95 (B + 1))-th smallest of the B
// maxima, and never below the pointwise 0.975 quantile of Student's t with
// n - 1 degrees of freedom, so the joint band holds the pointwise band at
// every month. The cumulative effect gets its own band the same way.
// Months with se(t) = 0 (every pair the same difference, such as the months
// before an intervention) have a band of width 0 and are left out of the
// maximum.
//
// The test of months a to b: S = max_t |m(t)| / se(t) over those months
// with se(t) > 0; p = (1 + #{b : S*_b >= S}) / (B + 1), S*_b the
// resamples' studentized maxima over the same months. p is 1 when every
// difference of those months is 0, and 0 when one month has the same
// non-zero difference in every pair (se 0): no draw can be that far.
//
// Determinism: the resamples come from std::mt19937_64 (its output sequence
// is fixed by the C++ standard) seeded with a mix (SplitMix64) of
// `seed` (household-sweep gives the sweep's entropy_seed) and the scenario's
// point number; one set of resamples serves every series of a scenario, and
// the index of a draw is taken from the generator's output by rejection, so
// the same folder gives the same band on every platform.
//
// effects_joint.csv: one row per scenario, month and series (the order of
// effects.csv) with point, the design columns, step, series, pairs (n),
// mean, joint_low, joint_high, cumulative, cumulative_low, cumulative_high,
// cumulative_joint_low, cumulative_joint_high, critical and
// cumulative_critical; every column after pairs is empty before the
// window and when n is below 2 (mean too when n is 0).
// effects_test.csv: one row per scenario and series with point, the design
// columns, series, from, to, pairs, statistic, p_value and draws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/analysis/effect_table.hpp"
#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm {

inline constexpr std::int64_t kEffectBandDraws = 1999;

struct EffectBandOptions {
  std::uint64_t seed = 0;
  std::int64_t draws = kEffectBandDraws;  // B, at least 19
};

struct JointCell {
  double mean = 0.0;
  double joint_low = 0.0;
  double joint_high = 0.0;
  double cumulative = 0.0;
  double cumulative_low = 0.0;
  double cumulative_high = 0.0;
  double cumulative_joint_low = 0.0;
  double cumulative_joint_high = 0.0;
};

struct EffectTest {
  std::size_t scenario = 0;  // position in the scenarios
  std::size_t series = 0;
  std::int64_t from = 0;
  std::int64_t to = 0;
  std::int64_t pairs = 0;
  double statistic = 0.0;  // meaningful when pairs >= 2
  double p_value = 0.0;
};

struct EffectBands {
  SummaryShape shape;
  std::size_t baseline = 0;
  std::vector<std::size_t> scenarios;  // every other point, in design order
  std::vector<std::int64_t> from;      // per scenario: the window's first month
  std::vector<std::int64_t> pairs;     // per scenario: n
  // Per scenario, then series.
  std::vector<double> critical;
  std::vector<double> cumulative_critical;
  // By scenario, then month, then series; meaningful in the window when n >= 2.
  std::vector<JointCell> cells;
  std::int64_t draws = 0;
  std::uint64_t seed = 0;
  // The tests of no effect over each scenario's window (its first month to
  // the last), by scenario then series: effect_tests() over those months,
  // from the same resamples.
  std::vector<EffectTest> tests;

  const JointCell& cell(std::size_t scenario, std::int64_t step, std::size_t series) const;
};

// The first month a scenario's runs can differ from the baseline's: 1 when
// their parameters or rule variants differ, else the earliest month of an
// intervention one has and the other has not (1 when none: they are the same).
std::int64_t first_differing_month(const Sweep& sweep, std::size_t point, std::size_t baseline);

// The bands of the builder's runs against `baseline`, the window of the
// scenario at point p starting at from_of(p). Throws SummaryError as
// effect_table() does, and for draws below 19.
EffectBands effect_bands(const SummaryBuilder& builder, std::size_t baseline,
                         const std::function<std::int64_t(std::int64_t)>& replicate_of,
                         const std::function<std::int64_t(std::size_t)>& from_of, const EffectBandOptions& options);

// The tests of "no effect over months from to to" for every scenario and
// series (from_of(p) and to_of(p) give a scenario's months). Throws
// SummaryError as effect_bands() does, and for months outside 1 to the
// sweep's months or from after to.
std::vector<EffectTest> effect_tests(const SummaryBuilder& builder, std::size_t baseline,
                                     const std::function<std::int64_t(std::int64_t)>& replicate_of,
                                     const std::function<std::int64_t(std::size_t)>& from_of,
                                     const std::function<std::int64_t(std::size_t)>& to_of,
                                     const EffectBandOptions& options);

void write_effects_joint_csv(const EffectBands& bands, const std::function<void(std::string_view)>& write);
std::string effects_joint_csv(const EffectBands& bands);
std::string effects_test_csv(const SummaryShape& shape, const std::vector<std::size_t>& scenarios,
                             const std::vector<EffectTest>& tests, std::int64_t draws);

}  // namespace hm
