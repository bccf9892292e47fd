// Values placed in a page (titles, names, parameter texts) cannot open markup
// or close a quoted attribute, and keep every other byte.
#include "toolkit/html_text.hpp"

#include <gtest/gtest.h>

namespace hm {
namespace {

TEST(HtmlText, EscapesWhatHasAMeaningInMarkupAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"Household Model", "Household Model"},
      {"<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
      {"a & b \"c\"", "a &amp; b &quot;c&quot;"},
      {"&amp;", "&amp;amp;"},
      {"Ménage — 家庭", "Ménage — 家庭"},
  };
  for (const auto& [text, html] : cases) EXPECT_EQ(html_escaped(text), html) << text;
}

}  // namespace
}  // namespace hm
