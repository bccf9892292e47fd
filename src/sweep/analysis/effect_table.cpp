/*
 * Pairs the runs of each scenario with the baseline's runs of the same replicate, subtracts them
 * month by month and turns the statistics of the differences into CSV. effect_pairs() does the
 * matching, effect_table() fills one flat vector of cells from its pairs, and write_effects_csv()
 * reads that vector back through cell(). The loops of the last two and the arithmetic in cell()
 * share one order, scenario, month, series, so a change to one needs the others changed too. The
 * pairs hold spans into the builder, which must outlive them.
 */
#include "sweep/analysis/effect_table.hpp"

#include <cmath>
#include <map>
#include <span>
#include <utility>

#include "sweep/store/sweep_rows.hpp"
#include "toolkit/number_text.hpp"

namespace hm {

// `scenario` is a position in `scenarios`, not a design point, and `step` counts from 1; neither
// is range-checked. With 12 months and 2 series, scenario 1, step 3, series 1 is cell 1 * 24 + 2 *
// 2 + 1 = 29.
const SummaryCell& EffectTable::cell(std::size_t scenario, std::int64_t step, std::size_t series) const {
  const std::size_t per_point = static_cast<std::size_t>(shape.steps) * shape.series.size();
  return cells[scenario * per_point + static_cast<std::size_t>(step - 1) * shape.series.size() + series];
}

std::vector<std::vector<EffectPair>> effect_pairs(const SummaryBuilder& builder, std::size_t baseline,
                                                  const std::function<std::int64_t(std::int64_t)>& replicate_of) {
  const SummaryShape& shape = builder.shape();
  if (baseline >= shape.points.size()) {
    throw SummaryError("the baseline point " + std::to_string(baseline + 1) + " is not a point of the sweep (it has " +
                       std::to_string(shape.points.size()) + ")");
  }
  struct Run {
    std::int64_t number = 0;
    std::span<const double> values;  // by month, then series
  };
  // Per point: replicate -> its run.
  std::vector<std::map<std::int64_t, Run>> by_point(shape.points.size());
  // Every run is indexed before any is paired, because the baseline can be any point and its runs
  // may come after a scenario's.
  builder.for_each_run([&](std::int64_t run, std::size_t point, std::span<const double> values) {
    const std::int64_t replicate = replicate_of(run);
    // try_emplace() leaves an entry that is already there untouched, so on a duplicate `at` still
    // names the earlier run for the message.
    const auto [at, added] = by_point[point].try_emplace(replicate, Run{run, values});
    if (!added) {
      throw SummaryError("runs " + std::to_string(at->second.number) + " and " + std::to_string(run) +
                         " are both replicate " + std::to_string(replicate) + " of point " + std::to_string(point + 1) +
                         "; a run is paired with the baseline run of its replicate");
    }
  });
  std::vector<std::vector<EffectPair>> pairs(shape.points.size());
  for (std::size_t point = 0; point < shape.points.size(); ++point) {
    if (point == baseline) continue;
    // The map gives ascending replicates, whatever order the runs came in. A replicate missing at
    // either point makes no pair: scenario replicates 1, 2, 4 against baseline 1, 3, 4 leave 1 and
    // 4.
    for (const auto& [replicate, run] : by_point[point]) {
      const auto other = by_point[baseline].find(replicate);
      if (other != by_point[baseline].end()) {
        pairs[point].push_back(EffectPair{run.number, other->second.number, run.values, other->second.values});
      }
    }
  }
  return pairs;
}

EffectTable effect_table(const SummaryBuilder& builder, std::size_t baseline,
                         const std::function<std::int64_t(std::int64_t)>& replicate_of) {
  const SummaryShape& shape = builder.shape();
  const std::vector<std::vector<EffectPair>> by_point = effect_pairs(builder, baseline, replicate_of);

  EffectTable table;
  table.shape = shape;
  table.baseline = baseline;
  const std::size_t series = shape.series.size();
  const auto months = static_cast<std::size_t>(shape.steps);
  for (std::size_t point = 0; point < shape.points.size(); ++point) {
    if (point != baseline) table.scenarios.push_back(point);
  }
  table.cells.reserve(table.scenarios.size() * months * series);
  std::vector<double> differences;
  for (const std::size_t point : table.scenarios) {
    const std::vector<EffectPair>& pairs = by_point[point];
    for (std::size_t month = 0; month < months; ++month) {
      const auto step = static_cast<std::int64_t>(month + 1);
      for (std::size_t s = 0; s < series; ++s) {
        differences.clear();
        for (const EffectPair& pair : pairs) {
          // Months are checked one by one, so a pair with a month missing on one side still counts
          // in its other months, and the number of pairs can vary along a scenario.
          if (!builder.has_month(pair.scenario_run, step) || !builder.has_month(pair.baseline_run, step)) continue;
          const std::size_t at = month * series + s;
          const double difference = pair.scenario_values[at] - pair.baseline_values[at];
          // Two finite values can still differ by more than a double holds, as 1e308 minus -1e308
          // does.
          if (!std::isfinite(difference)) {
            throw SummaryError("month " + std::to_string(step) + ", \"" + shape.series[s] + "\": run " +
                               std::to_string(pair.scenario_run) + " minus run " + std::to_string(pair.baseline_run) +
                               " is beyond a double's range");
          }
          differences.push_back(difference);
        }
        // A cell is added even when there are no differences; skipping it would shift each later
        // cell away from the place cell() computes.
        table.cells.push_back(summarise_values(differences));
      }
    }
  }
  return table;
}

void write_effects_csv(const EffectTable& table, const std::function<void(std::string_view)>& write) {
  const SummaryShape& shape = table.shape;
  std::string out = point_header(shape);
  out += ",step,series,pairs,mean,sd,ci_low,ci_high\n";
  std::vector<std::string> labels;
  for (const auto& label : shape.series) labels.push_back(csv_field(label));
  // The comma is written whether or not the value is, so a row with too few pairs keeps its number
  // of columns.
  auto real = [&out](bool given, double value) {
    out.push_back(',');
    if (given) append_number_text(out, value);
  };
  for (std::size_t k = 0; k < table.scenarios.size(); ++k) {
    const std::size_t point = table.scenarios[k];
    const std::string prefix = point_cells(shape, point);
    for (std::int64_t step = 1; step <= shape.steps; ++step) {
      for (std::size_t s = 0; s < labels.size(); ++s) {
        const SummaryCell& cell = table.cell(k, step, s);
        out.append(prefix).append(",").append(std::to_string(step));
        out.append(",").append(labels[s]).append(",").append(std::to_string(cell.runs));
        real(cell.runs >= 1, cell.mean);
        real(cell.runs >= 2, cell.sd);
        real(cell.runs >= 2, cell.ci_low);
        real(cell.runs >= 2, cell.ci_high);
        out.push_back('\n');
      }
      // Tested between months, so a piece ends at a row's end and may exceed 65536 bytes by up to
      // one month's rows.
      if (out.size() >= (1 << 16)) {
        write(out);
        out.clear();
      }
    }
  }
  // Hands over what is left, which is the header alone when there are no scenarios.
  write(out);
}

std::string effects_csv(const EffectTable& table) {
  std::string out;
  write_effects_csv(table, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace hm
