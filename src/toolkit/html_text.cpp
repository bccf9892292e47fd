/*
 * Escapes text for HTML in one pass over the input, so an ampersand written as part of an entity
 * is not escaped again.
 */
#include "toolkit/html_text.hpp"

namespace hm {

std::string html_escaped(std::string_view text) {
  std::string out;
  // Only a lower bound, since an escaped character grows to between four and six bytes.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace hm
