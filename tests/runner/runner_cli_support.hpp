// Helpers shared by the household-run program tests: a scratch folder per
// test, whole-file reads, shell quoting, and a run of the program through the
// shell with standard output and standard error captured in files.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "toolkit/shell_words.hpp"

namespace hm::runner_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// `text` as one word for the shell.
inline std::string quoted(const std::string& text) { return shell_word(text); }

struct RunResult {
  int status;  // the exit status, or 128 + the signal that ended the program
  std::string out;
  std::string err;
};

class RunnerCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hm-runner-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs household-run with `arguments` (shell words); `before` runs first in
  // the same shell (a ulimit, say).
  RunResult run(const std::string& arguments, const std::string& before = "") {
    const std::string command = before + (before.empty() ? "" : "; ") + "exec " + std::string(HM_BINARY_DIR) +
                                "/apps/household-run " + arguments + " > " + (dir_ / "out.txt").string() + " 2> " +
                                (dir_ / "err.txt").string();
    int raw = std::system(command.c_str());
    const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? 128 + WTERMSIG(raw) : -1;
    return {status, read_file(dir_ / "out.txt"), read_file(dir_ / "err.txt")};
  }

  fs::path dir_;
};

}  // namespace hm::runner_test
