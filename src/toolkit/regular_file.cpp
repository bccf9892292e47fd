/*
 * Turns the file type reported by stat() into a refusal message, or nullopt when the caller may go
 * on to open the path.
 */
#include "toolkit/regular_file.hpp"

#include <sys/stat.h>

namespace hm {

std::optional<std::string> not_regular_file(const std::string& path) {
  struct stat info {};
  // The order matters: info is filled only when stat() succeeds.
  if (::stat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return std::nullopt;
  const char* kind = "not a regular file";
  if (S_ISDIR(info.st_mode)) kind = "a folder";
  if (S_ISFIFO(info.st_mode)) kind = "a named pipe";
  if (S_ISSOCK(info.st_mode)) kind = "a socket";
  if (S_ISCHR(info.st_mode)) kind = "a character device";
  if (S_ISBLK(info.st_mode)) kind = "a block device";
  return "'" + path + "' is " + kind + ", not a regular file";
}

}  // namespace hm
