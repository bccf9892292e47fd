/*
 * Turns rows of finite monthly values into per-cell statistics and CSV text. A shape taken from
 * the sweep fixes the sizes first; add_row() then checks each row against it and stores it in a
 * month-by-series grid for its run. table() walks points, months and series, gathers the values
 * present across runs and hands them to summarise_values(), giving cells in the order that cell()
 * indexes and the CSV writer follows. The only state shared outside these objects is a cache of t
 * quantiles, guarded by a mutex.
 */
#include "sweep/analysis/sweep_summary.hpp"

#include <algorithm>
#include <boost/math/distributions/students_t.hpp>
#include <cmath>
#include <mutex>

#include "sweep/design/run_plan.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "toolkit/exact_mean.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

// The 0.975 quantile of Student's t with `df` degrees of freedom, remembered
// for the degrees of freedom asked before.
double t_quantile_975(std::int64_t df) {
  // The lock is held through the calculation too, so threads asking for the same new df compute it
  // once and never touch the map together.
  static std::mutex mutex;
  static std::unordered_map<std::int64_t, double> known;
  std::lock_guard lock(mutex);
  const auto found = known.find(df);
  if (found != known.end()) return found->second;
  const boost::math::students_t distribution(static_cast<double>(df));
  // The complement asks for the point with 2.5% of the distribution above it, which is the 0.975
  // quantile; for df = 2 that is about 4.303.
  const double t = boost::math::quantile(boost::math::complement(distribution, 0.025));
  known.emplace(df, t);
  return t;
}

}  // namespace

SummaryShape summary_shape(const Sweep& sweep) {
  SummaryShape shape;
  shape.columns = sweep.design_columns();
  // Points are stored in design order, so an index into shape.points is the 0-based point number
  // that add_row() expects.
  for (std::int64_t point = 0; point < sweep.design_points(); ++point)
    shape.points.push_back(sweep.design_values(point, shape.columns));
  shape.steps = sweep.steps;
  shape.series = sweep.columns();
  return shape;
}

const SummaryCell& SummaryTable::cell(std::size_t point, std::int64_t step, std::size_t series) const {
  // With 12 months and 3 series a point takes 36 cells, so point 1, step 2, series 0 is cell 36 +
  // 3 + 0 = 39. Nothing is range-checked here: the caller keeps point, step (from 1) and series
  // within the shape.
  const std::size_t per_point = static_cast<std::size_t>(shape.steps) * shape.series.size();
  return cells[point * per_point + static_cast<std::size_t>(step - 1) * shape.series.size() + series];
}

SummaryBuilder::SummaryBuilder(SummaryShape shape) : shape_(std::move(shape)) {}

// Each check comes before the write it protects, so a row refused with SummaryError leaves the
// stored runs as they were.
void SummaryBuilder::add_row(std::int64_t run, std::size_t point, std::int64_t step, std::span<const double> values) {
  if (point >= shape_.points.size()) {
    throw SummaryError("run " + std::to_string(run) + ": design point " + std::to_string(point + 1) +
                       " is not a point of the sweep (it has " + std::to_string(shape_.points.size()) + ")");
  }
  if (step < 1 || step > shape_.steps) {
    throw SummaryError("run " + std::to_string(run) + ": month " + std::to_string(step) + " is not from 1 to " +
                       std::to_string(shape_.steps));
  }
  if (values.size() != shape_.series.size()) {
    throw SummaryError("run " + std::to_string(run) + ", month " + std::to_string(step) + ": " +
                       std::to_string(values.size()) + " values for " + std::to_string(shape_.series.size()) +
                       " series");
  }
  for (std::size_t s = 0; s < values.size(); ++s) {
    if (!std::isfinite(values[s])) {
      throw SummaryError("run " + std::to_string(run) + ", month " + std::to_string(step) + ": \"" + shape_.series[s] +
                         "\" is " + number_text(values[s]) + "; a run that went well has finite values only");
    }
  }
  const std::size_t months = static_cast<std::size_t>(shape_.steps);
  auto [found, added] = runs_.try_emplace(run);
  RunRows& rows = found->second;
  if (added) {
    rows.point = point;
    // The whole grid is allocated at a run's first row, which lets months arrive in any order; the
    // present flags tell a month not given from one whose values are really 0.
    rows.values.assign(months * shape_.series.size(), 0.0);
    rows.present.assign(months, false);
  } else if (rows.point != point) {
    throw SummaryError("run " + std::to_string(run) + " is given at design points " + std::to_string(rows.point + 1) +
                       " and " + std::to_string(point + 1));
  }
  const auto month = static_cast<std::size_t>(step - 1);
  if (rows.present[month]) {
    throw SummaryError("run " + std::to_string(run) + " has month " + std::to_string(step) + " twice");
  }
  rows.present[month] = true;
  // values.size() equals the number of series by now, so it serves as the row width: with 3
  // series, month 5 starts at index 12.
  std::copy(values.begin(), values.end(), rows.values.begin() + static_cast<std::ptrdiff_t>(month * values.size()));
}

std::int64_t SummaryBuilder::months_given(std::int64_t run) const {
  const auto found = runs_.find(run);
  if (found == runs_.end()) return 0;
  return std::count(found->second.present.begin(), found->second.present.end(), true);
}

std::int64_t SummaryBuilder::first_missing_month(std::int64_t run) const {
  const auto found = runs_.find(run);
  // A run never added lacks every month, so the first missing is 1, or 0 when the shape has no
  // months.
  if (found == runs_.end()) return shape_.steps >= 1 ? 1 : 0;
  const auto& present = found->second.present;
  const auto missing = std::find(present.begin(), present.end(), false);
  return missing == present.end() ? 0 : static_cast<std::int64_t>(missing - present.begin()) + 1;
}

bool SummaryBuilder::has_month(std::int64_t run, std::int64_t step) const {
  const auto found = runs_.find(run);
  // The range test must precede the index below, since present has exactly steps entries.
  if (found == runs_.end() || step < 1 || step > shape_.steps) return false;
  return found->second.present[static_cast<std::size_t>(step - 1)];
}

void SummaryBuilder::for_each_run(
    const std::function<void(std::int64_t, std::size_t, std::span<const double>)>& visit) const {
  // The hash map's order is unspecified, so the run numbers are sorted to make the visits
  // repeatable.
  std::vector<std::int64_t> order;
  order.reserve(runs_.size());
  for (const auto& entry : runs_) order.push_back(entry.first);
  std::sort(order.begin(), order.end());
  for (const std::int64_t run : order) {
    const RunRows& rows = runs_.at(run);
    // The span views the builder's own storage; a visitor that needs the values later must copy
    // them.
    visit(run, rows.point, rows.values);
  }
}

SummaryCell summarise_values(std::span<const double> values) {
  SummaryCell cell;
  cell.runs = static_cast<std::int64_t>(values.size());
  if (values.empty()) return cell;
  cell.mean = exact_mean(values);
  const auto [least, most] = std::minmax_element(values.begin(), values.end());
  cell.min = *least;
  cell.max = *most;
  // One value has no sample deviation: n - 1 would be 0 and the division below 0 / 0.
  if (values.size() < 2) return cell;
  ExactSum squares;
  for (const double x : values) {
    const double deviation = x - cell.mean;
    squares.add(deviation * deviation);
  }
  const double n = static_cast<double>(values.size());
  cell.sd = std::sqrt(squares.sum() / (n - 1.0));
  // For the values 1, 2, 3 the mean is 2 and sd is 1, so half is 4.303 * 1 / sqrt(3), about 2.48,
  // and the interval runs from about -0.48 to 4.48.
  const double half = t_quantile_975(cell.runs - 1) * cell.sd / std::sqrt(n);
  cell.ci_low = cell.mean - half;
  cell.ci_high = cell.mean + half;
  return cell;
}

SummaryTable SummaryBuilder::table() const {
  SummaryTable table;
  table.shape = shape_;
  const std::size_t series = shape_.series.size();
  const auto months = static_cast<std::size_t>(shape_.steps);
  std::vector<std::vector<const RunRows*>> by_point(shape_.points.size());
  // Runs come in hash order here, which is harmless because the exact sums, minimum and maximum do
  // not depend on order.
  for (const auto& [run, rows] : runs_) by_point[rows.point].push_back(&rows);
  table.cells.reserve(shape_.points.size() * months * series);
  std::vector<double> values;
  for (const auto& runs : by_point) {
    for (std::size_t month = 0; month < months; ++month) {
      for (std::size_t s = 0; s < series; ++s) {
        values.clear();
        for (const RunRows* rows : runs) {
          // Skipping absent months keeps their placeholder zeros out of the statistics; runs then
          // counts only the runs that have the month.
          if (rows->present[month]) values.push_back(rows->values[month * series + s]);
        }
        // A cell is pushed even when no run has a value, because cell() finds its position by
        // arithmetic and a gap would shift all later cells.
        table.cells.push_back(summarise_values(values));
      }
    }
  }
  return table;
}

void write_summary_csv(const SummaryTable& table, const std::function<void(std::string_view)>& write) {
  const SummaryShape& shape = table.shape;
  std::string out = point_header(shape);
  out += ",step,series,runs,mean,sd,ci_low,ci_high,min,max\n";
  std::vector<std::string> labels;
  for (const auto& label : shape.series) labels.push_back(csv_field(label));
  // The comma is written even without a value, so an empty field keeps the later columns in place.
  auto real = [&out](bool given, double value) {
    out.push_back(',');
    if (given) append_number_text(out, value);
  };
  for (std::size_t point = 0; point < shape.points.size(); ++point) {
    const std::string prefix = point_cells(shape, point);
    for (std::int64_t step = 1; step <= shape.steps; ++step) {
      for (std::size_t s = 0; s < labels.size(); ++s) {
        const SummaryCell& cell = table.cell(point, step, s);
        out.append(prefix).append(",").append(std::to_string(step));
        out.append(",").append(labels[s]).append(",").append(std::to_string(cell.runs));
        real(cell.runs >= 1, cell.mean);
        real(cell.runs >= 2, cell.sd);
        real(cell.runs >= 2, cell.ci_low);
        real(cell.runs >= 2, cell.ci_high);
        real(cell.runs >= 1, cell.min);
        real(cell.runs >= 1, cell.max);
        out.push_back('\n');
      }
      // The size is tested after each complete month, so a piece ends at a row's end and can
      // exceed 65,536 bytes by up to a month's rows.
      if (out.size() >= (1 << 16)) {
        write(out);
        out.clear();
      }
    }
  }
  // Hands over what is left, including the header when there are no rows; it can be an empty piece
  // if the last month was just flushed.
  write(out);
}

std::string point_header(const SummaryShape& shape) {
  std::string out = "point";
  for (const DesignFactor& factor : shape.columns) out.append(",").append(factor.name());
  return out;
}

// Cells follow shape.columns in the same order as point_header(), so the two must change together.
std::string point_cells(const SummaryShape& shape, std::size_t point) {
  std::string cells = std::to_string(point + 1);
  for (std::size_t c = 0; c < shape.columns.size(); ++c) {
    cells.push_back(',');
    cells.append(shape.columns[c].cell_text(shape.points[point][c]));
  }
  return cells;
}

std::string summary_csv(const SummaryTable& table) {
  std::string out;
  write_summary_csv(table, [&out](std::string_view piece) { out.append(piece); });
  return out;
}

}  // namespace hm
