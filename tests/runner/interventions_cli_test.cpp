// household-run with interventions: --at and --interventions, the run paired
// with its baseline, the reproduce command run in a shell remaking the series
// byte for byte, resuming with a schedule, and an edited checkpoint refused
// (or, accepted, leaving a run without a reproduce command).
#include <nlohmann/json.hpp>
#include <regex>

#include <sys/stat.h>

#include <algorithm>

#include "runner_cli_support.hpp"

namespace hm::runner_test {
namespace {

// Runs household-run with changes scheduled for given months and compares the files it writes. A
// schedule reaches the program from --at options, from a file of texts, or partly from a saved
// state; where two runs have the same schedule and seed, their series must be equal. The fixture's
// helpers read a series as rows, read the identity written beside it, write input files, and quote
// paths for the shell. Month numbers count from the start of the whole run, also after --resume.
class Interventions : public RunnerCli {
 protected:
  // Row 0 is the header, so the row of month m is at index m.
  std::vector<std::string> rows(const std::string& file) {
    std::vector<std::string> out;
    std::istringstream in(read_file(dir_ / file));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // parse throws when the text is not JSON, which gtest reports as a failure of the test.
  nlohmann::json identity(const std::string& file) {
    return nlohmann::json::parse(read_file(dir_ / (file + ".run.json")));
  }
  void write(const std::string& file, const std::string& text) { std::ofstream(dir_ / file, std::ios::binary) << text; }
  // Quoted for the shell, so it belongs in arguments; code that opens a file itself uses dir_ /
  // file.
  std::string path(const std::string& file) { return quoted((dir_ / file).string()); }
};

// The change at month 30 is made before that month runs, so rows 1 to 29 equal the baseline's and
// row 30 is the first that may differ.
TEST_F(Interventions, ARunIsItsBaselineBeforeTheMonthAndItsReproduceRemakesIt) {
  const std::string common = " --steps 60 --entropy-seed 7 --quiet --series ";
  ASSERT_EQ(run("--at 30:theta=0.5" + common + path("a.csv")).status, 0);
  ASSERT_EQ(run(common + path("b.csv")).status, 0);
  const auto a = rows("a.csv");
  const auto b = rows("b.csv");
  ASSERT_EQ(a.size(), 61u);
  ASSERT_EQ(b.size(), 61u);
  for (std::size_t month = 1; month <= 29; ++month) ASSERT_EQ(a[month], b[month]) << "month " << month;
  // The tails are compared as a whole, since a single month may still come out equal.
  EXPECT_NE(std::vector<std::string>(a.begin() + 30, a.end()), std::vector<std::string>(b.begin() + 30, b.end()));
  EXPECT_EQ(identity("a.csv")["interventions"], nlohmann::json::array({"30:theta=0.5"}));
  EXPECT_FALSE(identity("b.csv").contains("interventions"));

  // The reproduce command, run in a shell with household-run on PATH.
  const std::string reproduce = identity("a.csv")["reproduce"];
  EXPECT_NE(reproduce.find("--at 30:theta=0.5"), std::string::npos) << reproduce;
  // The recorded command starts with the bare program name, hence the PATH. It leaves out --quiet
  // and --series, so they are added here to get c.csv.
  const std::string command = "cd " + quoted(dir_.string()) +
                              " && PATH=" + quoted(std::string(HM_BINARY_DIR) + "/apps") + ":\"$PATH\" " + reproduce +
                              " --quiet --series c.csv 2> /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  // A bare comparison inside EXPECT_TRUE keeps a failure from printing both files in full.
  EXPECT_TRUE(read_file(dir_ / "a.csv") == read_file(dir_ / "c.csv"));

  // The same schedule from a file.
  write("plan.json", "[\"30:theta=0.5\"]");
  ASSERT_EQ(run("--interventions " + path("plan.json") + common + path("d.csv")).status, 0);
  EXPECT_TRUE(read_file(dir_ / "a.csv") == read_file(dir_ / "d.csv"));
}

// A levy on the rich rebated to all, and a transfer to the poorer half: the
// identity lists them, the reproduce command remakes the run, a file gives
// the same, and a resumed run that adds the levy after its checkpoint is the
// run with both from the start. --help lists the kinds from their table.
TEST_F(Interventions, TheLevyAndMoneyRanksOnEverySurfaceOfTheRunner) {
  const std::string common = " --steps 24 --entropy-seed 7 --quiet --set init_households=200 --set init_firms=20";
  // The months are given as 18 then 10, and the identity below lists 10 first: the schedule is
  // ordered by month. Values are rewritten too, +=1 becoming +=1.0.
  ASSERT_EQ(run("--at 18:household_money_levy@top0.1=0.5 --at 10:household_money@bottom0.5+=1" + common + " --series " +
                path("a.csv"))
                .status,
            0);
  EXPECT_EQ(identity("a.csv")["interventions"],
            nlohmann::json::array({"10:household_money@bottom0.5+=1.0", "18:household_money_levy@top0.1=0.5"}));
  const std::string reproduce = identity("a.csv")["reproduce"];
  EXPECT_NE(reproduce.find("--at 10:household_money@bottom0.5+=1.0 --at 18:household_money_levy@top0.1=0.5"),
            std::string::npos)
      << reproduce;
  const std::string command = "cd " + quoted(dir_.string()) +
                              " && PATH=" + quoted(std::string(HM_BINARY_DIR) + "/apps") + ":\"$PATH\" " + reproduce +
                              " --quiet --series c.csv 2> /dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_TRUE(read_file(dir_ / "a.csv") == read_file(dir_ / "c.csv"));

  write("plan.json", "[\"10:household_money@bottom0.5+=1\", \"18:household_money_levy@top0.1=0.5\"]");
  ASSERT_EQ(run("--interventions " + path("plan.json") + common + " --series " + path("d.csv")).status, 0);
  EXPECT_TRUE(read_file(dir_ / "a.csv") == read_file(dir_ / "d.csv"));

  ASSERT_EQ(run("--at 10:household_money@bottom0.5+=1 --state " + path("s.json") +
                " --steps 12 --entropy-seed 7 --quiet --set init_households=200 --set init_firms=20")
                .status,
            0);
  // Month 18 is the sixth month of this second part but keeps its number in the whole run: 12
  // months from the state and 12 more make the 24 of a.csv. --series-from-start is needed for the
  // file to hold the first 12 as well.
  const RunResult resumed = run("--resume " + path("s.json") + " --steps 12 --series-from-start --quiet --at " +
                                "18:household_money_levy@top0.1=0.5 --series " + path("resumed.csv"));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(read_file(dir_ / "a.csv") == read_file(dir_ / "resumed.csv"));

  const RunResult help = run("--help");
  EXPECT_NE(help.out.find("MONTH:household_money_levy=SHARE"), std::string::npos);
  EXPECT_NE(help.out.find("MONTH:NAME@topS"), std::string::npos);
}

TEST_F(Interventions, AResumedRunContinuesTheScheduleAndMayAddToIt) {
  const std::string seed = " --entropy-seed 5 --quiet --set init_households=200 --set init_firms=20";
  ASSERT_EQ(
      run("--at 12:household_money+=1 --at 20:firm_wage*=0.9 --steps 30 --series " + path("whole.csv") + seed).status,
      0);
  ASSERT_EQ(run("--at 12:household_money+=1 --steps 15 --state " + path("s.json") + seed).status, 0);
  // Months already run are refused; later ones join the schedule.
  const RunResult past = run("--resume " + path("s.json") + " --steps 15 --at 15:firm_wage*=0.9");
  // The state has 15 months done, so 16 is the first month that can still be changed.
  EXPECT_EQ(past.status, 2);
  EXPECT_NE(past.err.find("month 15 has already been run (the run is at month 15)"), std::string::npos) << past.err;
  const RunResult resumed = run("--resume " + path("s.json") + " --steps 15 --series-from-start --quiet --at " +
                                "20:firm_wage*=0.9 --series " + path("resumed.csv"));
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(read_file(dir_ / "whole.csv") == read_file(dir_ / "resumed.csv"));
  // The resumed run is recorded as one run of 30 months with both changes, so its command does not
  // need the state file.
  EXPECT_EQ(identity("resumed.csv")["reproduce"], identity("whole.csv")["reproduce"]);

  // A month after the resumed run's last is refused, counting the state's months.
  const RunResult late = run("--resume " + path("s.json") + " --steps 5 --at 21:theta=0.5");
  // 15 months from the state and 5 more end at month 20, so 21 is one too many.
  EXPECT_EQ(late.status, 2);
  EXPECT_NE(late.err.find("is for month 21, after the run's last month 20 (the state's 15 months and --steps 5)"),
            std::string::npos)
      << late.err;

  // --set names no month, so on a resumed run it is refused and the error points to --at, which
  // does.
  const RunResult set = run("--resume " + path("s.json") + " --steps 1 --set theta=0.5");
  EXPECT_EQ(set.status, 2);
  EXPECT_NE(set.err.find("give --at MONTH:NAME=VALUE"), std::string::npos) << set.err;
}

TEST_F(Interventions, BadInterventionsAreRefusedWithOneLine) {
  write("not-a-list.json", "{\"at\": 3}");
  write("bad-entry.json", "[\"3:theta=0.5\", 4]");
  // A file of the size limit plus one byte (sparse: nothing is written), a folder, a named pipe with no writer.
  write("huge.json", "");
  // 16 MiB is 16777216 bytes, so this is the smallest file over the limit, and the error below
  // quotes its size, 16777217.
  fs::resize_file(dir_ / "huge.json", 16 * 1024 * 1024 + 1);
  fs::create_directory(dir_ / "folder.json");
  // Opening a pipe for reading normally waits for a writer. None comes here, so the program must
  // not wait; it is expected to find nothing and report an empty file.
  ASSERT_EQ(::mkfifo((dir_ / "fifo.json").c_str(), 0600), 0);
  // Each case runs with --steps 2, so the entries for months 3 and 30 are also too late. Those
  // with a fault of their own must have that fault reported instead; 3:theta=0.5 has no other and
  // gets the message about the month. arguments is a std::string because some cases build it from
  // dir_.
  const struct {
    std::string arguments;
    const char* reason;
  } cases[] = {
      {"--at 30:seed=2", "--at: intervention '30:seed=2': parameter seed cannot change during a run"},
      {"--at 30:phi_min=2", "parameter phi_min must be at most phi_max (1.0), got 2.0 (from month 30 on)"},
      {"--at 0:theta=0.5", "the month must be a whole number >= 1"},
      {"--at 3:household_money", "expected NAME=VALUE"},
      {"--at 3:firm_price+=1", "firm_price takes only *=FACTOR"},
      {"--at 3:household_money_levy=1.1", "the share levied by household_money_levy must be from 0 to 1, got 1.1"},
      {"--at 3:household_money_levy=nan", "the share levied must be a finite number, got 'nan'"},
      {"--at 3:household_money_levy@top2=0.5", "the share of households after @top must be above 0 and at most 1"},
      {"--interventions " + path("missing.json"), "--interventions: cannot read"},
      {"--interventions " + path("not-a-list.json"), "must be a list of texts"},
      {"--interventions " + path("bad-entry.json"), "holds 4, which is not text"},
      {"--accept-edited-state", "--accept-edited-state goes with --resume"},
      {"--at 3:theta=0.5", "intervention '3:theta=0.5' is for month 3, after the run's last month 2 (--steps 2)"},
      {"--interventions /dev/zero", "cannot read '/dev/zero': it is neither a regular file nor a pipe"},
      {"--interventions " + path("huge.json"), "it is 16777217 bytes; an interventions file may hold at most"},
      {"--interventions " + path("folder.json"), "it is a folder"},
      {"--interventions " + path("fifo.json"), "it is empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const RunResult result = run(c.arguments + " --steps 2 --series " + path("out.csv"));
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find(c.reason), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_FALSE(fs::exists(dir_ / "out.csv"));
  }
}

TEST_F(Interventions, AtAndAFileJoinOneScheduleInCommandLineOrderAsHelpSays) {
  write("list.json", "[\"2:beta=10\"]");
  const std::string common =
      " --steps 2 --entropy-seed 1 --quiet --set init_households=30 --set init_firms=5 "
      "--set num_typeA=2 --series ";
  // Both entries change beta in month 2, so ordering by month cannot separate them and the order
  // on the command line decides. The second run swaps the options, and its identity must swap with
  // them.
  ASSERT_EQ(run("--interventions " + path("list.json") + " --at 2:beta=20" + common + path("a.csv")).status, 0);
  ASSERT_EQ(run("--at 2:beta=20 --interventions " + path("list.json") + common + path("b.csv")).status, 0);
  EXPECT_EQ(identity("a.csv")["interventions"], nlohmann::json::array({"2:beta=10", "2:beta=20"}));
  EXPECT_EQ(identity("b.csv")["interventions"], nlohmann::json::array({"2:beta=20", "2:beta=10"}));
  const RunResult help = run("--help");
  // The newline is part of the expected text, so rewrapping this paragraph of the help breaks the
  // check.
  EXPECT_NE(help.out.find("--at and --interventions join one schedule in command-line\n"), std::string::npos);
  EXPECT_NE(help.out.find("alpha, Psi_quant, Theta, which no rule reads"), std::string::npos) << help.out;
}

TEST_F(Interventions, AShockRefusedAtItsMonthKeepsTheMonthsDone) {
  // 5e-324 is the smallest positive double. As a factor it is above zero and passes when the
  // options are read, but a price of 0.5 or less times it rounds to 0.0. That depends on the price
  // reached by then, so the refusal comes at month 3, after two months have run.
  const RunResult result = run("--at 3:firm_price*=5e-324 --steps 10 --entropy-seed 2 --quiet --series " +
                               path("s.csv") + " --state " + path("s.json"));
  EXPECT_EQ(result.status, 2) << result.err;
  EXPECT_NE(result.err.find("intervention '3:firm_price*=5e-324': it would leave firm 1000's price at 0.0"),
            std::string::npos)
      << result.err;
  EXPECT_NE(result.err.find("refused before month 3 runs; every output asked for is written for the 2 months done"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(rows("s.csv").size(), 3u);  // the header and months 1 and 2
  EXPECT_EQ(nlohmann::json::parse(read_file(dir_ / "s.json"))["step_count"], 2);
}

TEST_F(Interventions, AnEditedCheckpointIsRefusedUnlessAccepted) {
  ASSERT_EQ(
      run("--steps 6 --entropy-seed 3 --quiet --set init_households=100 --set init_firms=10 --state " + path("s.json"))
          .status,
      0);
  // Every household's money raised by 1, as a hand edit would.
  nlohmann::json state = nlohmann::json::parse(read_file(dir_ / "s.json"));
  // The digest in the file is left as it was and no longer fits the numbers.
  for (auto& household : state["households"]) household["m"] = household["m"].get<double>() + 1.0;
  write("edited.json", state.dump());

  const RunResult refused = run("--resume " + path("edited.json") + " --steps 3 --series " + path("out.csv"));
  EXPECT_EQ(refused.status, 2);
  EXPECT_NE(refused.err.find("does not match its digest"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("give an intervention"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(dir_ / "out.csv"));

  // The same file, now let through by the option. The refused run left no out.csv, so the one read
  // below comes from this run.
  const RunResult accepted =
      run("--resume " + path("edited.json") + " --accept-edited-state --steps 3 --quiet --series " + path("out.csv"));
  ASSERT_EQ(accepted.status, 0) << accepted.err;
  const nlohmann::json id = identity("out.csv");
  // The key is present and null, not left out: no command can rebuild a state that was edited by
  // hand.
  EXPECT_TRUE(id["reproduce"].is_null());
  EXPECT_NE(id["unverified_state"]["file"].get<std::string>().find("edited.json"), std::string::npos);
  EXPECT_EQ(id["unverified_state"]["sha256"].get<std::string>().size(), 64u);
  EXPECT_EQ(accepted.err.find("remake with"), std::string::npos) << accepted.err;
  EXPECT_NE(accepted.err.find("it cannot be remade from a command"), std::string::npos) << accepted.err;

  // The unedited state resumes as before, with a command that remakes it.
  const RunResult plain = run("--resume " + path("s.json") + " --steps 3 --quiet --series " + path("plain.csv"));
  ASSERT_EQ(plain.status, 0) << plain.err;
  // A string here, against null above, ties the loss of the command to the edited state and not to
  // resuming.
  EXPECT_TRUE(identity("plain.csv")["reproduce"].is_string());
}

}  // namespace
}  // namespace hm::runner_test
