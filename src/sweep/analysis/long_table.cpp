/*
 * Places and checks the rows of a sweep's long table before they reach the SummaryBuilder. A
 * caller first makes a reader, from the sweep itself or from the run keys a table names. For each
 * row, place() then turns the run number into a design point, check_cell() or check_value()
 * compares a design value with that point's, and add() passes the series values on. add() compares
 * nothing itself, so the checks must come before it. When position_ is filled it translates point
 * numbers into positions in the shape; when it is empty the two are taken to be equal.
 */
#include "sweep/analysis/long_table.hpp"

#include <algorithm>
#include <map>

#include "sweep/design/run_plan.hpp"

namespace hm {

LongTableReader::LongTableReader(SummaryShape shape, std::int64_t replicates, std::int64_t total_runs,
                                 std::string source, std::string advice)
    : builder_(std::move(shape)), replicates_(replicates), total_runs_(total_runs), source_(std::move(source)),
      advice_(std::move(advice)) {}

LongTableReader LongTableReader::for_sweep(const Sweep& sweep, std::string source, std::string advice) {
  return LongTableReader(summary_shape(sweep), sweep.replicates, sweep.total_runs(), std::move(source),
                         std::move(advice));
}

LongTableReader LongTableReader::from_rows(std::vector<DesignFactor> columns, std::vector<std::string> series,
                                           std::int64_t steps, const std::vector<RunKey>& runs) {
  // The largest replicate is taken as the runs per point, so it must be settled over all keys
  // before a run is placed: with R = 3, run 5 is replicate 2 of point 1, but with R = 2 it would
  // be replicate 1 of point 2.
  std::int64_t replicates = 1;
  for (const RunKey& key : runs) {
    if (key.run < 1) throw SummaryError("run " + std::to_string(key.run) + " is not a run number (from 1)");
    if (key.replicate < 1) {
      throw SummaryError("run " + std::to_string(key.run) + " has replicate " + std::to_string(key.replicate) +
                         " (replicates count from 1)");
    }
    replicates = std::max(replicates, key.replicate);
  }
  // Each point's values are those of its first run.
  std::map<std::int64_t, const RunKey*> first;  // point number -> its first run
  for (const RunKey& key : runs) {
    const std::int64_t point = run_place(key.run, replicates).point;
    const auto [found, added] = first.emplace(point, &key);
    // The keys may come in any order, so a lower run number replaces the one found earlier. The
    // pointers look into runs, which outlives this map.
    if (!added && key.run < found->second->run) found->second = &key;
  }
  SummaryShape shape;
  shape.columns = std::move(columns);
  shape.series = std::move(series);
  shape.steps = steps;
  std::unordered_map<std::int64_t, std::size_t> position;
  // The map is ordered, so points enter the shape by ascending number and gaps close up: with R =
  // 3, runs 1 and 7 are at points 0 and 2, which get positions 0 and 1.
  for (const auto& [point, key] : first) {
    position.emplace(point, shape.points.size());
    shape.points.push_back(key->design);
  }
  LongTableReader reader(std::move(shape), replicates, 0, "", "");
  reader.position_ = std::move(position);
  return reader;
}

void LongTableReader::mismatch(std::int64_t run, const std::string& column, std::string_view there,
                               const std::string& expected) const {
  const std::string has = "run " + std::to_string(run) + " has " + column + "=" + std::string(there) + ", but ";
  if (position_.empty()) {
    throw SummaryError(has + source_ + " gives run " + std::to_string(run) + " " + column + "=" + expected + "; " +
                       advice_);
  }
  throw SummaryError(has + "the first run of its design point (runs " + std::to_string(replicates_) +
                     " to a point, by run number) has " + column + "=" + expected +
                     "; the runs of one point must have the same design values");
}

std::size_t LongTableReader::place(std::int64_t run, std::int64_t replicate) const {
  if (run < 1 || (total_runs_ > 0 && run > total_runs_)) {
    throw SummaryError("the run must be a number from 1 to " +
                       (total_runs_ > 0 ? std::to_string(total_runs_) : std::string("any")) + ", got " +
                       std::to_string(run));
  }
  const RunPlace where = run_place(run, replicates_);
  if (replicate != where.replicate) {
    mismatch(run, "replicate", std::to_string(replicate), std::to_string(where.replicate));
  }
  if (position_.empty()) return static_cast<std::size_t>(where.point);
  const auto found = position_.find(where.point);
  if (found == position_.end()) {
    throw SummaryError("run " + std::to_string(run) + " is at no design point of the table");
  }
  return found->second;
}

void LongTableReader::check_cell(std::int64_t run, std::size_t point, std::size_t column, std::string_view cell) const {
  const DesignFactor& factor = shape().columns[column];
  const FactorValue& expected = shape().points[point][column];
  const std::optional<FactorValue> read = factor.read_cell(cell);
  // A cell that cannot be read is reported as the same mismatch as one with another value. The
  // comparison is between values, not between their texts.
  if (!read || !factor.same(*read, expected)) mismatch(run, factor.name(), cell, factor.cell_text(expected));
}

void LongTableReader::check_value(std::int64_t run, std::size_t point, std::size_t column,
                                  const FactorValue& value) const {
  const DesignFactor& factor = shape().columns[column];
  const FactorValue& expected = shape().points[point][column];
  if (!factor.same(value, expected)) mismatch(run, factor.name(), factor.cell_text(value), factor.cell_text(expected));
}

void LongTableReader::add(std::int64_t run, std::size_t point, std::int64_t step, std::span<const double> values) {
  builder_.add_row(run, point, step, values);
}

std::function<std::int64_t(std::int64_t)> LongTableReader::replicate_of() const {
  const std::int64_t replicates = replicates_;
  // The lambda copies the number of replicates and does not hold this, so it stays usable after
  // the reader is gone.
  return [replicates](std::int64_t run) { return run_place(run, replicates).replicate; };
}

}  // namespace hm
