// Runs that fail: a run whose model cannot be built (here: a point too big
// for memory) is recorded in runs.csv with status "failed" and its message,
// writes no series rows, and the other runs go on; a resumed folder counts it
// as done unless asked to retry it; household-sweep ends with status 1 and
// says how many failed. A runs.csv made before runs could fail (no status
// columns) still resumes and keeps its layout.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sweep/design/run_plan.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "sweep/sweep_main.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Point 2 asks for four billion households: within the parameters' limits,
// but its model cannot be allocated, so its runs (3 and 4) fail at once.
const char* kSweepWithABadPoint = R"({
  "steps": 6,
  "base": {"init_households": 60, "init_firms": 12},
  "points": [{"delta": 0.019}, {"init_households": 4000000000}, {"delta": 0.05}],
  "replicates": 2,
  "entropy_seed": 5
})";

// AddressSanitizer ends the process when an allocation fails instead of
// throwing std::bad_alloc, so under it the bad point's runs cannot fail the
// way they do in a normal build.
#if defined(__SANITIZE_ADDRESS__)
#define SKIP_UNLESS_ALLOCATION_CAN_FAIL() GTEST_SKIP() << "AddressSanitizer aborts on a failed allocation"
#else
#define SKIP_UNLESS_ALLOCATION_CAN_FAIL() static_cast<void>(0)
#endif

std::vector<std::string> field_list(const std::string& line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;
  for (const char c : line) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  fields.push_back(field);
  return fields;
}

class FailedRuns : public ScratchFolder {
 protected:
  void SetUp() override {
    ScratchFolder::SetUp();
    sweep_ = parse_sweep(kSweepWithABadPoint);
    options_.jobs = 2;
  }
  std::vector<std::string> runs_rows(const fs::path& dir) { return lines_of(read_text(dir / "runs.csv")); }
  Sweep sweep_;
  SweepOptions options_;
};

TEST_F(FailedRuns, AreRecordedWithTheirMessageAndTheSweepGoesOn) {
  SKIP_UNLESS_ALLOCATION_CAN_FAIL();
  const fs::path dir = root_ / "out";
  const SweepSummary summary = run_sweep(sweep_, dir, options_);
  EXPECT_TRUE(summary.complete);
  EXPECT_EQ(summary.done_now, 6);
  EXPECT_EQ(summary.failed_in_folder, 2);
  ASSERT_EQ(summary.failed.size(), 2u);
  EXPECT_EQ(summary.failed[0].run, 3);
  EXPECT_NE(summary.failed[1].seeds.find("init_households=4000000000, replicate 2, seed "), std::string::npos)
      << summary.failed[1].seeds;

  const auto rows = runs_rows(dir);
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_TRUE(rows[0].ends_with(",wall_seconds,status,message")) << rows[0];
  for (std::size_t run = 1; run <= 6; ++run) {
    const auto fields = field_list(rows[run]);
    ASSERT_EQ(fields.size(), kRunsColumnsWithStatus) << rows[run];
    EXPECT_EQ(fields[0], std::to_string(run));
    const bool bad = run == 3 || run == 4;
    EXPECT_EQ(fields[fields.size() - 2], bad ? "failed" : "ok") << rows[run];
    if (bad) {
      EXPECT_NE(fields.back().find("out of memory"), std::string::npos) << rows[run];
    } else {
      EXPECT_EQ(fields.back(), "");
    }
  }
  // No series rows for the failed runs; the others have all their months.
  const auto series = lines_of(read_text(dir / "series.csv"));
  EXPECT_EQ(series.size(), 1u + 4 * 6);
  for (const auto& line : series) EXPECT_FALSE(line.starts_with("3,") || line.starts_with("4,")) << line;

  const auto record = nlohmann::json::parse(read_text(dir / "sweep.json"));
  EXPECT_EQ(record["runs_done"], 6);
  EXPECT_EQ(record["runs_failed"], 2);
  EXPECT_EQ(record["sessions"].back()["runs_failed"], 2);

  // Resuming makes nothing (failed runs are done); asking to retry makes them again.
  EXPECT_EQ(run_sweep(sweep_, dir, options_).done_now, 0);
  SweepOptions retry = options_;
  retry.retry_failed = true;
  const SweepSummary again = run_sweep(sweep_, dir, retry);
  EXPECT_EQ(again.done_before, 4);
  EXPECT_EQ(again.done_now, 2);
  EXPECT_EQ(again.failed_in_folder, 2);
  EXPECT_EQ(again.failed.size(), 2u);
  EXPECT_EQ(runs_rows(dir).size(), 7u);
}

TEST_F(FailedRuns, ProgramEndsWithStatusOneSayingHowManyFailed) {
  SKIP_UNLESS_ALLOCATION_CAN_FAIL();
  const fs::path sweep_path = root_ / "bad-point.json";
  write_text(sweep_path, kSweepWithABadPoint);
  const std::vector<std::string> args = {sweep_path.string(), "--out", (root_ / "out").string(), "--quiet"};
  ::testing::internal::CaptureStderr();
  const int status = household_sweep_main(args, "test-version");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(status, 1);
  EXPECT_NE(
      err.find("2 of 6 runs failed; see the status and message columns of " + (root_ / "out" / "runs.csv").string()),
      std::string::npos)
      << err;

  // Again, retrying the failed runs: they fail again, and say so again.
  std::vector<std::string> retry = args;
  retry.push_back("--retry-failed");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(household_sweep_main(retry, "test-version"), 1);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("2 of 6 runs failed"), std::string::npos);
  const auto record = nlohmann::json::parse(read_text(root_ / "out" / "sweep.json"));
  EXPECT_EQ(record["sessions"].back()["runs_done"], 2);
  EXPECT_EQ(record["sessions"].back()["runs_failed"], 2);
}

TEST_F(FailedRuns, MessagesAreOneCsvFieldOnOneLineAndReadBackOnResume) {
  const std::pair<const char*, const char*> escapes[] = {
      {"plain", "plain"},
      {"two\nlines\ttab", "two\\nlines\\ttab"},
      {"back\\slash \x01 bell\x7f", "back\\\\slash \\x01 bell\\x7F"},
  };
  for (const auto& [message, line] : escapes) EXPECT_EQ(one_line(message), line);
  EXPECT_EQ(csv_field("a, \"b\""), "\"a, \"\"b\"\"\"");
  EXPECT_EQ(csv_field("no comma"), "no comma");

  // A failed row whose message needs quoting counts as done when the folder is opened again.
  const Sweep sweep = parse_sweep(kSmallSweep);
  const fs::path dir = root_ / "out";
  {
    SweepFolder folder(dir, sweep, "test", 1);
    EXPECT_TRUE(folder.append_failed_run(2, failed_run_row(plan_run(sweep, 2), 0.5, "bad, \"very\"\nbad")));
    folder.close_session();
  }
  SweepFolder folder(dir, sweep, "test", 1);
  EXPECT_EQ(folder.runs_done(), 1);
  EXPECT_EQ(folder.runs_failed(), 1);
  EXPECT_EQ(folder.missing_runs().front(), 1);
  EXPECT_NE(read_text(dir / "runs.csv").find(",failed,\"bad, \"\"very\"\"\\nbad\"\n"), std::string::npos);
}

TEST_F(FailedRuns, AFolderWithoutStatusColumnsResumesInItsOwnLayout) {
  // The folder as the version before status columns left it: three runs done.
  const Sweep sweep = parse_sweep(kSmallSweep);
  const fs::path dir = root_ / "old";
  SweepOptions first = options_;
  first.max_runs = 3;
  run_sweep(sweep, dir, first);
  auto old_layout = [](const std::string& runs_csv) {
    std::string out;
    for (const auto& line : lines_of(runs_csv)) {
      out += line.substr(0, line.ends_with(",status,message") ? line.size() - 15 : line.size() - 4) + "\n";
    }
    return out;
  };
  write_text(dir / "runs.csv", old_layout(read_text(dir / "runs.csv")));
  ASSERT_EQ(read_text(dir / "runs.csv").substr(0, runs_table_header(RunsLayout::without_status).size()),
            runs_table_header(RunsLayout::without_status));

  const SweepSummary rest = run_sweep(sweep, dir, options_);
  EXPECT_EQ(rest.done_before, 3);
  EXPECT_TRUE(rest.complete);
  ASSERT_TRUE(run_sweep(sweep, root_ / "reference", options_).complete);
  EXPECT_EQ(read_text(dir / "series.csv"), read_text(root_ / "reference" / "series.csv"));
  EXPECT_EQ(without_wall_time(read_text(dir / "runs.csv")),
            without_wall_time(old_layout(read_text(root_ / "reference" / "runs.csv"))));
}

}  // namespace
}  // namespace hm
