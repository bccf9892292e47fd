// Number text: how every real is written for people and for files.
// The shortest decimal that reads back as the same double; positional for 0
// and for magnitudes in [1e-4, 1e16), always with a fractional part ("2.0",
// "-0.0"); otherwise shortest mantissa, 'e', sign and at least two exponent
// digits ("1e-05", "1e+16", "5e-324"). Non-finite values are "nan", "inf", "-inf".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hm {

// Longest text number_text can produce, without a terminator.
inline constexpr std::size_t kNumberTextMax = 32;

// Writes the text of x at out (no terminator) and returns one past its end.
// REQUIRES: out has room for kNumberTextMax characters.
char* write_number_text(char* out, double x);

std::string number_text(double x);
void append_number_text(std::string& out, double x);

// How a real given as text (an option, a file's field) can fail to be read.
enum class RealTextProblem {
  none,        // read: the whole text is one finite number
  not_number,  // empty, another sign after '+', or anything but one decimal number
  too_large,   // its magnitude is beyond the largest double (about 1.8e308), or "inf"
  too_small,   // not 0, but its magnitude is below the smallest double (about 4.9e-324)
};

// Reads `text`: an optional single '+', then what std::from_chars reads in
// general format, nothing after it, and a finite result.
RealTextProblem read_real_text(std::string_view text, double& value);

// The problem as words to follow "got 'TEXT', which ": empty for none.
std::string real_text_problem_words(RealTextProblem problem);

}  // namespace hm
