#include "dashboard/port_text.hpp"

#include <charconv>
#include <cstdio>
#include <limits>
#include <string>

namespace hm::dashboard {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string quoted_for_message(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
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
  std::string_view body = text;
  while (!body.empty() && is_space(body.front())) body.remove_prefix(1);
  while (!body.empty() && is_space(body.back())) body.remove_suffix(1);
  const std::string named = "PORT=" + quoted_for_message(text);
  if (body.empty()) throw PortError(named + " is not a decimal whole number (it is empty)");

  bool negative = false;
  if (body.front() == '+' || body.front() == '-') {
    negative = body.front() == '-';
    body.remove_prefix(1);
  }
  if (body.empty()) throw PortError(named + " is not a decimal whole number (a sign without digits)");
  for (char c : body) {
    if (c < '0' || c > '9') throw PortError(named + " is not a decimal whole number");
  }
  std::uint64_t magnitude = 0;
  auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
  if (error == std::errc::result_out_of_range ||
      magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    throw PortError(named + " cannot be listened on: port outside 0..65535");
  }
  (void)end;
  const auto value = static_cast<std::int64_t>(magnitude);
  return negative ? -value : value;
}

}  // namespace hm::dashboard
