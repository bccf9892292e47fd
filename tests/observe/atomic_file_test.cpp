// AtomicFile: what it refuses to replace (anything but a regular file), how
// it writes through symbolic links, and the temporary files of killed
// writers it clears away at the next write to the same target.
#include "observe/atomic_file.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "export_test_support.hpp"

namespace hm {
namespace {

using namespace export_test;
namespace fs = std::filesystem;

// The names of the entries directly in `folder`, sorted.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::file_type type_of(const fs::path& path) { return fs::symlink_status(path).type(); }

// A process id that is certainly not running: a child that has already been reaped.
pid_t finished_pid() {
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

void set_age_hours(const fs::path& path, int hours) {
  timeval times[2];
  ::gettimeofday(&times[0], nullptr);
  times[0].tv_sec -= static_cast<time_t>(hours) * 3600;
  times[1] = times[0];
  ASSERT_EQ(::lutimes(path.c_str(), times), 0) << path;
}

TEST(AtomicFile, RefusesToReplaceWhatIsNotARegularFile) {
  ScratchFolder folder;
  ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0644), 0);
  fs::create_symlink("fifo", folder / "link-to-fifo");
  // A copy of /dev/null; only root may make one.
  const bool have_device = ::mknod((folder / "null").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
  struct Case {
    const char* name;
    const char* kind;
  };
  // An open pipe, as /dev/stdout is in a shell pipeline: its link names no path.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  fs::create_symlink("/proc/self/fd/" + std::to_string(ends[1]), folder / "to-open-pipe");
  std::vector<Case> cases = {{"fifo", "a pipe"}, {"link-to-fifo", "a pipe"}, {"to-open-pipe", "a pipe"}};
  if (have_device) cases.push_back({"null", "a character device"});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::file_type before = type_of(folder / c.name);
    for (int attempt = 0; attempt < 2; ++attempt) {
      try {
        if (attempt == 0) check_writable(folder / c.name);
        if (attempt == 1) write_file_atomically(folder / c.name, "replaced\n");
        ADD_FAILURE() << "accepted";
      } catch (const FileError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(std::string("is not a regular file (") + c.kind + ")"), std::string::npos) << message;
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
      }
    }
    EXPECT_EQ(type_of(folder / c.name), before);
  }
  ::close(ends[0]);
  ::close(ends[1]);
  EXPECT_EQ(names_in(folder.path()).size(), cases.size());  // no temporary file left
  if (!have_device) GTEST_SKIP() << "device node case skipped: mknod needs root";
}

TEST(AtomicFile, WritesThroughSymbolicLinksWithTheTemporaryFileBesideTheTarget) {
  ScratchFolder folder;
  fs::create_directories(folder / "links");
  fs::create_directories(folder / "data");
  write_bytes(folder / "data" / "real.csv", "old\n");
  fs::create_symlink("../data/real.csv", folder / "links" / "link.csv");  // relative to the link's folder
  fs::create_symlink(folder / "links" / "link.csv", folder / "links" / "chain.csv");
  fs::create_symlink("../data/new.csv", folder / "links" / "dangling.csv");

  {
    AtomicFile file(folder / "links" / "link.csv");
    EXPECT_TRUE(fs::equivalent(file.temp_path().parent_path(), folder / "data")) << file.temp_path();
    file.write("through the link\n");
    file.commit();
  }
  EXPECT_EQ(read_bytes(folder / "data" / "real.csv"), "through the link\n");
  write_file_atomically(folder / "links" / "chain.csv", "through two links\n");
  EXPECT_EQ(read_bytes(folder / "data" / "real.csv"), "through two links\n");
  write_file_atomically(folder / "links" / "dangling.csv", "made at the link's target\n");
  EXPECT_EQ(read_bytes(folder / "data" / "new.csv"), "made at the link's target\n");

  // The links are still links to what they named, and nothing else was left.
  EXPECT_EQ(fs::read_symlink(folder / "links" / "link.csv"), "../data/real.csv");
  EXPECT_EQ(type_of(folder / "links" / "chain.csv"), fs::file_type::symlink);
  EXPECT_EQ(type_of(folder / "links" / "dangling.csv"), fs::file_type::symlink);
  EXPECT_EQ(names_in(folder / "links"), (std::vector<std::string>{"chain.csv", "dangling.csv", "link.csv"}));
  EXPECT_EQ(names_in(folder / "data"), (std::vector<std::string>{"new.csv", "real.csv"}));
}

TEST(AtomicFile, RefusesALoopOfSymbolicLinks) {
  ScratchFolder folder;
  fs::create_symlink("b", folder / "a");
  fs::create_symlink("a", folder / "b");
  EXPECT_THROW(write_file_atomically(folder / "a", "x"), FileError);
  EXPECT_EQ(type_of(folder / "a"), fs::file_type::symlink);
  EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(AtomicFile, TheTargetItWritesIsTheOneALinkNames) {
  ScratchFolder folder;
  fs::create_directories(folder / "sub");
  write_bytes(folder / "sub" / "real.csv", "x");
  fs::create_symlink("sub/real.csv", folder / "link.csv");
  EXPECT_EQ(output_target(folder / "link.csv"), fs::canonical(folder / "sub" / "real.csv"));
  EXPECT_EQ(output_target(folder / "sub" / ".." / "sub" / "real.csv"), fs::canonical(folder / "sub" / "real.csv"));
  EXPECT_EQ(output_target(folder / "sub" / "." / "fresh.csv"), fs::canonical(folder / "sub") / "fresh.csv");
}

TEST(AtomicFile, RemovesStaleTemporaryFilesOfItsTargetOnly) {
  ScratchFolder folder;
  const std::string dead = std::to_string(finished_pid());
  const std::string alive = std::to_string(::getpid());
  struct Entry {
    std::string name;
    int age_hours;
    bool removed;
  };
  const std::vector<Entry> entries = {
      {".out.csv.tmp-" + dead + "-a1B2c3", 0, true},    // its writer is gone
      {".out.csv.tmp-" + alive + "-a1B2c3", 0, false},  // its writer is running
      {".out.csv.tmp-" + alive + "-d4E5f6", 25, true},  // untouched for over a day
      {".out.csv.tmp-Q1w2E3", 25, true},                // without a process id: by age alone
      {".out.csv.tmp-Q1w2E4", 1, false},
      {".other.csv.tmp-" + dead + "-a1B2c3", 25, false},    // another target's
      {".out.csv.tmp-" + dead + "-a1B2c3.bak", 25, false},  // not a name of ours
      {".out.csv.tmp-" + dead + "-a1B2", 25, false},
      {"out.csv.tmp-" + dead + "-a1B2c3", 25, false},
  };
  for (const Entry& entry : entries) {
    write_bytes(folder / entry.name, "partial");
    set_age_hours(folder / entry.name, entry.age_hours);
  }
  fs::create_directory(folder / (".out.csv.tmp-" + dead + "-zzzzzz"));  // not a file: left alone

  write_file_atomically(folder / "out.csv", "complete\n");
  EXPECT_EQ(read_bytes(folder / "out.csv"), "complete\n");
  for (const Entry& entry : entries) EXPECT_EQ(fs::exists(folder / entry.name), !entry.removed) << entry.name;
  EXPECT_TRUE(fs::is_directory(folder / (".out.csv.tmp-" + dead + "-zzzzzz")));
}

TEST(AtomicFile, AKilledWritersTemporaryFileGoesAtTheNextWrite) {
  ScratchFolder folder;
  write_bytes(folder / "state.json", "good\n");
  const pid_t child = ::fork();
  if (child == 0) {
    AtomicFile file(folder / "state.json");
    file.write(std::string(1 << 20, 'x'));
    file.finish();
    ::raise(SIGKILL);  // nothing gets to clean up
    ::_exit(0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  ASSERT_EQ(names_in(folder.path()).size(), 2u);  // state.json and the killed writer's file
  EXPECT_EQ(read_bytes(folder / "state.json"), "good\n");

  write_file_atomically(folder / "state.json", "newer\n");
  EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"state.json"});
  EXPECT_EQ(read_bytes(folder / "state.json"), "newer\n");
}

}  // namespace
}  // namespace hm
