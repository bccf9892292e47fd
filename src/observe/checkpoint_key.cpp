/*
 * Loads the whole file named by the environment variable into a string, byte for byte; each check
 * that fails after the open leaves its reason in one text, so that a single close comes before
 * both the refusal and the return.
 */
#include "observe/checkpoint_key.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "toolkit/shell_words.hpp"

namespace hm {
namespace {

[[noreturn]] void refuse(const std::string& file, const std::string& why) {
  throw Error(ErrorKind::usage, std::string(kCheckpointKeyVariable) + " names " + shell_word(file) +
                                    ", which cannot be the checkpoint key: " + why);
}

}  // namespace

std::optional<std::string> checkpoint_key() {
  const char* named = std::getenv(kCheckpointKeyVariable);
  if (named == nullptr || *named == '\0') return std::nullopt;
  const std::string file = named;
  // Opened without blocking, so that a pipe named by mistake is refused rather than waited on.
  const int fd = ::open(named, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) refuse(file, std::strerror(errno));
  struct stat info {};
  std::string key;
  std::string why;
  if (::fstat(fd, &info) != 0) {
    why = std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    why = "it is not a regular file";
  } else if (info.st_size <= 0) {
    why = "it is empty (write 32 random bytes to it, e.g. head -c 32 /dev/urandom > FILE)";
  } else if (static_cast<std::size_t>(info.st_size) > kMaxCheckpointKeyBytes) {
    // The branch before took sizes of zero and below, so the cast cannot wrap a negative size;
    // exactly 4096 bytes still pass.
    why = "it holds more than " + std::to_string(kMaxCheckpointKeyBytes) + " bytes";
  } else {
    key.resize(static_cast<std::size_t>(info.st_size));
    std::size_t got = 0;
    while (got < key.size()) {
      const ssize_t n = ::read(fd, key.data() + got, key.size() - got);
      if (n < 0 && errno == EINTR) continue;
      // A read of 0 here means the file shrank after fstat gave its size; the bytes read so far
      // are then refused, not returned as a shorter key.
      if (n <= 0) {
        why = n < 0 ? std::strerror(errno) : "it changed while it was read";
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (!why.empty()) refuse(file, why);
  return key;
}

}  // namespace hm
