// A state saved at any month and loaded into fresh streams continues the run
// exactly: the same price lines, the same series and the same final state,
// byte for byte, as the run that was never interrupted.
#include "observe/state_json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "observe/run_identity.hpp"
#include "observe/series_csv.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// Firms that move prices often, keep thin inventories and fire by quota:
// every phase and both streams are busy every month.
Parameters stressed() {
  Parameters p;
  p.init_households = 50;
  p.init_firms = 10;
  p.num_typeA = 3;
  p.theta = 0.5;
  p.Phi_max = 0.05;
  p.Phi_min = 0.02;
  p.gamma = 3;
  p.lambda_ = 1;  // scarce goods: unmet demand, so quantity rewiring changes suppliers
  p.seed = 7;
  return p;
}

constexpr int kMonths = 40;

struct RecordedRun {
  std::vector<std::string> lines_by_month;  // price lines written during each month
  std::string series;                       // CSV rows of every month
  std::string final_state;
  std::vector<int> rewired_months;  // months in which some household changed a supplier
};

std::unique_ptr<MacroModel> fresh_model(std::shared_ptr<RunStreams> streams) {
  streams->seed_entropy(11);
  return std::make_unique<MacroModel>(stressed(), std::move(streams));
}

// Steps `model` from its month to kMonths, recording what each month writes.
void run_to_end(MacroModel& model, RecordedRun& run) {
  StringSink lines;
  ScopedLines capture(model.streams(), lines);
  while (model.step_count < kMonths) {
    std::vector<std::vector<FirmIndex>> before;
    for (const auto& h : model.Household_list)
      before.emplace_back(h.connections_typeA.begin(), h.connections_typeA.end());
    lines.text.clear();
    model.step();
    run.lines_by_month.push_back(lines.text);
    for (std::size_t i = 0; i < before.size(); ++i) {
      const auto& after = model.Household_list[i].connections_typeA;
      if (!std::equal(before[i].begin(), before[i].end(), after.begin(), after.end())) {
        run.rewired_months.push_back(static_cast<int>(model.step_count));
        break;
      }
    }
  }
  run.series = series_csv(model);
  run.final_state = state_json(model);
}

TEST(Checkpoint, ResumedRunEqualsTheUninterruptedOne) {
  RecordedRun whole;
  {
    auto model = fresh_model(std::make_shared<RunStreams>());
    run_to_end(*model, whole);
  }
  ASSERT_FALSE(whole.rewired_months.empty()) << "the fixture should rewire suppliers";
  const int after_rewiring = whole.rewired_months.front();

  for (const int month : {0, 1, after_rewiring, 17, kMonths - 1}) {
    SCOPED_TRACE("checkpoint at month " + std::to_string(month));
    auto first = fresh_model(std::make_shared<RunStreams>());
    {
      NullSink quiet;
      ScopedLines capture(first->streams(), quiet);
      for (int i = 0; i < month; ++i) first->step();
    }
    const std::string saved = state_json(*first);
    first.reset();

    // Streams that have drawn elsewhere before: loading must set them completely.
    auto streams = std::make_shared<RunStreams>();
    streams->seed_entropy(999);
    for (int i = 0; i < 1000; ++i) streams->entropy.random();
    auto resumed = load_state_json(saved, streams);
    EXPECT_EQ(state_json(*resumed), saved) << "a loaded state must save back to the same text";

    RecordedRun rest;
    run_to_end(*resumed, rest);
    ASSERT_EQ(rest.lines_by_month.size(), static_cast<std::size_t>(kMonths - month));
    for (int m = month; m < kMonths; ++m) {
      EXPECT_EQ(rest.lines_by_month[static_cast<std::size_t>(m - month)],
                whole.lines_by_month[static_cast<std::size_t>(m)])
          << "price lines of month " << m + 1;
    }
    EXPECT_EQ(rest.series, whole.series);
    EXPECT_TRUE(rest.final_state == whole.final_state) << "final states differ";
  }
}

TEST(Checkpoint, IdentityRecordsTheSeedsAndRemakesTheRun) {
  auto streams = std::make_shared<RunStreams>();
  auto model = fresh_model(streams);
  NullSink quiet;
  ScopedLines capture(*streams, quiet);
  for (int i = 0; i < 3; ++i) model->step();
  const RunIdentity identity = run_identity(*model);
  EXPECT_EQ(identity.entropy_seed, "11");
  EXPECT_EQ(identity.entropy_drawn, 0u);
  EXPECT_EQ(identity.month, 3);
  EXPECT_EQ(reproduce_command(identity),
            "household-run --set seed=7 --set init_households=50 --set init_firms=10 --set num_typeA=3 "
            "--set theta=0.5 --set Phi_max=0.05 --set Phi_min=0.02 --set gamma=3 --set lambda_=1 "
            "--entropy-seed 11 --steps 3");

  // A second model on the same streams starts where the first left the entropy
  // stream: it cannot be remade from a fresh stream, and says so.
  auto second = std::make_unique<MacroModel>(stressed(), streams);
  const RunIdentity shared = run_identity(*second);
  EXPECT_EQ(shared.entropy_seed, "11");
  EXPECT_GT(shared.entropy_drawn, 0u);
  EXPECT_EQ(reproduce_command(shared), "");
  EXPECT_NE(run_identity_json(shared).find("\"reproduce\":null"), std::string::npos);
}

TEST(Checkpoint, SystemSeededStreamsRecordTheSeedTheyDrew) {
  auto a = std::make_shared<RunStreams>();
  auto model = std::make_unique<MacroModel>(stressed(), a);
  const std::string seed = model->entropy_origin().seed;
  ASSERT_FALSE(seed.empty());
  EXPECT_EQ(seed.find_first_not_of("0123456789"), std::string::npos) << seed;

  // The recorded seed makes the same model.
  auto b = std::make_shared<RunStreams>();
  b->seed_entropy_decimal(seed);
  auto again = std::make_unique<MacroModel>(stressed(), b);
  EXPECT_EQ(state_json(*again), state_json(*model));
}

}  // namespace
}  // namespace hm
