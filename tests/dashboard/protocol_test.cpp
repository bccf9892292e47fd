// The message texts and the published copy: request bodies read into
// commands, events carrying exact values, and readers that only ever get what
// is new to them.
#include "dashboard/protocol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "dashboard/series_feed.hpp"
#include "dashboard/server.hpp"

namespace hm::dashboard {
namespace {

using nlohmann::json;

TEST(Protocol, ResetBodiesGiveTheSliderValueOrAreRefused) {
  const UserParameters params = make_model_params();
  const struct {
    const char* body;
    std::int64_t households;  // 0: refused
  } cases[] = {
      {"", 1000},
      {"{}", 1000},
      {R"({"init_households": 1})", 1},
      {R"({"init_households": 3000})", 3000},
      {R"({"init_households": 250.0})", 250},
      {" {\"init_households\" : 7 } ", 7},
      {R"({"init_households": 0})", 0},
      {R"({"init_households": 3001})", 0},
      {R"({"init_households": 1.5})", 0},
      {R"({"init_households": "5"})", 0},
      {R"({"init_households": [5]})", 0},
      {R"({"other": 5})", 0},
      {"5", 0},
      {"{", 0},
      {"null", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    if (c.households == 0) {
      EXPECT_THROW(parse_reset_request(c.body, params), RequestError);
    } else {
      EXPECT_EQ(parse_reset_request(c.body, params).at("init_households"), c.households);
    }
  }
}

TEST(Protocol, StartBodiesGiveSpeedAndEndMonth) {
  const StartRequest fastest = parse_start_request("{}");
  EXPECT_FALSE(fastest.months_per_second);
  EXPECT_FALSE(fastest.until);
  const StartRequest paced = parse_start_request(R"({"months_per_second": 2.5, "until": 120})");
  EXPECT_EQ(paced.months_per_second, 2.5);
  EXPECT_EQ(paced.until, 120);
  EXPECT_FALSE(parse_start_request(R"({"months_per_second": null, "until": null})").until);
  for (const char* bad :
       {R"({"months_per_second": -1})", R"({"months_per_second": 0})", R"({"months_per_second": 2e6})",
        R"({"until": 0})", R"({"until": "9"})", R"({"until": 9.5})", R"({"go": true})", "[]"}) {
    EXPECT_THROW(parse_start_request(bad), RequestError) << bad;
  }
  EXPECT_NO_THROW(parse_empty_request(""));
  EXPECT_NO_THROW(parse_empty_request("{}"));
  EXPECT_THROW(parse_empty_request(R"({"x": 1})"), RequestError);
}

TEST(Protocol, FeedLabelsFollowTheChartsInPageOrder) {
  const auto labels = feed_labels(describe_server("0").elements);
  ASSERT_EQ(labels.size(), 16u);
  EXPECT_EQ(labels.front(), "Min Price");
  EXPECT_EQ(labels[9], "Employment Rate");
  EXPECT_EQ(labels.back(), "Firm Liquidity");
}

// Parses "event: x\ndata: {...}\n\n" blocks.
std::vector<std::pair<std::string, json>> parse_events(const std::string& text) {
  std::vector<std::pair<std::string, json>> events;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find("\n\n", at);
    const std::string block = text.substr(at, end - at);
    const std::size_t data = block.find("\ndata: ");
    events.emplace_back(block.substr(7, data - 7), json::parse(block.substr(data + 7)));
    at = end + 2;
  }
  return events;
}

TEST(Protocol, EventsCarryExactValuesAndOnlyWhatChanged) {
  SeriesFeed feed(2);
  RunState state;
  state.run = 1;
  state.households = 10;
  feed.begin_run(state, {"Title", "", "<br>"});
  const double awkward[] = {0.1 + 0.2, 5e-324};
  feed.append_row(awkward);
  const double second[] = {std::numeric_limits<double>::max(), std::nan("")};
  feed.append_row(second);

  const std::vector<bool> is_chart = {false, true, false};
  const std::vector<std::string> labels = {"A", "B"};
  FeedCursor cursor;
  const auto events = parse_events(update_events(feed.read(cursor, 100), is_chart, labels));
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].first, "hello");
  EXPECT_EQ(events[0].second, json::parse(R"({"run":1,"households":10,"labels":["A","B"]})"));
  EXPECT_EQ(events[1].first, "state");
  EXPECT_EQ(events[1].second["month"], 2);
  EXPECT_EQ(events[2].first, "text");
  EXPECT_EQ(events[2].second, json::parse(R"({"html":["Title",null,"<br>"]})"));
  EXPECT_EQ(events[3].first, "points");
  EXPECT_EQ(events[3].second["from"], 1);
  EXPECT_EQ(events[3].second["columns"][0][0].get<double>(), 0.1 + 0.2);
  EXPECT_EQ(events[3].second["columns"][0][1].get<double>(), std::numeric_limits<double>::max());
  EXPECT_EQ(events[3].second["columns"][1][0].get<double>(), 5e-324);
  EXPECT_TRUE(events[3].second["columns"][1][1].is_null());  // not finite

  // Only the new month, and no repeated state or text.
  const double third[] = {1.0, 2.0};
  feed.append_row(third);
  feed.set_texts({"Title", "", "<br>"});  // unchanged: not sent again
  const auto next = parse_events(update_events(feed.read(cursor, 100), is_chart, labels));
  ASSERT_EQ(next.size(), 1u);
  EXPECT_EQ(next[0].first, "points");
  EXPECT_EQ(next[0].second, json::parse(R"({"from":3,"columns":[[1.0],[2.0]]})"));
  EXPECT_TRUE(update_events(feed.read(cursor, 100), is_chart, labels).empty());
}

TEST(SeriesFeed, ReadersPageThroughLongRunsAndStartOverAtANewRun) {
  SeriesFeed feed(1);
  RunState state;
  state.run = 1;
  feed.begin_run(state, {});
  for (int i = 0; i < 25; ++i) {
    const double row[] = {static_cast<double>(i)};
    feed.append_row(row);
  }
  FeedCursor cursor;
  std::vector<double> seen;
  for (;;) {
    const FeedUpdate update = feed.read(cursor, 10);
    EXPECT_EQ(update.first_row, seen.size());
    seen.insert(seen.end(), update.columns[0].begin(), update.columns[0].end());
    EXPECT_EQ(feed.wait(cursor, std::chrono::milliseconds(0)), update.more);  // more: no sleeping
    if (!update.more) break;
  }
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_EQ(seen.back(), 24.0);

  state.run = 2;
  feed.begin_run(state, {});
  EXPECT_TRUE(feed.wait(cursor, std::chrono::milliseconds(0)));
  const FeedUpdate fresh = feed.read(cursor, 10);
  EXPECT_TRUE(fresh.new_run);
  EXPECT_TRUE(fresh.columns[0].empty());

  feed.close();
  EXPECT_TRUE(feed.wait(cursor, std::chrono::milliseconds(0)));
  EXPECT_TRUE(feed.read(cursor, 10).closed);
}

}  // namespace
}  // namespace hm::dashboard
