// The household-sweep program: bad arguments and bad sweep files end it
// before anything runs, with one line naming the problem and status 2.
#include <gtest/gtest.h>

#include <sched.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Most tests call the program's entry point inside the test process through run(). The tests that
// need a process-wide limit, a pipe or a redirected stream start the built program through the
// shell instead, so that the limit or redirection does not touch the test process.
class SweepProgram : public ScratchFolder {
 protected:
  // The arguments hold no program name, so an empty list stands for a bare command line. err is
  // replaced on each call, which lets a test reuse one string for several runs. Standard output is
  // not captured here; a test that reads it starts its own capture around the call.
  int run(std::vector<std::string> args, std::string& err) {
    ::testing::internal::CaptureStderr();
    const int status = household_sweep_main(args, "test-version");
    // Fetching the text also ends the capture. GoogleTest allows one capture of standard error at
    // a time, so the next run() depends on this one being closed.
    err = ::testing::internal::GetCapturedStderr();
    return status;
  }
};

TEST_F(SweepProgram, RefusesBadArgumentsAndSweepFilesBeforeAnyRun) {
  const std::string good = (root_ / "good.json").string();
  const std::string bad = (root_ / "bad.json").string();
  write_text(good, kSmallSweep);
  // The first grid value is good and the second is a string, so the message has to point at index
  // 1: grid.delta[1].
  write_text(bad, R"({"steps": 3, "grid": {"delta": [0.1, "x"]}, "replicates": 1})");
  // One case passes this file as the sweep and root_ as the output folder, so the folder's own
  // sweep.json would be the input itself.
  write_text(root_ / "sweep.json", kSmallSweep);
  const std::string deep = (root_ / "deep.json").string();
  // The brackets balance, so the text is well-formed JSON and the refusal has to come from its
  // depth, not from a syntax error.
  write_text(deep, R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "base": )" + std::string(100000, '[') +
                       std::string(100000, ']') + "}");
  const std::string huge = (root_ / "huge.json").string();
  // 1e400 is a valid JSON number, but a double ends near 1.8e308.
  write_text(huge, R"({"steps": 3, "grid": {"delta": [1e400]}, "replicates": 1})");
  // Control characters in what the line echoes (a key, a path) are escaped.
  const std::string control = (root_ / "control.json").string();
  write_text(control, R"({"steps": 3, "grid": {"delta": [0.1]}, "replicates": 1, "gr\nid\u001b[2J": 1})");
  // Refused by its size before it is read (a sparse file: no 17 MiB written).
  const std::string large = (root_ / "large.json").string();
  // A lone brace is not valid JSON: if the content were parsed, a syntax message would appear in
  // place of the one about size.
  write_text(large, "{");
  // 16 * 1024 * 1024 + 1 is 16777217, one byte over the limit, and the same number is expected in
  // the message.
  fs::resize_file(large, 16 * 1024 * 1024 + 1);
  const std::string long_run = (root_ / "long.json").string();
  write_text(long_run, R"({"steps": 10000000, "grid": {"delta": [0.1]}, "replicates": 1})");
  // This is only a name. The folder is left uncreated so that its absence can be checked after the
  // cases.
  const std::string out = (root_ / "out").string();
  struct Case {
    std::vector<std::string> args;
    // A part of the expected line, searched for anywhere in it; it also labels the case when the
    // status is wrong.
    std::string message_part;
  };
  // The cases share one output path and must all be refused. A case that got as far as creating
  // the folder would fail the check after the loop, whichever case it was.
  const Case cases[] = {
      {{}, "name the sweep file"},
      {{good}, "--out DIR is required"},
      {{good, "--out"}, "--out needs a value"},
      {{good, "--out", out, "--jobs", "0"}, "--jobs must be a whole number from 1"},
      {{good, "--out", out, "--jobs", "two"}, "--jobs must be a whole number from 1 to 4096, got 'two'"},
      {{good, "--out", out, "--max-runs", "-1"}, "--max-runs must be a whole number from 1"},
      {{good, "--out", out, "--bogus"}, "unknown option '--bogus'"},
      {{good, good, "--out", out}, "one sweep file only"},
      {{(root_ / "missing.json").string(), "--out", out}, "cannot read the sweep file"},
      {{root_.string(), "--out", out}, "is a folder"},
      {{bad, "--out", out}, "bad.json: grid.delta[1]: must be a number"},
      {{(root_ / "sweep.json").string(), "--out", root_.string()}, "is where the output folder keeps its record"},
      {{deep, "--out", out}, "deep.json: sweep: the JSON is nested deeper than"},
      {{huge, "--out", out}, "huge.json: sweep: number out of range: 1e400"},
      {{control, "--out", out}, "gr\\nid\\x1b[2J: unknown field"},
      {{(root_ / "new\nline.json").string(), "--out", out}, "new\\nline.json"},
      {{good, "--out", out, "--jobs\r"}, "unknown option '--jobs\\r'"},
      {{good, "--out", out, "--job", "2"}, "unknown option '--job' (did you mean --jobs?)"},
      {{good, "--out", out, "--out=" + out + "2"}, "--out is given twice ('" + out + "' and '" + out + "2')"},
      {{good, "--out", out, "--quiet=yes"}, "--quiet takes no value"},
      {{large, "--out", out},
       "the sweep file '" + large + "' is 16777217 bytes; a sweep file may hold at most 16777216 bytes (16 MiB)"},
      {{long_run, "--out", out}, long_run + ": steps: must be at most 1000000"},
      {{"--calibrate", good}, "--calibrate RECORD needs --out DIR"},
      {{"--calibrate", good, good, "--out", out}, "give no sweep file with it"},
      {{"--calibrate", "", "--out", out}, "--calibrate needs a calibration record, got ''"},
  };
  for (const auto& c : cases) {
    std::string err;
    EXPECT_EQ(run(c.args, err), 2) << c.message_part;
    EXPECT_NE(err.find(c.message_part), std::string::npos) << err;
    // Exactly one newline means one complete line. This also tests the escaping: a path such as
    // new, newline, line.json echoed raw would bring the count to 2.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_FALSE(fs::exists(out));  // nothing was created
  // The refused case must have left its input byte for byte as it was.
  EXPECT_EQ(read_text(root_ / "sweep.json"), kSmallSweep);
}

TEST_F(SweepProgram, WarnsAboutParametersNoRuleReadsAndRuns) {
  const std::string sweep = (root_ / "sweep.json").string();
  write_text(sweep, R"({"steps": 2, "base": {"init_households": 20, "init_firms": 8, "Theta": 0.1},
                        "grid": {"delta": [0.1]}, "replicates": 1})");
  std::string err;
  ASSERT_EQ(run({sweep, "--out", (root_ / "out").string(), "--quiet"}, err), 0) << err;
  // The whole text is compared, not a part of it, so a second warning or a progress line would
  // fail the test.
  EXPECT_EQ(err, "household-sweep: " + sweep +
                     ": warning: base.Theta: Theta is read by no rule: setting it has no effect on the economy "
                     "(did you mean theta? Names are case-sensitive)\n");
  // The sweep as the folder's sweep.json records it lists every parameter:
  // run again, it warns about the one set to a value of its own, not about
  // alpha, Psi_quant and Theta at their defaults.
  const std::string own = (root_ / "again.json").string();
  // The record keeps the sweep under its "sweep" key, beside other data such as the version, so
  // only that part is written out as a sweep file.
  write_text(own, nlohmann::ordered_json::parse(read_text(root_ / "out" / "sweep.json"))["sweep"].dump());
  // The output folder is the one already filled. A folder that holds a different sweep is refused
  // with status 2, so status 0 also shows that the fully listed form counts as the same sweep.
  ASSERT_EQ(run({own, "--out", (root_ / "out").string(), "--quiet"}, err), 0) << err;
  EXPECT_EQ(err, "household-sweep: " + own +
                     ": warning: base.Theta: Theta is read by no rule: setting it has no effect on the economy "
                     "(did you mean theta? Names are case-sensitive)\n");
}

TEST_F(SweepProgram, TheDefaultJobsFollowTheCpuAffinityAndTheLastLineNamesEveryFileWritten) {
  const std::string sweep = (root_ / "sweep.json").string();
  // Two points with two replicates each make the 4 runs that the messages below count.
  write_text(sweep, R"({"steps": 3, "replicates": 2, "common_random_numbers": true,
                        "base": {"init_households": 20, "init_firms": 8},
                        "points": [{"theta": 0.1}, {"theta": 0.2}], "baseline": 1})");
  const std::string out = (root_ / "out").string();
  // As under taskset -c 0: one core allowed, one job by default.
  cpu_set_t before;
  // A pid of 0 means the calling thread. Threads started later inherit its mask, so it is saved
  // here to be put back after the run.
  ASSERT_EQ(::sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  // Takes the first CPU this process may already use. CPU 0 may lie outside the allowed set, in a
  // container for example, and a mask without any permitted CPU is rejected.
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  }
  ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
  std::string err;
  // The status is kept and asserted only after the mask is restored: a failing ASSERT returns from
  // the test at once and would leave later tests confined to one CPU.
  const int status = run({sweep, "--out", out}, err);
  ::sched_setaffinity(0, sizeof before, &before);
  ASSERT_EQ(status, 0) << err;
  EXPECT_NE(err.find("4 of 4 runs done (4 in this session, 1 job, "), std::string::npos) << err;
  const std::vector<std::string> lines = lines_of(err);
  // Calling back() on an empty vector is undefined, so the test has to stop here if nothing was
  // printed.
  ASSERT_FALSE(lines.empty());
  // rfind with position 0 can match only at the start, so this is a prefix test; the line may go
  // on after the closing bracket.
  EXPECT_EQ(lines.back().rfind("household-sweep: wrote " + out + "/summary.csv, " + out + "/effects.csv and " + out +
                                   "/report.html (4 runs went well, 0 failed, of 4)",
                               0),
            0u)
      << err;
}

TEST_F(SweepProgram, AFailedRunIsNamedByItsPointAndInterventionsAsWellAsItsValues) {
  const std::string sweep = (root_ / "sweep.json").string();
  // 5e-324 is the smallest positive double, so the factor itself is not zero, but its product with
  // a price of 0.5 or less rounds to 0.0. With one replicate per point, the second point is run 2.
  write_text(sweep, R"({"steps": 3, "replicates": 1, "base": {"init_households": 20, "init_firms": 8},
                        "points": [{}, {"interventions": ["2:firm_price*=5e-324"]}]})");
  std::string err;
  run({sweep, "--out", (root_ / "out").string(), "--jobs", "1"}, err);
  // The expected text stops after "seed ", which leaves the seed's value open.
  EXPECT_NE(err.find("household-sweep: run 2 (point 2, interventions 2:firm_price*=5e-324, replicate 1, seed "),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("failed: intervention '2:firm_price*=5e-324': it would leave firm 20's price at 0.0"),
            std::string::npos)
      << err;
}

TEST_F(SweepProgram, StopsAfterMaxRunsAndSaysHowFarItGot) {
  const std::string sweep = (root_ / "sweep.json").string();
  write_text(sweep, kSmallSweep);
  const std::string out = (root_ / "out").string();
  std::string err;
  // Stopping at the limit is not an error: 5 of the 8 runs are done and the status is still 0.
  ASSERT_EQ(run({sweep, "--out", out, "--jobs", "2", "--max-runs", "5"}, err), 0) << err;
  EXPECT_NE(err.find("5 of 8 runs done"), std::string::npos) << err;
  EXPECT_NE(err.find("run the same command again"), std::string::npos) << err;
  EXPECT_NE(err.find("/8 runs, "), std::string::npos) << err;  // the progress line

  // The second call drops --jobs and --max-runs and is still accepted for the same folder, so
  // these options are not part of what makes a sweep the same.
  ASSERT_EQ(run({sweep, "--out", out, "--quiet"}, err), 0) << err;
  EXPECT_EQ(err, "");
  // One header line and 8 runs make 9 lines.
  EXPECT_EQ(lines_of(read_text(fs::path(out) / "runs.csv")).size(), 9u);
  EXPECT_NE(read_text(fs::path(out) / "sweep.json").find("\"version\": \"test-version\""), std::string::npos);

  // The 11 characters replaced are the quoted key (7), the colon, the space and the two digits. If
  // kSmallSweep stops containing this exact text, find returns npos and replace throws.
  write_text(sweep,
             std::string(kSmallSweep).replace(std::string(kSmallSweep).find("\"steps\": 12"), 11, "\"steps\": 6"));
  EXPECT_EQ(run({sweep, "--out", out}, err), 2);
  EXPECT_NE(err.find("holds a different sweep: steps (12 there, 6 here)"), std::string::npos) << err;
}

TEST_F(SweepProgram, AFileSizeLimitEndsTheSweepWithOneLineAndKeepsFinishedRuns) {
  const fs::path sweep = root_ / "sweep.json";
  write_text(sweep, kSmallSweep);
  const fs::path out = root_ / "out";
  const fs::path err = root_ / "err.txt";
  // 8 blocks of at most 1 KiB: room for the folder's record, not for the series of every run.
  const int status = run_command("ulimit -f 8; exec " + std::string(HM_BINARY_DIR) + "/apps/household-sweep " +
                                 sweep.string() + " --out " + out.string() + " --jobs 1 --quiet 2> " + err.string());
  const std::string message = read_text(err);
  EXPECT_EQ(status, 1) << message;
  EXPECT_NE(message.find("File too large"), std::string::npos) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  for (const auto& entry : fs::directory_iterator(out)) {
    // No temporary file is left.
    EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
  }
}

// A stream has no size to check and may never end, so it is refused before
// anything is read, however much it would hold.
TEST_F(SweepProgram, AStreamIsRefusedBeforeItIsRead) {
  const fs::path err = root_ / "err.txt";
  // A pipeline's status is that of its last command, so head's fate does not matter. 17000000
  // bytes is over the 16777216 limit, yet the message must speak of the pipe and not of the size.
  const int status =
      run_command("head -c 17000000 /dev/zero | " + std::string(HM_BINARY_DIR) +
                  "/apps/household-sweep /dev/stdin --out " + (root_ / "out").string() + " 2> " + err.string());
  const std::string message = read_text(err);
  EXPECT_EQ(status, 2) << message;
  EXPECT_EQ(message, "household-sweep: the sweep file '/dev/stdin' is a named pipe, not a regular file\n");
  EXPECT_FALSE(fs::exists(root_ / "out"));
}

TEST_F(SweepProgram, HelpDescribesTheSweepFileAndVersionNamesTheProgram) {
  ::testing::internal::CaptureStdout();
  std::string err;
  EXPECT_EQ(run({"--help"}, err), 0);
  const std::string help = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(err, "");
  // Besides the field names, the help must state the two limits enforced above: 16 MiB for the
  // file and 1000000 steps.
  for (const char* field : {"steps", "replicates", "base", "grid", "points", "entropy_seed", "common_random_numbers",
                            "series", "docs/experiments.md", "--version", "16 MiB", "1000000"}) {
    EXPECT_NE(help.find(field), std::string::npos) << field;
  }
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(run({"--version"}, err), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "household-sweep test-version\n");
  EXPECT_EQ(err, "");
}

// Standard output that cannot be written (a full disk) ends the program with
// status 1 and one line on standard error, not with success.
TEST_F(SweepProgram, AFailedWriteOfStandardOutputIsAnError) {
  // Opening /dev/full succeeds, but each write to it fails with "No space left on device". Short
  // output can wait in a buffer, so the failure may show only when the buffer is flushed.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const char* option : {"--help", "--version"}) {
    const fs::path err = root_ / "err.txt";
    const int status =
        run_command(std::string(HM_BINARY_DIR) + "/apps/household-sweep " + option + " > /dev/full 2> " + err.string());
    const std::string message = read_text(err);
    EXPECT_EQ(status, 1) << option;
    EXPECT_EQ(message, "household-sweep: cannot write to standard output: No space left on device\n") << option;
  }
}

TEST(ProjectVersion, CitationFileCarriesTheProgramsVersion) {
  const std::string citation = read_text(std::filesystem::path(HM_SOURCE_DIR) / "CITATION.cff");
  ASSERT_FALSE(citation.empty());
  std::string version;
  for (const auto& line : lines_of(citation)) {
    // "version:" is 8 characters long. The match is at the start of the line, so a key such as
    // cff-version does not count.
    if (line.starts_with("version:")) version = line.substr(8);
  }
  // Strips blanks and quotes from both ends: a value written as "1.2.3" in quotes becomes 1.2.3.
  // If no version was found, the string stays empty and the comparison fails.
  version.erase(0, version.find_first_not_of(" \"'"));
  version.erase(version.find_last_not_of(" \"'") + 1);
  EXPECT_EQ(version, HM_PROJECT_VERSION);
  // household-sweep --version prints the same version (the program is built with the project's).
  const fs::path out = fs::temp_directory_path() / ("hm-version-" + std::to_string(::getpid()) + ".txt");
  ASSERT_EQ(run_command(std::string(HM_BINARY_DIR) + "/apps/household-sweep --version > " + out.string()), 0);
  EXPECT_EQ(read_text(out), std::string("household-sweep ") + HM_PROJECT_VERSION + "\n");
  fs::remove(out);
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// Every option of household-sweep's table is in its usage text's first lines.
TEST(SweepOptionTable, IsInTheUsageText) {
  const std::string usage = sweep_usage();
  // Only the text before the description is searched, so an option mentioned just further down
  // does not count. If the marker were absent, find would return npos and the whole text would be
  // searched.
  const std::string synopsis = usage.substr(0, usage.find("\n  Runs"));
  for (const OptionSpec& spec : sweep_option_table()) {
    if (spec.name == "-h") continue;  // --help's short form
    EXPECT_NE(synopsis.find(std::string(spec.name)), std::string::npos) << spec.name;
  }
}

}  // namespace
}  // namespace hm
