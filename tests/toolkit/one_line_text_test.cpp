// One-line text: control characters, line separators and bytes that are not
// UTF-8 become escapes; everything else, other languages included, is kept.
#include "toolkit/one_line_text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Case {
  std::string text;
  std::string shown;
};

TEST(OneLineText, EscapesWhatWouldBreakOrHideTheLine) {
  const Case cases[] = {
      {"plain text, 1.5 / 'quoted' \\ backslash", "plain text, 1.5 / 'quoted' \\ backslash"},
      {"a\nb", "a\\nb"},
      {"a\r\nb", "a\\r\\nb"},
      {"tab\there", "tab\\there"},
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
      {std::string("nul\0byte", 8), "nul\\x00byte"},
      {"del\x7f", "del\\x7f"},
      {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80",
       "caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},  // other languages and emoji kept
      {"next\xc2\x85line", "next\\u0085line"},                    // U+0085, a C1 control
      {"line\xe2\x80\xa8sep", "line\\u2028sep"},                  // U+2028 LINE SEPARATOR
      {"para\xe2\x80\xa9sep", "para\\u2029sep"},                  // U+2029 PARAGRAPH SEPARATOR
      {"bad\xff\xfe", "bad\\xff\\xfe"},                           // bytes that are never UTF-8
      {"cut \xc3", "cut \\xc3"},                                  // a sequence cut short at the end
      {"cut \xe6\x97x", "cut \\xe6\\x97x"},                       // ... and in the middle
      {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},               // '/' in two bytes
      {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
      {"too high \xf4\x90\x80\x80", "too high \\xf4\\x90\\x80\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(hm::one_line_text(c.text), c.shown) << c.shown;
}

}  // namespace
