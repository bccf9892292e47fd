// Every error the engine and the runner throw is an hm::Error whose kind
// decides the program's exit status, so one catch maps them all.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "economy/parameters.hpp"
#include "economy/result_guard.hpp"
#include "observe/atomic_file.hpp"
#include "observe/json_within_limits.hpp"
#include "observe/state_json.hpp"
#include "runner/run_options.hpp"
#include "toolkit/error.hpp"

namespace hm {
namespace {

// Provokes failures in option parsing, parameters, files, state loading and JSON limits, and
// checks that each arrives as an Error with the expected kind, exit status and some message. A
// second test walks a list of kinds and checks that each has a name and maps to status 1 or 2.
TEST(ErrorKinds, EachErrorCarriesTheKindItsProgramAnswersWith) {
  struct Case {
    const char* name;
    // The failing call is wrapped in a function so that it runs inside the try block, not while
    // the table is being built.
    std::function<void()> raise;
    ErrorKind kind;
    int exit_status;
  };
  const Case cases[] = {
      {"unknown option", [] { parse_run_options(std::vector<std::string>{"--no-such-option"}); }, ErrorKind::usage, 2},
      {"parameter out of range",
       [] {
         Parameters params;
         set_parameter(params, "init_households", "0");
         // The row passes whichever of the two calls throws, as long as the kind is parameter.
         check_parameters(params);
       },
       ErrorKind::parameter, 2},
      {"unwritable file", [] { check_writable("/proc/no-such-folder/out.csv"); }, ErrorKind::file, 1},
      {"broken state text", [] { load_state_json("{", std::make_shared<RunStreams>()); }, ErrorKind::state, 2},
      {"nesting too deep",
       [] {
         // The text nests four arrays, against the 2 given in the limits.
         parse_json_within("[[[[1]]]]", JsonLimits{2, false});
       },
       ErrorKind::request, 2},
      {"result out of range", [] { throw ResultError("month 3: Mean Price is NaN"); }, ErrorKind::internal, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.raise();
      // This records a failure without throwing, so the remaining rows still run.
      ADD_FAILURE() << "nothing thrown";
    } catch (const Error& error) {
      EXPECT_EQ(error.kind(), c.kind) << error_kind_name(error.kind()) << ": " << error.what();
      EXPECT_EQ(exit_status(error.kind()), c.exit_status);
      EXPECT_NE(std::string(error.what()), "");
    }
  }
}

TEST(ErrorKinds, EveryKindHasANameAndAStatus) {
  // The list is written by hand, so a new kind is covered only once it is added here.
  for (ErrorKind kind : {ErrorKind::usage, ErrorKind::parameter, ErrorKind::file, ErrorKind::request, ErrorKind::state,
                         ErrorKind::unavailable, ErrorKind::internal}) {
    EXPECT_FALSE(error_kind_name(kind).empty());
    const int status = exit_status(kind);
    EXPECT_TRUE(status == 1 || status == 2) << error_kind_name(kind);
  }
}

}  // namespace
}  // namespace hm
