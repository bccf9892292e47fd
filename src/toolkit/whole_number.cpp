/*
 * Turns text into 64-bit integers and tells a number that is too large from text that is no
 * number. read_whole does the parsing; the stricter digits-only reader and the range check are
 * built on it.
 */
#include "toolkit/whole_number.hpp"

#include <charconv>

namespace hm {

std::optional<std::int64_t> read_whole(std::string_view text, bool plus_allowed) {
  // One sign at most: "+-1" and "++1" are no numbers.
  if (plus_allowed && text.starts_with('+')) {
    text.remove_prefix(1);
    // std::from_chars accepts a minus sign, so "+-1" would otherwise read as -1.
    if (text.starts_with('-')) return std::nullopt;
  }
  if (text.empty() || text.starts_with('+')) return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [at, ec] = std::from_chars(text.data(), end, value);
  // Stopping before the end refuses trailing characters, as in "12x"; ec covers overflow and a
  // missing number.
  if (ec != std::errc() || at != end) return std::nullopt;
  return value;
}

bool is_decimal_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

std::optional<std::int64_t> read_decimal_whole(std::string_view text) {
  if (!is_decimal_digits(text)) return std::nullopt;
  return read_whole(text);
}

bool whole_beyond_64_bits(std::string_view text, bool plus_allowed) {
  if (read_whole(text, plus_allowed)) return false;
  if (plus_allowed && text.starts_with('+')) {
    text.remove_prefix(1);
  } else if (text.starts_with('-')) {
    text.remove_prefix(1);
  }
  // read_whole has already refused the text, so digits alone after one sign mean it is out of
  // range: "9223372036854775808" gives true, "12x" false.
  return is_decimal_digits(text);
}

std::string beyond_64_bits_words(std::string_view text, bool plus_allowed) {
  if (!whole_beyond_64_bits(text, plus_allowed)) return "";
  return ", which is beyond the 64-bit whole numbers (-9223372036854775808 to 9223372036854775807)";
}

}  // namespace hm
