// The model's output path: lines reach the descriptor whole and in order, and
// a pipe nobody reads never holds up the thread that writes the lines.
#include "dashboard/stdout_pump.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>

namespace hm::dashboard {
namespace {

TEST(StdoutPump, LinesArriveWholeAndInOrder) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string received;
  std::thread reader([&] {
    char buffer[4096];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
      received.append(buffer, static_cast<std::size_t>(n));
  });
  std::string expected;
  {
    StdoutPump pump(fds[1]);
    for (int batch = 0; batch < 200; ++batch) {
      for (int i = 0; i < 50; ++i) {
        const std::string line = "decrease price: " + std::to_string(batch * 50 + i);
        pump.write_line(line);
        expected += line + "\n";
      }
      pump.flush();
    }
    pump.write_line("unflushed lines are written at the end");
    expected += "unflushed lines are written at the end\n";
    EXPECT_EQ(pump.dropped_lines(), 0u);
  }
  ::close(fds[1]);
  reader.join();
  ::close(fds[0]);
  EXPECT_EQ(received, expected);
}

TEST(StdoutPump, APipeNobodyReadsDropsLinesInsteadOfBlocking) {
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::fcntl(fds[1], F_SETPIPE_SZ, 4096);
  std::uint64_t dropped = 0;
  {
    StdoutPump pump(fds[1], 64 * 1024);
    const std::string line(100, 'x');
    for (int batch = 0; batch < 1000; ++batch) {  // 10 MB, far beyond the pipe and the limit
      for (int i = 0; i < 100; ++i) pump.write_line(line);
      pump.flush();  // must return: this test finishing is the check
    }
    dropped = pump.dropped_lines();
  }  // gives up on the pipe about a second after being asked to stop
  EXPECT_GT(dropped, 90'000u);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace hm::dashboard
