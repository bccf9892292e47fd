/*
 * Turns the collected indicator series, and the measures if the model records them, into CSV text.
 * The header and the rows are built separately, so a caller can write the header once and then add
 * ranges of rows. Both walk the labels and the selected measures in the same order, which is what
 * keeps cells under their names.
 */
#include "observe/series_csv.hpp"

#include <vector>

#include "economy/measure_table.hpp"
#include "toolkit/number_text.hpp"

namespace hm {

std::string series_csv_header() {
  std::string out = "step";
  for (const char* label : MacroModel::kSeriesLabels) {
    out.push_back(',');
    out.append(label);
  }
  out.push_back('\n');
  return out;
}

std::string series_csv_header(const MacroModel& model) {
  std::string out = series_csv_header();
  if (const MeasureRecorder* measures = model.measures()) {
    // The base header already ends its line; the line end is taken off so that the measure names
    // join the same line, then put back.
    out.pop_back();
    for (const std::size_t position : measures->selected()) {
      out.push_back(',');
      out.append(measure_table()[position].name);
    }
    out.push_back('\n');
  }
  return out;
}

std::string series_csv_rows(const MacroModel& model, std::size_t first_step, std::size_t last_step) {
  std::vector<const std::vector<double>*> columns;
  // Looked up by label once, before the row loop, instead of once per cell.
  for (const char* label : MacroModel::kSeriesLabels) columns.push_back(&model.datacollector.series(label));
  const MeasureRecorder* measures = model.measures();
  std::string out;
  // Rows count from 0 and printed steps from 1: the range 0 to 2 gives steps 1 and 2. The caller
  // keeps last_step within the collected length, as the cells are read without a check.
  for (std::size_t row = first_step; row < last_step; ++row) {
    out.append(std::to_string(row + 1));
    for (const auto* column : columns) {
      out.push_back(',');
      append_number_text(out, (*column)[row]);
    }
    if (measures != nullptr && row < measures->length()) {
      for (const double value : measures->row(row)) {
        out.push_back(',');
        append_number_text(out, value);
      }
    } else if (measures != nullptr) {
      // A month before the measures were recorded: empty cells.
      out.append(measures->selected().size(), ',');
    }
    out.push_back('\n');
  }
  return out;
}

std::string series_csv(const MacroModel& model) {
  return series_csv_header(model) + series_csv_rows(model, 0, model.datacollector.length());
}

}  // namespace hm
