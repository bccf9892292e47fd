// household-sweep killed part way (SIGKILL, so nothing gets to clean up)
// and started again ends with the same folder as a sweep made in one go, and
// its sweep.json counted the runs on disk all along; interrupted (SIGINT,
// SIGTERM) it ends with one line giving the runs done and the command that
// goes on.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "sweep/design/sweep_file.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep_test_support.hpp"

extern char** environ;

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Long enough that the program is still busy when a few runs are done.
const char* kLongerSweep = R"({
  "steps": 150,
  "base": {"init_households": 60, "init_firms": 12},
  "grid": {"num_typeA": [3, 5], "delta": [0.019, 0.05, 0.08]},
  "replicates": 4,
  "entropy_seed": 77
})";

class KilledProgram : public ScratchFolder {
 protected:
  // Starts household-sweep on kLongerSweep into root_/out, its standard error
  // going to root_/stderr.txt, and sends `signal` once runs.csv has `rows` runs.
  // Returns the wait status, or -1 when the program ended before that.
  int run_and_signal(int signal, std::size_t rows, std::vector<std::string>& args) {
    const fs::path sweep_path = root_ / "sweep.json";
    write_text(sweep_path, kLongerSweep);
    const std::string program = std::string(HM_BINARY_DIR) + "/apps/household-sweep";
    args = {program, sweep_path.string(), "--out", (root_ / "out").string(), "--jobs", "2", "--quiet"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, (root_ / "stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -2;
    bool sent = false;
    for (int i = 0; i < 60000 && !sent; ++i) {
      if (lines_of(read_text(root_ / "out" / "runs.csv")).size() >= rows + 1) {
        ::kill(pid, signal);
        sent = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return sent ? status : -1;
  }
};

TEST_F(KilledProgram, ResumesAndEndsAsIfNeverInterrupted) {
  const fs::path sweep_path = root_ / "sweep.json";
  write_text(sweep_path, kLongerSweep);
  const fs::path dir = root_ / "out";
  const std::string program = std::string(HM_BINARY_DIR) + "/apps/household-sweep";
  std::vector<std::string> args = {program, sweep_path.string(), "--out", dir.string(), "--jobs", "2", "--quiet"};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // Kill it once a few runs are in runs.csv (the header is line 1).
  bool killed = false;
  for (int i = 0; i < 60000 && !killed; ++i) {
    if (lines_of(read_text(dir / "runs.csv")).size() >= 4) {
      ::kill(pid, SIGKILL);
      killed = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(killed);
  if (!WIFSIGNALED(status)) GTEST_SKIP() << "the program finished before it could be killed";
  // sweep.json is rewritten after every run: it counts the runs before the
  // last one on disk at least (the last one's update may have been cut off).
  const auto record = nlohmann::json::parse(read_text(dir / "sweep.json"));
  const auto on_disk = static_cast<std::int64_t>(lines_of(read_text(dir / "runs.csv")).size()) - 1;
  EXPECT_GE(record["runs_done"].get<std::int64_t>(), on_disk - 1);
  EXPECT_LE(record["runs_done"].get<std::int64_t>(), on_disk);
  EXPECT_EQ(record["sessions"].back()["runs_done"], record["runs_done"]);

  const Sweep sweep = parse_sweep(kLongerSweep);
  SweepOptions options;
  options.jobs = 2;
  const SweepSummary resumed = run_sweep(sweep, dir, options);
  EXPECT_TRUE(resumed.complete);
  EXPECT_GE(resumed.done_before, 3);
  EXPECT_LT(resumed.done_before, sweep.total_runs());

  ASSERT_TRUE(run_sweep(sweep, root_ / "reference", options).complete);
  EXPECT_EQ(read_text(dir / "series.csv"), read_text(root_ / "reference" / "series.csv"));
  EXPECT_EQ(without_wall_time(read_text(dir / "runs.csv")),
            without_wall_time(read_text(root_ / "reference" / "runs.csv")));
}

TEST_F(KilledProgram, InterruptedSaysHowFarItGotAndHowToGoOn) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    std::error_code ec;
    fs::remove_all(root_ / "out", ec);
    std::vector<std::string> args;
    const int status = run_and_signal(signal, 3, args);
    ASSERT_NE(status, -2) << "cannot start household-sweep";
    if (status == -1) GTEST_SKIP() << "the program finished before it could be interrupted";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + signal);

    const std::string err = read_text(root_ / "stderr.txt");
    const auto on_disk = lines_of(read_text(root_ / "out" / "runs.csv")).size() - 1;
    std::string command;
    for (const auto& arg : args) command += (command.empty() ? "" : " ") + arg;
    EXPECT_EQ(err, "household-sweep: interrupted; " + std::to_string(on_disk) +
                       " of 24 runs done; to go on: " + command + "\n");
    const auto record = nlohmann::json::parse(read_text(root_ / "out" / "sweep.json"));
    EXPECT_EQ(record["runs_done"], on_disk);
    EXPECT_FALSE(record["sessions"].back()["finished"].is_null());
    // No series rows of the abandoned runs are left.
    EXPECT_EQ(lines_of(read_text(root_ / "out" / "series.csv")).size() - 1, on_disk * 150);
  }
  // The command it gave finishes the sweep.
  std::string command;
  for (const auto& arg :
       std::vector<std::string>{std::string(HM_BINARY_DIR) + "/apps/household-sweep", (root_ / "sweep.json").string(),
                                "--out", (root_ / "out").string(), "--jobs", "2", "--quiet"}) {
    command += (command.empty() ? "" : " ") + arg;
  }
  EXPECT_EQ(run_command(command), 0);
  EXPECT_EQ(lines_of(read_text(root_ / "out" / "runs.csv")).size(), 25u);
}

}  // namespace
}  // namespace hm
