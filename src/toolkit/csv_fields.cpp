/*
 * Cuts a CSV line into views without copying, counts its fields by tracking whether a quote is
 * open, and builds new text only in csv_unquoted.
 */
#include "toolkit/csv_fields.hpp"

namespace hm {

void split_csv_fields(std::string_view line, std::vector<std::string_view>& fields, std::size_t most) {
  fields.clear();
  std::size_t begin = 0;
  // Stops one short of `most`, since the rest of the line is pushed after the loop; a `most` of 0
  // or 1 gives the whole line.
  while (fields.size() + 1 < most) {
    std::size_t at = begin;
    if (at < line.size() && line[at] == '"') {
      // To the closing quote: a doubled quote is one quote of the text.
      for (++at; at < line.size(); ++at) {
        if (line[at] != '"') continue;
        if (at + 1 < line.size() && line[at + 1] == '"') {
          ++at;
          continue;
        }
        ++at;
        break;
      }
    }
    // An unclosed quote leaves `at` at the line's end, so no comma is found and the rest is the
    // last field.
    const std::size_t comma = line.find(',', at);
    if (comma == std::string_view::npos) break;
    fields.push_back(line.substr(begin, comma - begin));
    begin = comma + 1;
  }
  fields.push_back(line.substr(begin));
}

std::size_t csv_field_count(std::string_view line) {
  std::size_t fields = 1;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;  // a doubled quote inside quotes turns it off and on again
    } else if (c == ',' && !quoted) {
      ++fields;
    }
  }
  return quoted ? 0 : fields;
}

std::string csv_unquoted(std::string_view field) {
  if (field.size() < 2 || field.front() != '"' || field.back() != '"') return std::string(field);
  std::string text;
  for (std::size_t i = 1; i + 1 < field.size(); ++i) {
    text.push_back(field[i]);
    // Skips the second quote of a pair: "a""b" gives a"b.
    if (field[i] == '"' && field[i + 1] == '"') ++i;
  }
  return text;
}

}  // namespace hm
