#include "toolkit/exact_mean.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace hm {
namespace {

__extension__ typedef unsigned __int128 Uint128;

constexpr int kMantissaBits = 52;
// Scale of the accumulator: the smallest subnormal, 2^-1074, is the unit.
constexpr int kUnitExponent = -1074;

// Bit i of the little-endian multi-limb integer n (0 beyond its end).
bool bit_at(const std::uint64_t* n, int limbs, int i) {
  if (i < 0 || i >= 64 * limbs) return false;
  return (n[i / 64] >> (i % 64)) & 1u;
}

// True if any bit below position i of n is set.
bool any_below(const std::uint64_t* n, int i) {
  if (i <= 0) return false;
  int whole = i / 64;
  for (int k = 0; k < whole; ++k) {
    if (n[k] != 0) return true;
  }
  int part = i % 64;
  return part != 0 && (n[whole] & ((std::uint64_t{1} << part) - 1)) != 0;
}

// The up to 64 bits of n starting at bit position i (i >= 0).
std::uint64_t bits_from(const std::uint64_t* n, int limbs, int i) {
  int k = i / 64;
  int shift = i % 64;
  std::uint64_t lo = k < limbs ? n[k] >> shift : 0;
  std::uint64_t hi = (shift != 0 && k + 1 < limbs) ? n[k + 1] << (64 - shift) : 0;
  return lo | hi;
}

// Rounds the non-negative value (n + f) * 2^-scale to the nearest double, ties
// to even, where n is a multi-limb integer and f is a fraction in [0, 1) known
// only by whether it is non-zero (`sticky`). Callers keep every bit that can be
// a round bit inside n, so f only decides between an exact tie and just above
// it. Overflows to +inf.
double round_scaled(const std::uint64_t* n, int limbs, int scale, bool sticky) {
  int top = limbs - 1;
  while (top >= 0 && n[top] == 0) --top;
  if (top < 0) return 0.0;
  int length = 64 * top + std::bit_width(n[top]);  // bit length of n
  // Exponent of the unit in the last place of the result: 53 significant bits
  // for normal results, fixed at the subnormal unit below that.
  int ulp_exponent = length - 1 - scale - kMantissaBits;
  if (ulp_exponent < kUnitExponent) ulp_exponent = kUnitExponent;
  int ulp_bit = ulp_exponent + scale;  // position of that unit inside n
  // Callers scale n so that the unit of the smallest subnormal is at bit 0 or
  // above, hence ulp_bit >= 0. At 0 the whole of n fits and nothing rounds.
  std::uint64_t kept = bits_from(n, limbs, ulp_bit);
  if (ulp_bit > 0) {
    bool round = bit_at(n, limbs, ulp_bit - 1);
    bool rest = sticky || any_below(n, ulp_bit - 1);
    if (round && (rest || (kept & 1u))) ++kept;  // 2^53 after a carry is still exact
  }
  // kept has at most 54 bits and is exact as a double; ldexp is exact except
  // when the result overflows, where it gives inf.
  return std::ldexp(static_cast<double>(kept), ulp_exponent);
}

}  // namespace

void ExactSum::add(double x) {
  std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  std::uint64_t mantissa = bits & ((std::uint64_t{1} << kMantissaBits) - 1);
  int biased = static_cast<int>((bits >> kMantissaBits) & 0x7ff);
  ++count_;
  if (biased == 0x7ff) {
    // Infinity (no mantissa bits) or NaN: kept aside, the accumulator has no room for them.
    if (mantissa != 0) {
      nan_ = true;
    } else if (bits >> 63) {
      negative_infinity_ = true;
    } else {
      positive_infinity_ = true;
    }
    return;
  }
  // |x| = mantissa * 2^(shift - 1074): subnormals have shift 0 and no hidden bit.
  int shift = 0;
  if (biased != 0) {
    mantissa |= std::uint64_t{1} << kMantissaBits;
    shift = biased - 1;
  }
  if (mantissa == 0) return;
  int k = shift / 64;
  int offset = shift % 64;
  std::uint64_t lo = mantissa << offset;
  std::uint64_t hi = offset != 0 ? mantissa >> (64 - offset) : 0;
  if (!(bits >> 63)) {
    std::uint64_t old = limbs_[k];
    limbs_[k] = old + lo;
    std::uint64_t carry = limbs_[k] < old ? 1 : 0;
    old = limbs_[k + 1];
    limbs_[k + 1] = old + hi + carry;
    // hi + carry <= 2^53 cannot wrap, so the limb wrapped exactly when it shrank.
    carry = limbs_[k + 1] < old ? 1 : 0;
    for (int i = k + 2; carry && i < kLimbs; ++i) carry = ++limbs_[i] == 0 ? 1 : 0;
  } else {
    std::uint64_t old = limbs_[k];
    limbs_[k] = old - lo;
    std::uint64_t borrow = old < lo ? 1 : 0;
    old = limbs_[k + 1];
    std::uint64_t take = hi + borrow;
    limbs_[k + 1] = old - take;
    borrow = old < take ? 1 : 0;
    for (int i = k + 2; borrow && i < kLimbs; ++i) borrow = limbs_[i]-- == 0 ? 1 : 0;
  }
}

double ExactSum::non_finite() const {
  if (nan_ || (positive_infinity_ && negative_infinity_)) return std::numeric_limits<double>::quiet_NaN();
  if (positive_infinity_) return std::numeric_limits<double>::infinity();
  if (negative_infinity_) return -std::numeric_limits<double>::infinity();
  return 0.0;
}

double ExactSum::sum() const {
  if (nan_ || positive_infinity_ || negative_infinity_) return non_finite();
  bool negative = limbs_[kLimbs - 1] >> 63;
  std::uint64_t magnitude[kLimbs];
  std::memcpy(magnitude, limbs_, sizeof magnitude);
  if (negative) {
    // Two's-complement negation: invert and add one.
    std::uint64_t carry = 1;
    for (int i = 0; i < kLimbs; ++i) {
      magnitude[i] = ~magnitude[i] + carry;
      carry = carry && magnitude[i] == 0 ? 1 : 0;
    }
  }
  double r = round_scaled(magnitude, kLimbs, -kUnitExponent, false);
  return negative ? -r : r;
}

double ExactSum::divided_by(std::uint64_t n) const {
  if (nan_ || positive_infinity_ || negative_infinity_) return non_finite();
  bool negative = limbs_[kLimbs - 1] >> 63;
  // The magnitude with one extra limb of fraction below the unit: quotient
  // limb 0 holds the first 64 bits of the fraction, so even a subnormal mean
  // has its round bit inside the quotient.
  constexpr int kWide = kLimbs + 1;
  std::uint64_t wide[kWide];
  wide[0] = 0;
  std::memcpy(wide + 1, limbs_, sizeof limbs_);
  if (negative) {
    std::uint64_t carry = 1;
    for (int i = 1; i < kWide; ++i) {
      wide[i] = ~wide[i] + carry;
      carry = carry && wide[i] == 0 ? 1 : 0;
    }
  }

  // Schoolbook long division by the count, from the top limb down. Only two
  // quotient limbs from the leading non-zero one are needed (at least 65
  // significant bits, more than the 53 plus a round bit); everything below
  // only decides whether the result is inexact, which is the case exactly
  // when the running remainder or any remaining dividend limb is non-zero.
  std::uint64_t quotient[kWide] = {};
  std::uint64_t remainder = 0;
  int needed = -1;  // quotient limbs still to compute once the first non-zero one appears
  int i = kWide - 1;
  for (; i >= 0 && needed != 0; --i) {
    if (remainder == 0 && wide[i] < n) {
      // Quotient limb 0; skip the costly 128-bit division.
      remainder = wide[i];
    } else {
      Uint128 dividend = (static_cast<Uint128>(remainder) << 64) | wide[i];
      quotient[i] = static_cast<std::uint64_t>(dividend / n);
      remainder = static_cast<std::uint64_t>(dividend % n);
    }
    if (needed < 0 && quotient[i] != 0) needed = 2;
    if (needed > 0) --needed;
  }
  // Limbs 0..i were not divided: the quotient is inexact exactly when the
  // running remainder or any of them is non-zero.
  bool sticky = remainder != 0;
  for (int j = i; j >= 0 && !sticky; --j) sticky = wide[j] != 0;
  double r = round_scaled(quotient, kWide, 64 - kUnitExponent, sticky);
  return negative ? -r : r;
}

double exact_mean(std::span<const double> values) {
  ExactSum s;
  for (double v : values) s.add(v);
  return s.mean();
}

}  // namespace hm
