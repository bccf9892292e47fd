// household-run's output paths: two outputs naming the same file are refused
// before running, targets that are not regular files are refused, links are
// written through, `-` sends the series to standard output, a folder output
// at a link to nothing or a loop of links is refused before the run, and a
// write that fails (a file size limit) is reported in one line naming the
// output, leaving nothing behind, after every other output is written.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <vector>

#include "runner_cli_support.hpp"

namespace {

using namespace hm::runner_test;

const std::string kSmall = "--steps 2 --entropy-seed 5 --set init_households=30 --set init_firms=8 --quiet ";

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST_F(RunnerCli, TwoOutputsNamingOneFileAreRefused) {
  fs::create_directories(dir_ / "sub");
  fs::create_directories(dir_ / "csv");
  fs::create_symlink("x.csv", dir_ / "link.csv");
  fs::create_symlink(".", dir_ / "here");
  const std::string x = (dir_ / "x.csv").string();
  struct Case {
    std::string outputs;
    const char* first;
    const char* second;
  };
  const std::vector<Case> cases = {
      {"--series " + x + " --state " + x, "--series", "--state"},
      {"--series " + x + " --state " + (dir_ / "sub" / ".." / "x.csv").string(), "--series", "--state"},
      {"--series " + x + " --state " + (dir_ / "." / "x.csv").string(), "--series", "--state"},
      {"--series " + x + " --state " + (dir_ / "here" / "x.csv").string(), "--series", "--state"},
      {"--state " + x + " --export-graphml " + (dir_ / "link.csv").string(), "--state", "--export-graphml"},
      {"--series " + x + " --state " + x + ".run.json", "--series", "--state"},  // the series' identity file
      {"--series " + (dir_ / "x.xlsx").string() + " --export " + (dir_ / "x.xlsx").string(), "--series", "--export"},
      {"--export-csv " + (dir_ / "csv").string() + " --state " + (dir_ / "csv" / "Type_B_Connections.csv").string(),
       "--state", "--export-csv"},
      {"--export-csv " + (dir_ / "csv").string() + " --series " + (dir_ / "csv" / "run.json").string(), "--series",
       "--export-csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outputs);
    const RunResult result = run(kSmall + c.outputs);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(std::string(c.first) + " and " + c.second + " name the same file"), std::string::npos)
        << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"csv", "err.txt", "here", "link.csv", "out.txt", "sub"}));
  }
  // Different files in the same folder are fine.
  EXPECT_EQ(run(kSmall + "--series " + x + " --state " + (dir_ / "x.json").string()).status, 0);
}

TEST_F(RunnerCli, RefusesOutputsThatAreNotRegularFiles) {
  ASSERT_EQ(::mkfifo((dir_ / "fifo").c_str(), 0644), 0);
  const bool have_device = ::mknod((dir_ / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  std::vector<std::string> refused = {"--series " + (dir_ / "fifo").string()};
  if (have_device) refused.push_back("--state " + (dir_ / "null").string());
  for (const std::string& output : refused) {
    SCOPED_TRACE(output);
    const RunResult result = run(kSmall + output);
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("is not a regular file"), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  }
  EXPECT_EQ(fs::symlink_status(dir_ / "fifo").type(), fs::file_type::fifo);
  if (!have_device) GTEST_SKIP() << "device node case skipped: mknod needs root";
  EXPECT_EQ(fs::symlink_status(dir_ / "null").type(), fs::file_type::character);
}

TEST_F(RunnerCli, WritesThroughALinkAndTheSeriesToStandardOutputAsDash) {
  fs::create_directories(dir_ / "data");
  std::ofstream(dir_ / "data" / "real.csv") << "old\n";
  fs::create_symlink("data/real.csv", dir_ / "link.csv");
  ASSERT_EQ(run(kSmall + "--series " + (dir_ / "link.csv").string()).status, 0);
  const std::string series = read_file(dir_ / "data" / "real.csv");
  EXPECT_EQ(series.rfind("step,Household Liquidity,", 0), 0u) << series;
  EXPECT_EQ(fs::read_symlink(dir_ / "link.csv"), "data/real.csv");
  EXPECT_EQ(names_in(dir_ / "data"), std::vector<std::string>{"real.csv"});

  // `-` is standard output: the series alone, the price lines left out, no file written.
  const auto before = names_in(dir_);
  const RunResult dash = run("--steps 2 --entropy-seed 5 --set init_households=30 --set init_firms=8 --series -");
  ASSERT_EQ(dash.status, 0) << dash.err;
  EXPECT_EQ(dash.out, series);
  EXPECT_EQ(names_in(dir_), before);

  // /dev/stdout, here the file standard output goes to, is refused in favour of `-`.
  const RunResult dev = run(kSmall + "--series /dev/stdout");
  EXPECT_EQ(dev.status, 2);
  EXPECT_NE(dev.err.find("give - to write the series to standard output"), std::string::npos) << dev.err;
}

TEST_F(RunnerCli, AFileSizeLimitIsReportedAndLeavesTheOldFile) {
  std::ofstream(dir_ / "state.json") << "previous\n";
  // 64 blocks of at most 1 KiB: far less than this model's state.
  const RunResult result =
      run("--steps 1 --entropy-seed 5 --set init_households=2000 --set init_firms=100 --quiet "
          "--state " +
              (dir_ / "state.json").string(),
          "ulimit -f 64");
  EXPECT_EQ(result.status, 1) << result.err;
  // The last line of standard error (after the run's identity) names the file and the reason.
  ASSERT_TRUE(result.err.ends_with("\n")) << result.err;
  const std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
  EXPECT_TRUE(last.starts_with("household-run: --state: cannot write '")) << result.err;
  EXPECT_NE(last.find("state.json': File too large"), std::string::npos) << result.err;
  EXPECT_EQ(read_file(dir_ / "state.json"), "previous\n");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"err.txt", "out.txt", "state.json"}));
}

TEST_F(RunnerCli, AFolderOutputAtALinkToNothingOrALoopOrThatCannotBeMadeIsRefusedBeforeTheRun) {
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
  fs::create_symlink(dir_ / "loop-b", dir_ / "loop-a");
  fs::create_symlink(dir_ / "loop-a", dir_ / "loop-b");
  fs::create_directory(dir_ / "real");
  fs::create_symlink(dir_ / "dangling", dir_ / "real" / "inner");
  const struct {
    const char* option;
    const char* folder;
    const char* says;
  } cases[] = {
      {"--panel", "dangling", "is a symbolic link to nothing"},
      {"--export-csv", "dangling", "is a symbolic link to nothing"},
      {"--panel", "loop-a", "is a loop of symbolic links"},
      {"--export-csv", "loop-b/sub", "is a loop of symbolic links"},
      {"--panel", "real/inner/deeper", "is a symbolic link to nothing"},
      // A folder that takes no new folder, though writable to access().
      {"--panel", "/proc/x", "cannot make the folder '/proc/x' in '/proc'"},
      {"--export-csv", "/proc/x/y", "cannot make the folder '/proc/x/y' in '/proc'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " " + c.folder);
    const RunResult result = run(kSmall + c.option + " " + quoted((dir_ / c.folder).string()) + " --state " +
                                 quoted((dir_ / "state.json").string()));
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find(std::string("household-run: ") + c.option + ": cannot "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.says), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "state.json"));
  }
}

TEST_F(RunnerCli, AnOutputThatCannotBeWrittenLosesNoOtherOne) {
  // A panel of 2,000 households a month passes the 64 KiB limit in its first
  // month, the state after the last; the series of three months fits.
  const RunResult result =
      run("--steps 3 --entropy-seed 5 --set init_households=2000 --set init_firms=100 --quiet "
          "--panel " +
              quoted((dir_ / "panel").string()) + " --series " + quoted((dir_ / "s.csv").string()) + " --state " +
              quoted((dir_ / "state.json").string()),
          "ulimit -f 64");
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string last = result.err.substr(result.err.rfind('\n', result.err.size() - 2) + 1);
  EXPECT_TRUE(last.starts_with("household-run: --panel: cannot write '")) << result.err;
  EXPECT_NE(last.find("households.csv': File too large; --state: cannot write '"), std::string::npos) << result.err;
  EXPECT_NE(last.find("every other output asked for is written"), std::string::npos) << result.err;
  const std::string series = read_file(dir_ / "s.csv");
  EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), 4);
  EXPECT_TRUE(fs::exists(dir_ / "s.csv.run.json"));
  EXPECT_FALSE(fs::exists(dir_ / "state.json"));
  EXPECT_EQ(names_in(dir_ / "panel"), std::vector<std::string>{});
}

TEST_F(RunnerCli, AFolderOutputsFileThatIsStandardOutputIsRefused) {
  // Standard output goes to out.txt here: a link to it inside an output folder
  // would replace the file the run's own lines go to.
  const struct {
    const char* option;
    const char* file;
  } cases[] = {
      {"--panel", "households.csv"},
      {"--panel", "run.json"},
      {"--export-csv", "Household_Liquidity.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    fs::remove_all(dir_ / "folder");
    fs::create_directory(dir_ / "folder");
    fs::create_symlink("/proc/self/fd/1", dir_ / "folder" / c.file);
    const RunResult result = run(kSmall + c.option + " " + quoted((dir_ / "folder").string()));
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_NE(result.err.find("it is the file this program's standard output or standard error goes to"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
  }
}

}  // namespace
