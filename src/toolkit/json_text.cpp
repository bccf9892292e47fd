/*
 * Builds quoted JSON strings byte by byte: ASCII goes through a switch of escapes, while anything
 * from 0x80 up is first measured by a UTF-8 check and then copied whole or replaced.
 */
#include "toolkit/json_text.hpp"

#include <cstdio>

namespace hm {
namespace {

// The length of the well-formed UTF-8 sequence starting at `at`, or 0 when the
// bytes there are not one (overlong forms, surrogates and values beyond
// U+10FFFF are not well formed).
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // Bounds for the second byte only; some lead bytes narrow them below, and later bytes take the
  // full 80 to bf.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // e0 80 80 would be an overlong zero, and ed a0 80 would be the surrogate U+D800.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    // f0 90 starts at U+10000 and f4 8f ends at U+10FFFF.
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // Must precede the reads below, so that a sequence cut off by the end of the text counts as
  // malformed.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  for (std::size_t at = 0; at < text.size();) {
    const auto ch = static_cast<unsigned char>(text[at]);
    if (ch >= 0x80) {
      const std::size_t length = utf8_length(text, at);
      if (length == 0) {
        out.append("\\ufffd");
        ++at;
      } else {
        out.append(text.substr(at, length));
        at += length;
      }
      continue;
    }
    switch (ch) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (ch < 0x20 || ch == 0x7f) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(ch));
          out.append(escape);
        } else {
          out.push_back(static_cast<char>(ch));
        }
    }
    ++at;
  }
  out.push_back('"');
}

std::string json_string(std::string_view text) {
  std::string out;
  // Room for the two quotes; escapes may still make the string grow.
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace hm
