// run_child: the argument vector reaches the program word for word (no
// shell), both output streams are collected in full however much is written,
// the exit status and signals come back, the environment can be extended, and
// a program that cannot be started is reported, not thrown.
#include "toolkit/child_process.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace hm {
namespace {

struct Case {
  const char* name;
  std::vector<std::string> argv;
  int status;
  std::string out;
  std::string err;
};

TEST(ChildProcess, GivesBackWhatTheProgramWroteAndHowItEnded) {
  const std::vector<Case> cases = {
      {"both streams and a status", {"/bin/sh", "-c", "printf out; printf err >&2; exit 3"}, 3, "out", "err"},
      // Each word is one argument as it stands: nothing is expanded or split.
      {"words as they stand", {"printf", "%s|%s", "a b;$(x) *", "'q'"}, 0, "a b;$(x) *|'q'", ""},
      {"no input", {"/bin/cat"}, 0, "", ""},
      {"ended by a signal", {"/bin/sh", "-c", "kill -TERM $$"}, 128 + 15, "", ""},
  };
  for (const auto& c : cases) {
    const ChildResult result = run_child(c.argv);
    EXPECT_TRUE(result.started) << c.name;
    EXPECT_EQ(result.status, c.status) << c.name;
    EXPECT_EQ(result.out, c.out) << c.name;
    EXPECT_EQ(result.err, c.err) << c.name;
  }
}

TEST(ChildProcess, CollectsMuchOutputOnBothStreamsWithoutBlocking) {
  // Far more than a pipe holds, on both streams at once.
  const ChildResult result = run_child(
      {"/bin/sh", "-c", "head -c 3000000 /dev/zero | tr '\\0' o & head -c 2000000 /dev/zero | tr '\\0' e >&2; wait"});
  ASSERT_TRUE(result.started);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, std::string(3000000, 'o'));
  EXPECT_EQ(result.err, std::string(2000000, 'e'));
}

TEST(ChildProcess, SetsTheGivenEnvironmentOverThisProcesss) {
  const ChildResult result = run_child({"/bin/sh", "-c", "printf %s \"$HM_CHILD_TEST:$HOME\""},
                                       {{"HM_CHILD_TEST", "a b=c"}, {"HOME", "/elsewhere"}});
  EXPECT_EQ(result.out, "a b=c:/elsewhere");
}

TEST(ChildProcess, AProgramThatCannotStartIsReportedNotThrown) {
  for (const std::string program : {"/nonexistent/program", "hm-no-such-program-on-path", "/"}) {
    const ChildResult result = run_child({program});
    EXPECT_FALSE(result.started) << program;
    EXPECT_EQ(result.status, -1) << program;
    EXPECT_FALSE(result.err.empty()) << program;
  }
}

}  // namespace
}  // namespace hm
