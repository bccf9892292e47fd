// json_string gives valid JSON for any text: read back, it is the same text
// (bytes that are not UTF-8 become U+FFFD), and it never spans two lines.
#include "toolkit/json_text.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace hm {
namespace {

TEST(JsonText, AnyTextReadsBackAsItself) {
  struct Case {
    std::string text;
    std::string read_back;  // what a JSON reader gets
  };
  const std::vector<Case> cases = {
      {"42", "42"},
      {"", ""},
      {"1; touch PWNED", "1; touch PWNED"},
      {"a\"b", "a\"b"},
      {"back\\slash", "back\\slash"},
      {"line\nbreak\r\n", "line\nbreak\r\n"},
      {std::string("nul\0here", 8), std::string("nul\0here", 8)},
      {"\x1b[2J\x7f\t", "\x1b[2J\x7f\t"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff", "\xef\xbf\xbd"},                                  // not UTF-8
      {"\xc0\xaf", "\xef\xbf\xbd\xef\xbf\xbd"},                  // an overlong '/'
      {"\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},  // a surrogate
      {"cut \xe2\x82", "cut \xef\xbf\xbd\xef\xbf\xbd"},          // a sequence cut short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string json = json_string(c.text);
    EXPECT_EQ(json.find_first_of("\n\r"), std::string::npos) << json;
    nlohmann::json value;
    ASSERT_NO_THROW(value = nlohmann::json::parse(json)) << json;
    ASSERT_TRUE(value.is_string());
    EXPECT_EQ(value.get<std::string>(), c.read_back);
  }
}

TEST(JsonText, AppendsToWhatIsThere) {
  std::string out = "{\"seed\":";
  append_json_string(out, "7\"");
  EXPECT_EQ(out, "{\"seed\":\"7\\\"\"");
}

}  // namespace
}  // namespace hm
