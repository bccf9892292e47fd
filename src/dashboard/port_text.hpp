// Reading a TCP port from the text of the PORT environment variable.
// Accepted: the decimal digits 0-9 and nothing else (no white space, no sign):
// a value that is not exactly a port number is a mistake worth naming. The
// value is not checked against 0..65535 here; that is the listener's business
// (see visualization_server.hpp).
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/error.hpp"

namespace hm::dashboard {

// A PORT value that cannot name a port; the message names the value and the reason.
class PortError : public Error {
 public:
  explicit PortError(const std::string& message) : Error(ErrorKind::usage, message) {}
};

// The port named by `text`. Throws PortError when the text is not plain
// decimal digits (an empty text included), or when its magnitude is so
// large that no port could have it (beyond 64 bits).
std::int64_t parse_port_text(std::string_view text);

// `text` in double quotes with control characters and quotes escaped, for messages.
std::string quoted_for_message(std::string_view text);

}  // namespace hm::dashboard
