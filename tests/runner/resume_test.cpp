// household-run's checkpoints as a user meets them: a run resumed from its
// state file continues the uninterrupted run byte for byte; the identity line,
// pasted into a shell, remakes a run; --series-from-start gives the whole
// series; a stop signal leaves every output asked for, for the months done;
// a state file that cannot be continued is refused with one line and status
// 2, and nothing is written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "toolkit/shell_words.hpp"

namespace {

namespace fs = std::filesystem;

// Runs household-run in a fresh folder per test and compares the files it leaves: an interrupted
// or resumed run is held against one made in a single go with the same settings and seed. The
// fixture's run() works inside that folder, so file names on the command line can be relative,
// while shell() starts the program from other folders. A second fixture makes one valid state and
// edits copies of it to see each one refused. The last test switches an environment variable on
// and off between runs, so the order of its steps matters.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Binary mode keeps NUL bytes and newlines as given. The stream closes on return, so a program
// started next sees the whole file.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// A final newline does not add an empty line, so a series of 60 months gives 61 lines: the header
// and one per month.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

struct Result {
  int status;
  std::string out;
  std::string err;
};

// Ends in a space so that further options can be appended directly. It goes to the runs that start
// an economy, not to those that resume one, because --set is refused together with --resume.
const std::string kStressed =
    "--set init_households=50 --set init_firms=10 --set num_typeA=3 --set theta=0.5 --set Phi_max=0.05 "
    "--set Phi_min=0.02 --set gamma=3 --set lambda_=1 --set seed=7 ";

class Resume : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test's name keep tests that run at the same time out of each other's
    // folder. Clearing it first removes what an earlier process with the same id may have left.
    dir_ = fs::temp_directory_path() / ("hm-resume-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Gives a full path, needed where the program is started from a folder other than `dir_`.
  std::string path(const char* name) const { return (dir_ / name).string(); }

  // Runs household-run in `dir_` with the program's own name on the command line.
  Result run(const std::string& arguments) {
    // Each call overwrites out.txt and err.txt, so the texts are copied into the result. The
    // arguments are not quoted here, and the shell splits them into words.
    const std::string command = "cd " + dir_.string() + " && " + std::string(HM_BINARY_DIR) + "/apps/household-run " +
                                arguments + " > out.txt 2> err.txt";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir_ / "out.txt"), read_file(dir_ / "err.txt")};
  }

  fs::path dir_;
};

TEST_F(Resume, ResumedRunContinuesTheUninterruptedOneByteForByte) {
  const Result whole = run(kStressed + "--steps 60 --entropy-seed 42 --series c.csv --state c.json");
  ASSERT_EQ(whole.status, 0) << whole.err;
  const std::vector<std::string> whole_rows = lines_of(read_file(dir_ / "c.csv"));
  ASSERT_EQ(whole_rows.size(), 61u);

  // The months cover the edges: 0 resumes a state before any month has run, and 59 leaves a single
  // month to do.
  for (const int month : {0, 1, 25, 59}) {
    SCOPED_TRACE("resumed at month " + std::to_string(month));
    const Result first =
        run(kStressed + "--steps " + std::to_string(month) + " --entropy-seed 42 --state a.json --quiet");
    ASSERT_EQ(first.status, 0) << first.err;
    // No settings and no seed are passed, so the resumed run has to take both from the state file.
    const Result rest = run("--resume a.json --steps " + std::to_string(60 - month) + " --series b.csv --state b.json");
    ASSERT_EQ(rest.status, 0) << rest.err;

    const std::vector<std::string> rows = lines_of(read_file(dir_ / "b.csv"));
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(60 - month + 1));
    EXPECT_EQ(rows[0], whole_rows[0]) << "header";
    for (std::size_t i = 1; i < rows.size(); ++i) {
      // Row i of the resumed series is month `month` + i. Resumed at month 25 it has 36 lines, and
      // its row 1 must equal row 26 of the whole series.
      EXPECT_EQ(rows[i], whole_rows[static_cast<std::size_t>(month) + i]) << "row " << i;
    }
    // EXPECT_TRUE on a comparison keeps a failure short, where EXPECT_EQ would print both states
    // in full.
    EXPECT_TRUE(read_file(dir_ / "b.json") == read_file(dir_ / "c.json")) << "final states differ";

    // The price lines after month `month` are the uninterrupted run's last ones.
    const std::string& all = whole.out;
    // The sizes are unsigned, so this check must come before the subtraction below, which would
    // otherwise wrap round when the resumed run printed more than the whole one.
    ASSERT_GE(all.size(), rest.out.size());
    EXPECT_TRUE(all.compare(all.size() - rest.out.size(), rest.out.size(), rest.out) == 0) << "price lines differ";
  }
}

TEST_F(Resume, EveryOutputNamesItsRun) {
  fs::create_directory(dir_ / "net");
  const Result result = run(kStressed +
                            "--steps 3 --entropy-seed 42 --series s.csv --state s.json --export-csv net "
                            "--export-graphml net.graphml --export net.xlsx --quiet");
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string identity = read_file(dir_ / "s.csv.run.json");
  EXPECT_NE(identity.find("\"entropy_seed\":\"42\""), std::string::npos) << identity;
  EXPECT_NE(identity.find("\"month\":3"), std::string::npos) << identity;
  EXPECT_NE(identity.find("\"theta\":0.5"), std::string::npos) << identity;
  // The identity file ends with one character more than the object itself, so that character is
  // cut off before the object is looked for inside the state.
  EXPECT_NE(read_file(dir_ / "s.json").find("\"run\":" + identity.substr(0, identity.size() - 1)), std::string::npos);
  EXPECT_EQ(read_file(dir_ / "net" / "run.json"), identity);
  // GraphML is XML, so the quotes of the identity appear there in escaped form and the plain text
  // would not be found.
  EXPECT_NE(read_file(dir_ / "net.graphml").find("&quot;entropy_seed&quot;:&quot;42&quot;"), std::string::npos);
  EXPECT_TRUE(fs::exists(dir_ / "net.xlsx"));
}

// Runs `script` with /bin/sh in `folder`, standard output and error to files in `dir`.
Result shell(const fs::path& folder, const std::string& script, const fs::path& dir) {
  // The script is quoted as one word for the outer shell, so the quotes inside it reach the inner
  // /bin/sh untouched. That is what makes this equal to pasting the line at a prompt.
  const std::string command = "cd " + hm::shell_word(folder.string()) + " && /bin/sh -c " + hm::shell_word(script) +
                              " > " + hm::shell_word((dir / "out.txt").string()) + " 2> " +
                              hm::shell_word((dir / "err.txt").string());
  const int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, read_file(dir / "out.txt"), read_file(dir / "err.txt")};
}

TEST_F(Resume, TheIdentityLinePastedIntoAShellRemakesTheRun) {
  // However the program was started, the printed command runs as pasted from
  // the folder it was started in, and makes the same series.
  const fs::path build = HM_BINARY_DIR;
  const std::string program = (build / "apps" / "household-run").string();
  // `printed_program` is the first word expected in the printed command. It differs from `launch`
  // where the words used to start the program would not work, or are not the form printed, in that
  // folder.
  struct Case {
    const char* name;
    fs::path folder;
    std::string launch;  // shell words that start the program
    std::string printed_program;
  };
  // From the program's own folder the command needs the ./ in front, since a shell looks up a bare
  // name in PATH. In the last case bash takes the program as $0 and runs it under a false argv[0],
  // so the printed path cannot come from argv[0].
  const std::vector<Case> cases = {
      {"relative path from the build folder", build, "apps/household-run", "apps/household-run"},
      {"absolute path from elsewhere", dir_, program, program},
      {"absolute path from its own folder", build / "apps", program, "./household-run"},
      {"an argv[0] that names nothing", dir_, "bash -c 'exec -a bogus-name \"$0\" \"$@\"' " + program, program},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files go before each case, so a run that wrote nothing cannot pass by comparing the
    // files of the case before.
    fs::remove(dir_ / "first.csv");
    fs::remove(dir_ / "again.csv");
    // No entropy seed: drawn from the system, and printed.
    const Result first =
        shell(c.folder, c.launch + " " + kStressed + "--steps 4 --series " + path("first.csv") + " --quiet", dir_);
    ASSERT_EQ(first.status, 0) << first.err;
    std::smatch found;
    // The capture runs to the end of the line, so the whole command is taken, including the seed
    // that the first run drew for itself.
    ASSERT_TRUE(std::regex_search(first.err, found, std::regex("remake with: ([^\n]*)"))) << first.err;
    const std::string command = found[1].str();
    EXPECT_EQ(command.rfind(c.printed_program + " ", 0), 0u) << command;
    EXPECT_NE(command.find("--entropy-seed "), std::string::npos);
    const Result again = shell(c.folder, command + " --series " + path("again.csv") + " --quiet", dir_);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(dir_ / "again.csv"), read_file(dir_ / "first.csv"));
    // The identity files must match as well, although the two series have different names and the
    // second run was given its seed explicitly.
    EXPECT_EQ(read_file(dir_ / "again.csv.run.json"), read_file(dir_ / "first.csv.run.json"));
  }
}

TEST_F(Resume, SeriesFromStartHoldsTheSavedMonthsToo) {
  ASSERT_EQ(run(kStressed + "--steps 60 --entropy-seed 42 --series c.csv --quiet").status, 0);
  ASSERT_EQ(run(kStressed + "--steps 25 --entropy-seed 42 --series a.csv --state a.json --quiet").status, 0);
  // 25 saved months and 35 new ones make the 60 of the uninterrupted run, so the files can be
  // compared whole, header included.
  const Result rest = run("--resume a.json --steps 35 --series-from-start --series b.csv --quiet");
  ASSERT_EQ(rest.status, 0) << rest.err;
  EXPECT_TRUE(read_file(dir_ / "b.csv") == read_file(dir_ / "c.csv"));
  EXPECT_TRUE(read_file(dir_ / "b.csv.run.json") == read_file(dir_ / "c.csv.run.json"));
  // No months added: the checkpoint's whole series, as its own run wrote it.
  const Result none = run("--resume a.json --steps 0 --series-from-start --series d.csv --quiet");
  ASSERT_EQ(none.status, 0) << none.err;
  EXPECT_TRUE(read_file(dir_ / "d.csv") == read_file(dir_ / "a.csv"));
}

TEST_F(Resume, CheckpointsOfRealRunsLoad) {
  // The goldens' runs and a long one: each checkpoint continues.
  std::vector<std::string> arguments;
  for (const char* name : {"defaults-5", "scarce-200x20", "stressed-50x10"}) {
    std::string text = read_file(fs::path(HM_TEST_DATA) / "golden" / name / "arguments.txt");
    // The options are followed by more text on the same command line, and a newline between them
    // would end the shell command early. For a text of newlines only, npos + 1 wraps to 0 and
    // everything is erased.
    text.erase(text.find_last_not_of("\n") + 1);
    arguments.push_back(text);
  }
  arguments.push_back("--set init_households=5 --set init_firms=3 --set num_typeA=2 --entropy-seed 3 --steps 3000");
  for (const std::string& args : arguments) {
    SCOPED_TRACE(args);
    const Result first = run(args + " --state ck.json --quiet");
    ASSERT_EQ(first.status, 0) << first.err;
    const Result rest = run("--resume ck.json --steps 2 --series rest.csv --quiet");
    EXPECT_EQ(rest.status, 0) << rest.err;
  }
}

TEST_F(Resume, StopSignalWritesACheckpointToContinueFrom) {
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string program = std::string(HM_BINARY_DIR) + "/apps/household-run";
    // fork and exec are used here in place of run(), because the test needs the program's own
    // process id to signal it and must not wait for it to end first.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child only redirects its streams and becomes the program. If exec fails it leaves
    // through _exit, so it neither goes on with the tests nor runs the fixture's clean-up on the
    // parent's folder.
    if (child == 0) {
      ::freopen((dir_ / "err.txt").c_str(), "w", stderr);
      ::freopen("/dev/null", "w", stdout);
      ::execl(program.c_str(), program.c_str(), "--set", "init_households=3000", "--set", "init_firms=300", "--steps",
              "100000", "--entropy-seed", "5", "--state", (dir_ / "cp.json").c_str(), "--checkpoint-every", "100000",
              "--series", (dir_ / "long.csv").c_str(), "--export-csv", (dir_ / "net").c_str(), "--quiet",
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
    // The signal has to arrive while months are being computed. The 100,000 steps give the run far
    // more work than this pause, and checkpoints are also 100,000 months apart, so the one found
    // afterwards is due to the stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::kill(child, signal);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    // The program must end by its own exit, not be killed by the signal. The status follows the
    // shell's custom: 2 + 128 = 130 for SIGINT and 15 + 128 = 143 for SIGTERM.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 128 + signal);
    const std::string err = read_file(dir_ / "err.txt");
    EXPECT_NE(err.find("checkpoint written to " + (dir_ / "cp.json").string()), std::string::npos) << err;
    std::smatch month;
    ASSERT_TRUE(std::regex_search(err, month, std::regex("at month ([0-9]+)"))) << err;

    // The checkpoint continues exactly like a run that was never stopped.
    const int stopped_at = std::stoi(month[1].str());
    std::smatch continuing;
    ASSERT_TRUE(std::regex_search(err, continuing, std::regex("continue with: ([^\n]*)"))) << err;
    // It starts with the program as it runs from here (the test's folder).
    const std::string tail =
        " --resume " + (dir_ / "cp.json").string() + " --steps " + std::to_string(100000 - stopped_at);
    const std::string command = continuing[1].str();
    // Makes sure that something stands before the tail, so the lengths subtracted below cannot
    // wrap.
    ASSERT_GT(command.size(), tail.size());
    EXPECT_EQ(command.substr(command.size() - tail.size()), tail);
    // Compares the files the two paths lead to, not their spelling, so a relative path to the same
    // program is accepted.
    EXPECT_TRUE(fs::equivalent(command.substr(0, command.size() - tail.size()), program)) << command;

    // Every output asked for holds the months done.
    EXPECT_EQ(lines_of(read_file(dir_ / "long.csv")).size(), static_cast<std::size_t>(stopped_at) + 1);
    // The comma after the number keeps month 4 from being found in month 40.
    EXPECT_NE(read_file(dir_ / "long.csv.run.json").find("\"month\":" + std::to_string(stopped_at) + ","),
              std::string::npos);
    EXPECT_NE(read_file(dir_ / "net" / "run.json").find("\"month\":" + std::to_string(stopped_at) + ","),
              std::string::npos);
    const Result rest = run("--resume cp.json --steps 2 --series rest.csv --quiet");
    ASSERT_EQ(rest.status, 0) << rest.err;
    // Two months beyond the stop, so this one series can check both the rows written before the
    // signal and those of the resumed run.
    const Result whole = run("--set init_households=3000 --set init_firms=300 --entropy-seed 5 --steps " +
                             std::to_string(stopped_at + 2) + " --series whole.csv --quiet");
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto rest_rows = lines_of(read_file(dir_ / "rest.csv"));
    const auto whole_rows = lines_of(read_file(dir_ / "whole.csv"));
    const auto long_rows = lines_of(read_file(dir_ / "long.csv"));
    ASSERT_EQ(rest_rows.size(), 3u);
    // This form of std::equal reads as many rows from the second range as the first one has.
    // whole_rows has two more than long_rows, so it stays within bounds.
    EXPECT_TRUE(std::equal(long_rows.begin(), long_rows.end(), whole_rows.begin()));
    EXPECT_EQ(rest_rows[1], whole_rows[static_cast<std::size_t>(stopped_at) + 1]);
    EXPECT_EQ(rest_rows[2], whole_rows[static_cast<std::size_t>(stopped_at) + 2]);
  }
}

// A valid small state to edit into bad ones.
class BadState : public Resume {
 protected:
  // The base SetUp has to come first because it creates `dir_`. If making the state fails, this
  // fatal check also keeps the test body from running.
  void SetUp() override {
    Resume::SetUp();
    ASSERT_EQ(run("--set init_households=5 --set init_firms=3 --set num_typeA=2 --steps 2 --entropy-seed 1 "
                  "--state good.json --quiet")
                  .status,
              0);
    good_ = read_file(dir_ / "good.json");
  }
  // Replaces the first occurrence only. When `from` is not in the state the test is marked as
  // failed and the text comes back unchanged; EXPECT is used because an ASSERT cannot stand in a
  // function that returns a value.
  std::string edited(const std::string& from, const std::string& to) const {
    std::string text = good_;
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  }
  std::string good_;
};

TEST_F(BadState, IsRefusedWithOneLineAndNothingWritten) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const std::string golden_without_checkpoint = read_file(fs::path(HM_TEST_DATA) / "golden/defaults-5/state.json");
  // Bytes are counted from 1, so a NUL appended to a state of 1,000 bytes is byte 1,001. The
  // string is kept in a variable because the case holds only a pointer to its text.
  const std::string nul_at = "a NUL byte at byte " + std::to_string(good_.size() + 1);
  // Each edit breaks one rule and leaves the rest of the state valid: supplier 99 where there are
  // 3 firms, say, or one word too many for the generator. Texts that begin with a NUL are built
  // with an explicit length, 12 or 10, since a plain literal would end at that first byte.
  const std::vector<Case> cases = {
      {"not JSON", "hello\n", "not complete JSON"},
      {"empty", "", "empty"},
      {"cut short", good_.substr(0, good_.size() / 2), "not complete JSON"},
      {"another document", "{\"steps\": 1, \"grid\": {}}", "not a state file"},
      {"an older state", golden_without_checkpoint, "no checkpoint"},
      {"a later layout", edited("\"layout\":1", "\"layout\":3"), "layout"},
      {"links not mirrored", edited("\"typeA\":[0,", "\"typeA\":["), "do not mirror"},
      {"employer flag", edited("\"employed\":true", "\"employed\":false"), "employ"},
      {"supplier out of range", edited("\"typeA\":[", "\"typeA\":[99,"), "supplier"},
      {"bad parameter", edited("\"init_firms\":3", "\"init_firms\":1"), "init_firms"},
      {"short generator", edited("\"words\":[", "\"words\":[1,"), "words"},
      {"deep nesting", std::string(100000, '[') + std::string(100000, ']'), "nested"},
      {"huge number", edited("\"step_count\":2", "\"step_count\":1e400"), ""},
      {"shell code in the seed", edited("\"entropy_seed\":\"1\"", "\"entropy_seed\":\"1; touch PWNED\""),
       "entropy_seed"},
      {"the format a number", edited("\"format\":\"household-model checkpoint\"", "\"format\":1"), "not a state file"},
      {"a key given twice", edited("\"layout\":1", "\"layout\":1,\"layout\":1"), "appears twice"},
      {"demand seen at the 64-bit limit",
       std::regex_replace(good_, std::regex("\"d\":[0-9]+"), "\"d\":9223372036854775807",
                          std::regex_constants::format_first_only),
       "d (demand seen) is 9223372036854775807"},
      // The JSON parser would stop at a NUL byte and load the state before it.
      {"a NUL byte and more text after the state", good_ + std::string("\0{\"more\": 1}", 12), nul_at.c_str()},
      {"a NUL byte at the end", good_ + std::string(1, '\0'), "NUL byte"},
      {"a NUL byte inside the state", edited("\"layout\":", std::string("\0\"layout\":", 10)), "NUL byte"},
      {"open positions near the 64-bit limit",
       std::regex_replace(good_, std::regex("\"open_position\":[0-9]+"), "\"open_position\":9223372036854775807",
                          std::regex_constants::format_first_only),
       "open_position"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_file(dir_ / "bad.json", c.text);
    // Edited states are accepted here, so that each is refused for its own fault, not for its digest.
    const Result result = run("--resume bad.json --accept-edited-state --steps 1 --series out.csv --state out.json");
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
    EXPECT_NE(result.err.find("cannot resume from bad.json"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
    EXPECT_FALSE(fs::exists(dir_ / "out.json"));
    // This file would appear if the seed text from the state were ever run as part of a shell
    // command.
    EXPECT_FALSE(fs::exists(dir_ / "PWNED"));
  }
}

// good.json exists, so the first two are refused for the added option and not for the file. The
// others lack a --state to write to, ask for a checkpoint every 0 months, or name a state that is
// not there.
TEST_F(BadState, OptionsThatCannotGoWithResumeAreRefused) {
  for (const char* arguments :
       {"--resume good.json --set theta=0.1", "--resume good.json --entropy-seed 3", "--checkpoint-every 5",
        "--checkpoint-every 0 --state x.json", "--resume missing.json"}) {
    SCOPED_TRACE(arguments);
    const Result result = run(arguments);
    EXPECT_EQ(result.status, 2) << result.err;
    EXPECT_EQ(lines_of(result.err).size(), 1u) << result.err;
  }
}

}  // namespace

// Signing as a user meets it: with HM_CHECKPOINT_KEY_FILE set, a checkpoint
// edited and re-sealed by hand is refused (status 2, nothing written), the
// unedited one resumes, and no output holds the key; a key file that cannot
// serve is refused before the first month.
TEST_F(Resume, UnderACheckpointKeyAReSealedEditIsRefused) {
  const std::string key = "secret-key-bytes-0123456789abcdef";
  write_file(dir_ / "key", key);
  // The programs this test starts see the variable while `with_key` is on.
  struct Variable {
    // Set in the test's own process, because programs started through std::system inherit its
    // environment.
    explicit Variable(const char* value) { ::setenv("HM_CHECKPOINT_KEY_FILE", value, 1); }
    // Runs on every way out of the test, an early return from a failed ASSERT included, so the key
    // does not reach tests that run later in this process.
    ~Variable() { ::unsetenv("HM_CHECKPOINT_KEY_FILE"); }
  };
  std::optional<Variable> with_key;
  with_key.emplace((dir_ / "key").c_str());
  ASSERT_EQ(
      run("--set init_households=30 --set init_firms=5 --set num_typeA=2 --entropy-seed 4 --steps 6 --state a.json")
          .status,
      0);
  const std::string good = read_file(dir_ / "a.json");
  ASSERT_NE(good.find("\"hmac_sha256\""), std::string::npos);
  // Household 0's money edited, sealed again with the plain digest of the edited text.
  std::string edited = std::regex_replace(good, std::regex("(\\{\"id\":0,\"w\":[^,]*,\"m\":)([^,]*)"), "$01594.5",
                                          std::regex_constants::format_first_only);
  // The digest covers the text before the line that holds it, so the content is cut there and
  // written to its file without a final newline. One byte more would give another digest.
  std::string content = edited.substr(0, edited.find(",\n\"sha256\""));
  write_file(dir_ / "content.txt", content);
  ASSERT_EQ(std::system(("cd " + dir_.string() + " && sha256sum content.txt | cut -c1-64 > digest.txt").c_str()), 0);
  std::string digest = read_file(dir_ / "digest.txt").substr(0, 64);
  // Puts the edited text and its fresh digest together again, with the two closing braces. The
  // keyed signature is left out, and its absence is what the refusal must name.
  write_file(dir_ / "forged.json", content + ",\n\"sha256\":\"" + digest + "\"}}\n");

  with_key.reset();
  const Result without_key = run("--resume forged.json --steps 1 --series plain.csv");
  EXPECT_EQ(without_key.status, 0) << without_key.err;  // the plain digest cannot see a re-seal
  // The same file that resumed a moment ago is now refused, and the key is the only difference
  // between the two runs.
  with_key.emplace((dir_ / "key").c_str());
  const Result refused = run("--resume forged.json --steps 1 --series out.csv --state out.json");
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err.find("carries no signature"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
  EXPECT_FALSE(fs::exists(dir_ / "out.json"));
  // Comes after the checks that out.csv is absent, because this run writes that very file.
  const Result resumed = run("--resume a.json --steps 2 --series out.csv --state b.json");
  EXPECT_EQ(resumed.status, 0) << resumed.err;
  for (const std::string& text :
       {refused.err, resumed.err, resumed.out, read_file(dir_ / "b.json"), read_file(dir_ / "out.csv.run.json")}) {
    EXPECT_EQ(text.find(key), std::string::npos);
  }
  // emplace destroys the old value before it builds the new one, so the variable is unset first
  // and then set to the new name. The name is relative to `dir_`, where no such file exists.
  with_key.emplace("nowhere");
  const Result bad_key = run("--steps 3 --state c.json");
  EXPECT_EQ(bad_key.status, 2) << bad_key.err;
  EXPECT_NE(bad_key.err.find("HM_CHECKPOINT_KEY_FILE names nowhere"), std::string::npos) << bad_key.err;
  EXPECT_FALSE(fs::exists(dir_ / "c.json"));
}
