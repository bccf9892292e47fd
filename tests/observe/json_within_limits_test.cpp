// parse_json_within: nesting and repeated keys refused before a value is
// built, the library's own errors passed through, and long arrays of objects
// (which the library's callback parser rescans after every member) parsed.
#include "observe/json_within_limits.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonWithinLimits, RefusesWhatBreaksALimitAndKeepsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    JsonLimits limits;
    bool refused;
    JsonLimitError::Limit limit = JsonLimitError::Limit::too_deep;
  };
  const Case cases[] = {
      {"at the depth limit", nested(4), {4, false}, false},
      {"one deeper", nested(5), {4, false}, true},
      {"objects count as levels", R"({"a": {"b": {"c": [1]}}})", {3, false}, true},
      {"siblings do not add up", R"([[1], [2], [[3]]])", {3, false}, false},
      {"100,000 deep", nested(100000), {64, false}, true},
      {"repeated key", R"({"a": 1, "b": 2, "a": 3})", {8, true}, true, JsonLimitError::Limit::repeated_key},
      {"repeated key allowed", R"({"a": 1, "a": 3})", {8, false}, false},
      {"same key in two objects", R"({"a": {"a": 1}, "b": [{"a": 1}, {"a": 2}]})", {8, true}, false},
      {"key repeated after a nested object",
       R"({"a": {"x": 1}, "a": 2})",
       {8, true},
       true,
       JsonLimitError::Limit::repeated_key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.refused) {
      EXPECT_EQ(parse_json_within(c.text, c.limits), nlohmann::json::parse(c.text));
      continue;
    }
    try {
      parse_json_within(c.text, c.limits);
      ADD_FAILURE() << "accepted";
    } catch (const JsonLimitError& error) {
      EXPECT_EQ(error.limit(), c.limit);
      if (c.limit == JsonLimitError::Limit::repeated_key) {
        EXPECT_EQ(error.key(), "a");
      }
    }
  }
}

TEST(JsonWithinLimits, PassesTheLibrarysOwnErrorsThrough) {
  EXPECT_THROW(parse_json_within("{\"a\": ", {}), nlohmann::json::parse_error);
  EXPECT_THROW(parse_json_within("", {}), nlohmann::json::parse_error);
  EXPECT_THROW(parse_json_within("[1] 2", {}), nlohmann::json::parse_error);
  try {
    parse_json_within("[1e400]", {});
    ADD_FAILURE() << "accepted";
  } catch (const nlohmann::json::out_of_range& error) {
    EXPECT_EQ(error.id, 406);
  }
}

// The library's parser ends its input at a NUL byte, so that without a check
// "[1]\0 junk" would read as [1]; JSON text never holds one (inside a string a
// NUL is written \u0000, which is read as usual).
TEST(JsonWithinLimits, RefusesANulByteWhereverItIs) {
  for (const std::string& text : {std::string("[1]\0", 4), std::string("[1]\0junk", 8), std::string("[1\0, 2]", 7),
                                  std::string("\0", 1), std::string("{\"a\": \"x\0y\"}", 12)}) {
    SCOPED_TRACE(testing::PrintToString(text));
    try {
      parse_json_within(text, {});
      ADD_FAILURE() << "accepted";
    } catch (const nlohmann::json::parse_error& error) {
      EXPECT_EQ(error.byte, text.find('\0') + 1);
      EXPECT_NE(std::string(error.what()).find("NUL byte"), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(parse_json_within(R"(["x\u0000y"])", {})[0].get<std::string>(), std::string("x\0y", 3));
}

TEST(JsonWithinLimits, KeepsTheOrderOfAnOrderedValue) {
  const auto value = parse_json_within<nlohmann::ordered_json>(R"({"z": 1, "a": 2, "m": 3})", {2, true});
  std::string keys;
  for (const auto& [key, item] : value.items()) keys += key;
  EXPECT_EQ(keys, "zam");
}

TEST(JsonWithinLimits, ParsesALongArrayOfObjects) {
  // 300,000 members: about 4.5e10 steps for a parser that rescans the array
  // after each member, a fraction of a second for one that does not.
  std::string text = "[";
  for (int i = 0; i < 300000; ++i) text += i ? ",{\"a\":1}" : "{\"a\":1}";
  text += "]";
  const auto value = parse_json_within<nlohmann::ordered_json>(text, {3, true});
  ASSERT_EQ(value.size(), 300000u);
  EXPECT_EQ(value.back()["a"], 1);
}

}  // namespace
}  // namespace hm
