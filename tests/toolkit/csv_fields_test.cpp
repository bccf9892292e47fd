// The one CSV splitter: plain and quoted fields, commas and doubled quotes
// inside quotes, the last field taking the rest of the line.
#include "toolkit/csv_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace {

std::string joined(std::string_view line, std::size_t most = std::numeric_limits<std::size_t>::max()) {
  std::vector<std::string_view> fields;
  split_csv_fields(line, fields, most);
  std::string text;
  for (const std::string_view field : fields) {
    text.push_back('[');
    text += csv_unquoted(field);
    text.push_back(']');
  }
  return text;
}

TEST(CsvFields, SplitsAtCommasOutsideQuotes) {
  EXPECT_EQ(joined("a,b,,c"), "[a][b][][c]");
  EXPECT_EQ(joined(""), "[]");
  EXPECT_EQ(joined("1,\"x, y\",2"), "[1][x, y][2]");
  EXPECT_EQ(joined("\"say \"\"hi\"\"\",3"), "[say \"hi\"][3]");
  EXPECT_EQ(joined("\"unclosed, at the end"), "[\"unclosed, at the end]");
  EXPECT_EQ(joined("a,b,c,d", 2), "[a][b,c,d]");
  EXPECT_EQ(joined("1,ok,\"a, b\",x", 3), "[1][ok][\"a, b\",x]");  // the rest, as it is
}

// The count agrees with the split on whole lines, and is 0 for a line cut
// short inside a quoted field (what the table scanner drops).
TEST(CsvFields, CountsTheFieldsOfAWholeLineOnly) {
  for (const std::string_view line : {"", "a,b,,c", "1,\"x, y\",2", "\"say \"\"hi\"\"\",3", "1,\"a,\"\"b\"\"\""}) {
    std::vector<std::string_view> fields;
    split_csv_fields(line, fields);
    EXPECT_EQ(csv_field_count(line), fields.size()) << line;
  }
  EXPECT_EQ(csv_field_count("1,\"cut, short"), 0u);
  EXPECT_EQ(csv_field_count("1,\"say \"\"hi"), 0u);
}

}  // namespace
}  // namespace hm
