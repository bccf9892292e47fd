// Helpers shared by the sweep tests: a fresh scratch folder per test, whole
// file reads and writes, a small fast sweep, and a run of the household-run
// program for comparison.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace hm::testing_support {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void write_text(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// runs.csv without its wall_seconds column (the wall time differs from run to
// run); the columns before it never hold a comma.
inline std::string without_wall_time(const std::string& runs_csv) {
  const auto lines = lines_of(runs_csv);
  if (lines.empty()) return "";
  const std::string& header = lines.front();
  const auto at = header.find("wall_seconds");
  const auto index = static_cast<std::size_t>(std::count(header.begin(), header.begin() + static_cast<long>(at), ','));
  std::string out;
  for (const auto& line : lines) {
    std::size_t begin = 0;
    for (std::size_t i = 0; i < index && begin != std::string::npos; ++i) begin = line.find(',', begin) + 1;
    const std::size_t end = line.find(',', begin);
    out += line.substr(0, begin == 0 ? 0 : begin - 1) + (end == std::string::npos ? "" : line.substr(end)) + "\n";
  }
  return out;
}

// A scratch folder removed when the test ends.
class ScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "hm-sweep-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::filesystem::path root_;
};

// Small models and few months, so whole sweeps stay quick even under sanitizers.
inline const char* kSmallSweep = R"({
  "steps": 12,
  "base": {"init_households": 60, "init_firms": 12},
  "grid": {"num_typeA": [3, 5], "delta": [0.019, 0.05]},
  "replicates": 2,
  "entropy_seed": 2024
})";

// Runs a command line through the shell; returns its exit status.
inline int run_command(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A test name made of the case's description.
inline std::string case_name(const char* what) {
  std::string name;
  for (const char* p = what; *p; ++p) name.push_back(std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
  return name;
}

inline std::string household_run_program() { return std::string(HM_BINARY_DIR) + "/apps/household-run"; }

}  // namespace hm::testing_support
