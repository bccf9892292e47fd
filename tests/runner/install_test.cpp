// `cmake --install` puts the programs in PREFIX/bin, and an installed
// household-run found on PATH prints commands that start with its bare name.
// The shared libraries each installed program loads come from the Debian
// packages README.md's table names for it, no more and no fewer (beside the
// C and C++ runtime every Debian machine has).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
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

// The README's table of the packages an installed program needs beside it:
// program name -> the packages of its row.
std::map<std::string, std::set<std::string>> readme_runtime_packages() {
  const fs::path readme = fs::path(HM_TEST_DATA).parent_path().parent_path() / "README.md";
  std::istringstream text(read_file(readme));
  std::map<std::string, std::set<std::string>> rows;
  bool in_table = false;
  for (std::string line; std::getline(text, line);) {
    if (line.starts_with("| Installed program | Debian packages it needs beside it |")) {
      in_table = true;
      continue;
    }
    if (!in_table) continue;
    if (!line.starts_with("|")) break;
    if (line.starts_with("|---")) continue;
    const std::size_t split = line.find('|', 1);
    const std::string programs = line.substr(1, split - 1);
    std::istringstream packages(line.substr(split + 1));
    std::set<std::string> names;
    for (std::string word; packages >> word;) {
      if (word != "|") names.insert(word);
    }
    for (std::size_t at = programs.find('`'); at != std::string::npos; at = programs.find('`', at + 1)) {
      const std::size_t end = programs.find('`', at + 1);
      rows[programs.substr(at + 1, end - at - 1)] = names;
      at = end;
    }
  }
  return rows;
}

// The Debian packages that hold the shared libraries `ldd` resolves for a
// program, leaving out the C and C++ runtime and the sanitizers' libraries.
std::set<std::string> loaded_packages(const fs::path& program, const fs::path& scratch) {
  const fs::path listing = scratch / "ldd.txt";
  const std::string ldd = "ldd " + quoted(program.string()) + " > " + quoted(listing.string()) + " 2>&1";
  EXPECT_EQ(std::system(ldd.c_str()), 0) << read_file(listing);
  std::istringstream lines(read_file(listing));
  std::set<std::string> packages;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t arrow = line.find("=> /");
    if (arrow == std::string::npos) continue;  // the vDSO and the dynamic loader itself
    const std::string path = line.substr(arrow + 3, line.find(" (", arrow) - arrow - 3);
    const fs::path owner = scratch / "owner.txt";
    // With /lib merged into /usr/lib, dpkg knows one of the two spellings.
    const std::string other = path.starts_with("/usr/") ? path.substr(4) : "/usr" + path;
    const std::string dpkg = "{ dpkg -S " + quoted(path) + " || dpkg -S " + quoted(other) + "; } > " +
                             quoted(owner.string()) + " 2>/dev/null";
    EXPECT_EQ(std::system(dpkg.c_str()), 0) << path << ": " << read_file(owner);
    const std::string found = read_file(owner);
    const std::string package = found.substr(0, found.find_first_of(":,"));
    static const std::set<std::string> runtime = {"libc6", "libstdc++6", "libgcc-s1"};
    if (runtime.contains(package) || package.starts_with("libasan") || package.starts_with("libubsan") ||
        package.starts_with("libtsan")) {
      continue;
    }
    packages.insert(package);
  }
  return packages;
}

TEST_F(RunnerCli, InstalledProgramsNeedOnlyThePackagesTheReadmeNames) {
  if (!HM_RELEASE_BUILD) GTEST_SKIP() << "not the release build that is installed (sanitizers or another type)";
  if (std::system("command -v dpkg > /dev/null 2>&1 && command -v ldd > /dev/null 2>&1") != 0) {
    GTEST_SKIP() << "no dpkg or ldd: not a Debian machine";
  }
  const auto readme = readme_runtime_packages();
  ASSERT_FALSE(readme.empty()) << "README.md has no table of the packages the installed programs need";
  const fs::path build = HM_BINARY_DIR;
  const fs::path prefix = dir_ / "prefix";
  const std::string install = "cmake --install " + quoted(build.string()) + " --prefix " + quoted(prefix.string()) +
                              " > " + quoted((dir_ / "install.txt").string()) + " 2>&1";
  ASSERT_EQ(std::system(install.c_str()), 0) << read_file(dir_ / "install.txt");
  for (const char* program : {"household-run", "household-sweep", "household-model"}) {
    SCOPED_TRACE(program);
    if (!fs::exists(build / "apps" / program)) continue;  // the dashboard is optional
    ASSERT_TRUE(readme.contains(program)) << "README.md's table has no row for it";
    EXPECT_EQ(loaded_packages(prefix / "bin" / program, dir_), readme.at(program));
  }
}

}  // namespace
