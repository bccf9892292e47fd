// The headless runner's own output, byte for byte, for fixed configurations:
// the series CSV, the state JSON and the price lines. These pin the whole
// engine against any later change that should not alter results. The state
// file's model part is pinned; what follows it (the run identity and the
// checkpoint) has tests of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct GoldenCase {
  const char* name;
  const char* arguments;
};

const GoldenCase kCases[] = {
    {"stressed-50x10",
     "--set init_households=50 --set init_firms=10 --set num_typeA=3 --set theta=0.5 --set Phi_max=0.05 "
     "--set Phi_min=0.02 --set gamma=3 --set seed=7 --entropy-seed 11 --steps 60"},
    {"defaults-5", "--entropy-seed 2 --steps 5"},
    // Scarce goods: households leave unmet demand at several suppliers, so the
    // quantity-based rewiring's share walk is exercised every month.
    {"scarce-200x20",
     "--set init_households=200 --set init_firms=20 --set lambda_=1 --set theta=0.5 --set seed=3 "
     "--entropy-seed 5 --steps 24"},
};

class Golden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Golden, RunnerOutputIsUnchanged) {
  const GoldenCase& c = GetParam();
  const fs::path golden = fs::path(HM_TEST_DATA) / "golden" / c.name;
  const fs::path out = fs::temp_directory_path() / (std::string("hm-golden-") + c.name + "-" +
                                                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(out);
  const std::string command = std::string(HM_BINARY_DIR) + "/apps/household-run " + c.arguments + " --series " +
                              (out / "series.csv").string() + " --state " + (out / "state.json").string() +
                              " > " + (out / "stdout.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* file : {"stdout.txt", "series.csv"}) {
    EXPECT_TRUE(read_file(out / file) == read_file(golden / file)) << c.name << "/" << file << " differs";
  }
  // The model's state is the golden document up to its closing brace; the run
  // identity and the checkpoint follow it.
  const std::string golden_state = read_file(golden / "state.json");
  ASSERT_EQ(golden_state.substr(golden_state.size() - 2), "}\n");
  const std::string model_part = golden_state.substr(0, golden_state.size() - 2) + ",\n\"run\":";
  EXPECT_TRUE(read_file(out / "state.json").rfind(model_part, 0) == 0) << c.name << "/state.json differs";
  fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Runner, Golden, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
});

}  // namespace
