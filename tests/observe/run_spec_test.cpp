// build_model(): a RunSpec makes the run household-run makes from the same
// description (seeded, scheduled, measured), keeps or draws the entropy seed
// as the streams stand, refuses a bad schedule before building anything, and
// resumes a saved state from its text exactly as from its file.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "economy/measure_table.hpp"
#include "observe/run_spec.hpp"
#include "observe/state_json.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {
namespace {

Parameters small() {
  Parameters p;
  p.init_households = 40;
  p.init_firms = 6;
  p.num_typeA = 3;
  return p;
}

std::vector<double> last_row(MacroModel& model, int months) {
  NullSink quiet;
  ScopedLines lines(model.streams(), quiet);
  for (int i = 0; i < months; ++i) model.step();
  std::vector<double> row;
  for (const char* label : MacroModel::kSeriesLabels) row.push_back(model.datacollector.series(label).back());
  return row;
}

TEST(BuildModel, MakesTheDescribedRunAndKeepsOrDrawsTheSeed) {
  RunSpec spec;
  spec.params = small();
  spec.interventions = {parse_intervention("3:household_money*=0.9")};
  spec.entropy_seed = "12345678901234567890123";
  spec.measures = {0};
  auto streams = std::make_shared<RunStreams>();
  auto model = build_model(spec, streams);
  EXPECT_EQ(streams->entropy_seed(), "12345678901234567890123");
  EXPECT_EQ(model->interventions().size(), 1u);
  ASSERT_NE(model->measures(), nullptr);
  EXPECT_EQ(model->measures()->selected(), std::vector<std::size_t>{0});

  // The same description by hand: the same run.
  auto by_hand_streams = std::make_shared<RunStreams>();
  by_hand_streams->seed_entropy_decimal("12345678901234567890123");
  MacroModel by_hand(small(), by_hand_streams);
  by_hand.schedule_interventions(spec.interventions);
  EXPECT_EQ(last_row(*model, 5), last_row(by_hand, 5));

  // Without a seed: seeded streams keep theirs, fresh ones draw one (and record it).
  RunSpec plain;
  plain.params = small();
  auto seeded = std::make_shared<RunStreams>();
  seeded->seed_entropy(7);
  build_model(plain, seeded);
  EXPECT_EQ(seeded->entropy_seed(), "7");
  auto fresh = std::make_shared<RunStreams>();
  build_model(plain, fresh);
  EXPECT_TRUE(fresh->entropy_seeded());
}

TEST(BuildModel, RefusesABadScheduleBeforeBuilding) {
  RunSpec spec;
  spec.params = small();
  spec.interventions = {parse_intervention("2:phi_min=2")};  // above phi_max
  auto streams = std::make_shared<RunStreams>();
  EXPECT_THROW(build_model(spec, streams), InterventionError);
  EXPECT_FALSE(streams->entropy_seeded()) << "nothing was built or seeded";
}

TEST(BuildModel, ResumesAStateFromItsTextAsFromItsFile) {
  RunSpec spec;
  spec.params = small();
  spec.entropy_seed = "5";
  auto original = build_model(spec, std::make_shared<RunStreams>());
  last_row(*original, 4);
  const std::string text = state_json(*original);
  const auto path = std::filesystem::path(::testing::TempDir()) / "run_spec_state.json";
  write_state_file(*original, path.string());

  RunSpec from_text;
  from_text.resume = RunSpec::Resume{"the state", text, false};
  RunSpec from_file;
  from_file.resume = RunSpec::Resume{path.string(), std::nullopt, false};
  auto a = build_model(from_text, std::make_shared<RunStreams>());
  auto b = build_model(from_file, std::make_shared<RunStreams>());
  const std::vector<double> expected = last_row(*original, 3);
  EXPECT_EQ(last_row(*a, 3), expected);
  EXPECT_EQ(last_row(*b, 3), expected);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace hm
