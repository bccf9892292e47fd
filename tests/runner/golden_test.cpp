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

// Each case is a folder of tests/data/golden: arguments.txt holds the
// household-run options (one line), the other files what they must produce.
// scripts/regenerate-goldens remakes the files from the same arguments.
const char* const kCases[] = {"stressed-50x10", "defaults-5", "scarce-200x20"};

class Golden : public ::testing::TestWithParam<const char*> {};

TEST_P(Golden, RunnerOutputIsUnchanged) {
  const std::string name = GetParam();
  const fs::path golden = fs::path(HM_TEST_DATA) / "golden" / name;
  std::string arguments = read_file(golden / "arguments.txt");
  ASSERT_FALSE(arguments.empty()) << golden / "arguments.txt";
  while (!arguments.empty() && arguments.back() == '\n') arguments.pop_back();
  const fs::path out = fs::temp_directory_path() /
                       ("hm-golden-" + name + "-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(out);
  const std::string command = std::string(HM_BINARY_DIR) + "/apps/household-run " + arguments + " --series " +
                              (out / "series.csv").string() + " --state " + (out / "state.json").string() + " > " +
                              (out / "stdout.txt").string();
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  for (const char* file : {"stdout.txt", "series.csv"}) {
    EXPECT_TRUE(read_file(out / file) == read_file(golden / file)) << name << "/" << file << " differs";
  }
  // The model's state is the golden document up to its closing brace; the run
  // identity and the checkpoint follow it.
  const std::string golden_state = read_file(golden / "state.json");
  ASSERT_EQ(golden_state.substr(golden_state.size() - 2), "}\n");
  const std::string model_part = golden_state.substr(0, golden_state.size() - 2) + ",\n\"run\":";
  EXPECT_TRUE(read_file(out / "state.json").rfind(model_part, 0) == 0) << name << "/state.json differs";
  fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(Runner, Golden, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param;
  for (char& ch : name) {
    if (ch == '-') ch = '_';
  }
  return name;
});

}  // namespace
