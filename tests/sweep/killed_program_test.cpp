// household-sweep killed part way (SIGKILL, so nothing gets to clean up)
// and started again ends with the same folder as a sweep made in one go.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "sweep/sweep_runner.hpp"
#include "sweep/sweep_file.hpp"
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

class KilledProgram : public ScratchFolder {};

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

}  // namespace
}  // namespace hm
