/*
 * Renders measure_table() in two forms, padded plain-text columns and Markdown rows numbered from
 * 1, so a measure added to the table appears in both.
 */
#include "economy/measure_text.hpp"

#include <algorithm>

#include "economy/measure_table.hpp"

namespace hm {

std::string measures_listing() {
  std::size_t width = 0;
  for (const MeasureInfo& info : measure_table()) width = std::max(width, info.name.size());
  std::string text;
  for (const MeasureInfo& info : measure_table()) {
    // Since width is the longest name, this unsigned subtraction cannot wrap: with width 8, a
    // 3-letter name gets 7 spaces.
    text += info.name + std::string(width + 2 - info.name.size(), ' ') + info.meaning + "\n";
  }
  return text;
}

std::string measures_markdown() {
  std::string text =
      "| # | Name | Meaning | Formula |\n"
      "|---|---|---|---|\n";
  int number = 0;
  for (const MeasureInfo& info : measure_table()) {
    text +=
        "| " + std::to_string(++number) + " | `" + info.name + "` | " + info.meaning + " | " + info.formula + " |\n";
  }
  return text;
}

}  // namespace hm
