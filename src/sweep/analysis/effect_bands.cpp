/*
 * Estimates how the scenarios of a sweep differ from a baseline point, with bands and tests that
 * hold over a span of months jointly. window_of() turns the complete run pairs into differences
 * and running sums, resamples() draws whole pairs with replacement, and studentized_maxima()
 * reduces each resample to its largest deviation over the months. From those maxima
 * critical_value() sets a band's width and finish_test() a p-value. effect_bands() and
 * effect_tests() drive this by scenario and series, and the CSV functions turn the results into
 * text. A scenario is numbered by its place among the points other than the baseline, not by its
 * point.
 */
#include "sweep/analysis/effect_bands.hpp"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <tuple>

#include "sweep/store/sweep_rows.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

// Mixes the 64 bits one-to-one, with arithmetic that wraps: different inputs give different
// outputs, and neighbouring inputs such as point numbers give unrelated-looking seeds.
std::uint64_t splitmix64(std::uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// A whole number from 0 to n - 1, every one equally likely (rejection of the
// generator's top values that would favour the small ones).
std::size_t draw_index(std::mt19937_64& generator, std::size_t n) {
  const std::uint64_t bound = static_cast<std::uint64_t>(n);
  // The largest multiple of n that the type holds. For n = 10 the maximum ends in 615 and the
  // limit in 610, so the top six values are drawn again and each remainder is left equally often.
  // n must not be 0, as it divides here.
  const std::uint64_t limit =
      std::numeric_limits<std::uint64_t>::max() - std::numeric_limits<std::uint64_t>::max() % bound;
  for (;;) {
    const std::uint64_t x = generator();
    if (x < limit) return static_cast<std::size_t>(x % bound);
  }
}

// The two-sided 95% point of Student's t, taken from the upper tail of 0.025: about 12.71 for df =
// 1 and 2.26 for df = 9. df has to be at least 1, which means two pairs.
double t_975(std::int64_t df) {
  const boost::math::students_t distribution(static_cast<double>(df));
  return boost::math::quantile(boost::math::complement(distribution, 0.025));
}

// One scenario's pairs over its window: the value of pair i, month from + t,
// series s, as the differences and their running sums, the pairs of a month
// and series side by side (the bootstrap reads them so).
struct Window {
  std::int64_t from = 1;
  std::int64_t months = 0;  // from to the sweep's last month
  std::size_t series = 0;
  std::size_t pairs = 0;
  std::vector<double> differences;  // by series, then month, then pair
  std::vector<double> cumulative;   // the same layout

  std::size_t at(std::size_t pair, std::size_t month, std::size_t s) const {
    // With 12 months and 5 pairs, pair 3 of month 2 in series 1 (all counted from 0) is at (1 * 12
    // + 2) * 5 + 3 = 73.
    return (s * static_cast<std::size_t>(months) + month) * pairs + pair;
  }
};

// Expects a from between 1 and the last month, as checked_from() ensures. The running sums start
// at from, so differences in earlier months are not part of them.
Window window_of(const SummaryBuilder& builder, const std::vector<EffectPair>& pairs, std::int64_t from) {
  const SummaryShape& shape = builder.shape();
  Window w;
  w.from = from;
  w.months = shape.steps - from + 1;
  w.series = shape.series.size();
  std::vector<const EffectPair*> complete;
  for (const EffectPair& pair : pairs) {
    // A pair counts only if both runs have every month from here to the sweep's end. Dropping it
    // whole gives all months and series the same pairs, which lets one set of resampled indices
    // serve them all.
    bool all = true;
    for (std::int64_t step = from; step <= shape.steps && all; ++step) {
      all = builder.has_month(pair.scenario_run, step) && builder.has_month(pair.baseline_run, step);
    }
    if (all) complete.push_back(&pair);
  }
  w.pairs = complete.size();
  w.differences.resize(w.pairs * static_cast<std::size_t>(w.months) * w.series);
  w.cumulative.resize(w.differences.size());
  for (std::size_t i = 0; i < w.pairs; ++i) {
    for (std::size_t s = 0; s < w.series; ++s) {
      double sum = 0.0;
      for (std::size_t t = 0; t < static_cast<std::size_t>(w.months); ++t) {
        // The builder's values start at month 1, the window at from: with from = 4, t = 2 reads
        // index 5, which is month 6.
        const std::size_t month = static_cast<std::size_t>(from - 1) + t;
        const std::size_t cell = month * w.series + s;
        const double difference = complete[i]->scenario_values[cell] - complete[i]->baseline_values[cell];
        sum += difference;
        // Finite values can still overflow when subtracted or summed. Stopping here keeps
        // infinities and NaN out of the means, errors and sorted maxima computed later.
        if (!std::isfinite(difference) || !std::isfinite(sum)) {
          throw SummaryError("month " + std::to_string(month + 1) + ", \"" + shape.series[s] + "\": run " +
                             std::to_string(complete[i]->scenario_run) + " minus run " +
                             std::to_string(complete[i]->baseline_run) +
                             ", or its sum over the months, is beyond a "
                             "double's range");
        }
        w.differences[w.at(i, t, s)] = difference;
        w.cumulative[w.at(i, t, s)] = sum;
      }
    }
  }
  return w;
}

// The pairs' mean and standard error of one month and series.
struct MeanSe {
  double mean = 0.0;
  double se = 0.0;
};

// Needs at least two pairs, since it divides by n - 1; callers handle fewer before calling.
// Differences 1, 2 and 3 give a mean of 2, squares of 2, a standard deviation of 1 and an error of
// 1 / sqrt(3), about 0.577.
MeanSe mean_se(const std::vector<double>& values, const Window& w, std::size_t t, std::size_t s) {
  const auto n = static_cast<double>(w.pairs);
  double sum = 0.0;
  for (std::size_t i = 0; i < w.pairs; ++i) sum += values[w.at(i, t, s)];
  const double mean = sum / n;
  double squares = 0.0;
  for (std::size_t i = 0; i < w.pairs; ++i) {
    const double d = values[w.at(i, t, s)] - mean;
    squares += d * d;
  }
  return {mean, std::sqrt(squares / (n - 1.0)) / std::sqrt(n)};
}

// The resamples of one scenario: draws x pairs indices.
std::vector<std::size_t> resamples(std::size_t pairs, std::int64_t draws, std::uint64_t seed, std::size_t point) {
  // The generator depends only on the seed and the point, so a scenario's draws do not change with
  // the other scenarios or the order they are handled in. The standard fixes this engine's output,
  // and draw_index() avoids the library's distributions, whose results may differ between
  // implementations.
  std::mt19937_64 generator(splitmix64(seed ^ splitmix64(static_cast<std::uint64_t>(point) + 1)));
  std::vector<std::size_t> indices(static_cast<std::size_t>(draws) * pairs);
  for (std::size_t& index : indices) index = draw_index(generator, pairs);
  return indices;
}

// Per resample, the largest studentized deviation of its mean from the
// pairs' mean over months first to last (0-based in the window) with se > 0.
std::vector<double> studentized_maxima(const std::vector<double>& values, const Window& w, std::size_t s,
                                       std::size_t first, std::size_t last, const std::vector<std::size_t>& indices,
                                       std::int64_t draws, const std::vector<MeanSe>& stats) {
  const std::size_t n = w.pairs;
  const auto nd = static_cast<double>(n);
  // A month without a positive error is skipped below, so a series with no such month keeps 0 for
  // every resample.
  std::vector<double> maxima(static_cast<std::size_t>(draws), 0.0);
  for (std::int64_t b = 0; b < draws; ++b) {
    // Resample b owns the n indices from b * n on. The same indices are used for each month, which
    // preserves how a pair's months move together; drawing anew by month would lose that and
    // distort the maximum.
    const std::size_t* draw = indices.data() + static_cast<std::size_t>(b) * n;
    double most = 0.0;
    for (std::size_t t = first; t <= last; ++t) {
      if (!(stats[t].se > 0.0)) continue;
      // Two passes, so that a resample of equal values has a variance of
      // exactly 0 rather than the rounding left of a difference of squares.
      double sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) sum += values[w.at(draw[i], t, s)];
      const double mean = sum / nd;
      double squares = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        const double d = values[w.at(draw[i], t, s)] - mean;
        squares += d * d;
      }
      // Measured from the sample's mean, not from 0: the resamples show how far a mean strays by
      // chance, whatever the effect is.
      const double deviation = mean - stats[t].mean;
      const double variance = squares / (nd - 1.0);
      // A resample whose pairs all differ by the same amount (few pairs, or
      // a series that moves in steps) is studentized by the sample's error.
      const double own = std::sqrt(variance) / std::sqrt(nd);
      const double se = own > 0.0 ? own : stats[t].se;
      // Keeping the largest over the months is what makes the later bands and tests joint rather
      // than month by month.
      most = std::max(most, std::abs(deviation) / se);
    }
    maxima[static_cast<std::size_t>(b)] = most;
  }
  return maxima;
}

// Takes the maxima by value because it sorts them; the caller may go on using its own.
double critical_value(std::vector<double> maxima, std::int64_t draws, std::size_t pairs) {
  std::sort(maxima.begin(), maxima.end());
  // The rank counts from 1: 999 draws give 0.95 * 1000 = 950, the 950th smallest, at index 949.
  const auto rank = static_cast<std::size_t>(std::ceil(0.95 * static_cast<double>(draws + 1)));
  const double boot = maxima[std::min(rank, maxima.size()) - 1];
  // Never below the ordinary t value, so a joint band is at least as wide as the interval for a
  // single month.
  return std::max(boot, t_975(static_cast<std::int64_t>(pairs) - 1));
}

void check_options(const EffectBandOptions& options) {
  // 19 draws give rank 0.95 * 20 = 19, the largest maximum. With 18 the rank would be 19 as well,
  // one more than there are draws.
  if (options.draws < 19) {
    throw SummaryError("the bootstrap needs at least 19 draws for a 95% critical value, got " +
                       std::to_string(options.draws));
  }
}

// The position in this list is the scenario number used by cells, tests and critical values. With
// four points and baseline 1 it is 0, 2, 3, so scenario 1 is point 2.
std::vector<std::size_t> scenario_points(const SummaryShape& shape, std::size_t baseline) {
  std::vector<std::size_t> scenarios;
  for (std::size_t point = 0; point < shape.points.size(); ++point) {
    if (point != baseline) scenarios.push_back(point);
  }
  return scenarios;
}

// Also used for the last month of a test. The message counts points from 1, the code from 0.
std::int64_t checked_from(std::int64_t from, const SummaryShape& shape, std::size_t point) {
  if (from < 1 || from > shape.steps) {
    throw SummaryError("point " + std::to_string(point + 1) + ": month " + std::to_string(from) +
                       " is not a month of the sweep (1 to " + std::to_string(shape.steps) + ")");
  }
  return from;
}

// The test's statistic and p-value over months 0 to last of the window from
// the months' means and errors; maxima() gives the resamples' studentized
// maxima over the same months, asked for only when the p-value needs them.
void finish_test(EffectTest& test, const std::vector<MeanSe>& effect, std::size_t last, std::int64_t draws,
                 const std::function<std::vector<double>()>& maxima) {
  double statistic = 0.0;
  for (std::size_t t = 0; t <= last; ++t) {
    if (effect[t].se > 0.0) {
      statistic = std::max(statistic, std::abs(effect[t].mean) / effect[t].se);
    } else if (effect[t].mean != 0.0) {
      // Every pair differs by the same non-zero amount, so the ratio has no finite value. Later
      // months cannot lower it again, because the maximum with infinity stays infinity. A month
      // with mean and error both 0 adds nothing.
      statistic = std::numeric_limits<double>::infinity();
    }
  }
  test.statistic = statistic;
  if (statistic == 0.0) {
    test.p_value = 1.0;
  } else if (std::isinf(statistic)) {
    test.p_value = 0.0;
  } else {
    const std::vector<double> found = maxima();
    // Ties count as beyond, which can only raise the p-value.
    const auto beyond = std::count_if(found.begin(), found.end(), [statistic](double m) { return m >= statistic; });
    // The sample counts as one more draw, so the result is never 0: 49 of 999 resamples beyond
    // give 50 / 1000 = 0.05, and none gives 0.001. The vector from maxima() must hold one value
    // per draw.
    test.p_value = static_cast<double>(1 + beyond) / static_cast<double>(draws + 1);
  }
}

// One difference among the six members, the month included, makes two interventions distinct.
bool same_intervention(const Intervention& a, const Intervention& b) {
  return std::tie(a.month, a.target, a.operation, a.parameter, a.value, a.amount) ==
         std::tie(b.month, b.target, b.operation, b.parameter, b.value, b.amount);
}

}  // namespace

const JointCell& EffectBands::cell(std::size_t scenario, std::int64_t step, std::size_t series) const {
  // Cells run by scenario, then month, then series, with step counted from 1. With 12 months and 3
  // series, scenario 1, step 2, series 0 is at 36 + 3 + 0 = 39. Nothing checks the range.
  const std::size_t per_point = static_cast<std::size_t>(shape.steps) * shape.series.size();
  return cells[scenario * per_point + static_cast<std::size_t>(step - 1) * shape.series.size() + series];
}

// Gives the month from which a point's settings depart from the baseline's. Only two points that
// differ in nothing but their interventions can get a month after 1.
std::int64_t first_differing_month(const Sweep& sweep, std::size_t point, std::size_t baseline) {
  if (sweep.design != DesignKind::points) return 1;
  const DesignPoint& a = sweep.points[point];
  const DesignPoint& b = sweep.points[baseline];
  const Parameters pa = sweep.point_parameters(static_cast<std::int64_t>(point));
  const Parameters pb = sweep.point_parameters(static_cast<std::int64_t>(baseline));
  for (const ParameterInfo& info : parameter_table()) {
    const ParameterValue va = parameter_value(pa, info);
    const ParameterValue vb = parameter_value(pb, info);
    // Written as a negated equality so that a NaN counts as a difference. One differing parameter
    // acts from the start, hence month 1.
    if (va.whole != vb.whole || !(va.real == vb.real)) return 1;
  }
  if (a.variants.has_value() != b.variants.has_value() || (a.variants && a.variants->bits() != b.variants->bits())) {
    return 1;
  }
  // 0 stands for no unmatched intervention found yet.
  std::int64_t earliest = 0;
  auto unmatched = [&earliest](const std::vector<Intervention>& own, const std::vector<Intervention>& other) {
    for (const Intervention& x : own) {
      const bool shared =
          std::any_of(other.begin(), other.end(), [&x](const Intervention& y) { return same_intervention(x, y); });
      if (!shared && (earliest == 0 || x.month < earliest)) earliest = x.month;
    }
  };
  unmatched(a.interventions, b.interventions);
  // Both directions are needed: an intervention that only the baseline has separates the runs just
  // as one of the point's own does.
  unmatched(b.interventions, a.interventions);
  // If both share month 5 and one adds month 24, the answer is 24, or 12 in a sweep of 12 months;
  // the cap keeps it a month that checked_from() accepts. Points with no difference at all get 1.
  return earliest == 0 ? 1 : std::min(earliest, sweep.steps);
}

EffectBands effect_bands(const SummaryBuilder& builder, std::size_t baseline,
                         const std::function<std::int64_t(std::int64_t)>& replicate_of,
                         const std::function<std::int64_t(std::size_t)>& from_of, const EffectBandOptions& options) {
  check_options(options);
  const SummaryShape& shape = builder.shape();
  const std::vector<std::vector<EffectPair>> by_point = effect_pairs(builder, baseline, replicate_of);
  EffectBands bands;
  bands.shape = shape;
  bands.baseline = baseline;
  bands.scenarios = scenario_points(shape, baseline);
  bands.draws = options.draws;
  bands.seed = options.seed;
  const std::size_t series = shape.series.size();
  const auto months = static_cast<std::size_t>(shape.steps);
  // Every month of the sweep has a cell, also those before a scenario's from. Those, and scenarios
  // with fewer than two pairs, keep the default cell, and the CSV leaves their numbers blank.
  bands.cells.assign(bands.scenarios.size() * months * series, JointCell{});
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t k = 0; k < bands.scenarios.size(); ++k) {
    const std::size_t point = bands.scenarios[k];
    const std::int64_t from = checked_from(from_of(point), shape, point);
    const Window w = window_of(builder, by_point[point], from);
    bands.from.push_back(from);
    bands.pairs.push_back(static_cast<std::int64_t>(w.pairs));
    const std::vector<std::size_t> indices =
        w.pairs >= 2 ? resamples(w.pairs, options.draws, options.seed, point) : std::vector<std::size_t>{};
    for (std::size_t s = 0; s < series; ++s) {
      // One pair has no standard error. The NaN entries are still pushed, because critical values
      // are looked up at scenario * series count + series and a gap would shift all that follow.
      if (w.pairs < 2) {
        bands.critical.push_back(nan);
        bands.cumulative_critical.push_back(nan);
        bands.tests.push_back(EffectTest{k, s, from, bands.shape.steps, static_cast<std::int64_t>(w.pairs), nan, nan});
        continue;
      }
      const auto window = static_cast<std::size_t>(w.months);
      std::vector<MeanSe> effect(window);
      std::vector<MeanSe> sum(window);
      for (std::size_t t = 0; t < window; ++t) {
        effect[t] = mean_se(w.differences, w, t, s);
        sum[t] = mean_se(w.cumulative, w, t, s);
      }
      // Computed once and used twice, for the band's critical value and for the test's p-value, so
      // both rest on the same resamples.
      const std::vector<double> maxima =
          studentized_maxima(w.differences, w, s, 0, window - 1, indices, options.draws, effect);
      const double c = critical_value(maxima, options.draws, w.pairs);
      EffectTest test{k, s, from, bands.shape.steps, static_cast<std::int64_t>(w.pairs), 0.0, 1.0};
      finish_test(test, effect, window - 1, options.draws, [&maxima] { return maxima; });
      bands.tests.push_back(test);
      // The running sums get a critical value of their own, since their months are tied together
      // differently from the single differences.
      const double cc = critical_value(
          studentized_maxima(w.cumulative, w, s, 0, window - 1, indices, options.draws, sum), options.draws, w.pairs);
      const double t = t_975(static_cast<std::int64_t>(w.pairs) - 1);
      bands.critical.push_back(c);
      bands.cumulative_critical.push_back(cc);
      for (std::size_t m = 0; m < window; ++m) {
        // m counts from the window's start: with from = 4, m = 0 lands on month index 3.
        JointCell& cell = bands.cells[(k * months + static_cast<std::size_t>(from - 1) + m) * series + s];
        cell.mean = effect[m].mean;
        cell.joint_low = effect[m].mean - c * effect[m].se;
        cell.joint_high = effect[m].mean + c * effect[m].se;
        cell.cumulative = sum[m].mean;
        // The plain t value makes an interval for one month by itself; the joint pair below uses
        // cc, which is never smaller, to cover all months of the window together.
        cell.cumulative_low = sum[m].mean - t * sum[m].se;
        cell.cumulative_high = sum[m].mean + t * sum[m].se;
        cell.cumulative_joint_low = sum[m].mean - cc * sum[m].se;
        cell.cumulative_joint_high = sum[m].mean + cc * sum[m].se;
      }
    }
  }
  return bands;
}

std::vector<EffectTest> effect_tests(const SummaryBuilder& builder, std::size_t baseline,
                                     const std::function<std::int64_t(std::int64_t)>& replicate_of,
                                     const std::function<std::int64_t(std::size_t)>& from_of,
                                     const std::function<std::int64_t(std::size_t)>& to_of,
                                     const EffectBandOptions& options) {
  check_options(options);
  const SummaryShape& shape = builder.shape();
  const std::vector<std::vector<EffectPair>> by_point = effect_pairs(builder, baseline, replicate_of);
  const std::vector<std::size_t> scenarios = scenario_points(shape, baseline);
  std::vector<EffectTest> tests;
  for (std::size_t k = 0; k < scenarios.size(); ++k) {
    const std::size_t point = scenarios[k];
    const std::int64_t from = checked_from(from_of(point), shape, point);
    const std::int64_t to = checked_from(to_of(point), shape, point);
    if (to < from) {
      throw SummaryError("point " + std::to_string(point + 1) + ": the months " + std::to_string(from) + " to " +
                         std::to_string(to) + " run backwards");
    }
    // The window reaches the sweep's last month even when to is earlier, so a pair missing a later
    // month is left out here too and the pairs match those of effect_bands() for the same from.
    const Window w = window_of(builder, by_point[point], from);
    const std::vector<std::size_t> indices =
        w.pairs >= 2 ? resamples(w.pairs, options.draws, options.seed, point) : std::vector<std::size_t>{};
    // 0-based and inclusive: months 4 to 9 give 5, which is six months.
    const auto last = static_cast<std::size_t>(to - from);
    for (std::size_t s = 0; s < shape.series.size(); ++s) {
      EffectTest test{k, s, from, to, static_cast<std::int64_t>(w.pairs), 0.0, 1.0};
      if (w.pairs < 2) {
        test.statistic = std::numeric_limits<double>::quiet_NaN();
        test.p_value = std::numeric_limits<double>::quiet_NaN();
        tests.push_back(test);
        continue;
      }
      std::vector<MeanSe> effect(last + 1);
      for (std::size_t t = 0; t <= last; ++t) effect[t] = mean_se(w.differences, w, t, s);
      // Passed as a function so that the resampling is skipped when the statistic is 0 or
      // infinite. It captures by reference, which holds because finish_test() calls it before
      // returning.
      finish_test(test, effect, last, options.draws,
                  [&] { return studentized_maxima(w.differences, w, s, 0, last, indices, options.draws, effect); });
      tests.push_back(test);
    }
  }
  return tests;
}

void write_effects_joint_csv(const EffectBands& bands, const std::function<void(std::string_view)>& write) {
  const SummaryShape& shape = bands.shape;
  std::string out = point_header(shape);
  out +=
      ",step,series,pairs,mean,joint_low,joint_high,cumulative,cumulative_low,cumulative_high,"
      "cumulative_joint_low,cumulative_joint_high,critical,cumulative_critical\n";
  std::vector<std::string> labels;
  for (const auto& label : shape.series) labels.push_back(csv_field(label));
  // The comma is written even when the number is not, so blank cells keep the columns in line.
  auto real = [&out](bool given, double value) {
    out.push_back(',');
    if (given) append_number_text(out, value);
  };
  for (std::size_t k = 0; k < bands.scenarios.size(); ++k) {
    const std::string prefix = point_cells(shape, bands.scenarios[k]);
    const std::int64_t n = bands.pairs[k];
    for (std::int64_t step = 1; step <= shape.steps; ++step) {
      // Months before from, and scenarios with fewer than two pairs, still get their rows, with
      // blank numbers.
      const bool in = step >= bands.from[k] && n >= 2;
      for (std::size_t s = 0; s < labels.size(); ++s) {
        const JointCell& cell = bands.cell(k, step, s);
        const double c = bands.critical[k * labels.size() + s];
        const double cc = bands.cumulative_critical[k * labels.size() + s];
        out.append(prefix).append(",").append(std::to_string(step));
        // The pairs column is 0 before the window and the true count inside it, even where a count
        // of 1 leaves the numbers blank.
        out.append(",").append(labels[s]).append(",").append(std::to_string(step >= bands.from[k] ? n : 0));
        for (const double value :
             {cell.mean, cell.joint_low, cell.joint_high, cell.cumulative, cell.cumulative_low, cell.cumulative_high,
              cell.cumulative_joint_low, cell.cumulative_joint_high, c, cc}) {
          real(in, value);
        }
        out.push_back('\n');
      }
      // Text is handed on in pieces of about 64 KiB, so a large sweep is never held whole. The
      // piece is cleared straight after, so write must use or copy it during the call.
      if (out.size() >= (1 << 16)) {
        write(out);
        out.clear();
      }
    }
  }
  // Sends what is left, which is the header alone without scenarios and may be an empty piece.
  write(out);
}

std::string effects_joint_csv(const EffectBands& bands) {
  std::string out;
  write_effects_joint_csv(bands, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

// scenarios has to be the list the tests were numbered by, the points without the baseline in
// ascending order, because test.scenario is a position in it.
std::string effects_test_csv(const SummaryShape& shape, const std::vector<std::size_t>& scenarios,
                             const std::vector<EffectTest>& tests, std::int64_t draws) {
  std::string out = point_header(shape);
  out += ",series,from,to,pairs,statistic,p_value,draws\n";
  for (const EffectTest& test : tests) {
    out.append(point_cells(shape, scenarios[test.scenario])).append(",").append(csv_field(shape.series[test.series]));
    out.append(",").append(std::to_string(test.from)).append(",").append(std::to_string(test.to));
    out.append(",").append(std::to_string(test.pairs)).append(",");
    if (test.pairs >= 2) {
      // An infinite statistic is spelled out here; finish_test() pairs it with a p-value of 0.
      if (std::isinf(test.statistic)) {
        out += "inf";
      } else {
        append_number_text(out, test.statistic);
      }
      out.push_back(',');
      append_number_text(out, test.p_value);
    } else {
      // With the comma already written, this leaves statistic and p_value empty: one pair and 999
      // draws end the row in 1,,,999.
      out.push_back(',');
    }
    out.append(",").append(std::to_string(draws)).append("\n");
  }
  return out;
}

}  // namespace hm
