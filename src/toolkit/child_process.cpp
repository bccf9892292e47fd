/*
 * Starts a program with its output sent into two pipes, gathers both streams and turns the wait
 * status into a ChildResult. run_child makes the pipes, spawns the child, closes its own write
 * ends, lets drain read both streams and then reaps the child. The order matters: waiting before
 * reading could hang, since a child facing a full pipe stops until someone reads it.
 */
#include "toolkit/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace hm {
namespace {

// A pipe whose ends close themselves.
struct Pipe {
  int read_end = -1;
  int write_end = -1;
  Pipe() {
    int ends[2];
    // Close-on-exec keeps these descriptors out of the executed program; the copies that dup2 puts
    // on 1 and 2 lack the flag, so the child writes to those. When the call fails both ends stay
    // -1, which ok() reports.
    if (::pipe2(ends, O_CLOEXEC) == 0) {
      read_end = ends[0];
      write_end = ends[1];
    }
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  bool ok() const { return read_end >= 0; }
  void close_read() {
    if (read_end >= 0) ::close(read_end);
    // The -1 keeps the destructor from closing twice and tells drain that this stream has ended.
    read_end = -1;
  }
  void close_write() {
    if (write_end >= 0) ::close(write_end);
    write_end = -1;
  }
};

// This process's environment with each of `changes` set (replacing a variable of the same name).
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> out;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    bool replaced = false;
    for (const auto& change : changes) replaced = replaced || change.first == name;
    if (!replaced) out.push_back(text);
  }
  for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
  return out;
}

// The result points into the strings of texts, so texts must stay alive and unchanged while it is
// used. The closing null marks the end of the list for posix_spawnp.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  out.reserve(texts.size() + 1);
  for (auto& text : texts) out.push_back(text.data());
  out.push_back(nullptr);
  return out;
}

// Reads both pipes until each reaches its end.
void drain(Pipe& out_pipe, Pipe& err_pipe, ChildResult& result) {
  std::array<char, 1 << 14> buffer{};
  while (out_pipe.read_end >= 0 || err_pipe.read_end >= 0) {
    // poll skips entries with a negative descriptor, so a pipe already closed keeps its slot and
    // the index still tells output from errors.
    std::array<pollfd, 2> fds{pollfd{out_pipe.read_end, POLLIN, 0}, pollfd{err_pipe.read_end, POLLIN, 0}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (std::size_t k = 0; k < fds.size(); ++k) {
      Pipe& pipe = k == 0 ? out_pipe : err_pipe;
      std::string& text = k == 0 ? result.out : result.err;
      // A hang-up without data also leads to a read, whose result of 0 closes the pipe.
      if (fds[k].fd < 0 || (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::read(fds[k].fd, buffer.data(), buffer.size());
      if (got > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        pipe.close_read();
      }
    }
  }
}

}  // namespace

ChildResult run_child(const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& environment) {
  ChildResult result;
  Pipe out_pipe;
  Pipe err_pipe;
  if (!out_pipe.ok() || !err_pipe.ok()) {
    result.err = std::string("cannot make a pipe: ") + std::strerror(errno);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out_pipe.write_end, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe.write_end, STDERR_FILENO);
  std::vector<std::string> args = argv;
  std::vector<std::string> env = environment_with(environment);
  std::vector<char*> arg_pointers = pointers(args);
  std::vector<char*> env_pointers = pointers(env);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, arg_pointers.data(), env_pointers.data());
  posix_spawn_file_actions_destroy(&actions);
  // While this process holds a write end, drain would never see the end of that stream.
  out_pipe.close_write();
  err_pipe.close_write();
  // posix_spawnp returns the error number itself, so the text comes from that value and not from
  // errno.
  if (spawned != 0) {
    result.err = std::strerror(spawned);
    return result;
  }
  drain(out_pipe, err_pipe, result);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.err += std::string("cannot wait for the child: ") + std::strerror(errno);
      result.started = true;
      return result;
    }
  }
  result.started = true;
  if (WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    // Ending by signal 9, for example, gives 137.
    result.status = 128 + WTERMSIG(status);
  }
  return result;
}

}  // namespace hm
