// Number text: how every real is written for people and for files.
// The shortest decimal that reads back as the same double; positional for 0
// and for magnitudes in [1e-4, 1e16), always with a fractional part ("2.0",
// "-0.0"); otherwise shortest mantissa, 'e', sign and at least two exponent
// digits ("1e-05", "1e+16", "5e-324"). Non-finite values are "nan", "inf", "-inf".
#pragma once

#include <cstddef>
#include <string>

namespace hm {

// Longest text number_text can produce, without a terminator.
inline constexpr std::size_t kNumberTextMax = 32;

// Writes the text of x at out (no terminator) and returns one past its end.
// REQUIRES: out has room for kNumberTextMax characters.
char* write_number_text(char* out, double x);

std::string number_text(double x);
void append_number_text(std::string& out, double x);

}  // namespace hm
