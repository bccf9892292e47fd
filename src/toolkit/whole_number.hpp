// Whole numbers read from text, the one reader the programs use for them
// (command-line values, table cells, intervention months, parameter texts,
// PORT): the whole text must be the number, in decimal, within 64 bits.
//   read_decimal_whole: digits only ("0" to "9", at least one);
//   read_whole:         an optional '-' (and '+' when allowed), then digits.
// Nothing is returned for anything else: an empty text, other characters, a
// number beyond std::int64_t.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace hm {

// True for a text of decimal digits only, at least one (a number of any size).
bool is_decimal_digits(std::string_view text);
std::optional<std::int64_t> read_decimal_whole(std::string_view text);
std::optional<std::int64_t> read_whole(std::string_view text, bool plus_allowed = false);

// Whether `text` is written as read_whole() reads a number but is one beyond
// std::int64_t, so that a refusal can say so instead of "not a whole number".
bool whole_beyond_64_bits(std::string_view text, bool plus_allowed = false);

// ", which is beyond the 64-bit whole numbers (-9223372036854775808 to
// 9223372036854775807)" for such a text, else "": the end of a refusal.
std::string beyond_64_bits_words(std::string_view text, bool plus_allowed = false);

}  // namespace hm
