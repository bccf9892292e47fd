// outcomes.csv and outcomes_summary.csv from the runs of a summary.
#include "sweep/analysis/outcome_table.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "observe/run_outcomes.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "toolkit/number_text.hpp"

namespace hm {

// One pass over the runs writes the rows of outcomes.csv and gathers the defined statistics. The
// summary is made from what was gathered, so it has to come second.
OutcomeTables outcome_tables(const SummaryBuilder& builder, const OutcomeRequest& request,
                             const std::function<std::int64_t(std::int64_t)>& replicate_of) {
  const SummaryShape& shape = builder.shape();
  std::vector<std::size_t> columns;
  for (const auto& name : request.series) {
    const auto found = std::find(shape.series.begin(), shape.series.end(), name);
    if (found == shape.series.end()) throw SummaryError("the outcome series \"" + name + "\" is not a kept series");
    // A row of the builder holds all kept series, so each requested name becomes its position
    // there. The request's order is kept, and a series asked for twice gives its columns twice.
    columns.push_back(static_cast<std::size_t>(found - shape.series.begin()));
  }
  // This leaves at least one month after the burn-in, so the buffer of values below is never
  // empty: 120 steps allow a burn_in of 119, which leaves the last month alone.
  if (request.burn_in < 0 || request.burn_in >= shape.steps) {
    throw SummaryError("burn_in must be from 0 to steps - 1 (" + std::to_string(shape.steps - 1) + "), got " +
                       std::to_string(request.burn_in));
  }
  const std::size_t width = shape.series.size();
  const auto first = static_cast<std::size_t>(request.burn_in);
  const auto months = static_cast<std::size_t>(shape.steps);

  // Each value brings its own leading comma, so a design without columns adds nothing and the row
  // stays well formed.
  auto design_text = [&shape](std::size_t point) {
    std::string text;
    for (std::size_t c = 0; c < shape.columns.size(); ++c) {
      text.push_back(',');
      text.append(shape.columns[c].cell_text(shape.points[point][c]));
    }
    return text;
  };
  // The comma is written for a NaN too, which leaves an empty cell and keeps the later columns in
  // place.
  auto real = [](std::string& out, double value) {
    out.push_back(',');
    if (!std::isnan(value)) append_number_text(out, value);
  };

  OutcomeTables tables;
  std::string& out = tables.runs;
  out = "run,point,replicate";
  for (const DesignFactor& factor : shape.columns) out.append(",").append(factor.name());
  for (const auto& name : request.series) {
    for (std::size_t k = 0; k < kOutcomeStatistics; ++k) out.append(",").append(csv_field(outcome_column(name, k)));
  }
  out.push_back('\n');

  // by point, then series, then statistic: the values of the runs that give one
  std::vector<std::vector<double>> gathered(shape.points.size() * columns.size() * kOutcomeStatistics);
  // One buffer serves all series and runs; each use overwrites its full length, so nothing carries
  // over.
  std::vector<double> values(months - first);
  builder.for_each_run([&](std::int64_t run, std::size_t point, std::span<const double> rows) {
    if (const std::int64_t missing = builder.first_missing_month(run); missing != 0 && missing > request.burn_in) {
      throw SummaryError("run " + std::to_string(run) + " lacks month " + std::to_string(missing) +
                         ", which its outcomes need");
    }
    out.append(std::to_string(run)).append(",").append(std::to_string(point + 1));
    out.append(",").append(std::to_string(replicate_of(run))).append(design_text(point));
    for (std::size_t s = 0; s < columns.size(); ++s) {
      // The run's values lie month by month, width to a month: with 4 kept series, month index 10
      // of the series at position 2 is rows[42].
      for (std::size_t month = first; month < months; ++month) values[month - first] = rows[month * width + columns[s]];
      const OutcomeValues stats = outcome_values(values);
      for (std::size_t k = 0; k < kOutcomeStatistics; ++k) {
        real(out, stats[k]);
        // Undefined statistics stay out, so the summary's run count covers only runs that gave a
        // value. With 2 series and 6 statistics, point 1, series 1, statistic 2 is at (1 * 2 + 1)
        // * 6 + 2 = 20; the summary loop below must use the same formula.
        if (!std::isnan(stats[k])) gathered[(point * columns.size() + s) * kOutcomeStatistics + k].push_back(stats[k]);
      }
    }
    out.push_back('\n');
  });

  std::string& summary = tables.summary;
  summary = "point";
  for (const DesignFactor& factor : shape.columns) summary.append(",").append(factor.name());
  summary += ",series,statistic,runs,mean,sd,ci_low,ci_high,min,max\n";
  for (std::size_t point = 0; point < shape.points.size(); ++point) {
    const std::string prefix = std::to_string(point + 1) + design_text(point);
    for (std::size_t s = 0; s < columns.size(); ++s) {
      for (std::size_t k = 0; k < kOutcomeStatistics; ++k) {
        const SummaryCell cell = summarise_values(gathered[(point * columns.size() + s) * kOutcomeStatistics + k]);
        tables.cells.push_back(OutcomeCell{point, s, k, cell});
        const double none = std::nan("");
        summary.append(prefix).append(",").append(csv_field(request.series[s]));
        summary.append(",").append(outcome_statistic_names()[k]).append(",").append(std::to_string(cell.runs));
        real(summary, cell.runs >= 1 ? cell.mean : none);
        // A spread needs two runs. With one, the mean, min and max are written while the sd and
        // the interval stay empty; with none, all six cells are empty.
        real(summary, cell.runs >= 2 ? cell.sd : none);
        real(summary, cell.runs >= 2 ? cell.ci_low : none);
        real(summary, cell.runs >= 2 ? cell.ci_high : none);
        real(summary, cell.runs >= 1 ? cell.min : none);
        real(summary, cell.runs >= 1 ? cell.max : none);
        summary.push_back('\n');
      }
    }
  }
  return tables;
}

}  // namespace hm
