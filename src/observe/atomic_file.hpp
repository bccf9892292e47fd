// AtomicFile: writes a file so that the target path only ever holds a
// complete file. Content goes to a fresh temporary file beside the target;
// commit() renames it over the target; destruction without commit() removes
// the temporary file and leaves whatever was at the target untouched.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace hm {

// A file that could not be written; the message names the path and the reason.
class FileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AtomicFile {
 public:
  // Checks that the target's folder exists and is writable, and that the
  // target is not a folder, then creates the temporary file. Throws FileError.
  explicit AtomicFile(std::filesystem::path target);
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  const std::filesystem::path& temp_path() const { return temp_; }
  const std::filesystem::path& target() const { return target_; }
  // Appends to the temporary file. Throws FileError.
  void write(std::string_view data);
  // Flushes and closes the temporary file, reporting any write error, without
  // touching the target. Throws FileError.
  void finish();
  // Finishes the file if needed, then renames it over the target. Throws FileError.
  void commit();

 private:
  void close_stream();

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::FILE* stream_ = nullptr;
  bool committed_ = false;
};

// Writes `content` to `path` through an AtomicFile. Throws FileError.
void write_file_atomically(const std::filesystem::path& path, std::string_view content);

// Throws FileError unless a file could be created at `path` (its folder
// exists and is writable, and `path` is not a folder). Creates nothing.
void check_writable(const std::filesystem::path& path);

}  // namespace hm
