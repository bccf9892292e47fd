// household-run refuses bad input before running anything: one line on
// standard error naming the problem, status 2, and no output file touched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "observe/run_identity.hpp"
#include "runner_cli_support.hpp"

namespace {

using namespace hm::runner_test;

// Drives the built household-run through the RunnerCli fixture: run() takes one string of
// arguments and gives back the exit status and both output streams, and dir_ holds the files a run
// writes. Refused input is checked for its status, empty standard output and a single error line;
// good runs are checked for the shape of their series, state and printed lines. BadCase pairs
// arguments with a piece of the expected error, so wording outside that piece is free to change.
struct BadCase {
  const char* arguments;
  const char* named;  // text the error line must contain
};

TEST_F(RunnerCli, BadInputIsRefusedBeforeRunning) {
  // A shell reads the arguments, so the single quotes in the last cases carry a newline, a
  // carriage return or an escape character into one value. The expected text holds a written
  // escape such as \n in its place; for --resume it is a printf expression with \012. Seven firms
  // are too few at the default num_typeA, while tests below run with 8. 4294967296 is 2 to the
  // 32nd, one more than 32 unsigned bits can hold.
  const BadCase cases[] = {
      {"--bogus", "--bogus"},
      {"--steps", "--steps"},
      {"--steps -1", "--steps"},
      {"--steps 1.5", "--steps"},
      {"--entropy-seed abc", "--entropy-seed"},
      {"--entropy-seed -3", "--entropy-seed"},
      {"--set nosuch=1", "nosuch"},
      {"--set init_households", "NAME=VALUE"},
      {"--set init_households=2.5", "init_households"},
      {"--set init_households=0", "init_households"},
      {"--set num_typeA=0", "num_typeA"},
      {"--set init_firms=7", "init_firms"},
      {"--set seed=4294967296", "seed"},
      {"--set seed=-1", "seed"},
      {"--set beta=-1", "beta"},
      {"--set n=-2", "n"},
      {"--set lambda_=-3", "lambda_"},
      {"--set theta=abc", "theta"},
      {"--set theta=nan", "theta"},
      {"--set Theta=1e999", "Theta"},
      // Values for which a rule would make a negative or meaningless quantity.
      {"--set delta=5", "parameter delta must be from 0 to 1, got 5.0"},
      {"--set theta=1.5", "parameter theta must be from 0 to 1, got 1.5"},
      {"--set Psi_price=7", "parameter Psi_price must be from 0 to 1, got 7.0"},
      {"--set Phi_min=2 --set Phi_max=1", "parameter Phi_min must be at most Phi_max (1.0), got 2.0"},
      {"--set phi_min=-0.5", "parameter phi_min must be at least 0, got -0.5"},
      {"--set lambda_=9223372036854775807", "parameter lambda_ must be from 0 to 2147483647"},
      {"--set Thta=0.1", "unknown parameter 'Thta' (did you mean theta or Theta?)"},
      {"--list-parameter", "unknown option '--list-parameter' (did you mean --list-parameters?)"},
      {"--step 3", "unknown option '--step' (did you mean --steps?)"},
      {"--panel a --panel b", "--panel is given twice ('a' and 'b'); give it once"},
      {"--state=a.json --state b.json", "--state is given twice ('a.json' and 'b.json')"},
      {"--quiet=1", "--quiet takes no value"},
      {"--series /nonexistent-folder/s.csv", "/nonexistent-folder/s.csv"},
      {"--state /", "/"},
      // Control characters in an echoed value are escaped, so the error stays one line.
      {"--set 'the\nname=1'", "--set: unknown parameter 'the\\nname'"},
      {"--steps '1\r'", "'1\\r'"},
      {"'--bog\x1b[2Jus'", "'--bog\\x1b[2Jus'"},
      {"--series '/nonexistent\n/s.csv'", "/nonexistent\\n/s.csv"},
      {"--resume '/nonexistent\n/s.json'", "\"$(printf '/nonexistent\\012/s.json')\""},
  };
  for (const BadCase& c : cases) {
    // Each case asks for a series file as well, so that a run that started too early would leave
    // fresh.csv behind.
    const std::string args = "--series " + (dir_ / "fresh.csv").string() + " " + c.arguments;
    RunResult result = run(args);
    EXPECT_EQ(result.status, 2) << c.arguments;
    EXPECT_EQ(result.out, "") << c.arguments;
    EXPECT_NE(result.err.find(c.named), std::string::npos) << c.arguments << " -> " << result.err;
    // One newline means one line: an echoed newline left raw would make the count 2.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "fresh.csv")) << c.arguments;
  }
}

TEST_F(RunnerCli, RefusedRunLeavesExistingOutputUntouched) {
  // The temporary stream closes at the end of this statement, so the text is written out before
  // the program starts.
  std::ofstream(dir_ / "keep.csv") << "previous\n";
  RunResult result = run("--set init_households=0 --series " + (dir_ / "keep.csv").string());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(read_file(dir_ / "keep.csv"), "previous\n");
}

TEST_F(RunnerCli, WritesSeriesStateAndPriceLines) {
  // The entropy seed has 29 digits, more than 64 bits can hold. With theta at 0.5 prices move
  // often, which the check on printed price lines needs.
  RunResult result =
      run("--set init_households=40 --set init_firms=9 --set theta=0.5 --set Phi_max=0.05 "
          "--set Phi_min=0.02 --entropy-seed 12345678901234567890123456789 --steps 6 --series " +
          (dir_ / "s.csv").string() + " --state " + (dir_ / "s.json").string());
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string series = read_file(dir_ / "s.csv");
  EXPECT_EQ(series.substr(0, series.find('\n')),
            "step,Household Liquidity,Mean Price,Min Price,Max Price,Mean Wage,Min Wage,Max Wage,"
            "Mean Open Positions,Min Open Positions,Max Open Positions,Firm Liquidity,Employment Rate,"
            "Mean Dividend,Min Dividend,Max Dividend,Total Production");
  // The header and one row for each of the 6 months.
  EXPECT_EQ(std::count(series.begin(), series.end(), '\n'), 7);
  // rfind with position 0 matches at the very start or not at all, so these fields must come first
  // in the file.
  EXPECT_EQ(read_file(dir_ / "s.json").rfind("{\"step_count\":6,\"current_day\":22,", 0), 0u);
  // No temporary file is left beside the outputs.
  int files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 5);  // s.csv, its identity s.csv.run.json, s.json, out.txt, err.txt

  RunResult quiet =
      run("--set init_households=40 --set init_firms=9 --set theta=0.5 --set Phi_max=0.05 "
          "--set Phi_min=0.02 --entropy-seed 12345678901234567890123456789 --steps 6 --quiet");
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.out, "");
  EXPECT_NE(result.out, "");
  EXPECT_EQ(result.out.rfind("decrease price: ", 0) == 0 || result.out.rfind("increase price: ", 0) == 0, true);
}

TEST_F(RunnerCli, QuietDropsPriceLinesButNotAskedForSavings) {
  RunResult result =
      run("--set init_households=3 --set init_firms=8 --set theta=1 --set Phi_max=0.01 "
          "--set Phi_min=0.01 --steps 4 --entropy-seed 1 --quiet --savings");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.find("price"), std::string::npos);
  EXPECT_EQ(result.out.rfind("Household 0: Savings = ", 0), 0u) << result.out;
  // One line for each of the 3 households. Printing them every month would give 12 over the 4
  // months.
  EXPECT_EQ(std::count(result.out.begin(), result.out.end(), '\n'), 3);
}

TEST_F(RunnerCli, SameSeedsGiveTheSameRunAndOtherEntropyAnother) {
  auto state = [&](const char* entropy) {
    // EXPECT and not ASSERT, because ASSERT returns without a value and this lambda returns a
    // string. The calls differ in the entropy seed alone and overwrite the same x.json.
    EXPECT_EQ(run(std::string("--set init_households=30 --set init_firms=8 --steps 3 --quiet --entropy-seed ") +
                  entropy + " --state " + (dir_ / "x.json").string())
                  .status,
              0);
    return read_file(dir_ / "x.json");
  };
  const std::string first = state("77");
  EXPECT_EQ(first, state("77"));
  EXPECT_NE(first, state("78"));
}

TEST_F(RunnerCli, InformationGoesToStandardOutputOrFailsWithStatus1) {
  const RunResult version = run("--version");
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, std::string("household-run ") + hm::program_version() + "\n");
  EXPECT_NE(run("--help").out.find("--series-from-start"), std::string::npos);

  // A standard output that cannot take the text (a full device) is an error.
  for (const char* option : {"--list-parameters", "--list-indicators", "--help", "--version"}) {
    SCOPED_TRACE(option);
    // run() is not used here because standard output has to go to /dev/full, where writes fail
    // with no space left. A buffered write may fail as late as the flush, so the program has to
    // notice that too before it exits.
    const std::string command =
        std::string(HM_BINARY_DIR) + "/apps/household-run " + option + " > /dev/full 2> " + (dir_ / "err.txt").string();
    const int raw = std::system(command.c_str());
    // std::system gives a wait status, not the exit code, so WIFEXITED is checked before
    // WEXITSTATUS is read.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    const std::string err = read_file(dir_ / "err.txt");
    EXPECT_NE(err.find("cannot write standard output"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
}

}  // namespace
