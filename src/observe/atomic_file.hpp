// AtomicFile: writes a file so that the target path only ever holds a
// complete file. Content goes to a fresh temporary file beside the target;
// commit() renames it over the target; destruction without commit() removes
// the temporary file and leaves whatever was at the target untouched.
//
// Targets: a target that exists must be a regular file; a folder, a device,
// a pipe or a socket is refused (renaming over it would replace it). A
// symbolic link is written through: the file it names (following a chain of
// links) is replaced, the temporary file is made beside that file, and the
// link itself stays a link; a link to nothing creates the file it names.
//
// Temporary files are named ".NAME.tmp-PID-XXXXXX" (PID: the writing
// process). A writer killed outright leaves its temporary file behind; before
// each write the target's folder is cleared of stale ones for the same
// target: those whose process no longer runs on this machine, and any of this
// pattern (".NAME.tmp-XXXXXX" too) not modified for kStaleTempAge. Nothing
// else is touched.
#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

#include "toolkit/error.hpp"

namespace hm {

// A file that could not be written; the message names the path and the reason.
class FileError : public Error {
 public:
  explicit FileError(const std::string& message) : Error(ErrorKind::file, message) {}
};

// A temporary file of ours left unmodified this long is stale whatever its process id says.
inline constexpr std::chrono::hours kStaleTempAge{24};

class AtomicFile {
 public:
  // Checks the target as check_writable() does, removes stale temporary files
  // of the same target, then creates the temporary file. Throws FileError.
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  // The path as given (it may be a symbolic link).
  const std::filesystem::path& target() const { return target_; }
  // Appends to the temporary file. Throws FileError.
  void write(std::string_view data);
  // Flushes and closes the temporary file, reporting any write error, without
  // touching the target. Throws FileError.
  void finish();
  // Finishes the file if needed, then renames it over the target (the file a
  // link names). Throws FileError.
  void commit();

 private:
  void close_stream();

  std::filesystem::path target_;
  std::filesystem::path written_;  // target_ with symbolic links followed
  std::filesystem::path temp_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// Writes `content` to `path` through an AtomicFile. Throws FileError.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Throws FileError unless a file could be written at `path`: after following
// symbolic links, its folder exists and is writable, and nothing but a
// writable regular file is there. Creates nothing.
void check_writable(const std::filesystem::path& path);

// The file a write to `path` replaces, in one spelling per file: symbolic
// links followed, its folder made absolute and canonical. Two paths name the
// same output exactly when their output targets are equal. Throws FileError
// for a loop of links.
std::filesystem::path output_target(const std::filesystem::path& path);

}  // namespace hm
