/*
 * Works out the shortest command text that starts the running program, or one in the same folder,
 * from where the user is now. The kernel's link to the running executable is the reference: a
 * typed name or path is repeated only if it leads to that same file. Otherwise the executable's
 * own path is given, relative when it lies under the current folder. If the link can't be read,
 * the plain name is the answer.
 */
#include "toolkit/program_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace hm {
namespace {

namespace fs = std::filesystem;

// Compares device and inode after following symlinks, so a link equals its target; a path that
// can't be examined matches nothing.
bool same_file(const fs::path& a, const fs::path& b) {
  struct stat first {
  }, second{};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

fs::path running_executable() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe;
}

// `absolute` as typed from the current folder: relative when under it.
std::string as_typed_here(const fs::path& absolute) {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  if (!ec) {
    const fs::path relative = absolute.lexically_relative(here);
    // A leading ".." means the path lies outside the current folder, so the absolute form is kept.
    if (!relative.empty() && *relative.begin() != "..") {
      const std::string text = relative.string();
      // A shell looks up a word without a slash on PATH, and a leading '-' reads as an option:
      // from /a, /a/tool becomes "./tool" but /a/bin/tool stays "bin/tool".
      return text.find('/') == std::string::npos || text.front() == '-' ? "./" + text : text;
    }
  }
  return absolute.string();
}

// The file the shell runs for `name`, looked up on PATH; empty when none.
fs::path found_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || name.empty()) return {};
  const std::string_view folders(path);
  // `<=` lets a trailing colon yield its last, empty entry, which stands for the current folder.
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = folders.find(':', at);
    if (end == std::string_view::npos) end = folders.size();
    const std::string_view folder = folders.substr(at, end - at);
    const fs::path candidate = fs::path(folder.empty() ? "." : std::string(folder)) / std::string(name);
    if (::access(candidate.c_str(), X_OK) == 0) {
      // Folders can pass the X_OK test too, so only a regular file counts.
      struct stat info {};
      if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return candidate;
    }
    at = end + 1;
  }
  return {};
}

std::string program_of(const fs::path& exe, std::string_view invoked_as, std::string_view name) {
  if (exe.empty()) return std::string(name);
  if (!invoked_as.empty()) {
    const fs::path typed{std::string(invoked_as)};
    if (invoked_as.find('/') == std::string_view::npos) {
      const fs::path found = found_on_path(invoked_as);
      if (!found.empty() && same_file(found, exe)) return std::string(invoked_as);
    } else if (same_file(typed, exe)) {
      return typed.is_absolute() ? as_typed_here(typed) : std::string(invoked_as);
    }
  }
  return as_typed_here(exe);
}

}  // namespace

std::string program_to_paste(std::string_view invoked_as, std::string_view name) {
  return program_of(running_executable(), invoked_as, name);
}

std::string sibling_program_to_paste(std::string_view name) {
  const fs::path exe = running_executable();
  if (exe.empty()) return std::string(name);
  const fs::path sibling = exe.parent_path() / std::string(name);
  // Installed on PATH beside us: the name runs it.
  const fs::path found = found_on_path(name);
  if (!found.empty() && same_file(found, sibling)) return std::string(name);
  // The empty `invoked_as` skips the typed-name checks, leaving the sibling's path.
  return program_of(sibling, "", name);
}

}  // namespace hm
