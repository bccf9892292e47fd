// household-run's export options: the files it writes hold the model as it
// was after the last step, and bad export paths are refused before anything runs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export_test_support.hpp"
#include "observe/network_csv_export.hpp"
#include "runner/headless_run.hpp"
#include "runner/run_options.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

using namespace export_test;

// The sizes, steps and seed must agree with the make_model({50, 6, 3}, 3, 3) call in the first
// test, which rebuilds this run for comparison.
const std::vector<std::string> kSmallRun = {
    "--steps",      "3",     "--entropy-seed", "3",      "--set", "init_households=50", "--set",
    "init_firms=6", "--set", "num_typeA=3",    "--quiet"};

// Works on a copy, so kSmallRun stays as it is. The additions go last, and the cases that set
// init_households or num_typeA again rely on the later value winning.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST(RunnerExport, WritesEveryRequestedExportOfTheFinalModel) {
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "csv");
  const auto args = with(kSmallRun, {"--export", (folder / "net.xlsx").string(), "--export-csv",
                                     (folder / "csv").string(), "--export-graphml", (folder / "net.graphml").string()});
  ASSERT_EQ(household_run_main(args), 0);

  // The same run in process: same entropy seed, same parameters, same steps.
  ScratchFolder reference;
  auto model = make_model({50, 6, 3}, 3, 3);
  // Exports straight from the rebuilt model, giving the bytes that the runner's CSV files must
  // equal.
  export_network_csv(*model, reference.path());

  const auto files = folder.snapshot();
  EXPECT_EQ(files.size(), 7u);  // net.xlsx, net.graphml, csv/ and its three files and run.json
  // run.json is counted above but not compared here.
  for (const char* name : {"Type_A_Connections.csv", "Type_B_Connections.csv", "Household_Liquidity.csv"}) {
    // Stops before at(), which would throw on a missing name.
    ASSERT_EQ(files.count(std::string("csv/") + name), 1u) << name;
    EXPECT_EQ(files.at(std::string("csv/") + name), read_bytes(reference / name)) << name;
  }
  // An xlsx file is a zip archive, and these four bytes open one.
  EXPECT_EQ(files.at("net.xlsx").substr(0, 4), std::string("PK\x03\x04", 4));
  EXPECT_NE(files.at("net.graphml").find("<graphml"), std::string::npos);
}

TEST(RunnerExport, MakesAMissingCsvFolderWithItsParents) {
  ScratchFolder folder;
  // Three shapes of target: one missing level, three missing levels, and a trailing slash, which
  // leaves the last path component empty.
  for (const std::string& target :
       {(folder / "one").string(), (folder / "a" / "b" / "c").string(), (folder / "trailing").string() + "/"}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(household_run_main(with(kSmallRun, {"--export-csv", target})), 0);
    for (const char* name :
         {"Type_A_Connections.csv", "Type_B_Connections.csv", "Household_Liquidity.csv", "run.json"}) {
      EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(target) / name)) << name;
    }
  }
  // A run refused before its months makes no folder.
  EXPECT_EQ(household_run_main(with(kSmallRun, {"--export-csv", (folder / "never").string(), "--set", "theta=2"})), 2);
  // Holds only if the folder is made after the parameters are checked, since theta=2 is what stops
  // this run.
  EXPECT_FALSE(std::filesystem::exists(folder / "never"));
}

TEST(RunnerExport, RefusesBadExportPathsBeforeAnythingRuns) {
  ScratchFolder folder;
  // An ordinary file, used below both as the target itself and as a parent of the target.
  write_bytes(folder / "plain", "x");
  // A usable path, so the cases that include it are refused for the model size or for the other
  // option.
  const std::string ok = (folder / "ok.xlsx").string();
  struct Case {
    std::vector<std::string> args;
    const char* message_part;
  };
  // The size case works out as 262144 households times 4 suppliers = 1048576 links. An xlsx sheet
  // has 1048576 rows, so with a header row the links need one too many.
  const std::vector<Case> cases = {
      // A missing folder is made, with its parents, but not through a file.
      {{"--export-csv", (folder / "plain" / "sub").string()}, "is not a folder"},
      {{"--export-csv", (folder / "plain").string()}, "is not a folder"},
      {{"--export-csv", ""}, "empty"},
      {{"--export", (folder / "net.xls").string()}, "another format"},
      {{"--export", (folder / "missing" / "net.xlsx").string()}, "does not exist"},
      {{"--export", ok, "--set", "init_households=262144", "--set", "num_typeA=4"}, "Type_A_Connections"},
      {{"--export", ok, "--export-csv", (folder / "plain" / "a" / "b").string()}, "--export-csv"},
      {{"--export-graphml", (folder / "missing" / "g.graphml").string()}, "--export-graphml"},
  };
  const auto before = folder.snapshot();
  for (const auto& test_case : cases) {
    const auto args = with(kSmallRun, test_case.args);
    SCOPED_TRACE(test_case.args[0] + " " + test_case.args[1]);
    try {
      // Called directly because the error text is visible here, while household_run_main gives
      // only an exit code.
      parse_run_options(args);
      ADD_FAILURE() << "no error";
    } catch (const UsageError& error) {
      EXPECT_NE(std::string(error.what()).find(test_case.message_part), std::string::npos) << error.what();
    }
    // The same arguments through the entry point must end with code 2 and write nothing, so
    // ok.xlsx may not appear even when only the second option is bad.
    EXPECT_EQ(household_run_main(args), 2);
    EXPECT_EQ(folder.snapshot(), before);
  }
}

TEST(RunnerExport, AWorkbookOfALongScheduleRecordsTheRunsWholeIdentity) {
  HM_NEED_PYTHON_MODULE("openpyxl", "python3-openpyxl");
  // Twelve --at options: a remake command far past a property's 255 characters.
  ScratchFolder folder;
  std::vector<std::string> args =
      with(kSmallRun, {"--export", (folder / "net.xlsx").string(), "--series", (folder / "s.csv").string()});
  args[1] = "12";  // --steps
  for (int month = 1; month <= 12; ++month) {
    args.push_back("--at");
    args.push_back(std::to_string(month) + ":household_money+=" + std::to_string(month));
  }
  ASSERT_EQ(household_run_main(args), 0);
  std::string identity;
  bool in_run_sheet = false;
  const auto dumped = read_back("read_workbook.py", {(folder / "net.xlsx").string()});
  for (const auto& line : dumped.at(0)) {
    if (line[0] == "sheet") in_run_sheet = line.size() > 1 && line[1] == "run";
    if (in_run_sheet && line[0].starts_with("s:")) identity += line[0].substr(2);
  }
  // The series sidecar holds the run's identity: the workbook's is the same, to the byte.
  std::string sidecar = read_bytes(folder / "s.csv.run.json");
  sidecar.pop_back();  // its line end
  EXPECT_EQ(identity, sidecar);
  EXPECT_NE(identity.find("\"12:household_money+=12.0\""), std::string::npos) << identity;
}

}  // namespace
}  // namespace hm
