// `cmake --install` puts the programs in PREFIX/bin, and an installed
// household-run found on PATH prints commands that start with its bare name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runner_cli_support.hpp"

namespace {

using namespace hm::runner_test;

TEST_F(RunnerCli, InstallPutsTheProgramsOnPathByName) {
  const fs::path build = HM_BINARY_DIR;
  const fs::path prefix = dir_ / "prefix";
  const std::string install = "cmake --install " + quoted(build.string()) + " --prefix " + quoted(prefix.string()) +
                              " > " + quoted((dir_ / "install.txt").string()) + " 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << read_file(dir_ / "install.txt");
  for (const char* program : {"household-run", "household-sweep", "household-model"}) {
    SCOPED_TRACE(program);
    if (!fs::exists(build / "apps" / program)) continue;  // the dashboard is optional
    EXPECT_TRUE(fs::is_regular_file(prefix / "bin" / program));
  }

  const std::string run = "cd " + quoted(dir_.string()) + " && PATH=" + quoted((prefix / "bin").string()) +
                          ":\"$PATH\" household-run --entropy-seed 3 --steps 2 --series s.csv --quiet 2> err.txt";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::string err = read_file(dir_ / "err.txt");
  EXPECT_NE(err.find("; remake with: household-run --entropy-seed 3 --steps 2\n"), std::string::npos) << err;
}

}  // namespace
