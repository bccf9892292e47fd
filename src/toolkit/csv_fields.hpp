// The fields of a CSV line (RFC 4180 quoting), the one splitter the programs
// read their tables with (series.csv, runs.csv, outcomes.csv,
// sensitivity.csv): fields are separated by commas; a field that starts with
// a double quote runs to its closing quote and may hold commas and doubled
// quotes. Fields are views into the line, quotes included; csv_unquoted()
// gives a field's text. The tables write a field in quotes only when it holds
// a comma or a quote (sweep_rows.hpp's csv_field), so most fields are plain.
#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace hm {

// Splits `line` into `fields` (cleared first): at most `most` of them, the
// last one holding the rest of the line when there are more.
void split_csv_fields(std::string_view line, std::vector<std::string_view>& fields,
                      std::size_t most = std::numeric_limits<std::size_t>::max());

// The number of fields of `line`, counted in one pass with no copy (for
// scanning large tables): commas inside double quotes do not count; 0 when a
// quote is left open, as in a line cut short inside a quoted field.
std::size_t csv_field_count(std::string_view line);

// A field's text: without its quotes and with doubled quotes single, if quoted.
std::string csv_unquoted(std::string_view field);

}  // namespace hm
