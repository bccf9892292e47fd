/*
 * Turns port text into a number, checking the characters before the 64-bit read so that each kind
 * of refusal gets its own message, with the value quoted on one line.
 */
#include "dashboard/port_text.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "toolkit/one_line_text.hpp"
#include "toolkit/whole_number.hpp"

namespace hm::dashboard {
std::string quoted_for_message(std::string_view text) {
  std::string quoted;
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  std::string out(1, '"');
  out += one_line_text(quoted);
  out.push_back('"');
  return out;
}

std::int64_t parse_port_text(std::string_view text) {
  const std::string named = "PORT=" + quoted_for_message(text);
  if (text.empty()) throw PortError(named + " is not a decimal whole number (it is empty)");
  for (char c : text) {
    if (c < '0' || c > '9') throw PortError(named + " is not a decimal whole number");
  }
  // Digits only, so nothing read means beyond 64 bits.
  const std::optional<std::int64_t> port = read_decimal_whole(text);
  // -1 stops at its sign in the loop above; 99999999999999999999 passes the loop and is refused
  // here.
  if (!port) throw PortError(named + " cannot be listened on: port outside 0..65535");
  return *port;
}

}  // namespace hm::dashboard
