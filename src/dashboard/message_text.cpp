#include "dashboard/message_text.hpp"

#include "toolkit/one_line_text.hpp"

namespace hm::dashboard {

std::string escaped_for_message(std::string_view text) { return one_line_text(text); }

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
