// The indicator series as CSV: a header "step" and the sixteen labels in
// collection order, then one row per step, reals as number text. A model that
// records measures has their columns after the sixteen, in table order.
#pragma once

#include <cstddef>
#include <string>

#include "economy/model.hpp"

namespace hm {

// The header of a model without measures.
std::string series_csv_header();
// The header of this model's series, its measures included.
std::string series_csv_header(const MacroModel& model);
// Rows for steps [first_step, last_step), 1-based step numbers; no header.
std::string series_csv_rows(const MacroModel& model, std::size_t first_step, std::size_t last_step);
std::string series_csv(const MacroModel& model);

}  // namespace hm
