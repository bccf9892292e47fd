// The summary of a sweep's series: for every design point (in design order),
// month and kept series, over the runs that went well and have that month:
// their number, the mean (the exact sum divided by the count, rounded once),
// the sample standard deviation (n - 1 in the denominator, from the exact sum
// of the squared deviations from that mean), the 95% confidence interval of
// the mean (mean -+ t * sd / sqrt(n), t the 0.975 quantile of Student's t with
// n - 1 degrees of freedom), the minimum and the maximum. No statistic depends
// on the order the rows come in, so the rows of series.csv in any order, or
// the same rows from a DataFrame, give the same table, digit for digit.
//
// summary.csv: one row per design point, month and kept series (point, month,
// then series in their order), with the columns point (1-based), the design's
// columns (as series.csv names them: design_factor.hpp), step, series, runs, mean, sd,
// ci_low, ci_high, min, max. Reals are number text; mean, min and max are
// empty when runs is 0, sd, ci_low and ci_high when runs is below 2.
// Invariants: every value added is finite; a run gives each month at most once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sweep/design/sweep_file.hpp"
#include "toolkit/error.hpp"

namespace hm {

// A row that cannot be summarised; the message says why on one line.
class SummaryError : public Error {
 public:
  explicit SummaryError(const std::string& message) : Error(ErrorKind::state, message) {}
};

// What the table is about: its design columns and points, months and series.
struct SummaryShape {
  std::vector<DesignFactor> columns;             // the design's columns (Sweep::design_columns())
  std::vector<std::vector<FactorValue>> points;  // each point's values, one per column
  std::int64_t steps = 0;                        // months 1 to steps
  std::vector<std::string> series;               // kept labels, in order
};

SummaryShape summary_shape(const Sweep& sweep);

struct SummaryCell {
  std::int64_t runs = 0;
  double mean = 0.0;  // these three when runs >= 1
  double min = 0.0;
  double max = 0.0;
  double sd = 0.0;  // these three when runs >= 2
  double ci_low = 0.0;
  double ci_high = 0.0;
};

struct SummaryTable {
  SummaryShape shape;
  std::vector<SummaryCell> cells;  // by point, then month, then series

  const SummaryCell& cell(std::size_t point, std::int64_t step, std::size_t series) const;
};

// Gathers the rows of the runs that went well, then makes the table.
class SummaryBuilder {
 public:
  explicit SummaryBuilder(SummaryShape shape);

  // One row of run `run` (any number that names the run), at design point
  // `point` (0-based), month `step`: one value per kept series. Throws
  // SummaryError for a point or month out of range, a value that is not
  // finite (naming the series), a run at two points or a month given twice.
  void add_row(std::int64_t run, std::size_t point, std::int64_t step, std::span<const double> values);

  SummaryTable table() const;
  const SummaryShape& shape() const { return shape_; }
  // How many months of run `run` were given, and the first month not given
  // (0 when all were): a run's rows can be checked for completeness.
  std::int64_t months_given(std::int64_t run) const;
  std::int64_t first_missing_month(std::int64_t run) const;
  // Whether month `step` of run `run` was given.
  bool has_month(std::int64_t run, std::int64_t step) const;
  // Calls visit(run, point, values) for every run given, in run order;
  // values holds month after month one value per kept series (a month not
  // given holds zeros: check first_missing_month() first).
  void for_each_run(const std::function<void(std::int64_t, std::size_t, std::span<const double>)>& visit) const;

 private:
  struct RunRows {
    std::size_t point = 0;
    std::vector<double> values;  // by month, then series
    std::vector<bool> present;   // by month
  };
  SummaryShape shape_;
  std::unordered_map<std::int64_t, RunRows> runs_;
};

// The statistics of one cell's values (in any order). REQUIRES: all finite.
SummaryCell summarise_values(std::span<const double> values);

// The header's first cells beside point_cells(): "point", then each design
// column's name, comma-separated.
std::string point_header(const SummaryShape& shape);
// A CSV row's first cells for a design point (0-based): its number from 1,
// then its design values in full, comma-separated (summary.csv, effects.csv).
std::string point_cells(const SummaryShape& shape, std::size_t point);

// summary.csv, handed to `write` a piece at a time.
void write_summary_csv(const SummaryTable& table, const std::function<void(std::string_view)>& write);
std::string summary_csv(const SummaryTable& table);

}  // namespace hm
