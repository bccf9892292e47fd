#include "observe/atomic_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <system_error>

namespace hm {
namespace {

namespace fs = std::filesystem;

// Links followed before a path is taken for a loop (the kernel's own limit).
constexpr int kMaxLinks = 40;

fs::path folder_of(const fs::path& target) {
  fs::path parent = target.parent_path();
  return parent.empty() ? fs::path(".") : parent;
}

[[noreturn]] void fail(const fs::path& path, const std::string& reason) {
  throw FileError("cannot write '" + path.string() + "': " + reason);
}

// What a file of this mode is, for messages.
const char* kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a file";
}

// `path` with symbolic links followed, the last component only (its folder is
// left as written); each link's text is read relative to the link's folder.
fs::path follow_links(const fs::path& path) {
  fs::path current = path;
  for (int hops = 0; hops <= kMaxLinks; ++hops) {
    struct stat info {};
    if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::error_code ec;
    const fs::path link = fs::read_symlink(current, ec);
    if (ec) fail(path, "cannot read the symbolic link '" + current.string() + "': " + ec.message());
    current = link.is_absolute() ? link : folder_of(current) / link;
  }
  fail(path, "too many levels of symbolic links");
}

// The prefix of our temporary files for `target`: ".NAME.tmp-".
std::string temp_prefix(const fs::path& target) {
  std::string prefix = ".";
  prefix.append(target.filename().string());
  prefix.append(".tmp-");
  return prefix;
}

bool is_mkstemp_suffix(std::string_view text) {
  if (text.size() != 6) return false;
  for (char ch : text) {
    const bool alnum = (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
    if (!alnum) return false;
  }
  return true;
}

// Whether `rest` (a temporary file's name after the prefix) is one of ours,
// and if it names its writer, that writer's process id.
bool parse_temp_name(std::string_view rest, pid_t& writer) {
  writer = 0;
  if (is_mkstemp_suffix(rest)) return true;  // made before names carried the process id
  const auto dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash > 9 || !is_mkstemp_suffix(rest.substr(dash + 1))) {
    return false;
  }
  pid_t pid = 0;
  for (char ch : rest.substr(0, dash)) {
    if (ch < '0' || ch > '9') return false;
    pid = pid * 10 + (ch - '0');
  }
  if (pid <= 0) return false;
  writer = pid;
  return true;
}

bool process_is_gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Removes stale temporary files of `target` (links already followed) from its folder.
void remove_stale_temp_files(const fs::path& target) {
  const std::string prefix = temp_prefix(target);
  const std::time_t now = std::time(nullptr);
  const auto stale_age = std::chrono::duration_cast<std::chrono::seconds>(kStaleTempAge).count();
  std::error_code ec;
  for (fs::directory_iterator it(folder_of(target), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(prefix)) continue;
    pid_t writer = 0;
    if (!parse_temp_name(std::string_view(name).substr(prefix.size()), writer)) continue;
    struct stat info {};
    if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
    const bool old = now - info.st_mtime > stale_age;
    if (old || (writer != 0 && process_is_gone(writer))) {
      std::error_code ignored;
      fs::remove(it->path(), ignored);
    }
  }
}

}  // namespace

void check_writable(const fs::path& path) {
  if (path.empty()) throw FileError("cannot write '': the path is empty");
  // What the path opens as, asked of the kernel: it also follows the links
  // of /dev/stdout and /proc/self/fd/N to a pipe, which name no path.
  struct stat opened {};
  if (::stat(path.c_str(), &opened) == 0 && !S_ISREG(opened.st_mode) && !S_ISDIR(opened.st_mode)) {
    fail(path, std::string("it is not a regular file (") + kind_of(opened.st_mode) + ")");
  }
  const fs::path target = follow_links(path);
  std::error_code ec;
  const fs::path folder = folder_of(target);
  if (!fs::is_directory(folder, ec)) {
    const bool exists = fs::exists(folder, ec);
    fail(path, std::string(exists ? "'" : "folder '") + folder.string() +
                   (exists ? "' is not a folder" : "' does not exist"));
  }
  struct stat info {};
  const bool exists = ::lstat(target.c_str(), &info) == 0;
  if (exists && S_ISDIR(info.st_mode)) fail(path, "it is a folder");
  if (exists && !S_ISREG(info.st_mode)) {
    fail(path, std::string("it is not a regular file (") + kind_of(info.st_mode) + ")");
  }
  if (::access(folder.c_str(), W_OK | X_OK) != 0) fail(path, std::strerror(errno));
  if (exists && ::access(target.c_str(), W_OK) != 0) {
    // The file itself is read-only; renaming over it would still work, but
    // the user asked for it not to be written.
    fail(path, std::strerror(errno));
  }
}

fs::path output_target(const fs::path& path) {
  const fs::path target = follow_links(path);
  std::error_code ec;
  fs::path folder = fs::weakly_canonical(fs::absolute(folder_of(target), ec), ec);
  if (ec) folder = fs::absolute(folder_of(target)).lexically_normal();
  return folder / target.filename();
}

AtomicFile::AtomicFile(fs::path target) : target_(std::move(target)) {
  check_writable(target_);
  written_ = follow_links(target_);
  remove_stale_temp_files(written_);
  std::string pattern =
      (folder_of(written_) / (temp_prefix(written_) + std::to_string(::getpid()) + "-XXXXXX")).string();
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) fail(target_, std::strerror(errno));
  temp_ = pattern;
  stream_ = ::fdopen(fd, "wb");
  if (!stream_) {
    int error = errno;
    ::close(fd);
    fs::remove(temp_);
    fail(target_, std::strerror(error));
  }
}

AtomicFile::~AtomicFile() {
  close_stream();
  if (!committed_ && !temp_.empty()) {
    std::error_code ec;
    fs::remove(temp_, ec);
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
    int error = std::fflush(stream_) == 0 ? 0 : errno;
    if (std::fclose(stream_) != 0 && error == 0) error = errno;
    stream_ = nullptr;
    if (error != 0) fail(target_, std::strerror(error));
  }
}

void AtomicFile::commit() {
  finish();
  // mkstemp creates the file 0600; give it the permissions a normal new file gets.
  mode_t mask = ::umask(0);
  ::umask(mask);
  ::chmod(temp_.c_str(), 0666 & ~mask);
  std::error_code ec;
  fs::rename(temp_, written_, ec);
  if (ec) fail(target_, ec.message());
  committed_ = true;
}

void write_file_atomically(const fs::path& path, std::string_view content) {
  AtomicFile file(path);
  file.write(content);
  file.commit();
}

}  // namespace hm
