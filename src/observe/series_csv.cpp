#include "observe/series_csv.hpp"

#include <vector>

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

std::string series_csv_rows(const MacroModel& model, std::size_t first_step, std::size_t last_step) {
  std::vector<const std::vector<double>*> columns;
  for (const char* label : MacroModel::kSeriesLabels) columns.push_back(&model.datacollector.series(label));
  std::string out;
  for (std::size_t row = first_step; row < last_step; ++row) {
    out.append(std::to_string(row + 1));
    for (const auto* column : columns) {
      out.push_back(',');
      append_number_text(out, (*column)[row]);
    }
    out.push_back('\n');
  }
  return out;
}

std::string series_csv(const MacroModel& model) {
  return series_csv_header() + series_csv_rows(model, 0, model.datacollector.length());
}

}  // namespace hm
