// The model runner without HTTP: models built from the defaults and the slider
// value only, the published copy equal to the model's series, run-until and
// stop, and commands refused once it has shut down.
#include "dashboard/model_runner.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "dashboard/page_description.hpp"
#include "dashboard/protocol.hpp"
#include "dashboard_test_support.hpp"

namespace hm::dashboard {
namespace {

struct RunnerSetup {
  explicit RunnerSetup(ModelClass model_class = macro_model_class())
      : labels(feed_labels(kPagePlaces)), feed(labels.size()),
        runner(std::move(model_class), labels, kPagePlaces, feed, sink) {}

  std::vector<std::string> labels;
  NullSink sink;
  SeriesFeed feed;
  ModelRunner runner;
};

TEST(ModelRunner, BuildsEveryModelFromTheDefaultsAndTheSliderValueOnly) {
  std::mutex mutex;
  std::vector<Parameters> built;
  RunnerSetup setup([&](const Parameters& params, std::shared_ptr<RunStreams> streams) {
    std::lock_guard lock(mutex);
    built.push_back(params);
    return std::make_unique<MacroModel>(params, std::move(streams));
  });
  setup.runner.launch({{"init_households", 1000}});
  setup.runner.reset({{"init_households", 1}});
  setup.runner.reset({{"init_households", 3000}});
  // Read before taking `mutex`: the model class runs under the runner's lock
  // and then takes `mutex`, so the two are only ever taken in that order.
  const RunState state = setup.runner.state();

  std::lock_guard lock(mutex);
  ASSERT_EQ(built.size(), 3u);
  for (std::size_t i = 0; i < built.size(); ++i) {
    Parameters expected;
    expected.init_households = std::vector<std::int64_t>{1000, 1, 3000}[i];
    // Every parameter, by name, as text: only init_households differs from the default.
    for (const ParameterInfo& info : parameter_table()) {
      EXPECT_EQ(parameter_text(built[i], info), parameter_text(expected, info)) << info.name << " model " << i;
    }
  }
  EXPECT_EQ(state.households, 3000);
}

TEST(ModelRunner, PublishesEveryStepExactlyAsTheModelRecordedIt) {
  RunnerSetup setup;
  setup.runner.launch({{"init_households", 6}});
  for (int i = 0; i < 5; ++i) setup.runner.step();

  FeedCursor cursor;
  const FeedUpdate update = setup.feed.read(cursor, 100);
  ASSERT_TRUE(update.new_run);
  ASSERT_TRUE(update.texts);
  EXPECT_EQ((*update.texts)[0], "Price Trends");
  EXPECT_EQ((*update.texts)[23], "<br>");
  ASSERT_EQ(update.columns.size(), 16u);

  // The CSV is the model's own series in number text; the feed must hold the same doubles.
  std::istringstream csv(setup.runner.series_csv());
  std::string line;
  std::getline(csv, line);
  std::vector<std::string> header;
  for (std::istringstream in(line); std::getline(in, line, ',');) header.push_back(line);
  for (int month = 0; month < 5; ++month) {
    std::getline(csv, line);
    std::vector<std::string> fields;
    for (std::istringstream in(line); std::getline(in, line, ',');) fields.push_back(line);
    for (std::size_t c = 0; c < setup.labels.size(); ++c) {
      const auto at =
          static_cast<std::size_t>(std::find(header.begin(), header.end(), setup.labels[c]) - header.begin());
      ASSERT_LT(at, fields.size());
      EXPECT_EQ(update.columns[c][static_cast<std::size_t>(month)], std::stod(fields[at]))
          << setup.labels[c] << " month " << month + 1;
    }
  }

  // Nothing new: an empty update. One more step: one new row only.
  EXPECT_TRUE(setup.feed.read(cursor, 100).columns.front().empty());
  setup.runner.step();
  const FeedUpdate next = setup.feed.read(cursor, 100);
  EXPECT_FALSE(next.new_run);
  EXPECT_EQ(next.first_row, 5u);
  EXPECT_EQ(next.columns.front().size(), 1u);
}

TEST(ModelRunner, RunUntilStopsAtThatMonthAndStopHoldsTheModel) {
  RunnerSetup setup;
  setup.runner.launch({{"init_households", 1}});
  const RunState started = setup.runner.start(std::nullopt, 25);
  ASSERT_TRUE(testing::eventually([&] { return !setup.runner.state().running; }));
  EXPECT_EQ(setup.runner.state().month, 25);
  // The stop at month 25 is newer than the answer to start, whichever reaches a page first.
  EXPECT_GT(setup.runner.state().sequence, started.sequence);
  EXPECT_EQ(setup.feed.state().sequence, setup.runner.state().sequence);
  EXPECT_EQ(setup.feed.state().month, 25);

  EXPECT_THROW(setup.runner.start(std::nullopt, 25), CommandError);  // not after the current month
  EXPECT_THROW(setup.runner.start(0.0, std::nullopt), CommandError);

  setup.runner.start(std::nullopt, std::nullopt);
  ASSERT_TRUE(testing::eventually([&] { return setup.feed.state().month > 40; }));
  const RunState stopped = setup.runner.stop();
  EXPECT_FALSE(stopped.running);
  EXPECT_EQ(setup.runner.state().month, stopped.month);
  EXPECT_EQ(setup.feed.state().month, stopped.month);  // the last month begun was published

  const RunState fresh = setup.runner.reset({{"init_households", 2}});
  EXPECT_EQ(fresh.month, 0);
  EXPECT_EQ(fresh.run, 2u);
  FeedCursor cursor;
  EXPECT_TRUE(setup.feed.read(cursor, 10).columns.front().empty());
}

TEST(ModelRunner, ARunStopsAtTheMonthCapWithANoteAndGoesNoFurther) {
  RunnerSetup setup;
  setup.runner.set_month_cap(30);
  setup.runner.launch({{"init_households", 1}});
  EXPECT_EQ(setup.runner.state().note, "");
  setup.runner.start(std::nullopt, std::nullopt);
  ASSERT_TRUE(testing::eventually([&] { return !setup.runner.state().running; }));
  const RunState capped = setup.runner.state();
  EXPECT_EQ(capped.month, 30);
  EXPECT_NE(capped.note.find("30 months"), std::string::npos) << capped.note;
  EXPECT_EQ(setup.feed.state().note, capped.note);  // the pages are told

  EXPECT_THROW(setup.runner.step(), CommandError);
  EXPECT_THROW(setup.runner.start(1.0, std::nullopt), CommandError);
  EXPECT_EQ(setup.runner.state().month, 30);

  // A run may not be asked to end beyond the cap; a new run starts afresh.
  setup.runner.reset({{"init_households", 1}});
  EXPECT_EQ(setup.runner.state().note, "");
  EXPECT_THROW(setup.runner.start(std::nullopt, 31), CommandError);
  setup.runner.start(std::nullopt, 30);
  ASSERT_TRUE(testing::eventually([&] { return !setup.runner.state().running; }));
  EXPECT_EQ(setup.runner.state().month, 30);
}

// A model whose first household holds no number as money: the first month's
// "Household Liquidity" is not finite, so that month throws.
ModelClass failing_model_class() {
  return [](const Parameters& params, std::shared_ptr<RunStreams> streams) {
    auto model = std::make_unique<MacroModel>(params, std::move(streams));
    model->Household_list.front().m = std::numeric_limits<double>::quiet_NaN();
    return model;
  };
}

TEST(ModelRunner, AMonthThatFailsStopsTheRunWithANoteThePagesSee) {
  for (const bool running : {false, true}) {
    SCOPED_TRACE(running ? "started" : "stepped");
    RunnerSetup setup(failing_model_class());
    setup.runner.launch({{"init_households", 3}});
    if (running) {
      setup.runner.start(std::nullopt, std::nullopt);
      ASSERT_TRUE(testing::eventually([&] { return !setup.runner.state().running; }));
    } else {
      EXPECT_THROW(setup.runner.step(), CommandError);
    }
    const RunState stopped = setup.runner.state();
    EXPECT_FALSE(stopped.running);
    EXPECT_EQ(stopped.note.rfind("The run stopped at month 1: ", 0), 0u) << stopped.note;
    EXPECT_NE(stopped.note.find("Household Liquidity"), std::string::npos) << stopped.note;
    EXPECT_EQ(setup.feed.state().note, stopped.note);  // the pages are told

    // Nothing more of this run; a new run starts clean.
    EXPECT_THROW(setup.runner.step(), CommandError);
    EXPECT_THROW(setup.runner.start(1.0, std::nullopt), CommandError);
    EXPECT_EQ(setup.runner.state().month, 1);
    setup.runner.reset({{"init_households", 3}});
    EXPECT_EQ(setup.runner.state().note, "");
  }
}

TEST(ModelRunner, SpeedsOutsideThePacedRangeAreRefused) {
  RunnerSetup setup;
  setup.runner.launch({{"init_households", 1}});
  for (const double speed : {0.0, -1.0, 1e-300, 1e-7, 2e6, std::numeric_limits<double>::infinity(),
                             std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_THROW(setup.runner.start(speed, std::nullopt), CommandError) << speed;
  }
  EXPECT_FALSE(setup.runner.state().running);
  EXPECT_NO_THROW(setup.runner.start(kMinMonthsPerSecond, std::nullopt));
  EXPECT_NO_THROW(setup.runner.start(kMaxMonthsPerSecond, std::nullopt));
  setup.runner.stop();
}

TEST(ModelRunner, RefusesCommandsOnceShutDown) {
  RunnerSetup setup;
  setup.runner.launch({{"init_households", 1}});
  setup.runner.shutdown();
  EXPECT_THROW(setup.runner.step(), RunnerStopped);
  EXPECT_THROW(setup.runner.reset({{"init_households", 1}}), RunnerStopped);
  EXPECT_THROW(setup.runner.start(std::nullopt, std::nullopt), RunnerStopped);
  EXPECT_THROW(setup.runner.series_csv(), RunnerStopped);
}

TEST(ModelRunner, RefusesParametersThatAreNotWholeNumberModelParameters) {
  EXPECT_EQ(parameters_from_values({{"init_households", 7}}).init_households, 7);
  EXPECT_THROW(parameters_from_values({{"delta", 1}}), ParameterError);       // a real
  EXPECT_THROW(parameters_from_values({{"households", 1}}), ParameterError);  // no such parameter
}

}  // namespace
}  // namespace hm::dashboard
