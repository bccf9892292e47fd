/*
 * Turns the PORT text into a number and quotes odd values for error messages. Digits are checked
 * before the conversion, so from_chars can fail only on overflow.
 */
#include "dashboard/port_text.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

namespace hm::dashboard {
std::string quoted_for_message(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // As a signed char, a UTF-8 byte such as 0xC3 would be negative and pass for a control
    // character; as unsigned it is copied unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(c);
    } else if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out.append(escaped);
    } else {
      out.push_back(c);
    }
  }
  out.push_back('"');
  return out;
}

std::int64_t parse_port_text(std::string_view text) {
  const std::string named = "PORT=" + quoted_for_message(text);
  if (text.empty()) throw PortError(named + " is not a decimal whole number (it is empty)");
  for (char c : text) {
    if (c < '0' || c > '9') throw PortError(named + " is not a decimal whole number");
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  // Values from 2^63 to 2^64-1 convert without an error, so the second test keeps the cast below
  // from turning them negative.
  if (error == std::errc::result_out_of_range ||
      magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw PortError(named + " cannot be listened on: port outside 0..65535");
  }
  (void)end;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace hm::dashboard
