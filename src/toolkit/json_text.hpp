// JSON string text for the writers that build JSON by hand (the run identity,
// the state file and its checkpoint): every string value and key they write
// goes through json_string, so no text, whatever it holds, can end a string
// early or break a line of the document.
// Escapes: '"' and '\\' with a backslash; control characters (below 0x20 and
// 0x7f) as \n, \r, \t or \u00XX; a byte that is not part of well-formed
// UTF-8 as \ufffd (the replacement character), so that the text is always
// valid JSON. Well-formed UTF-8 passes through unchanged.
#pragma once

#include <string>
#include <string_view>

namespace hm {

// Appends `text` to `out` as one JSON string, quotes included.
void append_json_string(std::string& out, std::string_view text);

// `text` as one JSON string, quotes included.
std::string json_string(std::string_view text);

}  // namespace hm
