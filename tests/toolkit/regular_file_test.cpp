#include "toolkit/regular_file.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

namespace hm {
namespace {

namespace fs = std::filesystem;

class RegularFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hm-regular-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

// Each kind of path is named as what it is; stat() never opens it, so a pipe
// with no writer is answered at once.
TEST_F(RegularFile, NamesWhatAPathIsWithoutOpeningIt) {
  const std::string pipe = (dir_ / "ff").string();
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const std::string folder = (dir_ / "t.json").string();
  fs::create_directory(folder);
  const std::string socket_path = (dir_ / "sock").string();
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, socket_path.c_str());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

  const struct {
    std::string path;
    std::string kind;
  } cases[] = {
      {pipe, "a named pipe"},
      {folder, "a folder"},
      {socket_path, "a socket"},
      {"/dev/null", "a character device"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(not_regular_file(c.path), "'" + c.path + "' is " + c.kind + ", not a regular file") << c.path;
  }
  ::close(sock);
}

TEST_F(RegularFile, AcceptsARegularFileAndLeavesAMissingOneToTheOpen) {
  const fs::path file = dir_ / "state.json";
  std::ofstream(file) << "{}";
  EXPECT_EQ(not_regular_file(file.string()), std::nullopt);
  // A link to a regular file is that file; a link to a pipe is the pipe.
  fs::create_symlink(file, dir_ / "link");
  EXPECT_EQ(not_regular_file((dir_ / "link").string()), std::nullopt);
  ASSERT_EQ(::mkfifo((dir_ / "ff").c_str(), 0600), 0);
  fs::create_symlink(dir_ / "ff", dir_ / "pipe-link");
  EXPECT_NE(not_regular_file((dir_ / "pipe-link").string()), std::nullopt);
  EXPECT_EQ(not_regular_file((dir_ / "missing").string()), std::nullopt);
  EXPECT_EQ(not_regular_file(""), std::nullopt);
}

}  // namespace
}  // namespace hm
