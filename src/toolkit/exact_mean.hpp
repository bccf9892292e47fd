// Exact sums and means of doubles. ExactSum accumulates finite doubles with
// no rounding at all (a fixed-point accumulator wide enough for every finite
// double and up to 2^64 addends); mean() divides the exact sum by the count and
// rounds once, ties to even, and divided_by() does the same for any divisor.
// Non-finite addends are counted aside and give the IEEE result: a NaN, or
// infinities of both signs, make the sum and mean NaN; infinities of one sign
// make them that infinity. Adding costs O(1) amortised
// and never allocates.
#pragma once

#include <cstdint>
#include <span>

namespace hm {

class ExactSum {
 public:
  void add(double x);
  std::uint64_t count() const { return count_; }
  // The exact sum rounded once to the nearest double (ties to even); +-inf if it overflows.
  double sum() const;
  // The exact sum divided by count(), rounded once. REQUIRES: count() >= 1.
  double mean() const { return divided_by(count_); }
  // The exact sum divided by n, rounded once (ties to even). REQUIRES: n >= 1.
  double divided_by(std::uint64_t n) const;

 private:
  // Limb i holds bits [64*i, 64*i+64) of the two's-complement fixed-point value
  // scaled by 2^1074 (the smallest subnormal is 1).
  static constexpr int kLimbs = 36;
  // NaN or +-inf when a non-finite value was added (see above), else 0.
  double non_finite() const;

  std::uint64_t limbs_[kLimbs] = {};
  std::uint64_t count_ = 0;
  bool nan_ = false;
  bool positive_infinity_ = false;
  bool negative_infinity_ = false;
};

// The exact mean of values, rounded once. REQUIRES: values is not empty.
double exact_mean(std::span<const double> values);

}  // namespace hm
