/*
 * Decides from text alone whether a Host header names this server; no name is looked up. The port
 * is taken off first, then the bare name is compared with the loopback names, the listen address
 * and, on a wildcard listen, the form of a literal address. A name that matches none of these is
 * refused.
 */
#include "dashboard/host_check.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace hm::dashboard {
namespace {

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_ipv4(std::string_view text) {
  in_addr address{};
  return inet_pton(AF_INET, std::string(text).c_str(), &address) == 1;
}

bool is_ipv6(std::string_view text) {
  in6_addr address{};
  return inet_pton(AF_INET6, std::string(text).c_str(), &address) == 1;
}

// `host` without a valid ":port" suffix; an invalid suffix leaves nothing to match.
std::string_view without_port(std::string_view host) {
  // The last colon begins a port only when it comes after the last bracket: "[::1]:8080" gives
  // "[::1]", while in "[::1]" the last colon is inside the brackets and the text is returned
  // whole.
  const std::size_t colon = host.rfind(':');
  const std::size_t bracket = host.rfind(']');
  if (colon == std::string_view::npos || (bracket != std::string_view::npos && colon < bracket)) return host;
  const std::string_view port = host.substr(colon + 1);
  // The length and digit tests run before std::stoi, so it converts at most 99999 and cannot
  // throw.
  if (port.empty() || port.size() > 5 ||
      !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
      std::stoi(std::string(port)) > 65535) {
    return {};
  }
  return host.substr(0, colon);
}

// The listen address as a Host header names it: IPv6 addresses in brackets.
std::string as_host_name(std::string_view listen_host) {
  std::string name;
  const bool bracketed = is_ipv6(listen_host);
  if (bracketed) name.push_back('[');
  name.append(listen_host);
  if (bracketed) name.push_back(']');
  return name;
}

}  // namespace

bool host_is_allowed(std::string_view host, std::string_view listen_host) {
  const std::string_view name = without_port(host);
  if (name.empty()) return false;
  for (std::string_view loopback : {"localhost", "127.0.0.1", "[::1]"}) {
    if (same_name(name, loopback)) return true;
  }
  if (!listen_host.empty() && same_name(name, as_host_name(listen_host))) return true;
  const bool wildcard = listen_host.empty() || listen_host == "0.0.0.0" || listen_host == "::";
  if (wildcard) {
    if (is_ipv4(name)) return true;
    // inet_pton takes no brackets, so they are stripped first; the size test rules out "[]".
    if (name.size() > 2 && name.front() == '[' && name.back() == ']' && is_ipv6(name.substr(1, name.size() - 2)))
      return true;
  }
  return false;
}

}  // namespace hm::dashboard
