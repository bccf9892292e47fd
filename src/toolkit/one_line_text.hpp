// One-line text: how a value from outside (a path, a name, a file's text) is
// shown inside a one-line message. Control characters (C0, DEL and C1), the
// Unicode line and paragraph separators and bytes that are not well-formed
// UTF-8 become escapes ("\n", "\x1b", "\u2028", "\xff"), so the message stays
// one line on a terminal, in a log and in Python; all other text, other
// languages included, is kept as it is. Backslashes are kept as they are.
// This is the one escaper of one-line text: the programs' messages, the
// dashboard's, the Python package's (household_model._core.one_line_text)
// and, with backslashes escaped, runs.csv's message column (one_line_field).
#pragma once

#include <string>
#include <string_view>

namespace hm {

std::string one_line_text(std::string_view text);

// The one-line form of a message kept in a table (runs.csv's message column),
// which must tell a backslash in the text from an escape: backslashes written
// \\, line feed, carriage return and tab as \n, \r and \t, other C0
// characters and DEL as \xHH (upper-case hex); every other byte kept.
std::string one_line_field(std::string_view text);

}  // namespace hm
