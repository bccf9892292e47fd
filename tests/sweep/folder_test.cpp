// The sweep folder: resuming after an interruption makes only the missing
// runs and ends with the same tables as an uninterrupted sweep; a folder that
// holds something else (other than a larger sweep: extension_test.cpp) is
// refused and left as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <nlohmann/json.hpp>

#include "economy/result_guard.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/run/sweep_runner.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "sweep/store/sweep_rows.hpp"
#include "sweep_test_support.hpp"
#include "toolkit/csv_fields.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Every test starts from a finished sweep of eight runs (four points, two replicates) of 12
// months. Its tables are the yardstick: a folder that was stopped, damaged or had a failure must
// end with the same text once its sweep is completed.
class SweepFolderTest : public ScratchFolder {
 protected:
  // The base class's SetUp goes first because root_ is used below. The reference is made anew for
  // each test, so a test may work on it directly or copy it without disturbing the others.
  void SetUp() override {
    ScratchFolder::SetUp();
    sweep_ = parse_sweep(kSmallSweep);
    // Two jobs can finish runs out of order, so the comparisons with the reference also require
    // that table contents do not depend on which run ends first.
    options_.jobs = 2;
    // The reference: the same sweep made in one go.
    ASSERT_TRUE(run_sweep(sweep_, root_ / "reference", options_).complete);
    reference_series_ = read_text(root_ / "reference" / "series.csv");
    // Wall times differ from one sweep to the next, so they are taken out before runs.csv is kept
    // for comparison; series.csv holds nothing of the kind and is kept as it is.
    reference_runs_ = without_wall_time(read_text(root_ / "reference" / "runs.csv"));
  }

  // Compares whole texts, so order counts as well: a run made later must have its rows where an
  // uninterrupted sweep puts them, not merely somewhere in the table.
  void expect_same_as_reference(const fs::path& dir) {
    EXPECT_EQ(read_text(dir / "series.csv"), reference_series_);
    EXPECT_EQ(without_wall_time(read_text(dir / "runs.csv")), reference_runs_);
  }

  nlohmann::json record(const fs::path& dir) { return nlohmann::json::parse(read_text(dir / "sweep.json")); }

  Sweep sweep_;
  SweepOptions options_;
  std::string reference_series_;
  std::string reference_runs_;
};

// A run whose indicators leave the finite numbers is reported and recorded
// as failed; the other runs go on. Made again on request (here it succeeds),
// it completes the folder as if nothing had failed.
TEST_F(SweepFolderTest, FailedRunIsRecordedAndTheOthersGoOn) {
  const fs::path dir = root_ / "out";
  SweepOptions failing = options_;
  // Stands in for the real execution of a run: run 3 throws, and the others are passed on to
  // execute_run, so their rows are real and can be compared with the reference later.
  failing.execute = [](const PlannedRun& run, std::int64_t steps, const std::vector<std::string>& labels,
                       const std::atomic<bool>* cancel) -> std::optional<RunResult> {
    if (run.run == 3) throw ResultError("month 7: the indicator \"Mean Wage\" is nan; the run stops here");
    return execute_run(run, steps, labels, cancel);
  };
  const SweepSummary summary = run_sweep(sweep_, dir, failing);
  EXPECT_TRUE(summary.complete);  // a failed run is done
  EXPECT_EQ(summary.done_now, 8);
  EXPECT_EQ(summary.failed_in_folder, 1);
  ASSERT_EQ(summary.failed.size(), 1u);
  EXPECT_EQ(summary.failed[0].run, 3);
  // rfind with position 0 tests for a prefix. With two replicates a point, run 3 is point 2,
  // replicate 1. The text stops before the seed's value, which is not pinned here.
  EXPECT_EQ(summary.failed[0].seeds.rfind("point 2, num_typeA=3, delta=0.05, replicate 1, seed ", 0), 0u)
      << summary.failed[0].seeds;
  EXPECT_EQ(summary.failed[0].message, "month 7: the indicator \"Mean Wage\" is nan; the run stops here");
  const std::vector<std::string> runs = lines_of(read_text(dir / "runs.csv"));
  ASSERT_EQ(runs.size(), 9u);  // header and eight runs
  EXPECT_TRUE(runs[3].starts_with("3,")) << runs[3];
  EXPECT_TRUE(runs[3].ends_with(",failed,month 7: the indicator \"\"Mean Wage\"\" is nan; the run stops here") ||
              runs[3].ends_with(",failed,\"month 7: the indicator \"\"Mean Wage\"\" is nan; the run stops here\""))
      << runs[3];
  // The run number is the first field of a row, so a line starting with "3," would be a month of
  // the failed run.
  for (const auto& line : lines_of(read_text(dir / "series.csv"))) EXPECT_FALSE(line.starts_with("3,")) << line;

  // These options lack the throwing execute, so run 3 would succeed if it were made. Zero runs
  // done therefore shows that a recorded failure counts as done.
  EXPECT_EQ(run_sweep(sweep_, dir, options_).done_now, 0);  // not made again unless asked
  SweepOptions retry = options_;
  retry.retry_failed = true;
  const SweepSummary rest = run_sweep(sweep_, dir, retry);
  EXPECT_TRUE(rest.complete);
  EXPECT_EQ(rest.done_now, 1);
  EXPECT_TRUE(rest.failed.empty());
  EXPECT_EQ(rest.failed_in_folder, 0);
  // The retried run's good row must have replaced its failed row, and its twelve months must stand
  // between those of runs 2 and 4.
  expect_same_as_reference(dir);
}

TEST_F(SweepFolderTest, StoppedAfterSomeRunsThenResumedMakesOnlyTheMissingRuns) {
  const fs::path dir = root_ / "out";
  SweepOptions first = options_;
  // max_runs ends the session after three runs, an orderly stop. Cuts in the middle of writing are
  // covered by the damage table below.
  first.max_runs = 3;
  const SweepSummary part = run_sweep(sweep_, dir, first);
  EXPECT_FALSE(part.complete);
  EXPECT_EQ(part.done_now, 3);
  // "finished" stays null while runs are missing and becomes a string once the sweep is complete,
  // as checked after the second session.
  EXPECT_TRUE(record(dir)["finished"].is_null());

  const SweepSummary rest = run_sweep(sweep_, dir, options_);
  EXPECT_TRUE(rest.complete);
  EXPECT_EQ(rest.done_before, 3);
  EXPECT_EQ(rest.done_now, 5);
  expect_same_as_reference(dir);

  const nlohmann::json sweep = record(dir);
  EXPECT_TRUE(sweep["finished"].is_string());
  // One entry for each of the two calls so far, with the runs that call made: 3 and then 5,
  // together the 8 of total_runs.
  ASSERT_EQ(sweep["sessions"].size(), 2u);
  EXPECT_EQ(sweep["sessions"][0]["runs_done"], 3);
  EXPECT_EQ(sweep["sessions"][1]["runs_done"], 5);
  EXPECT_EQ(sweep["total_runs"], 8);
  EXPECT_EQ(sweep["version"], "unknown");
  EXPECT_EQ(sweep["sweep"]["entropy_seed"], 2024);

  // Once complete, running again makes nothing and changes no table.
  EXPECT_EQ(run_sweep(sweep_, dir, options_).done_now, 0);
  expect_same_as_reference(dir);
}

// What a crash can leave behind, applied to a finished folder: the runs it
// touches must be made again, and nothing else.
struct Damage {
  // Names the case in failure messages and, through case_name, in the test's own name, so it must
  // differ between cases.
  const char* what;
  // Edits the two tables of a copied folder in place. The copy's sweep.json is left alone, so the
  // folder is still recognised as this sweep's.
  std::function<void(const fs::path& series, const fs::path& runs)> apply;
  // Compared with done_now: a smaller count means lost rows went unnoticed, a larger one that
  // intact runs were made again.
  std::int64_t runs_made_again;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter, so it has to stay
// in Damage's namespace. Without it the parameter would be shown as raw bytes.
void PrintTo(const Damage& damage, std::ostream* out) { *out << damage.what; }

// Keeps the first `line` lines with their newlines, then keep_chars characters of the next one.
// The header counts as a line, so with 12 months a run, 1 + 6 * 12 keeps the header and runs 1 to
// 6. The text must hold at least `line` newlines.
std::string cut_before_line(const std::string& text, std::size_t line, std::size_t keep_chars = 0) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < line; ++i) at = text.find('\n', at) + 1;
  return text.substr(0, at + keep_chars);
}

const Damage kDamages[] = {
    {"last run's series rows cut short in the middle of a line",
     [](const fs::path& series, const fs::path&) {
       // Keeps 90 lines: the header, the 84 rows of runs 1 to 7 and five rows of run 8, then nine
       // characters of its sixth. The row for run 8 in runs.csv is still whole, so that row alone
       // must not make the run count as done.
       write_text(series, cut_before_line(read_text(series), 1 + 7 * 12 + 5, 9));
     },
     1},
    {"last run's runs row missing (its series rows complete)",
     [](const fs::path&, const fs::path& runs) { write_text(runs, cut_before_line(read_text(runs), 8)); }, 1},
    {"last runs row cut short",
     [](const fs::path&, const fs::path& runs) { write_text(runs, cut_before_line(read_text(runs), 8, 20)); }, 1},
    {"rows of a run in flight at the end of both tables",
     [](const fs::path& series, const fs::path& runs) {
       // Runs 7 and 8 were in flight: part of run 8's rows got out, and run 7's runs row was never written.
       const std::string s = read_text(series);
       const std::string r = read_text(runs);
       // Leaves runs 1 to 6 and a piece of a row for run 8 without a newline. New rows appended
       // straight after it would run into it, so the piece has to go before the sweep continues.
       write_text(series, cut_before_line(s, 1 + 6 * 12) + "8,2,5,0.05,1,12.5,0.1");
       write_text(runs, cut_before_line(r, 7));
     },
     2},
    {"rows of a middle run missing from series.csv",
     [](const fs::path& series, const fs::path&) {
       const std::string s = read_text(series);
       const std::string head = cut_before_line(s, 1 + 2 * 12);
       const std::string tail = s.substr(cut_before_line(s, 1 + 3 * 12).size());
       write_text(series, head + tail);
     },
     1},
    {"series.csv cut short inside its header",
     [](const fs::path& series, const fs::path&) { write_text(series, read_text(series).substr(0, 10)); }, 8},
    {"both tables missing",
     [](const fs::path& series, const fs::path& runs) {
       // With both tables gone sweep.json is still there, which sets this apart from the refused
       // folder that has tables but no record.
       fs::remove(series);
       fs::remove(runs);
     },
     8},
};

// SweepFolderTest is already a GoogleTest fixture, so only the parameter interface is added to it.
// Its SetUp runs for every case, giving each an undamaged reference.
class DamagedFolder : public SweepFolderTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFolder, ResumeMakesTheLostRunsAgainAndEndsAsIfNeverInterrupted) {
  const Damage& damage = GetParam();
  const fs::path dir = root_ / "out";
  // Copies the files into a new folder, so the damage below does not touch the reference tables.
  fs::copy(root_ / "reference", dir);
  damage.apply(dir / "series.csv", dir / "runs.csv");
  const SweepSummary summary = run_sweep(sweep_, dir, options_);
  EXPECT_TRUE(summary.complete) << damage.what;
  EXPECT_EQ(summary.done_now, damage.runs_made_again) << damage.what;
  expect_same_as_reference(dir);
}

// GoogleTest wants test names that are unique and made of letters, digits and underscores, so the
// prose in `what` goes through case_name.
INSTANTIATE_TEST_SUITE_P(Table, DamagedFolder, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return case_name(info.param.what); });

// A runs.csv row whose seeds or design values are not the sweep's is named
// by its first wrong field, the column's name and both values.
TEST_F(SweepFolderTest, ARunsRowThatIsNotTheSweepsNamesItsFirstWrongField) {
  const std::vector<std::string> lines = lines_of(read_text(root_ / "reference" / "runs.csv"));
  ASSERT_GE(lines.size(), 3u);
  const std::string row = lines[2];  // run 2
  const PlannedRun run = plan_run(sweep_, 2);
  EXPECT_EQ(runs_row_mismatch(run, row), "");
  // Both vectors hold views rather than copies, so lines and row must stay alive and unchanged
  // while they are used.
  std::vector<std::string_view> names, fields;
  split_csv_fields(lines[0], names);
  split_csv_fields(row, fields);
  // Looks the column up by name, so the test does not rely on its position. A missing name gives
  // names.size(), which the next check catches for a row no longer than its header.
  const auto seed = static_cast<std::size_t>(std::find(names.begin(), names.end(), "entropy_seed") - names.begin());
  ASSERT_LT(seed, fields.size());
  // Puts the row together again with one field replaced. The text goes in as given, so a value
  // with a comma must bring its own quotes.
  const auto with_field = [&](std::size_t at, std::string_view text) {
    std::string edited;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i) edited += ',';
      edited += i == at ? text : fields[i];
    }
    return edited;
  };
  // The quoted "1,5" must be read as one field and reported with its quotes. In the row cut to "2"
  // every later field is missing, and the first of them, replicate, is named with an empty value.
  const struct {
    std::string row;
    std::string named;
  } cases[] = {
      {with_field(1, "9"), "replicate=9 where the sweep gives " + std::string(fields[1])},
      {with_field(seed, "77"), "entropy_seed=77 where the sweep gives " + std::string(fields[seed])},
      {with_field(2, "\"1,5\""), std::string(names[2]) + "=\"1,5\" where the sweep gives " + std::string(fields[2])},
      {"2", "replicate= where the sweep gives " + std::string(fields[1])},  // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(runs_row_mismatch(run, c.row), c.named) << c.row;
}

TEST_F(SweepFolderTest, DifferentSweepOnTheSameFolderIsRefusedAndTheFolderKept) {
  const fs::path dir = root_ / "reference";
  const std::string series_before = read_text(dir / "series.csv");
  const std::string record_before = read_text(dir / "sweep.json");
  struct Other {
    const char* edit_from;
    const char* edit_to;
    const char* named;
  };
  const Other others[] = {
      {"\"steps\": 12", "\"steps\": 13", "steps (12 there, 13 here)"},
      {"\"replicates\": 2", "\"replicates\": 1", "replicates (2 there, 1 here)"},
      {"\"entropy_seed\": 2024", "\"entropy_seed\": 2024, \"common_random_numbers\": true",
       "common_random_numbers (false there, true here)"},
      {"[0.019, 0.05]", "[0.019, 0.06]", "grid.delta ([0.019, 0.05] there, [0.019, 0.06] here)"},
      {"\"init_firms\": 12", "\"init_firms\": 13", "base.init_firms (12 there, 13 here)"},
      {"\"entropy_seed\": 2024", "\"entropy_seed\": 2025", "entropy_seed (2024 there, 2025 here)"},
  };
  for (const auto& other : others) {
    std::string json = kSmallSweep;
    // edit_from must occur in kSmallSweep word for word: otherwise find gives npos and replace
    // throws std::out_of_range, so a changed sweep text cannot quietly turn a case into the same
    // sweep.
    json.replace(json.find(other.edit_from), std::string(other.edit_from).size(), other.edit_to);
    const Sweep different = parse_sweep(json);
    try {
      run_sweep(different, dir, options_);
      ADD_FAILURE() << other.named << ": accepted";
    } catch (const SweepFolderError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("holds a different sweep: " + std::string(other.named)), std::string::npos) << message;
    }
  }
  // Checked after all the refused attempts, so a single one that wrote to either file would show
  // here.
  EXPECT_EQ(read_text(dir / "series.csv"), series_before);
  EXPECT_EQ(read_text(dir / "sweep.json"), record_before);
}

TEST_F(SweepFolderTest, FoldersThatCannotHoldTheSweepAreRefused) {
  // Tables without a record.
  fs::create_directory(root_ / "orphan");
  write_text(root_ / "orphan" / "series.csv", "run,replicate\n");
  // A file where the folder should be.
  write_text(root_ / "plain-file", "x");
  // Links to nothing and a loop of links.
  fs::create_symlink(root_ / "nowhere", root_ / "dangling");
  // A symbolic link can be made before its target exists, which is what lets the two links point
  // at each other.
  fs::create_symlink(root_ / "loop-b", root_ / "loop-a");
  fs::create_symlink(root_ / "loop-a", root_ / "loop-b");
  // A record that is not one.
  fs::create_directory(root_ / "bad-record");
  write_text(root_ / "bad-record" / "sweep.json", "{\"program\": \"something else\"}");
  // Tables with another header.
  fs::copy(root_ / "reference", root_ / "other-header");
  // The copied sweep.json is this sweep's own, so the refusal has to come from the header of
  // runs.csv and not from the record.
  write_text(root_ / "other-header" / "runs.csv", "run,x\n1,2\n");

  struct Case {
    fs::path dir;
    const char* message_part;
  };
  // "deeper" puts the dangling link in the middle of a path instead of at its end. Under /proc the
  // kernel refuses new folders even to root, so that case does not depend on who runs the test.
  const Case cases[] = {
      {root_ / "orphan", "holds series.csv or runs.csv but no sweep.json"},
      {root_ / "plain-file", "exists and is not a folder"},
      {root_ / "dangling", "is a symbolic link to nothing (a dangling link)"},
      {root_ / "loop-a", "is a loop of symbolic links"},
      {root_ / "dangling" / "deeper", "is a symbolic link to nothing"},
      {"/proc/x", "cannot make the folder '/proc/x' in '/proc'"},
      {root_ / "bad-record", "is not a sweep record"},
      {root_ / "other-header", "does not start with this sweep's header"},
  };
  for (const auto& c : cases) {
    try {
      run_sweep(sweep_, c.dir, options_);
      ADD_FAILURE() << c.dir << ": accepted";
    } catch (const SweepFolderError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message_part), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(read_text(root_ / "orphan" / "series.csv"), "run,replicate\n");
  // Making a folder through the dangling link would have created its target, so the target's
  // absence shows that the refusal came first.
  EXPECT_FALSE(fs::exists(root_ / "nowhere"));
}

TEST_F(SweepFolderTest, FolderInUseByAnotherSessionIsRefused) {
  const fs::path dir = root_ / "busy";
  // Stays alive to the end of the test, so its session is open when the second one is tried. Both
  // belong to one process, so the check must tell apart more than processes.
  SweepFolder holder(dir, sweep_, "test", 1);
  try {
    SweepFolder second(dir, sweep_, "test", 1);
    ADD_FAILURE() << "second session accepted";
  } catch (const SweepFolderError& error) {
    EXPECT_NE(std::string(error.what()).find("in use by another sweep session"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace hm

namespace hm {
namespace {

// sweep.json's count of runs done, as a run in progress finds it.
std::int64_t recorded_runs_done(const fs::path& dir) {
  return nlohmann::json::parse(testing_support::read_text(dir / "sweep.json"))["runs_done"].get<std::int64_t>();
}

// A sweep of `points` points (delta from a list), one month, one replicate.
std::string many_points(int points) {
  std::string list;
  // Counting from 100000 gives six digits each time: point 0 has delta 0.100000, point 3999 has
  // 0.103999. Without the offset, 1 and 10 would give 0.1 and 0.10, the same value twice.
  for (int i = 0; i < points; ++i)
    list += (i ? ", " : "") + std::string("{\"delta\": 0.") + std::to_string(100000 + i) + "}";
  return R"({"steps": 1, "replicates": 1, "series": ["Mean Price"], "points": [)" + list + "]}";
}

// Derived from ScratchFolder directly, as these sweeps need no reference sweep beforehand.
class SweepRecord : public testing_support::ScratchFolder {};

TEST_F(SweepRecord, IsRewrittenAfterEveryRunWhileSmallAndNotWhenLarge) {
  for (const int points : {20, 4000}) {
    const Sweep sweep = parse_sweep(many_points(points));
    const fs::path dir = root_ / std::to_string(points);
    SweepOptions options;
    // One job means run k starts with exactly k runs before it, and lets the function below change
    // `started` and `seen` without a lock.
    options.jobs = 1;
    // Runs done by the record as run k starts, at every 20th run (reading a large record takes a while).
    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    std::int64_t started = 0;
    options.execute = [&](const PlannedRun&, std::int64_t steps, const std::vector<std::string>& labels,
                          const std::atomic<bool>*) -> std::optional<RunResult> {
      // Samples when started is 19, 39 and so on: once for 20 points, 200 times for 4000. The
      // count read from the record is paired with the number of runs already made.
      if (started % 20 == 19) seen.emplace_back(started, recorded_runs_done(dir));
      ++started;
      RunResult result;
      // One series per label and one value per month, all 1.0. No model is built, which keeps 4000
      // runs quick.
      result.series.assign(labels.size(), std::vector<double>(static_cast<std::size_t>(steps), 1.0));
      return result;
    };
    run_sweep(sweep, dir, options);
    ASSERT_EQ(started, points);
    std::size_t behind = 0;
    // Adds one for each sample in which the record counted fewer runs than had been made.
    for (const auto& [k, done] : seen) behind += done < k;
    if (points == 20) {
      EXPECT_EQ(behind, 0u) << "a small record counts every run";
    } else {
      // Makes sure that 4000 points really take the record past the limit; below it, the next
      // check would be looking at the wrong case.
      EXPECT_GT(fs::file_size(dir / "sweep.json"), kRecordEveryRunBytes);
      // More than 100 of the 200 samples must lag. Some may be up to date, since the record may
      // still be rewritten now and then.
      EXPECT_GT(behind, seen.size() / 2) << "a large record is not rewritten after every run";
    }
    // At the end the record counts every run.
    EXPECT_EQ(recorded_runs_done(dir), points);
  }
}

}  // namespace
}  // namespace hm
