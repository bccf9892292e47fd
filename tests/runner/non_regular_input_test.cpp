// The files household-run and household-sweep read whole (a state file to
// resume, a sweep file, a sweep folder's sweep.json) must be regular files: a
// named pipe, with or without a writer, a folder or a device is refused at
// once with one line naming the path and what it is, status 2, and nothing
// written. Each program runs under `timeout`, so a program that waits on a
// pipe fails its case (status 124) instead of holding up the suite.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "runner/runner_cli_support.hpp"

namespace hm::runner_test {
namespace {

// A program that has not answered in this long is waiting on its input.
constexpr const char* kDeadline = "timeout -k 5 60 ";

enum class Kind { pipe_without_writer, pipe_with_writer, folder, device, regular };

struct Case {
  const char* name;
  Kind kind;
  const char* what;  // the words the refusal uses; "" for a regular file, which is read
};

const Case kCases[] = {
    {"pipe_without_writer", Kind::pipe_without_writer, "a named pipe"},
    {"pipe_with_writer", Kind::pipe_with_writer, "a named pipe"},
    {"folder", Kind::folder, "a folder"},
    {"device", Kind::device, "a character device"},
    {"regular_file", Kind::regular, ""},
};

class NonRegularInput : public RunnerCli, public ::testing::WithParamInterface<Case> {
 protected:
  // A scratch folder of its own: a case's test name holds a '/'.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hm-non-regular-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }

  // Makes the input of this case at `path` (a device is /dev/null, not made);
  // returns the path the program is given.
  std::string make_input(const fs::path& path) {
    switch (GetParam().kind) {
      case Kind::pipe_without_writer:
      case Kind::pipe_with_writer:
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return path.string();
      case Kind::folder:
        fs::create_directories(path);
        return path.string();
      case Kind::device:
        return "/dev/null";
      case Kind::regular:
        std::ofstream(path) << "{}";
        return path.string();
    }
    return path.string();
  }

  // Runs `program arguments` under the deadline; for a pipe with a writer, a
  // process holds the pipe open for writing (and never writes) meanwhile.
  RunResult run_program(const std::string& program, const std::string& arguments, const std::string& input) {
    std::string script;
    if (GetParam().kind == Kind::pipe_with_writer) script = "sleep 120 3<>" + shell_word(input) + " & writer=$!; ";
    script += kDeadline + std::string(HM_BINARY_DIR) + "/apps/" + program + " " + arguments + " > " +
              shell_word((dir_ / "out.txt").string()) + " 2> " + shell_word((dir_ / "err.txt").string()) +
              "; status=$?; ";
    if (GetParam().kind == Kind::pipe_with_writer) script += "kill $writer; ";
    script += "exit $status";
    const std::string command = "sh -c " + shell_word(script);
    const int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return {status, read_file(dir_ / "out.txt"), read_file(dir_ / "err.txt")};
  }

  // The refusal of this case: status 2 and one line naming the input and its
  // kind; a regular file is read (and refused for what it holds instead).
  void expect_refused(const RunResult& result, const std::string& input, const std::string& program) {
    // 124: stopped at the deadline; 137: killed when it did not stop.
    ASSERT_TRUE(result.status != 124 && result.status != 137) << program << " waited on " << input;
    EXPECT_EQ(result.status, 2) << result.err;
    const std::string kind = "'" + input + "' is " + GetParam().what + ", not a regular file";
    if (GetParam().kind == Kind::regular) {
      EXPECT_EQ(result.err.find("not a regular file"), std::string::npos) << result.err;
    } else {
      EXPECT_NE(result.err.find(kind), std::string::npos) << result.err;
      EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    }
    EXPECT_EQ(result.out, "");
  }
};

TEST_P(NonRegularInput, ResumeRefusesAStateFileThatIsNotARegularFile) {
  const std::string input = make_input(dir_ / "state.json");
  const fs::path next = dir_ / "next.json";
  const RunResult result = run_program(
      "household-run", "--resume " + shell_word(input) + " --steps 1 --state " + shell_word(next.string()), input);
  expect_refused(result, input, "household-run");
  EXPECT_FALSE(fs::exists(next));
}

TEST_P(NonRegularInput, SweepRefusesASweepFileThatIsNotARegularFile) {
  const std::string input = make_input(dir_ / "sweep.json");
  const fs::path out = dir_ / "out";
  const RunResult result =
      run_program("household-sweep", shell_word(input) + " --out " + shell_word(out.string()) + " --quiet", input);
  expect_refused(result, input, "household-sweep");
  EXPECT_FALSE(fs::exists(out));
}

TEST_P(NonRegularInput, SummariseRefusesAFolderRecordThatIsNotARegularFile) {
  const fs::path folder = dir_ / "swept";
  fs::create_directories(folder);
  // The record is found inside the folder, so a device is reached through a link to it.
  std::string input = (folder / "sweep.json").string();
  if (GetParam().kind == Kind::device) {
    fs::create_symlink("/dev/null", input);
  } else {
    make_input(input);
  }
  const RunResult result = run_program("household-sweep", "--summarise " + shell_word(folder.string()), input);
  expect_refused(result, input, "household-sweep --summarise");
  std::size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder)) entries += entry.path().filename() == "sweep.json" ? 0 : 1;
  EXPECT_EQ(entries, 0u) << "--summarise wrote beside a refused record";
}

// The folder's tables are read too, by --summarise and by a sweep that
// resumes the folder: one that is not a regular file is refused the same way
// before anything is opened (a pipe's open would wait for a writer).
TEST_P(NonRegularInput, SummariseAndResumeRefuseAFolderTableThatIsNotARegularFile) {
  const fs::path sweep = dir_ / "tiny.json";
  std::ofstream(sweep) << R"({"steps": 2, "replicates": 1, "base": {"init_households": 20, "init_firms": 8}})";
  for (const char* table : {"runs.csv", "series.csv"}) {
    SCOPED_TRACE(table);
    const fs::path folder = dir_ / (std::string("swept-") + table);
    const std::string sweep_arguments =
        shell_word(sweep.string()) + " --out " + shell_word(folder.string()) + " --quiet";
    const std::string make = std::string(HM_BINARY_DIR) + "/apps/household-sweep " + sweep_arguments + " 2>/dev/null";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const std::string input = (folder / table).string();
    fs::remove(input);
    if (GetParam().kind == Kind::device) {
      fs::create_symlink("/dev/null", input);
    } else {
      make_input(input);
    }
    if (GetParam().kind == Kind::regular) continue;  // "{}" is a table with another header: refused for that
    fs::remove(folder / "summary.csv");
    expect_refused(run_program("household-sweep", "--summarise " + shell_word(folder.string()) + " --quiet", input),
                   input, "household-sweep --summarise");
    EXPECT_FALSE(fs::exists(folder / "summary.csv"));
    expect_refused(run_program("household-sweep", sweep_arguments, input), input, "household-sweep");
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, NonRegularInput, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hm::runner_test
