// The one reader of a sweep's long table, whatever holds it: series.csv read
// line by line, or the same table as columns (the DataFrame
// household_model.sweep returns, or series.csv read with pandas). A row
// gives its run, replicate, design values (one per design column), month and
// the values of the kept series. The reader places run r by its number alone,
// as the run plan numbers runs (run_plan.hpp): design point (r - 1) / R and
// replicate (r - 1) % R + 1, R the runs per point. It checks the row's
// replicate and design values against that point, then hands the values to
// the SummaryBuilder from which summary.csv, outcomes.csv and effects.csv
// are made; so the command line and Python give the same tables for every
// design, points that differ only in their interventions or variants
// included.
// The points are the sweep's (for_sweep()), or, for a table without its
// sweep, the points its rows name (from_rows()): R is the largest replicate
// given, and each point's design values are those of its first row.
// Invariants: every row added sits at the point and replicate its run number
// gives, with that point's design values; a run's rows are at one point.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm {

class LongTableReader {
 public:
  // The reader of a table of `sweep`; `source` names the sweep in messages
  // ("sweep.json"), and `advice` ends a message about a row that disagrees with it.
  static LongTableReader for_sweep(const Sweep& sweep, std::string source, std::string advice);

  // One run of a table without its sweep: its number, its replicate and its
  // design values (one per column).
  struct RunKey {
    std::int64_t run = 0;
    std::int64_t replicate = 0;
    std::vector<FactorValue> design;
  };
  // The reader of a table whose design columns are `columns` and kept series
  // `series`, with months 1 to `steps`, whose runs are `runs` (each once).
  // Throws SummaryError for a run below 1 or a replicate below 1.
  static LongTableReader from_rows(std::vector<DesignFactor> columns, std::vector<std::string> series,
                                   std::int64_t steps, const std::vector<RunKey>& runs);

  const SummaryShape& shape() const { return builder_.shape(); }
  std::int64_t replicates() const { return replicates_; }

  // The design point (0-based, in shape()) of run `run`, after checking that
  // `replicate` is its replicate. Throws SummaryError naming the run.
  std::size_t place(std::int64_t run, std::int64_t replicate) const;
  // Checks the run's value in design column `column`: a table's cell text,
  // or a value read already. Throws SummaryError naming the run, the column
  // and both values.
  void check_cell(std::int64_t run, std::size_t point, std::size_t column, std::string_view cell) const;
  void check_value(std::int64_t run, std::size_t point, std::size_t column, const FactorValue& value) const;
  // Adds a checked row (SummaryBuilder::add_row).
  void add(std::int64_t run, std::size_t point, std::int64_t step, std::span<const double> values);

  const SummaryBuilder& builder() const { return builder_; }
  // The replicate of each run given, as outcome_tables() and effect_table() take it.
  std::function<std::int64_t(std::int64_t)> replicate_of() const;

 private:
  LongTableReader(SummaryShape shape, std::int64_t replicates, std::int64_t total_runs, std::string source,
                  std::string advice);
  [[noreturn]] void mismatch(std::int64_t run, const std::string& column, std::string_view there,
                             const std::string& expected) const;

  SummaryBuilder builder_;
  std::int64_t replicates_ = 1;
  std::int64_t total_runs_ = 0;  // 0: any run number from 1
  std::string source_;
  std::string advice_;
  // Without the sweep: the position in the shape of each point number
  // (run - 1) / R given; empty with the sweep (the two are the same).
  std::unordered_map<std::int64_t, std::size_t> position_;
};

}  // namespace hm
