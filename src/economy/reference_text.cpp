/*
 * Renders the parameter and indicator tables as plain text in three forms: aligned help lines,
 * full listings and Markdown. Each public builder walks its table from first row to last and
 * appends to one string, so output order is table order. Wording used in several forms comes from
 * shared helpers such as indicator_formula and read_by_text, so changing one of those changes
 * several outputs. No state is kept between calls.
 */
#include "economy/reference_text.hpp"

#include <algorithm>
#include <cstring>

namespace hm {
namespace {

const char* kind_text(ParameterKind kind) { return kind == ParameterKind::whole ? "whole" : "real"; }

// Text already at or over the width comes back unchanged, with no space after it, so a column must
// be wider than its longest entry.
std::string padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// A std::string must not be built from a null pointer, so a null read_by is swapped for words
// first.
std::string read_by_text(const ParameterInfo& info) { return info.read_by ? info.read_by : "read by no rule"; }

std::size_t longest_name() {
  std::size_t width = 0;
  for (const auto& info : parameter_table()) width = std::max(width, std::strlen(info.name));
  return width;
}

std::size_t longest_label() {
  std::size_t width = 0;
  for (const auto& info : indicator_table()) width = std::max(width, std::strlen(info.label));
  return width;
}

}  // namespace

// A fresh Parameters carries the struct's own initialisers, so the defaults are not written down a
// second time.
std::string parameter_default_text(const ParameterInfo& info) { return parameter_text(Parameters{}, info); }

std::string indicator_formula(const IndicatorInfo& info) {
  // A share is worded as a condition on its field; the other statistics follow one pattern.
  if (info.statistic == Statistic::share) {
    return std::string("share of ") + population_text(info.population) + " whose " + info.field + " is true";
  }
  return std::string(statistic_text(info.statistic)) + " of " + info.field + " over " +
         population_text(info.population);
}

std::string parameters_help() {
  const std::size_t width = longest_name() + 2;
  std::string text;
  for (const auto& info : parameter_table()) {
    // "default " takes 8 of the 17 characters, so values of up to 8 characters still leave a space
    // before the range.
    text += "  " + padded(info.name, width) + padded(kind_text(info.kind), 7) +
            padded("default " + parameter_default_text(info), 17) + parameter_range_text(info) + "\n";
    text += "  " + std::string(width, ' ') + info.meaning + (info.read_by ? "" : " (read by no rule)") + "\n";
  }
  return text;
}

std::string indicators_help() {
  const std::size_t width = longest_label() + 2;
  std::string text;
  for (const auto& info : indicator_table()) {
    text += "  " + padded(info.label, width) + indicator_formula(info) + ": " + info.meaning + "\n";
  }
  return text;
}

std::string parameters_listing() {
  std::string text;
  for (const auto& info : parameter_table()) {
    // The blank line goes before each block but the first, so the text does not end with one.
    if (!text.empty()) text += "\n";
    text += std::string(info.name) + " (" + kind_text(info.kind) + ", default " + parameter_default_text(info) + ")\n";
    text += "  range:    " + parameter_range_text(info) + "\n";
    text += "  meaning:  " + std::string(info.meaning) + "\n";
    text += "  read by:  " + read_by_text(info) + "\n";
    text += "  limits:   " + std::string(info.reason) + "\n";
  }
  return text;
}

std::string indicators_listing() {
  std::string text;
  for (const auto& info : indicator_table()) {
    if (!text.empty()) text += "\n";
    text += std::string(info.label) + " (" + indicator_formula(info) + ")\n";
    text += "  meaning:  " + std::string(info.meaning) + "\n";
    text += "  note:     " + std::string(info.properties) + "\n";
  }
  return text;
}

std::string parameters_markdown() {
  std::string text =
      "| # | Parameter | Kind | Default | Range | Meaning | Read by |\n"
      "|---|---|---|---|---|---|---|\n";
  int number = 0;
  for (const auto& info : parameter_table()) {
    text += "| " + std::to_string(++number) + " | `" + info.name + "` | " + kind_text(info.kind) + " | " +
            parameter_default_text(info) + " | " + parameter_range_text(info) + " | " + info.meaning + " | " +
            read_by_text(info) + " |\n";
  }
  text += "\nWhy the limits are where they are:\n\n";
  // The full stop is added here, so the stored reason should not end with its own.
  for (const auto& info : parameter_table()) text += "- `" + std::string(info.name) + "`: " + info.reason + ".\n";
  return text;
}

std::string indicators_markdown() {
  std::string text =
      "| # | Label | Statistic | Meaning |\n"
      "|---|---|---|---|\n";
  int number = 0;
  for (const auto& info : indicator_table()) {
    text += "| " + std::to_string(++number) + " | \"" + info.label + "\" | " + indicator_formula(info) + " | " +
            info.meaning + " |\n";
  }
  text += "\nWhat the rules make of them:\n\n";
  // Indicators that share a note (the mean, minimum and maximum of one field) are listed together.
  const auto table = indicator_table();
  // Only neighbouring rows are grouped, by the content of their notes. With notes A, A, B the
  // first pass lists rows 0 and 1 and the second starts at row 2.
  for (std::size_t i = 0; i < table.size();) {
    std::size_t end = i + 1;
    while (end < table.size() && std::strcmp(table[end].properties, table[i].properties) == 0) ++end;
    text += "- ";
    for (std::size_t k = i; k < end; ++k) text += std::string(k > i ? ", " : "") + "\"" + table[k].label + "\"";
    text += ": " + std::string(table[i].properties) + ".\n";
    i = end;
  }
  return text;
}

}  // namespace hm
