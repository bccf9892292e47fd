// The household-model program as a whole: a PORT that is not a decimal whole
// number, or a port that cannot be listened on, ends it at start with one line
// on standard error and a non-zero status (not a crash); otherwise it prints
// the address and serves until SIGTERM.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "observe/run_identity.hpp"

// Runs the built household-model binary as a child process and judges it from outside, by its exit
// status, its two output streams and its HTTP answers. spawn_program starts the child with a
// controlled environment and returns the read ends of two pipes. wait_for_end drains both pipes
// and then collects the exit status, so it returns only once the child has ended. For a child that
// serves, read_address comes first: it learns the port from standard output, and only then can
// requests and the SIGTERM be sent.
extern char** environ;

namespace {

// Has no destructor, so nothing is closed or reaped by itself: wait_for_end does both, and the
// descriptors are spent afterwards.
struct Running {
  pid_t pid = -1;
  int out = -1;  // the program's standard output
  int err = -1;  // its standard error
};

// Starts household-model with PORT (nullopt: unset) and HOST removed from the environment.
Running spawn_program(const std::optional<std::string>& port, const std::vector<std::string>& args = {},
                      const std::optional<std::string>& host = std::nullopt) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    // The equals sign is part of the comparison, so a variable such as PORTAL= is kept. All other
    // variables of this process reach the child.
    if (std::strncmp(*e, "PORT=", 5) != 0 && std::strncmp(*e, "HOST=", 5) != 0) env.emplace_back(*e);
  }
  if (port) env.push_back("PORT=" + *port);
  if (host) env.push_back("HOST=" + *host);
  std::vector<char*> envp;
  // envp points into the strings of env, so env must not change between here and the spawn. The
  // null pointer added below marks the end of the list.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = HM_MODEL_BINARY;
  // By convention argv[0] is the program itself, so the caller's arguments start at index 1.
  std::vector<std::string> arg_storage = {program};
  arg_storage.insert(arg_storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : arg_storage) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  EXPECT_EQ(::pipe(out), 0);
  EXPECT_EQ(::pipe(err), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  // The read ends belong to the parent alone. If the child kept them, its pipes would still have a
  // reader after the parent closed its own ends.
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  Running running;
  EXPECT_EQ(posix_spawn(&running.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  ::close(err[1]);
  // The parent's write ends are closed by now. Had they stayed open, read_all would never see end
  // of file, even after the child had ended.
  running.out = out[0];
  running.err = err[0];
  return running;
}

// Takes over fd and closes it. Blocks until every write end of the pipe is closed; a read error
// ends the loop just as end of file does.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return text;
}

// status is an exit code only when exited is true. After a signal it stays -1, which cannot be
// mistaken for an exit code, as those lie in 0 to 255.
struct Ended {
  bool exited = false;
  int status = -1;
  std::string out, err;
};

// Has no time limit, so a serving child must be sent its signal first. The pipes are read before
// waitpid because a child blocked on a full pipe would never exit.
Ended wait_for_end(Running& running) {
  Ended ended;
  ended.out = read_all(running.out);
  ended.err = read_all(running.err);
  int status = 0;
  ::waitpid(running.pid, &status, 0);
  ended.exited = WIFEXITED(status);
  ended.status = ended.exited ? WEXITSTATUS(status) : -1;
  return ended;
}

// The first "http://127.0.0.1:<digits>/" in `text`, or "".
std::string find_address(const std::string& text) {
  const std::string prefix = "http://127.0.0.1:";
  for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
    std::size_t end = at + prefix.size();
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end > at + prefix.size() && end < text.size() && text[end] == '/') return text.substr(at, end + 1 - at);
  }
  return "";
}

// Reads the program's standard output until it names the address to open.
std::string read_address(int fd) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd entry{fd, POLLIN, 0};
    // A timeout and an error are treated alike: the loop goes round and the deadline decides.
    // Polling first keeps the read from blocking past that deadline.
    if (::poll(&entry, 1, 100) <= 0) continue;
    char buffer[512];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Searches all the text so far, since an address may be split between two reads. The
    // descriptor stays open for wait_for_end, whose output then lacks what was read here.
    if (std::string address = find_address(text); !address.empty()) return address;
  }
  return "";
}

// Binds to port 0, left by the zeroed address, so the system picks a free port and getsockname
// tells which. The port stays taken only while fd is open, so the caller closes fd after the last
// use of the number.
int busy_port(int& fd) {
  fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, 1);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  return ntohs(address.sin_port);
}

TEST(HouseholdModelProgram, UnusablePortsEndItAtStartWithOneClearLine) {
  int holder = -1;
  const std::string busy = std::to_string(busy_port(holder));
  const struct {
    std::string port;
    // 2 is for a value that can never be a usable port, 1 for a valid port that the system
    // refuses, here because holder is listening on it.
    int status;
    std::string says;
  } cases[] = {
      {"abc", 2, "household-model: PORT=\"abc\" is not a decimal whole number\n"},
      {"", 2, "household-model: PORT=\"\" is not a decimal whole number (it is empty)\n"},
      {"80 80", 2, "household-model: PORT=\"80 80\" is not a decimal whole number\n"},
      {"70000", 2, "household-model: cannot listen on 127.0.0.1:70000: port outside 0..65535\n"},
      {"-5", 2, "household-model: PORT=\"-5\" is not a decimal whole number\n"},
      {" 8080", 2, "household-model: PORT=\" 8080\" is not a decimal whole number\n"},
      {"+8080", 2, "household-model: PORT=\"+8080\" is not a decimal whole number\n"},
      {"1\n2", 2, "household-model: PORT=\"1\\n2\" is not a decimal whole number\n"},
      {"99999999999999999999", 2,
       "household-model: PORT=\"99999999999999999999\" cannot be listened on: port outside 0..65535\n"},
      {busy, 1, "household-model: cannot listen on 127.0.0.1:" + busy + ": Address already in use\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("PORT=\"" + c.port + "\"");
    Running running = spawn_program(c.port);
    const Ended ended = wait_for_end(running);
    ASSERT_TRUE(ended.exited) << "ended by a signal";
    EXPECT_EQ(ended.status, c.status);
    // Compared whole, so nothing may come before or after the one line; the case "1\n2" shows that
    // a newline in the value is escaped.
    EXPECT_EQ(ended.err, c.says);
    EXPECT_EQ(ended.out, "");
  }
  ::close(holder);

  // PORT is usable in this and the next start, so only the argument can be the cause of the
  // refusal.
  Running with_argument = spawn_program("0", {"--port"});
  const Ended refused = wait_for_end(with_argument);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("takes no arguments"), std::string::npos);

  Running with_newline = spawn_program("0", {"a\nb"});
  const Ended refused_newline = wait_for_end(with_newline);
  EXPECT_EQ(refused_newline.status, 2);
  EXPECT_NE(refused_newline.err.find("got \"a\\nb\""), std::string::npos) << refused_newline.err;
  // The first newline is also the last character, so the message is a single line although the
  // argument holds a raw newline.
  EXPECT_EQ(refused_newline.err.find('\n'), refused_newline.err.size() - 1) << refused_newline.err;
}

// --version alone is the one argument taken; with anything after it, it is refused like any other.
TEST(HouseholdModelProgram, VersionPrintsTheNameAndVersionAndEnds) {
  Running running = spawn_program("abc", {"--version"});  // the port is not even read
  const Ended ended = wait_for_end(running);
  ASSERT_TRUE(ended.exited);
  EXPECT_EQ(ended.status, 0);
  EXPECT_EQ(ended.out, std::string("household-model ") + hm::program_version() + "\n");
  EXPECT_EQ(ended.err, "");

  Running with_more = spawn_program("0", {"--version", "x"});
  const Ended refused = wait_for_end(with_more);
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("takes no arguments"), std::string::npos) << refused.err;
}

// --help names every variable the program reads with its default; a limit
// that cannot be used ends the program at start, naming it.
TEST(HouseholdModelProgram, HelpNamesTheLimitsOnRunsAndABadLimitEndsItAtStart) {
  Running help = spawn_program("0", {"--help"});
  const Ended listed = wait_for_end(help);
  EXPECT_EQ(listed.status, 0);
  for (const char* line : {"HM_MAX_RUNS", "(default 32, 1 to 1000)", "HM_RUN_IDLE_SECONDS",
                           "(default 600, 1 to 604800)", "HM_RUN_MEMORY_MIB", "(default 2048, 16 to 1048576)"}) {
    EXPECT_NE(listed.out.find(line), std::string::npos) << line << "\n" << listed.out;
  }
  ::setenv("HM_MAX_RUNS", "0", 1);
  // The child inherits the variable because spawn_program copies this process's environment. It is
  // unset again below, or every later child would be refused too.
  Running refused = spawn_program("0");
  const Ended ended = wait_for_end(refused);
  ::unsetenv("HM_MAX_RUNS");
  EXPECT_EQ(ended.status, 2);
  EXPECT_EQ(ended.err, "household-model: HM_MAX_RUNS must be a whole number from 1 to 1000, got \"0\"\n");
}

// A HOST that cannot be listened on is shown escaped, on one line.
TEST(HouseholdModelProgram, AnUnusableHostIsNamedOnOneLine) {
  const struct {
    std::string host;
    std::string shown;
  } cases[] = {
      {"no-such-host.invalid\nsecond line", "no-such-host.invalid\\nsecond line"},
      {"bad\x1b[31mhost", "bad\\x1b[31mhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    Running running = spawn_program("0", {}, c.host);
    const Ended ended = wait_for_end(running);
    ASSERT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 1);
    // Only the start is compared: the escaped host, then the 0 from PORT. The reason after it is
    // left open.
    EXPECT_EQ(ended.err.rfind("household-model: cannot listen on " + c.shown + ":0: ", 0), 0u) << ended.err;
    EXPECT_EQ(ended.err.find('\n'), ended.err.size() - 1) << ended.err;
    // Every byte before the final newline must be 0x20 or above, so a raw escape byte (0x1b)
    // fails. Without the cast, bytes from 0x80 up would be negative where char is signed, and fail
    // too.
    for (char ch : ended.err.substr(0, ended.err.size() - 1)) EXPECT_GE(static_cast<unsigned char>(ch), 0x20);
  }
}

TEST(HouseholdModelProgram, PrintsTheAddressServesAndEndsCleanlyOnSigterm) {
  // With "0" the system assigns the port, so the program has to print the number it really got, or
  // the requests below would not reach it.
  const struct { std::optional<std::string> port; } cases[] = {{std::nullopt}, {std::string("0")}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port ? "PORT=\"" + *c.port + "\"" : "PORT unset");
    Running running = spawn_program(c.port);
    const std::string address = read_address(running.out);
    ASSERT_FALSE(address.empty());
    // stoi stops at the closing slash that find_address keeps, so "8080/" gives 8080.
    const int port = std::stoi(address.substr(std::strlen("http://127.0.0.1:")));
    // These bounds belong to the program's own draw; a port assigned by the system follows the
    // system's range.
    if (!c.port) {
      EXPECT_GE(port, 1024);
      EXPECT_LE(port, 65535);
    }
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(60, 0);
    auto health = client.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    auto step = client.Post("/api/step", "{}", "application/json");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->status, 200);

    ::kill(running.pid, SIGTERM);
    // The default action of SIGTERM would leave exited false and status -1, so status 0 shows that
    // the program handles the signal and ends by itself.
    const Ended ended = wait_for_end(running);
    EXPECT_TRUE(ended.exited);
    EXPECT_EQ(ended.status, 0);
  }
}

}  // namespace
