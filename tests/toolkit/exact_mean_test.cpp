// Exact sums and means: recorded vectors, named edge cases and properties
// checked against integer arithmetic.
#include "toolkit/exact_mean.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr double kMax = std::numeric_limits<double>::max();
constexpr double kTiny = std::numeric_limits<double>::denorm_min();  // 2^-1074
constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

// Compares doubles bit for bit (so -0.0 differs from 0.0) and shows both in hex.
::testing::AssertionResult same_double(double got, double want) {
  if (bits_of(got) == bits_of(want)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << std::hexfloat << "got " << got << " want " << want;
}

double mean_of(const std::vector<double>& values) { return hm::exact_mean(values); }

double sum_of(const std::vector<double>& values) {
  hm::ExactSum s;
  for (double v : values) s.add(v);
  return s.sum();
}

bool parse_hex(const std::string& text, double& out) {
  std::uint64_t bits = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
  out = std::bit_cast<double>(bits);
  return ec == std::errc() && ptr == text.data() + text.size() && text.size() == 16;
}

TEST(ExactMeanVectors, MatchRecordedMeans) {
  const std::string path = std::string(HM_TEST_DATA) + "/vectors/exact_mean.txt";
  std::ifstream in(path);
  ASSERT_TRUE(in) << "cannot open " << path;
  std::string line;
  int number = 0;
  int checked = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    std::istringstream fields(line);
    std::size_t n = 0;
    fields >> n;
    std::vector<double> values(n);
    std::string hex;
    bool ok = n > 0;
    for (double& v : values) ok = ok && (fields >> hex) && parse_hex(hex, v);
    double want = 0;
    ok = ok && (fields >> hex) && parse_hex(hex, want) && !(fields >> hex);
    std::string where = "exact_mean.txt:" + std::to_string(number) + ": '" + line.substr(0, 200) + "'";
    ASSERT_TRUE(ok) << where << " is malformed";
    ASSERT_TRUE(same_double(mean_of(values), want)) << where;
    // The exact mean cannot depend on the order of the values.
    std::reverse(values.begin(), values.end());
    ASSERT_TRUE(same_double(mean_of(values), want)) << where << " (reversed)";
    ++checked;
  }
  EXPECT_GT(checked, 0);
}

struct Case {
  const char* name;
  std::vector<double> values;
  double expected;
};

TEST(ExactMean, NamedCases) {
  const Case cases[] = {
      {"100 x 0.1", std::vector<double>(100, 0.1), 0.1},
      {"three near the largest double", {kMax, kMax, std::nextafter(kMax, 0.0)}, kMax},
      {"largest positive and negative", {kMax, -kMax}, 0.0},
      {"single subnormal", {kTiny * 3}, kTiny * 3},
      {"single negative", {-2.5}, -2.5},
      {"single negative zero", {-0.0}, 0.0},
      {"cancelling large values leave the small one", {1e100, 3.0, -1e100}, 1.0},
      {"negative mean", {-1e100, -3.0, 1e100}, -1.0},
      // Results in the subnormal range round at the smallest subnormal.
      {"half a tiny ties to even zero", {kTiny, 0.0}, 0.0},
      {"three halves of a tiny ties to two", {3 * kTiny, 0.0}, 2 * kTiny},
      {"three quarters of a tiny rounds up", {kTiny, kTiny, kTiny, 0.0}, kTiny},
      {"tiny mean of large cancelling values", {kMax, -kMax, kTiny}, 0.0},
      {"two thirds of a tiny", {kTiny, kTiny, 0.0}, kTiny},
      // Normal results: a bit just past the last place decides a tie.
      {"exact tie rounds to even", {1.0, 0x1p-53}, 0.5},
      {"above the tie rounds up", {1.0, 0x1.0000000000001p-53}, 0x1.0000000000001p-1},
      {"a third of the last place rounds down", {1.5, 1.5, 0x1p-52}, 1.0},
      {"exact tie after dividing by three", {3.0, 0x1.8p-52, 0.0}, 1.0},
      {"tie broken by the last remainder", {3.0, 0x1.8p-52, 0x1p-114}, 0x1.0000000000001p0},
      {"tie broken by a remainder far below", {3.0, 0x1.8p-52, 0x1p-1000}, 0x1.0000000000001p0},
      {"tie broken by the smallest subnormal", {3.0, 0x1.8p-52, kTiny}, 0x1.0000000000001p0},
      {"largest double rounded from a mean", {kMax, kMax, kMax, kMax}, kMax},
      {"mixed magnitudes", {1e300, 1e-300, -1e300, kTiny}, 1e-300 / 4},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_double(mean_of(c.values), c.expected)) << c.name;
  }
}

TEST(ExactSum, NamedCases) {
  const Case cases[] = {
      {"empty", {}, 0.0},
      {"0.1 + 0.2 rounds once", {0.1, 0.2}, 0.30000000000000004},
      {"cancellation keeps the small term", {1e100, 1.0, -1e100}, 1.0},
      {"negative result", {-1e100, -1.0, 1e100}, -1.0},
      {"overflow gives inf", {kMax, kMax}, kInf},
      {"negative overflow gives -inf", {-kMax, -kMax}, -kInf},
      {"overflow that cancels", {kMax, kMax, -kMax}, kMax},
      {"subnormals add exactly", {kTiny, kTiny}, 2 * kTiny},
      // Crossing zero carries or borrows through every limb.
      {"down through zero and back", {-kTiny, kTiny}, 0.0},
      {"down through zero and up", {-kTiny, 2 * kTiny}, kTiny},
      {"up through zero from below", {-1.0, kTiny, 1.0}, kTiny},
      {"many terms round once", {1.0, 0x1p-53, 0x1p-53}, 0x1.0000000000001p0},
      {"ties to even on the sum", {1.0, 0x1p-53}, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same_double(sum_of(c.values), c.expected)) << c.name;
  }
}

// Infinities and NaN (wages of a run gone wrong) cannot enter the fixed-point
// accumulator: they must give what adding them in floating point gives, never
// a finite result that hides them.
TEST(ExactSum, NonFiniteValuesGiveTheFloatingPointResult) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"inf among finite values", {1.0, kInf, 3.0}, kInf},
      {"-inf among finite values", {-2.0, -kInf}, -kInf},
      {"inf that a large finite value does not cancel", {kInf, kInf, -kMax, -kMax}, kInf},
      {"inf of both signs", {-kInf, 1.0, kInf}, nan},
      {"NaN", {1.0, nan, 2.0}, nan},
      {"NaN and inf", {kInf, nan}, nan},
      {"negative NaN", {-nan}, nan},
  };
  for (const Case& c : cases) {
    hm::ExactSum s;
    for (double v : c.values) s.add(v);
    EXPECT_EQ(s.count(), c.values.size()) << c.name;
    for (double got : {s.sum(), s.mean()}) {
      if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(got)) << c.name << ": got " << got;
      } else {
        EXPECT_TRUE(same_double(got, c.expected)) << c.name;
      }
    }
  }
}

TEST(ExactSum, CountsEveryValueIncludingZeros) {
  hm::ExactSum s;
  for (double v : {0.0, -0.0, 1.0, kTiny}) s.add(v);
  EXPECT_EQ(s.count(), 4u);
  EXPECT_TRUE(same_double(s.mean(), 0.25));
}

TEST(ExactMean, AgreesWithIntegerArithmeticAtEveryScale) {
  // Values k * 2^e with whole k: the sum of the k is exact in 64 bits and,
  // when below 2^53, dividing it by n in double rounds exactly once, so
  // ldexp(sum / n, e) is the correctly rounded mean whenever the result is
  // normal. Signs are mixed so sums cross zero.
  std::mt19937_64 source(7);
  std::uniform_int_distribution<std::int64_t> whole(-(std::int64_t{1} << 40), std::int64_t{1} << 40);
  std::uniform_int_distribution<int> scale(-1000, 960);
  std::uniform_int_distribution<int> length(1, 64);
  for (int trial = 0; trial < 2000; ++trial) {
    int e = scale(source);
    int n = length(source);
    std::int64_t total = 0;
    std::vector<double> values;
    for (int i = 0; i < n; ++i) {
      std::int64_t k = whole(source);
      total += k;
      values.push_back(std::ldexp(static_cast<double>(k), e));
    }
    double expected = std::ldexp(static_cast<double>(total) / n, e);
    ASSERT_TRUE(same_double(mean_of(values), expected)) << "trial " << trial << " n " << n << " e " << e;
    ASSERT_TRUE(same_double(sum_of(values), std::ldexp(static_cast<double>(total), e)))
        << "trial " << trial << " n " << n << " e " << e;
  }
}

TEST(ExactSum, DividedByAnyCountRoundsOnce) {
  // As above, with a divisor other than the number of values (a pool shared
  // among more or fewer holders than paid into it).
  std::mt19937_64 source(11);
  std::uniform_int_distribution<std::int64_t> whole(-(std::int64_t{1} << 40), std::int64_t{1} << 40);
  std::uniform_int_distribution<int> scale(-1000, 960);
  std::uniform_int_distribution<std::uint64_t> divisor(1, 1000000);
  for (int trial = 0; trial < 2000; ++trial) {
    const int e = scale(source);
    hm::ExactSum s;
    std::int64_t total = 0;
    for (int i = 0; i < 1 + trial % 9; ++i) {
      const std::int64_t k = whole(source);
      total += k;
      s.add(std::ldexp(static_cast<double>(k), e));
    }
    const std::uint64_t d = divisor(source);
    const double expected = std::ldexp(static_cast<double>(total) / static_cast<double>(d), e);
    if (std::fabs(expected) < std::numeric_limits<double>::min()) continue;  // subnormal: ldexp rounds again
    ASSERT_TRUE(same_double(s.divided_by(d), expected)) << "trial " << trial << " d " << d << " e " << e;
    ASSERT_TRUE(same_double(s.divided_by(s.count()), s.mean()));
  }
}

}  // namespace
