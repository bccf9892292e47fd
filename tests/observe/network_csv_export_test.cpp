// The CSV edge lists: every line against the model, and the failure rules
// (nothing lost, all three files or none, no temporary files).
#include "observe/network_csv_export.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <functional>
#include <limits>

#include "export_test_support.hpp"
#include "observe/atomic_file.hpp"
#include "observe/state_json.hpp"

namespace hm {
namespace {

using namespace export_test;

// Exports models as CSV, reads the files back as lines and compares them with rows built from the
// model's own fields. expect_csv_matches() does the comparison for the tests that expect success;
// the failure tests compare snapshots of the folder from before and after the export. The order of
// the names matters, because the code picks files by position: 0 is the supplier table, 1
// employment and 2 liquidity.
const char* const kFiles[] = {"Type_A_Connections.csv", "Type_B_Connections.csv", "Household_Liquidity.csv"};

// Splitting "a\nb\n" at line ends gives "a", "b" and an empty last piece, which is checked and
// dropped. If the final line end is missing, the failure is reported and the last row is dropped
// with it.
std::vector<std::string> lines_of(const std::filesystem::path& path) {
  std::vector<std::string> lines = split(read_bytes(path), '\n');
  EXPECT_EQ(lines.back(), "") << path << " does not end with a line end";
  lines.pop_back();
  return lines;
}

std::vector<std::string> split_row(const std::string& line) { return split(line, ','); }

// The ASSERT checks return from this helper only, so a calling test carries on after a fatal
// failure here.
void expect_csv_matches(const std::filesystem::path& folder, const MacroModel& model) {
  const auto suppliers = lines_of(folder / kFiles[0]);
  const auto employment = lines_of(folder / kFiles[1]);
  const auto liquidity = lines_of(folder / kFiles[2]);
  ASSERT_FALSE(suppliers.empty());
  ASSERT_FALSE(employment.empty());
  ASSERT_FALSE(liquidity.empty());
  EXPECT_EQ(suppliers[0], "Household,Firm");
  EXPECT_EQ(employment[0], "Firm,Household");
  EXPECT_EQ(liquidity[0], "Household,Liquidity");

  std::vector<std::string> expected_suppliers{"Household,Firm"};
  std::vector<std::string> expected_employment{"Firm,Household"};
  // Rows are expected in list order, households first and then each one's links. Supplier links
  // are positions in Firm_list and have to be turned into firm ids, while the worker links below
  // already hold household ids.
  for (const auto& household : model.Household_list) {
    for (FirmIndex firm : household.connections_typeA) {
      expected_suppliers.push_back(std::to_string(household.unique_id) + "," +
                                   std::to_string(model.Firm_list[firm].unique_id));
    }
  }
  for (const auto& firm : model.Firm_list) {
    for (HouseholdId household : firm.connections_typeB) {
      expected_employment.push_back(std::to_string(firm.unique_id) + "," + std::to_string(household));
    }
  }
  // Comparing whole vectors also catches rows that are missing, repeated or out of order.
  EXPECT_EQ(suppliers, expected_suppliers);
  EXPECT_EQ(employment, expected_employment);

  // Money reads back as exactly the model's double (NaN as "nan").
  ASSERT_EQ(liquidity.size(), model.Household_list.size() + 1);
  for (std::size_t i = 0; i < model.Household_list.size(); ++i) {
    const auto cells = split_row(liquidity[i + 1]);
    ASSERT_EQ(cells.size(), 2u) << liquidity[i + 1];
    // The id is checked against the position, so this also relies on household ids counting up
    // from 0 in list order.
    EXPECT_EQ(cells[0], std::to_string(i));
    const double money = model.Household_list[i].m;
    // strtod gives the nearest double, so the equality below holds only if enough digits were
    // written: 0.30000000000000004 shortened to 0.3 would read back as a different number.
    const double read = std::strtod(cells[1].c_str(), nullptr);
    // NaN is unequal to itself, so its text is compared instead of its value.
    if (std::isnan(money)) {
      EXPECT_EQ(cells[1], "nan");
    } else {
      EXPECT_EQ(read, money) << liquidity[i + 1];
      // 0.0 and -0.0 compare equal, so a lost minus sign shows up only here.
      EXPECT_EQ(std::signbit(read), std::signbit(money)) << liquidity[i + 1];
    }
  }
}

TEST(NetworkCsv, FilesHoldTheThreeTables) {
  const ModelSize small{40, 6, 3};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<MacroModel>()> build;
  };
  // Each model is built inside the loop, under its case's trace. The lambdas hold small by
  // reference, so it must stay declared before them.
  const std::vector<Case> cases = {
      {"right after construction", [&] { return make_model(small); }},
      {"after twelve months", [&] { return make_model(small, 12); }},
      {"nobody employed",
       [&] {
         auto model = make_model(small, 1);
         unemploy_everyone(*model);
         return model;
       }},
      {"links not in id order",
       [&] {
         auto model = make_model(small, 3);
         for (auto& household : model->Household_list) {
           std::reverse(household.connections_typeA.begin(), household.connections_typeA.end());
         }
         for (auto& firm : model->Firm_list) {
           // Worker lists are copied out, reversed and built anew, whereas the supplier lists
           // above are reversed in place. An export that sorted rows by id would fail on this
           // case.
           auto workers = firm.connections_typeB.to_vector();
           std::reverse(workers.begin(), workers.end());
           firm.connections_typeB = LinkList(std::move(workers));
         }
         return model;
       }},
      {"money at the edges of the number format",
       [&] {
         auto model = make_model(small);
         const double values[] = {3.0,
                                  0.30000000000000004,
                                  -0.0,
                                  5e-324,
                                  1e300,
                                  -1e-05,
                                  std::numeric_limits<double>::quiet_NaN(),
                                  -std::numeric_limits<double>::infinity()};
         std::size_t i = 0;
         // The values go to the first households in turn, so the model needs at least as many
         // households as there are values; the rest keep their money.
         for (double value : values) model->Household_list[i++].m = value;
         return model;
       }},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ScratchFolder folder;
    auto model = test_case.build();
    const std::string before = state_json(*model);
    export_network_csv(*model, folder.path());
    EXPECT_EQ(state_json(*model), before);
    const auto files = folder.snapshot();
    // The fourth file is run.json, which holds the run's identity followed by a line end.
    ASSERT_EQ(files.size(), 4u);
    for (const char* name : kFiles) EXPECT_EQ(files.count(name), 1u) << name;
    EXPECT_EQ(files.at("run.json"), run_identity_json(run_identity(*model)) + "\n");
    expect_csv_matches(folder.path(), *model);
  }
}

TEST(NetworkCsv, MoneyIsWrittenAsNumberText) {
  auto model = make_model({2, 3, 2});
  model->Household_list[0].m = 3.0;
  model->Household_list[1].m = 1e-05;
  ScratchFolder folder;
  export_network_csv(*model, folder.path());
  EXPECT_EQ(read_bytes(folder / kFiles[2]), "Household,Liquidity\n0,3.0\n1,1e-05\n");
}

TEST(NetworkCsv, SecondExportReplacesAllThreeFiles) {
  ScratchFolder folder;
  // The larger model goes first: its 300 supplier rows against the second's 10 would leave old
  // rows behind if a file were overwritten without being cut to length.
  export_network_csv(*make_model({60, 8, 5}, 2), folder.path());
  auto small = make_model({5, 3, 2}, 1);
  export_network_csv(*small, folder.path());
  EXPECT_EQ(folder.snapshot().size(), 4u);  // the three tables and run.json
  expect_csv_matches(folder.path(), *small);
}

TEST(NetworkCsv, RefusedFolderKeepsWhatItHad) {
  auto model = make_model({10, 4, 2});
  struct Case {
    const char* name;
    // Sets up the fresh folder for one case and returns the path to export to.
    std::function<std::filesystem::path(const ScratchFolder&)> prepare;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"missing folder", [](const ScratchFolder& f) { return f / "missing"; }, "does not exist"},
      {"a file, not a folder",
       [](const ScratchFolder& f) {
         write_bytes(f / "plain", "x");
         return f / "plain";
       },
       "is not a folder"},
      {"one of the three names taken by a folder",
       [](const ScratchFolder& f) {
         // The other two files hold an earlier export; none may change.
         write_bytes(f / kFiles[0], "old suppliers\n");
         write_bytes(f / kFiles[2], "old liquidity\n");
         std::filesystem::create_directory(f / kFiles[1]);
         return f.path();
       },
       "is a folder"},
      {"empty path", [](const ScratchFolder&) { return std::filesystem::path(); }, "empty"},
  };
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    ScratchFolder folder;
    const std::filesystem::path target = test_case.prepare(folder);
    // Taken after prepare has run, so the files it puts there count as content that must survive.
    const auto before = folder.snapshot();
    try {
      export_network_csv(*model, target);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      const std::string message = error.what();
      // Only the opening quote is matched, because the message may name a file inside the target
      // instead of the target itself.
      EXPECT_NE(message.find("'" + target.string()), std::string::npos) << message;
      EXPECT_NE(message.find(test_case.reason), std::string::npos) << message;
    }
    EXPECT_EQ(folder.snapshot(), before);
    // The check on its own must refuse the same folders, so a caller can use it before doing any
    // work.
    EXPECT_THROW(check_csv_folder(target), FileError);
  }
}

// The first two files fit under the file size limit, the third does not: none
// of the three earlier files may be replaced, and no temporary file stays.
TEST(NetworkCsvDeathTest, WriteFailingPartWayReplacesNoFile) {
  ScratchFolder folder;
  for (const char* name : kFiles) write_bytes(folder / name, std::string("old ") + name + "\n");
  const auto before = folder.snapshot();
  auto model = make_model({3000, 4, 1});
  auto export_with_small_file_limit = [&] {
    // By default this signal ends the process when a write passes the size limit. Ignored, it lets
    // the write fail with an error that the exporter can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{40000, 40000};  // Type_A and Type_B take ~27 KB each, liquidity ~70 KB
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      export_network_csv(*model, folder.path());
    } catch (const FileError& error) {
      std::fprintf(stderr, "%s\n", error.what());
      // Code 0 means the expected FileError came and 1 means the export went through. _Exit skips
      // exit handlers and static destructors, and the message still gets out because stderr is
      // unbuffered.
      std::_Exit(0);
    }
    std::_Exit(1);
  };
  // The statement runs in a child process, so the size limit and the ignored signal do not reach
  // later tests. The folder is shared on disk, which lets the parent check it afterwards.
  EXPECT_EXIT(export_with_small_file_limit(), ::testing::ExitedWithCode(0),
              "cannot write '.*Household_Liquidity\\.csv'");
  EXPECT_EQ(folder.snapshot(), before);
}

}  // namespace
}  // namespace hm
