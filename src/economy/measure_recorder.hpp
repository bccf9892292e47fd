// MeasureRecorder: the measures a model records after every month (one row of
// the selected measures of economy/measure_table.hpp per month, in table
// order), owned by the model once MacroModel::record_measures() is called.
// The calendar calls open_trade() after the month-start phases and
// close_trade() before wages, so that the days' trade is measured from the
// firms' stock and money without touching the daily shopping, and collect()
// after the month's indicators. It only reads the model and never draws:
// the model's results are the same with or without it.
// Invariants: every row holds one value per selected measure; the price that
// the next month's inflation is measured against is the customer-weighted
// price of the model as last seen (at construction of the recorder, then at
// each collect()), so a recorder made for a loaded checkpoint continues the
// saved run's inflation exactly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/exact_mean.hpp"

namespace hm {

class MacroModel;

class MeasureRecorder {
 public:
  // REQUIRES: selected ascending, without repeats, each a position of measure_table().
  MeasureRecorder(std::vector<std::size_t> selected, const MacroModel& model);

  void open_trade(const MacroModel& model);
  void close_trade(const MacroModel& model);
  // Appends the month's row.
  void collect(const MacroModel& model);

  const std::vector<std::size_t>& selected() const { return selected_; }
  std::size_t length() const { return months_; }
  // The row of month `index + 1` of the rows held. REQUIRES: index < length().
  std::span<const double> row(std::size_t index) const {
    return std::span<const double>(values_).subspan(index * selected_.size(), selected_.size());
  }
  // Replaces the rows held (a saved run's). REQUIRES: every row holds one value per selected measure.
  void restore_rows(const std::vector<std::vector<double>>& rows);

 private:
  std::vector<std::size_t> selected_;
  std::vector<double> values_;  // row after row
  std::size_t months_ = 0;      // rows held
  double previous_price_ = 0.0;
  // The trade of the month in progress: each firm's stock when it opened, and
  // the firms' money at the close less their money at the opening.
  bool trade_open_ = false;
  std::vector<std::int64_t> stock_at_open_;
  ExactSum trade_value_;
  double goods_sold_ = 0.0;
  double goods_value_ = 0.0;
  // One field's values, sorted, reused from month to month.
  std::vector<double> sorted_;
};

// sum over firms of p x customers / sum of customers; 0 when no firm has a customer.
double customer_weighted_price(const MacroModel& model);

}  // namespace hm
