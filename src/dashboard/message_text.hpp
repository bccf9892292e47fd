// Pieces of untrusted text (a request's path, a JSON value, a HOST value) as
// they may appear in an error message: control characters escaped so that a
// message stays one line, and long text cut to a short excerpt so that a
// message never carries a whole request back.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace hm::dashboard {

// `text` as one line (toolkit/one_line_text.hpp): control characters and
// bytes that are not UTF-8 escaped.
std::string escaped_for_message(std::string_view text);

// escaped_for_message of at most the first `max_bytes` bytes of `text`, cut at
// a UTF-8 character boundary, with "..." added when something was left out.
std::string excerpt_for_message(std::string_view text, std::size_t max_bytes = 60);

}  // namespace hm::dashboard
