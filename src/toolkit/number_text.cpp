#include "toolkit/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace hm {
namespace {

// Decimal exponents (of the leading significant digit) written positionally:
// magnitudes in [1e-4, 1e16). Deciding on the exponent of the shortest digits,
// not on the binary value, keeps the choice consistent with the text: the
// double nearest 0.0001 is written "0.0001", not "1e-04".
constexpr int kMinPositionalExponent = -4;
constexpr int kMaxPositionalExponent = 15;

char* copy_text(char* out, const char* text) {
  std::size_t n = std::strlen(text);
  std::memcpy(out, text, n);
  return out + n;
}

char* fill_zeros(char* out, int count) {
  for (int i = 0; i < count; ++i) *out++ = '0';
  return out;
}

}  // namespace

char* write_number_text(char* out, double x) {
  if (std::isnan(x)) return copy_text(out, "nan");
  if (std::isinf(x)) return copy_text(out, x < 0 ? "-inf" : "inf");
  if (std::signbit(x)) {
    *out++ = '-';
    x = -x;
  }
  if (x == 0.0) return copy_text(out, "0.0");

  // The shortest round-trip digits and decimal exponent, e.g. "1.2345e-05".
  char sci[40];
  std::to_chars_result res = std::to_chars(sci, sci + sizeof sci, x, std::chars_format::scientific);
  const char* end = res.ptr;

  // Split into the bare significant digits and the exponent.
  char digits[20];
  int n = 0;
  const char* p = sci;
  for (; p != end && *p != 'e'; ++p) {
    if (*p != '.') digits[n++] = *p;
  }
  int exponent = 0;
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), end, exponent);

  if (exponent < kMinPositionalExponent || exponent > kMaxPositionalExponent) {
    // Mantissa with a point only when there is more than one digit, then
    // 'e', the sign and at least two exponent digits.
    *out++ = digits[0];
    if (n > 1) {
      *out++ = '.';
      std::memcpy(out, digits + 1, static_cast<std::size_t>(n - 1));
      out += n - 1;
    }
    *out++ = 'e';
    *out++ = exponent < 0 ? '-' : '+';
    int magnitude = exponent < 0 ? -exponent : exponent;
    if (magnitude < 10) *out++ = '0';
    return std::to_chars(out, out + 4, magnitude).ptr;
  }

  if (exponent < 0) {
    // 0.000ddd: the leading digit sits -exponent places after the point.
    out = copy_text(out, "0.");
    out = fill_zeros(out, -exponent - 1);
    std::memcpy(out, digits, static_cast<std::size_t>(n));
    return out + n;
  }
  int integer_digits = exponent + 1;
  if (n <= integer_digits) {
    // A whole number: pad with zeros and add the fractional part ".0".
    std::memcpy(out, digits, static_cast<std::size_t>(n));
    out = fill_zeros(out + n, integer_digits - n);
    return copy_text(out, ".0");
  }
  std::memcpy(out, digits, static_cast<std::size_t>(integer_digits));
  out += integer_digits;
  *out++ = '.';
  std::memcpy(out, digits + integer_digits, static_cast<std::size_t>(n - integer_digits));
  return out + (n - integer_digits);
}

std::string number_text(double x) {
  char buf[kNumberTextMax];
  return std::string(buf, write_number_text(buf, x));
}

void append_number_text(std::string& out, double x) {
  char buf[kNumberTextMax];
  out.append(buf, write_number_text(buf, x));
}

RealTextProblem read_real_text(std::string_view text, double& value) {
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  if (first == last || *first == '+' || (first != text.data() && *first == '-')) return RealTextProblem::not_number;
  double x = 0;
  const auto [ptr, ec] = std::from_chars(first, last, x);
  if (ptr != last || (ec != std::errc() && ec != std::errc::result_out_of_range)) return RealTextProblem::not_number;
  if (ec == std::errc::result_out_of_range) {
    // Out of range either way: past the largest double, or nearer 0 than the smallest.
    const std::string digits(text.substr(static_cast<std::size_t>(first - text.data())));
    const double rounded = std::strtod(digits.c_str(), nullptr);
    return std::isinf(rounded) ? RealTextProblem::too_large : RealTextProblem::too_small;
  }
  if (std::isinf(x)) return RealTextProblem::too_large;
  if (std::isnan(x)) return RealTextProblem::not_number;
  value = x;
  return RealTextProblem::none;
}

std::string real_text_problem_words(RealTextProblem problem) {
  switch (problem) {
    case RealTextProblem::none:
      return "";
    case RealTextProblem::not_number:
      return "is not a number";
    case RealTextProblem::too_large:
      return "is too large for a double (the largest is about 1.8e308)";
    case RealTextProblem::too_small:
      return "is nearer 0 than any double but 0 (the smallest is about 4.9e-324): write 0 or a larger magnitude";
  }
  return "is not a number";
}

}  // namespace hm
