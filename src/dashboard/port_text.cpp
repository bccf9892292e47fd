#include "dashboard/port_text.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

#include "toolkit/one_line_text.hpp"

namespace hm::dashboard {
std::string quoted_for_message(std::string_view text) {
  std::string quoted;
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted.push_back('\\');
    quoted.push_back(c);
  }
  return "\"" + one_line_text(quoted) + "\"";
}

std::int64_t parse_port_text(std::string_view text) {
  const std::string named = "PORT=" + quoted_for_message(text);
  if (text.empty()) throw PortError(named + " is not a decimal whole number (it is empty)");
  for (char c : text) {
    if (c < '0' || c > '9') throw PortError(named + " is not a decimal whole number");
  }
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error == std::errc::result_out_of_range ||
      magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw PortError(named + " cannot be listened on: port outside 0..65535");
  }
  (void)end;
  return static_cast<std::int64_t>(magnitude);
}

}  // namespace hm::dashboard
