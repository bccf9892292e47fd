/*
 * Prepares text for one-line messages; an excerpt is cut before it is escaped, so its limit counts
 * input bytes and the result can be longer.
 */
#include "dashboard/message_text.hpp"

#include <cstdio>

namespace hm::dashboard {

std::string escaped_for_message(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out.append(escaped);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::string excerpt_for_message(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return escaped_for_message(text);
  // text[cut] is the first byte left out: with a character in bytes 59 to 61, a cut at 60 moves
  // back to 59.
  std::size_t cut = max_bytes;
  // Back up over continuation bytes so that no character is split.
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80) --cut;
  return escaped_for_message(text.substr(0, cut)) + "...";
}

}  // namespace hm::dashboard
