#include "observe/atomic_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace hm {
namespace {

std::filesystem::path folder_of(const std::filesystem::path& target) {
  std::filesystem::path parent = target.parent_path();
  return parent.empty() ? std::filesystem::path(".") : parent;
}

[[noreturn]] void fail(const std::filesystem::path& path, const std::string& reason) {
  throw FileError("cannot write '" + path.string() + "': " + reason);
}

}  // namespace

void check_writable(const std::filesystem::path& path) {
  if (path.empty()) throw FileError("cannot write '': the path is empty");
  std::error_code ec;
  const std::filesystem::path folder = folder_of(path);
  if (!std::filesystem::is_directory(folder, ec)) {
    std::string reason = std::filesystem::exists(folder, ec) ? std::string("'") : std::string("folder '");
    reason.append(folder.string());
    reason.append(std::filesystem::exists(folder, ec) ? "' is not a folder" : "' does not exist");
    fail(path, reason);
  }
  if (std::filesystem::is_directory(path, ec)) fail(path, "it is a folder");
  if (::access(folder.c_str(), W_OK | X_OK) != 0) fail(path, std::strerror(errno));
  if (std::filesystem::exists(path, ec) && ::access(path.c_str(), W_OK) != 0) {
    // The file itself is read-only; renaming over it would still work, but
    // the user asked for it not to be written.
    fail(path, std::strerror(errno));
  }
}

AtomicFile::AtomicFile(std::filesystem::path target) : target_(std::move(target)) {
  check_writable(target_);
  std::string name = ".";
  name.append(target_.filename().string());
  name.append(".tmp-XXXXXX");
  std::string pattern = (folder_of(target_) / name).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail(target_, std::strerror(errno));
  temp_ = pattern;
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    int error = errno;
    ::close(fd);
    std::filesystem::remove(temp_);
    fail(target_, std::strerror(error));
  }
}

AtomicFile::~AtomicFile() {
  close_stream();
  if (!committed_ && !temp_.empty()) {
    std::error_code ec;
    std::filesystem::remove(temp_, ec);
  }
}

void AtomicFile::close_stream() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
}

void AtomicFile::write(std::string_view data) {
  if (!stream_) fail(target_, "the file is already closed");
  if (std::fwrite(data.data(), 1, data.size(), stream_) != data.size()) fail(target_, std::strerror(errno));
}

void AtomicFile::finish() {
  if (stream_) {
    bool ok = std::fflush(stream_) == 0;
    ok = (std::fclose(stream_) == 0) && ok;
    stream_ = nullptr;
    if (!ok) fail(target_, std::strerror(errno));
  }
}

void AtomicFile::commit() {
  finish();
  // mkstemp creates the file 0600; give it the permissions a normal new file gets.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_.c_str(), 0666 & ~mask);
  std::error_code ec;
  std::filesystem::rename(temp_, target_, ec);
  if (ec) fail(target_, ec.message());
  committed_ = true;
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  AtomicFile file(path);
  file.write(content);
  file.commit();
}

}  // namespace hm
