// A folder that gains replicates, points or grid values: only the new runs
// are made, and the folder ends exactly as a fresh folder of the larger sweep
// (the old runs renumbered, their seeds unchanged). The renumbering survives
// a crash at any step. A folder made by the older seed scheme is refused.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sweep/run/sweep_runner.hpp"
#include "sweep/store/sweep_extension.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "sweep_test_support.hpp"

namespace hm {
namespace {

using namespace testing_support;
namespace fs = std::filesystem;

// Replaces only the first occurrence of `from`. If `from` is absent, find gives npos and replace
// throws std::out_of_range, so an edit that no longer matches its sweep text stops the test run
// instead of quietly leaving the sweep unchanged.
std::string edited(std::string json, const std::string& from, const std::string& to) {
  json.replace(json.find(from), from.size(), to);
  return json;
}

// Two listed points with two replicates each, so 4 runs. The entropy seed is fixed because a
// folder made in stages is compared with one made afresh.
const char* kSmallPoints = R"({
  "steps": 12,
  "base": {"init_households": 60, "init_firms": 12},
  "points": [{"delta": 0.019}, {"delta": 0.05}],
  "replicates": 2,
  "entropy_seed": 7
})";

class SweepExtension : public ScratchFolder {
 protected:
  // Makes `json` into DIR (whole), or up to `max_runs` runs of it.
  SweepSummary make(const std::string& json, const fs::path& dir, std::optional<std::int64_t> max_runs = {}) {
    // An empty `max_runs` puts no limit on this call. Calling again with the same `dir` continues
    // from the runs already there, which is how the tests extend and resume.
    SweepOptions options;
    options.jobs = 2;
    options.max_runs = max_runs;
    return run_sweep(parse_sweep(json), dir, options);
  }

  // The folder equals a fresh folder of the same sweep, wall times aside.
  void expect_same_as_fresh(const std::string& json, const fs::path& dir) {
    // The counter gives each comparison its own folder. A reused name would find the runs of an
    // earlier comparison instead of making them anew.
    const fs::path fresh = root_ / ("fresh-" + std::to_string(++fresh_count_));
    // A failed ASSERT returns from this helper only; the calling test carries on after it.
    ASSERT_TRUE(make(json, fresh).complete);
    EXPECT_EQ(read_text(dir / "series.csv"), read_text(fresh / "series.csv"));
    EXPECT_EQ(without_wall_time(read_text(dir / "runs.csv")), without_wall_time(read_text(fresh / "runs.csv")));
    EXPECT_FALSE(fs::exists(dir / "series.csv.extended"));
    EXPECT_FALSE(fs::exists(dir / "runs.csv.extended"));
  }

  int fresh_count_ = 0;
};

// `there` is the sweep the folder is first made with, `here` the larger one it is then opened
// with.
struct Extension {
  const char* what;
  const char* there;
  std::string here;
  std::int64_t runs_there_made;  // 0: all
  // The runs of `here` less those already made: going from 2 to 3 replicates on 4 points gives 12
  // - 8 = 4.
  std::int64_t new_runs;
};

void PrintTo(const Extension& e, std::ostream* out) { *out << e.what; }

// The small grid sweep has 2 x 2 points and 2 replicates, so 8 runs. Widening one axis to four
// values with 3 replicates makes 4 x 2 x 3 = 24, of which 16 are new. In the unfinished case only
// 3 runs exist, so 4 x 4 - 3 = 13 remain, old and new replicates together.
const Extension kExtensions[] = {
    {"more replicates", kSmallSweep, edited(kSmallSweep, "\"replicates\": 2", "\"replicates\": 3"), 0, 4},
    {"a grid value in the middle", kSmallSweep, edited(kSmallSweep, "[0.019, 0.05]", "[0.019, 0.03, 0.05]"), 0, 4},
    {"grid values at both ends and more replicates", kSmallSweep,
     edited(edited(kSmallSweep, "[3, 5]", "[2, 3, 4, 5]"), "\"replicates\": 2", "\"replicates\": 3"), 0, 16},
    {"a point naming a new parameter", kSmallPoints,
     edited(kSmallPoints, "[{\"delta\": 0.019},",
            "[{\"xi\": 0.02}, {\"delta\": 0.019}, {\"delta\": 0.03, \"xi\": 0.02},"),
     0, 4},
    {"more replicates of a folder not finished", kSmallSweep,
     edited(kSmallSweep, "\"replicates\": 2", "\"replicates\": 4"), 3, 13},
};

class ExtendedFolder : public SweepExtension, public ::testing::WithParamInterface<Extension> {};

TEST_P(ExtendedFolder, MakesOnlyTheNewRunsAndEndsAsAFreshFolder) {
  const Extension& e = GetParam();
  const fs::path dir = root_ / "out";
  make(e.there, dir, e.runs_there_made ? std::optional<std::int64_t>(e.runs_there_made) : std::nullopt);
  // Planted by hand so that its absence later shows that extending the folder removes it.
  write_text(dir / "summary.csv", "stale\n");
  const SweepSummary extended = make(e.here, dir);
  EXPECT_TRUE(extended.complete);
  EXPECT_EQ(extended.done_now, e.new_runs);
  EXPECT_FALSE(fs::exists(dir / "summary.csv"));  // it described the smaller sweep
  expect_same_as_fresh(e.here, dir);
  // The record must have settled: the larger sweep in canonical form, with no `extending` mark
  // left from the renumbering. Both sides are parsed, so the file's indentation doesn't matter.
  const auto record = nlohmann::ordered_json::parse(read_text(dir / "sweep.json"));
  EXPECT_EQ(record["seed_scheme"], 2);
  EXPECT_FALSE(record.contains("extending"));
  EXPECT_EQ(record["sweep"], nlohmann::ordered_json::parse(canonical_sweep_json(parse_sweep(e.here))));
}

INSTANTIATE_TEST_SUITE_P(Table, ExtendedFolder, ::testing::ValuesIn(kExtensions),
                         [](const auto& info) { return case_name(info.param.what); });

// Old values and points must all reappear in their old order, with new ones allowed between them.
// A change of any other setting is refused even when it comes together with a valid extension, as
// in the rows that alter `steps` or `init_firms`.
TEST_F(SweepExtension, ChangesOtherThanAddingAreRefusedAndTheFolderKept) {
  const fs::path dir = root_ / "out";
  ASSERT_TRUE(make(kSmallSweep, dir).complete);
  const fs::path points = root_ / "points";
  ASSERT_TRUE(make(kSmallPoints, points).complete);
  const fs::path paneled = root_ / "paneled";
  const std::string with_panel =
      edited(kSmallSweep, "\"replicates\": 2", "\"replicates\": 2, \"panel\": {\"every\": 6}");
  ASSERT_TRUE(make(with_panel, paneled).complete);
  struct Refused {
    const fs::path& folder;
    std::string json;
    const char* named;
  };
  // Each `named` text must directly follow "holds a different sweep: ", so it pins the first
  // difference reported. With the two points swapped, delta=0.019 is matched at the second place
  // here, nothing is left after it for delta=0.05, and so point 2 is the one named.
  const Refused refused[] = {
      {dir, edited(kSmallSweep, "[0.019, 0.05]", "[0.019, 0.06]"),
       "grid.delta ([0.019, 0.05] there, [0.019, 0.06] here)"},
      {dir, edited(kSmallSweep, "[0.019, 0.05]", "[0.05, 0.019, 0.03]"),
       "grid.delta ([0.019, 0.05] there, [0.05, 0.019, 0.03] here)"},
      {dir, edited(edited(kSmallSweep, "\"replicates\": 2", "\"replicates\": 3"), "\"steps\": 12", "\"steps\": 11"),
       "steps (12 there, 11 here)"},
      {dir,
       edited(edited(kSmallSweep, "[0.019, 0.05]", "[0.019, 0.03, 0.05]"), "\"init_firms\": 12", "\"init_firms\": 13"),
       "base.init_firms (12 there, 13 here)"},
      {dir,
       edited(kSmallSweep, "\"grid\": {\"num_typeA\": [3, 5], ", "\"grid\": {\"num_typeA\": [3, 5], \"xi\": [0.01], "),
       "grid parameters ([num_typeA, delta] there, [num_typeA, xi, delta] here)"},
      {points,
       edited(kSmallPoints, "[{\"delta\": 0.019}, {\"delta\": 0.05}]", "[{\"delta\": 0.05}, {\"delta\": 0.019}]"),
       "point 2 ({delta=0.05} there, not among the points here in this order)"},
      {points, edited(kSmallPoints, "{\"delta\": 0.05}", "{\"delta\": 0.05, \"xi\": 0.02}"),
       "point 2 ({delta=0.05} there, not among the points here in this order)"},
      // Panels are kept by run number, which growing the sweep would change.
      {paneled, edited(with_panel, "\"replicates\": 2", "\"replicates\": 3"),
       "panel (a sweep with agent panels cannot be extended"},
      {dir, edited(kSmallSweep, "\"replicates\": 2", "\"replicates\": 3, \"panel\": {\"every\": 6}"),
       "panel (a sweep with agent panels cannot be extended"},
  };
  for (const auto& r : refused) {
    // Read before the attempt, so that the comparison below shows the refusal came before anything
    // was written. The rows share these folders, and a changed one would spoil the rows after it.
    const std::string series = read_text(r.folder / "series.csv");
    const std::string record = read_text(r.folder / "sweep.json");
    try {
      make(r.json, r.folder);
      ADD_FAILURE() << r.named << ": accepted";
    } catch (const SweepFolderError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("holds a different sweep: " + std::string(r.named)), std::string::npos) << message;
      EXPECT_NE(message.find("a folder can gain replicates, points and grid values"), std::string::npos) << message;
    }
    EXPECT_EQ(read_text(r.folder / "series.csv"), series);
    EXPECT_EQ(read_text(r.folder / "sweep.json"), record);
  }
}

// A crash between the steps of the renumbering: before the commit the folder
// is still the smaller sweep's; after it, opening the folder finishes the
// renaming, whichever renames were done.
TEST_F(SweepExtension, RenumberingSurvivesACrashAtEveryStep) {
  // The value 4 goes in the middle so that old runs have to move. The last grid parameter varies
  // fastest, so old points 3 and 4 become 5 and 6, and old run 5 becomes run 9.
  const std::string here = edited(kSmallSweep, "[3, 5]", "[3, 4, 5]");
  const Sweep there_sweep = parse_sweep(kSmallSweep);
  const Sweep here_sweep = parse_sweep(here);
  const fs::path finished = root_ / "finished";
  ASSERT_TRUE(make(kSmallSweep, finished).complete);

  // 0 is committed with neither table renamed, 1 has series.csv renamed, and 2 has runs.csv
  // renamed as well.
  for (int renamed = -1; renamed <= 2; ++renamed) {  // -1: not committed
    SCOPED_TRACE("renamed " + std::to_string(renamed));
    const fs::path dir = root_ / ("crash" + std::to_string(renamed + 1));
    fs::copy(finished, dir);
    // Puts the renumbered tables beside the old ones under the `.extended` names, leaving the old
    // tables in place until the renames.
    write_extended_tables(dir, there_sweep, here_sweep, RunsLayout::with_status);
    if (renamed >= 0) {
      // This rewrite of sweep.json stands for the commit: the record now names the larger sweep,
      // and `extending` says that renames may still be due.
      auto record = nlohmann::ordered_json::parse(read_text(dir / "sweep.json"));
      record["sweep"] = nlohmann::ordered_json::parse(canonical_sweep_json(here_sweep));
      record["extending"] = true;
      write_text(dir / "sweep.json", record.dump(2));
    }
    if (renamed >= 1) fs::rename(dir / "series.csv.extended", dir / "series.csv");
    if (renamed >= 2) fs::rename(dir / "runs.csv.extended", dir / "runs.csv");

    if (renamed < 0) {
      // Still the smaller sweep's folder, whole: nothing to make, the unused files gone.
      EXPECT_EQ(make(kSmallSweep, dir).done_now, 0);
      EXPECT_EQ(read_text(dir / "series.csv"), read_text(finished / "series.csv"));
      EXPECT_FALSE(fs::exists(dir / "series.csv.extended"));
      EXPECT_FALSE(fs::exists(dir / "runs.csv.extended"));
    }
    // Wherever the crash fell, the 8 old runs must be kept and only the 2 x 2 runs of the new grid
    // value made. In the uncommitted case the extension starts over from the smaller folder.
    const SweepSummary rest = make(here, dir);
    EXPECT_EQ(rest.done_before, 8);
    EXPECT_EQ(rest.done_now, 4);
    expect_same_as_fresh(here, dir);
  }
}

TEST_F(SweepExtension, FolderOfAnotherSeedSchemeIsRefused) {
  const fs::path dir = root_ / "out";
  // Stopped after 3 of 8 runs, so there is work left that a resume would otherwise take up.
  ASSERT_TRUE(make(kSmallSweep, dir, 3).done_now == 3);
  const auto record = nlohmann::ordered_json::parse(read_text(dir / "sweep.json"));
  struct Case {
    const char* what;
    nlohmann::ordered_json record;
    const char* message;
  };
  auto without_scheme = record;
  without_scheme.erase("seed_scheme");
  auto scheme_one = record;
  scheme_one["seed_scheme"] = 1;
  const Case cases[] = {
      {"no seed scheme", without_scheme,
       "was made by an older version of household-sweep whose run seeds differ from this version's (its sweep.json "
       "records no seed_scheme), so it cannot be resumed; give a new --out folder"},
      {"scheme 1", scheme_one, "was made with the seed scheme 1 and this version uses 2"},
  };
  for (const auto& c : cases) {
    // The whole record is replaced for each case, so no case depends on the one before.
    write_text(dir / "sweep.json", c.record.dump(2));
    const std::string series = read_text(dir / "series.csv");
    try {
      make(kSmallSweep, dir);
      ADD_FAILURE() << c.what << ": resumed";
    } catch (const SweepFolderError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    EXPECT_EQ(read_text(dir / "series.csv"), series) << c.what;
  }
}

}  // namespace
}  // namespace hm
