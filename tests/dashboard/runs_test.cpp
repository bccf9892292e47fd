// A run for each tab: the limits read from the environment, the memory
// budget the runs share, and over HTTP the runs a server holds (made up to
// the limit, controlled only with their key, watched read-only by their id,
// freed once idle) and the presented run.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>

#include "dashboard/model_runner.hpp"
#include "dashboard/page_description.hpp"
#include "dashboard/protocol.hpp"
#include "dashboard/run_limits.hpp"
#include "dashboard_test_support.hpp"

namespace hm::dashboard {
namespace {

using testing::eventually;
using testing::json;
using testing::LiveServer;

std::map<std::string, std::string>* g_environment = nullptr;

const char* lookup(const char* name) {
  const auto found = g_environment->find(name);
  return found == g_environment->end() ? nullptr : found->second.c_str();
}

TEST(RunLimits, ReadFromTheEnvironmentWithTheirDefaultsOrRefusedNamingTheVariable) {
  const struct {
    std::map<std::string, std::string> environment;
    std::size_t runs;
    std::int64_t idle;
    std::size_t memory;
    const char* refused;  // part of the message; nullptr: accepted
  } cases[] = {
      {{}, 32, 600, 2048, nullptr},
      {{{"HM_MAX_RUNS", " 5 "}, {"HM_RUN_IDLE_SECONDS", "30"}, {"HM_RUN_MEMORY_MIB", "64"}}, 5, 30, 64, nullptr},
      {{{"HM_MAX_RUNS", "0"}}, 0, 0, 0, "HM_MAX_RUNS must be a whole number from 1 to 1000, got \"0\""},
      {{{"HM_MAX_RUNS", "-3"}}, 0, 0, 0, "HM_MAX_RUNS must be"},
      {{{"HM_MAX_RUNS", "4x"}}, 0, 0, 0, "got \"4x\""},
      {{{"HM_RUN_IDLE_SECONDS", ""}}, 0, 0, 0, "HM_RUN_IDLE_SECONDS must be a whole number from 1 to 604800"},
      {{{"HM_RUN_MEMORY_MIB", "8"}}, 0, 0, 0, "HM_RUN_MEMORY_MIB must be a whole number from 16 to"},
      {{{"HM_RUN_MEMORY_MIB", "1e3"}}, 0, 0, 0, "HM_RUN_MEMORY_MIB"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> environment = c.environment;
    g_environment = &environment;
    if (c.refused == nullptr) {
      const RunLimits limits = run_limits_from(lookup);
      EXPECT_EQ(limits.max_runs, c.runs);
      EXPECT_EQ(limits.idle_seconds, c.idle);
      EXPECT_EQ(limits.memory_mib, c.memory);
    } else {
      try {
        run_limits_from(lookup);
        ADD_FAILURE() << "accepted, expected: " << c.refused;
      } catch (const LimitError& error) {
        EXPECT_NE(std::string(error.what()).find(c.refused), std::string::npos) << error.what();
        EXPECT_EQ(error.kind(), ErrorKind::usage);
      }
    }
  }
  g_environment = nullptr;
}

TEST(MemoryBudget, RefusesAReservationBeyondItsLimitAndTakesNothing) {
  MemoryBudget budget(100);
  EXPECT_TRUE(budget.reserve(60));
  EXPECT_FALSE(budget.reserve(41));
  EXPECT_EQ(budget.used(), 60u);
  EXPECT_TRUE(budget.reserve(40));
  EXPECT_FALSE(budget.reserve(1));
  budget.release(100);
  EXPECT_FALSE(budget.reserve(101));
  EXPECT_EQ(budget.used(), 0u);
}

// A run that needs more memory than the runs may take stops with a note, as at
// the month cap; a new model gives its memory back.
TEST(MemoryBudget, ARunThatWouldPassTheBudgetStopsWithANote) {
  const std::vector<std::string> labels = feed_labels(kPagePlaces);
  NullSink sink;
  SeriesFeed feed(labels.size());
  ModelRunner runner(macro_model_class(), labels, kPagePlaces, feed, sink);
  // One block of months' worth: month 1 takes it, month kBlockRows + 1 needs another.
  const std::size_t block = (labels.size() + 2 * MacroModel::kSeriesLabels.size()) * kBlockRows * sizeof(double);
  auto budget = std::make_shared<MemoryBudget>(block + block / 2);
  runner.set_memory_budget(budget);
  runner.launch({{"init_households", 1}});
  runner.start(std::nullopt, std::nullopt);
  ASSERT_TRUE(eventually([&] { return !runner.state().running; }));
  const RunState stopped = runner.state();
  EXPECT_EQ(stopped.month, static_cast<std::int64_t>(kBlockRows));
  EXPECT_NE(stopped.note.find("HM_RUN_MEMORY_MIB"), std::string::npos) << stopped.note;
  EXPECT_THROW(runner.step(), CommandError);
  EXPECT_EQ(budget->used(), block);
  runner.reset({{"init_households", 1}});
  EXPECT_EQ(budget->used(), 0u);
  runner.step();
  EXPECT_EQ(budget->used(), block);
  runner.shutdown();
  EXPECT_EQ(budget->used(), 0u);
}

json get(const LiveServer& live, const std::string& path, int* status = nullptr) {
  auto result = live.client().Get(path);
  if (status != nullptr) *status = result ? result->status : -1;
  return result ? json::parse(result->body, nullptr, false) : json();
}

TEST(DashboardRuns, EachRunIsItsOwnModelUpToTheLimitControlledOnlyWithItsKey) {
  ServerOptions options;
  options.run_limits.max_runs = 3;  // the run built at start and two tabs
  LiveServer live(options);
  const auto [made, first] = live.post("/api/runs", "{}");
  ASSERT_EQ(made, 200) << first.dump();
  const auto [made_again, second] = live.post("/api/runs", "");
  ASSERT_EQ(made_again, 200);
  EXPECT_NE(first["id"], second["id"]);
  EXPECT_NE(first["key"], first["id"]);
  EXPECT_EQ(first["state"]["month"], 0);

  // The limit: refused with what to do, and nothing is made.
  const auto [full, refusal] = live.post("/api/runs", "{}");
  EXPECT_EQ(full, 503);
  EXPECT_NE(refusal["error"].get<std::string>().find("(3, HM_MAX_RUNS)"), std::string::npos) << refusal.dump();
  EXPECT_NE(refusal["error"].get<std::string>().find("600 s (HM_RUN_IDLE_SECONDS)"), std::string::npos);
  EXPECT_EQ(get(live, "/api/runs")["runs"], 3);

  // A step with one key changes that run alone.
  const std::string key = first["key"], id = first["id"];
  EXPECT_EQ(live.post("/api/reset?key=" + key, R"({"init_households": 7})").first, 200);
  EXPECT_EQ(live.post("/api/step?key=" + key, "").first, 200);
  EXPECT_EQ(get(live, "/api/state?key=" + key)["month"], 1);
  EXPECT_EQ(get(live, "/api/state?run=" + id)["households"], 7);
  EXPECT_EQ(get(live, "/api/state?key=" + second["key"].get<std::string>())["month"], 0);
  EXPECT_EQ(live.month(), 0);  // the run built at start

  // By its id a run is watched, never controlled; an unknown name is no run.
  const auto [read_only, why] = live.post("/api/step?run=" + id, "");
  EXPECT_EQ(read_only, 403);
  EXPECT_NE(why["error"].get<std::string>().find("read-only"), std::string::npos);
  EXPECT_EQ(live.post("/api/step?key=" + id, "").first, 404);
  int status = 0;
  get(live, "/api/state?run=" + key, &status);
  EXPECT_EQ(status, 404);
  // A distribution of the run's agents, watched by id; an unknown field is named.
  const json money = get(live, "/api/distribution?run=" + id, &status);
  EXPECT_EQ(status, 200);
  EXPECT_EQ(money["count"], 7);
  EXPECT_EQ(money["month"], 1);
  const json unknown = get(live, "/api/distribution?run=" + id + "&field=wealth", &status);
  EXPECT_EQ(status, 400);
  EXPECT_NE(unknown["error"].get<std::string>().find("\"wealth\""), std::string::npos) << unknown.dump();
  auto csv = live.client().Get("/api/series.csv?run=" + id);
  ASSERT_TRUE(csv);
  EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 2);  // header and month 1
}

TEST(DashboardRuns, ARunNobodyWatchesIsFreedAfterTheIdleTimeAndItsPlaceIsFreeAgain) {
  ServerOptions options;
  options.run_limits.max_runs = 2;
  options.run_limits.idle_seconds = 1;
  LiveServer live(options);
  const auto [made, run] = live.post("/api/runs", "{}");
  ASSERT_EQ(made, 200);
  const std::string key = run["key"];
  EXPECT_EQ(live.post("/api/runs", "{}").first, 503);
  // Asking for the pool's counts does not touch a run; asking for its state would.
  ASSERT_TRUE(eventually([&] { return get(live, "/api/runs")["runs"] == 1; }));
  int status = 0;
  get(live, "/api/state?run=" + run["id"].get<std::string>(), &status);
  EXPECT_EQ(status, 404);
  const auto [gone, message] = live.post("/api/step?key=" + key, "");
  EXPECT_EQ(gone, 404);
  EXPECT_NE(message["error"].get<std::string>().find("freed after 1 s"), std::string::npos) << message.dump();
  EXPECT_EQ(live.post("/api/runs", "{}").first, 200);
  // The run built at start is never freed.
  EXPECT_EQ(live.post("/api/step", "").first, 200);
}

TEST(DashboardRuns, OneRunIsPresentedAtATimeAndItsStateSaysSo) {
  LiveServer live;
  const json a = live.post("/api/runs", "{}").second, b = live.post("/api/runs", "{}").second;
  const std::string a_key = a["key"], b_key = b["key"];
  EXPECT_TRUE(get(live, "/api/runs")["presented"].is_null());
  EXPECT_EQ(live.post("/api/present?key=" + a_key, R"({"on": true})").second["presented"], true);
  EXPECT_EQ(get(live, "/api/runs")["presented"], a["id"]);
  EXPECT_EQ(live.post("/api/present?key=" + b_key, R"({"on": true})").first, 200);
  EXPECT_EQ(get(live, "/api/runs")["presented"], b["id"]);
  EXPECT_EQ(get(live, "/api/state?key=" + a_key)["presented"], false);
  EXPECT_EQ(live.post("/api/present?run=" + b["id"].get<std::string>(), R"({"on": false})").first, 403);
  EXPECT_EQ(live.post("/api/present?key=" + b_key, R"({"on": "no"})").first, 400);
  EXPECT_EQ(live.post("/api/present?key=" + b_key, R"({"on": false})").first, 200);
  EXPECT_TRUE(get(live, "/api/runs")["presented"].is_null());
}

}  // namespace
}  // namespace hm::dashboard
