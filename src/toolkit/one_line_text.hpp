// One-line text: how a value from outside (a path, a name, a file's text) is
// shown inside a one-line message. Control characters (C0, DEL and C1), the
// Unicode line and paragraph separators and bytes that are not well-formed
// UTF-8 become escapes ("\n", "\x1b", "\u2028", "\xff"), so the message stays
// one line on a terminal, in a log and in Python; all other text, other
// languages included, is kept as it is. Backslashes are kept as they are.
#pragma once

#include <string>
#include <string_view>

namespace hm {

std::string one_line_text(std::string_view text);

}  // namespace hm
