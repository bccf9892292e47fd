// The one whole-number reader: the whole text or nothing, within 64 bits.
#include "toolkit/whole_number.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace hm {
namespace {

TEST(WholeNumber, ReadsTheWholeTextOrNothing) {
  const struct {
    const char* text;
    std::optional<std::int64_t> decimal, whole, with_plus;
  } cases[] = {
      {"0", 0, 0, 0},
      {"0042", 42, 42, 42},
      {"9223372036854775807", INT64_MAX, INT64_MAX, INT64_MAX},
      {"9223372036854775808", std::nullopt, std::nullopt, std::nullopt},
      {"-9223372036854775808", std::nullopt, INT64_MIN, INT64_MIN},
      {"-3", std::nullopt, -3, -3},
      {"+3", std::nullopt, std::nullopt, 3},
      {"++3", std::nullopt, std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt, std::nullopt},
      {"+", std::nullopt, std::nullopt, std::nullopt},
      {"3 ", std::nullopt, std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt, std::nullopt},
      {"2.0", std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(read_decimal_whole(c.text), c.decimal) << c.text;
    EXPECT_EQ(read_whole(c.text), c.whole) << c.text;
    EXPECT_EQ(read_whole(c.text, true), c.with_plus) << c.text;
  }
}

// Digits of any length, as an entropy seed is written; nothing else.
TEST(WholeNumber, DecimalDigitsAreDigitsOnlyOfAnyLength) {
  for (const char* digits : {"0", "0042", "340282366920938463463374607431768211457"}) {
    EXPECT_TRUE(is_decimal_digits(digits)) << digits;
  }
  for (const char* other : {"", "-1", "+1", " 7", "7 ", "1e3", "2.0", "0x1f"}) {
    EXPECT_FALSE(is_decimal_digits(other)) << other;
  }
}

// What a refusal says of a text read_whole() does not take: only a number
// too large for 64 bits, written as it would read one, is "beyond".
TEST(WholeNumber, TellsANumberBeyond64BitsFromText) {
  const struct {
    const char* text;
    bool beyond, beyond_with_plus;
  } cases[] = {
      {"9223372036854775808", true, true},
      {"-9223372036854775809", true, true},
      {"+9223372036854775808", false, true},
      {"9223372036854775807", false, false},
      {"99999999999999999999x", false, false},
      {"-", false, false},
      {"", false, false},
      {"+-9223372036854775809", false, false},
      {"1e30", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(whole_beyond_64_bits(c.text), c.beyond) << c.text;
    EXPECT_EQ(whole_beyond_64_bits(c.text, true), c.beyond_with_plus) << c.text;
    EXPECT_EQ(beyond_64_bits_words(c.text).empty(), !c.beyond) << c.text;
  }
}

}  // namespace
}  // namespace hm
