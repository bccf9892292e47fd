// Number text: recorded vectors, named edge cases and round-trip properties.
#include "toolkit/number_text.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>

namespace {

// Parses text the way a reader of our files would and reports whether it
// consumed all of it and gave back exactly x.
bool reads_back_as(const std::string& text, double x) {
  double y = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), y);
  return ec == std::errc() && ptr == text.data() + text.size() &&
         std::bit_cast<std::uint64_t>(y) == std::bit_cast<std::uint64_t>(x);
}

TEST(NumberTextVectors, MatchRecordedText) {
  const std::string path = std::string(HM_TEST_DATA) + "/vectors/number_text.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::string line;
  int number = 0;
  int checked = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::string hex, want;
    fields >> hex >> want;
    std::uint64_t bits = 0;
    auto [ptr, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), bits, 16);
    ASSERT_TRUE(ec == std::errc() && ptr == hex.data() + hex.size() && !want.empty())
        << "number_text.txt:" << number << ": malformed '" << line << "'";
    double x = std::bit_cast<double>(bits);
    std::string got = hm::number_text(x);
    ASSERT_EQ(got, want) << "number_text.txt:" << number << ": '" << line << "'";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

TEST(NumberText, NamedCases) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double x;
    const char* text;
  };
  const Case cases[] = {
      // Zero and whole numbers keep a fractional part.
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {2.0, "2.0"},
      {-1.0, "-1.0"},
      {100.0, "100.0"},
      {12345678.0, "12345678.0"},
      // The edges of the positional range.
      {1e-4, "0.0001"},
      {-1e-4, "-0.0001"},
      {0.00012, "0.00012"},
      {9.999999999999999e-05, "9.999999999999999e-05"},
      {1e-05, "1e-05"},
      {1e16 - 2, "9999999999999998.0"},
      {1e16, "1e+16"},
      {-1e16, "-1e+16"},
      {1.5e16, "1.5e+16"},
      {999999999999999.9, "999999999999999.9"},
      // Shortest digits, not the exact binary expansion.
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1.0 / 3.0, "0.3333333333333333"},
      {123.456, "123.456"},
      {-2.5e-3, "-0.0025"},
      // Exponents: sign always, at least two digits, three when needed.
      {1.5e300, "1.5e+300"},
      {1e100, "1e+100"},
      {2.5e-10, "2.5e-10"},
      {5e-324, "5e-324"},
      {-5e-324, "-5e-324"},
      {2.2250738585072014e-308, "2.2250738585072014e-308"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
      {-std::numeric_limits<double>::max(), "-1.7976931348623157e+308"},
      // Non-finite values.
      {kInf, "inf"},
      {-kInf, "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
      {-std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(hm::number_text(c.x), c.text);
  }
}

TEST(NumberText, WriteAndAppendAgreeWithNumberText) {
  std::string out = "x=";
  hm::append_number_text(out, 0.5);
  out += ",";
  hm::append_number_text(out, -1e-300);
  EXPECT_EQ(out, "x=0.5,-1e-300");

  // write_number_text writes no terminator and nothing past its returned end.
  char buf[hm::kNumberTextMax + 8];
  std::memset(buf, '#', sizeof buf);
  char* end = hm::write_number_text(buf, 2.0);
  EXPECT_EQ(std::string(buf, end), "2.0");
  EXPECT_EQ(*end, '#');
}

TEST(NumberText, RandomValuesRoundTripWithinTheLengthLimit) {
  // Every finite double must read back exactly, fit in kNumberTextMax
  // characters and use the layout its magnitude calls for. Half the samples
  // are raw bit patterns (mostly huge or tiny), half have magnitudes around
  // the positional range.
  std::mt19937_64 source(20240601);
  std::uniform_int_distribution<int> exponent(-20, 60);
  char buf[hm::kNumberTextMax];
  for (int i = 0; i < 200000; ++i) {
    std::uint64_t bits = source();
    double x = (i % 2 == 0) ? std::bit_cast<double>(bits)
                            : std::ldexp(static_cast<double>(bits >> 11) / 9007199254740992.0, exponent(source));
    if (!std::isfinite(x) || x == 0.0) continue;
    char* end = hm::write_number_text(buf, x);
    std::string text(buf, end);
    ASSERT_LE(text.size(), hm::kNumberTextMax) << text;
    ASSERT_TRUE(reads_back_as(text, x)) << text;
    bool scientific = text.find('e') != std::string::npos;
    bool positional_magnitude = std::abs(x) >= 1e-4 && std::abs(x) < 1e16;
    ASSERT_NE(scientific, positional_magnitude) << text;
    if (!scientific) {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
  }
}

TEST(NumberText, IntegersAcrossThePositionalRangeRoundTrip) {
  // Whole numbers up to 2^53 are written with all their digits and ".0".
  for (std::uint64_t n : {1ull, 9ull, 10ull, 4503599627370497ull, 9007199254740992ull, 9007199254740993ull}) {
    double x = static_cast<double>(n);
    std::string text = hm::number_text(x);
    ASSERT_TRUE(reads_back_as(text, x)) << text;
    ASSERT_EQ(text.substr(text.size() - 2), ".0") << text;
  }
}

}  // namespace
