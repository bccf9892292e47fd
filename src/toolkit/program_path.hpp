// How a user runs one of our programs from where they are: the word a printed
// command line starts with, so that the line runs as pasted into a shell in
// the current folder (the shell's, which is the program's).
// Rules, in order: a name that the shell finds on PATH as the running
// executable stays a name ("household-run"); a path typed to start the
// program (argv[0] with a '/') that still names it stays as typed, made
// relative to the current folder when it is absolute and under it; otherwise
// the running executable's path (/proc/self/exe), relative to the current
// folder when under it, absolute otherwise. A relative path always holds a
// '/' ("./household-run"), so the shell does not look it up on PATH.
// The result is a path or name, not yet shell-quoted (shell_words.hpp).
#pragma once

#include <string>
#include <string_view>

namespace hm {

// The word that runs this program again; `invoked_as` is argv[0] (may be
// empty), `name` the program's installed name, used when nothing better is
// known.
std::string program_to_paste(std::string_view invoked_as, std::string_view name);

// The word that runs the program `name` installed beside this program's
// executable (a sibling in the same folder), by the same rules as
// program_to_paste; `name` when that folder cannot be found.
std::string sibling_program_to_paste(std::string_view name);

}  // namespace hm
