// Whether a path names a regular file, asked without opening it: stat() never
// waits, so a named pipe, a socket, a device or a folder given where a file
// to read whole is expected (a state file, a sweep file, a sweep folder's
// record) is refused at once instead of blocking on a pipe's missing writer
// or reading as empty. A path stat() cannot answer (missing, not permitted)
// is left to the caller's open, which names that reason.
// Invariant: the message is one line naming the path and what it is.
#pragma once

#include <optional>
#include <string>

namespace hm {

// "'PATH' is a named pipe, not a regular file" (a folder, a socket, a
// character device, a block device), or nullopt for a regular file (a symbolic
// link is followed) or a path stat() cannot answer.
std::optional<std::string> not_regular_file(const std::string& path);

}  // namespace hm
