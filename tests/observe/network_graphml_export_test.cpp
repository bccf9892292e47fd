// The GraphML export, read back with networkx and compared with the model;
// and its failure rules.
#include "observe/network_graphml_export.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <functional>

#include "export_test_support.hpp"
#include "observe/atomic_file.hpp"
#include "observe/state_json.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

using namespace export_test;

// What networkx should report, line by line (see read_graphml.py).
std::vector<std::vector<std::string>> expected_lines(const MacroModel& model) {
  // Supplier links are stored on households and employment links on firms, so the edge total needs
  // one pass over each list.
  std::size_t supplier_edges = 0;
  std::size_t employment_edges = 0;
  for (const auto& household : model.Household_list) supplier_edges += household.connections_typeA.size();
  for (const auto& firm : model.Firm_list) employment_edges += firm.connections_typeB.size();
  std::vector<std::vector<std::string>> lines;
  // Node total is households plus firms, for example 40 + 6 = 46. "simple" holds although a
  // household may buy from its own employer: the supplier edge runs household to firm and the
  // employment edge firm to household, so a directed graph keeps both without parallel edges.
  lines.push_back({"graph", "directed", "simple", std::to_string(model.Household_list.size() + model.Firm_list.size()),
                   std::to_string(supplier_edges + employment_edges)});
  // The lines are compared as an ordered list, so this order is part of the check: header,
  // household nodes, firm nodes, supplier edges by household, employment edges by firm.
  for (const auto& household : model.Household_list) {
    // "money" only marks the place of the amount; expect_graphml_matches checks the number itself
    // and then writes the same word into the actual line.
    lines.push_back({"node", std::to_string(household.unique_id), "household", "money"});
  }
  for (const auto& firm : model.Firm_list) lines.push_back({"node", std::to_string(firm.unique_id), "firm", "money"});
  for (const auto& household : model.Household_list) {
    // connections_typeA holds positions in Firm_list, which must be turned into unique ids.
    // connections_typeB further down already holds household ids and is written as it stands.
    for (FirmIndex firm : household.connections_typeA) {
      lines.push_back(
          {"edge", std::to_string(household.unique_id), std::to_string(model.Firm_list[firm].unique_id), "supplier"});
    }
  }
  for (const auto& firm : model.Firm_list) {
    for (HouseholdId household : firm.connections_typeB) {
      lines.push_back({"edge", std::to_string(firm.unique_id), std::to_string(household), "employment"});
    }
  }
  return lines;
}

// Takes the lines by value because the money fields are overwritten before the final comparison.
void expect_graphml_matches(std::vector<std::vector<std::string>> actual, const MacroModel& model) {
  const auto expected = expected_lines(model);
  // Stops here on a length mismatch, since the loop indexes expected with positions of actual.
  ASSERT_EQ(actual.size(), expected.size());
  // Money is compared as a double: it must read back exactly.
  for (std::size_t i = 0; i < actual.size(); ++i) {
    // A node line without exactly four fields is passed over here, but still fails the whole-list
    // comparison at the end.
    if (expected[i][0] != "node" || actual[i].size() != 4) continue;
    const std::uint32_t id = static_cast<std::uint32_t>(std::stoul(expected[i][1]));
    // Ids number the households first and the firms after them: with 40 households and 6 firms, id
    // 40 is Firm_list[0] and id 45 is Firm_list[5].
    const double money = id < model.Household_list.size() ? model.Household_list[id].m
                                                          : model.Firm_list[id - model.Household_list.size()].m;
    EXPECT_EQ(std::strtod(actual[i][3].c_str(), nullptr), money) << "node " << id << ": " << actual[i][3];
    actual[i][3] = "money";
  }
  EXPECT_EQ(actual, expected);
}

TEST(NetworkGraphml, NetworkxReadsEveryNodeAndLink) {
  HM_NEED_PYTHON_MODULE("networkx", "python3-networkx");
  const ModelSize small{40, 6, 3};
  struct Case {
    const char* name;
    std::function<std::unique_ptr<MacroModel>()> build;
  };
  const std::vector<Case> cases = {
      {"right after construction", [&] { return make_model(small); }},
      {"after twelve months", [&] { return make_model(small, 12); }},
      {"nobody employed",
       [&] {
         auto model = make_model(small, 1);
         unemploy_everyone(*model);
         return model;
       }},
      {"one household, money 3",
       [] {
         auto model = make_model({1, 2, 1});
         model->Household_list[0].m = 3.0;
         return model;
       }},
  };
  ScratchFolder folder;
  // The models stay alive until all files have been read back in one call; models, paths and files
  // share the index of their case.
  std::vector<std::unique_ptr<MacroModel>> models;
  std::vector<std::string> paths;
  for (const auto& test_case : cases) {
    SCOPED_TRACE(test_case.name);
    auto& model = models.emplace_back(test_case.build());
    // State text taken before the export, to show that exporting leaves the model unchanged.
    const std::string before = state_json(*model);
    // The case name doubles as the file name, so names must differ; a repeated one would overwrite
    // a file and make the count below fall short.
    export_network_graphml(*model, paths.emplace_back((folder / (std::string(test_case.name) + ".graphml")).string()));
    EXPECT_EQ(state_json(*model), before);
  }
  EXPECT_EQ(folder.snapshot().size(), cases.size());  // no temporary files left
  auto files = read_back("read_graphml.py", paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    expect_graphml_matches(std::move(files[i]), *models[i]);
  }
}

TEST(NetworkGraphml, SecondExportReplacesTheFirst) {
  HM_NEED_PYTHON_MODULE("networkx", "python3-networkx");
  ScratchFolder folder;
  // The first file holds 68 nodes and the second 8, so anything left over from the longer file
  // would show up when it is read back.
  export_network_graphml(*make_model({60, 8, 5}, 2), folder / "net.graphml");
  auto small = make_model({5, 3, 2}, 1);
  export_network_graphml(*small, folder / "net.graphml");
  EXPECT_EQ(folder.snapshot().size(), 1u);
  expect_graphml_matches(read_back("read_graphml.py", {(folder / "net.graphml").string()}).at(0), *small);
}

TEST(NetworkGraphml, UnwritablePathsAreRefusedWithPathAndReason) {
  auto model = make_model({10, 4, 2});
  ScratchFolder folder;
  std::filesystem::create_directory(folder / "taken.graphml");
  // Taken after the folder is made, so a later difference can only come from the export.
  const auto before = folder.snapshot();
  const std::pair<std::filesystem::path, const char*> cases[] = {
      {folder / "missing" / "net.graphml", "does not exist"},
      {folder / "taken.graphml", "is a folder"},
  };
  for (const auto& [path, reason] : cases) {
    SCOPED_TRACE(path.string());
    try {
      export_network_graphml(*model, path);
      // Records the failure without leaving the test, so the remaining path is still tried.
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("'" + path.string() + "'"), std::string::npos) << message;
      EXPECT_NE(message.find(reason), std::string::npos) << message;
    }
    EXPECT_EQ(folder.snapshot(), before);
  }
}

TEST(NetworkGraphmlDeathTest, WriteFailingPartWayLeavesTheExistingFile) {
  ScratchFolder folder;
  const std::filesystem::path path = folder / "net.graphml";
  // Written by the parent before any limit applies; this is the file that must survive.
  export_network_graphml(*make_model({5, 3, 2}), path);
  const auto before = folder.snapshot();
  // The file has to outgrow the 65536-byte limit for the write to fail part way: 3020 nodes alone
  // do so at 22 bytes each (66440), before any edge is counted.
  auto model = make_model({3000, 20, 7});
  auto export_with_small_file_limit = [&] {
    // Passing the file size limit raises SIGXFSZ, which by default kills the process. Ignored, it
    // lets the write return an error that the export can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{65536, 65536};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    try {
      export_network_graphml(*model, path);
    } catch (const FileError& error) {
      // EXPECT_EXIT matches its pattern against the child's stderr, so the message has to be
      // printed there.
      std::fprintf(stderr, "%s\n", error.what());
      // Ends the child at once, without destructors or exit handlers. Code 0 means the export
      // threw FileError; code 1 below means it went through.
      std::_Exit(0);
    }
    std::_Exit(1);
  };
  // The statement runs in a child process, so the lowered limit and the ignored signal do not
  // reach the other tests.
  EXPECT_EXIT(export_with_small_file_limit(), ::testing::ExitedWithCode(0), "cannot write '.*net\\.graphml'");
  // Covers both rules at once: the old file is unchanged and no partly written one is left beside
  // it.
  EXPECT_EQ(folder.snapshot(), before);
}

}  // namespace
}  // namespace hm
