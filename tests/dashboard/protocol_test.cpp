// The message texts and the published copy: request bodies read into
// commands, events carrying exact values, and readers that only ever get what
// is new to them.
#include "dashboard/protocol.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "dashboard/model_runner.hpp"
#include "dashboard/page_description.hpp"
#include "dashboard/series_feed.hpp"
#include "economy/result_guard.hpp"
#include "observe/atomic_file.hpp"

namespace hm::dashboard {
namespace {

using nlohmann::json;

// Zero can mark the refused rows because it is itself outside the allowed 1 to 3000. An empty body
// counts as {} and gives the default of 1000. A number written as 250.0 is taken because it is
// whole, while 1.5 and the string "5" are refused, as are an unknown key and any body that is not
// an object.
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

// Both fields are optional, and for until an explicit null reads the same as leaving it out. The
// refused bodies cover speeds at or below zero and above 1000000, a month that is zero, a string
// or not whole, an unknown key, and a body that is not an object.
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

// Bodies built to break the reader: nesting without end, huge or hostile
// values. Each is refused with one short line that shows at most an excerpt.
TEST(Protocol, HostileBodiesAreRefusedWithAShortOneLineMessage) {
  const UserParameters params = make_model_params();
  // The brackets balance, so this is well-formed JSON and only the depth limit can refuse it at
  // this stage. A reader that recursed once per level could run out of stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_objects = [] {
    std::string s;
    for (int i = 0; i < 50000; ++i) s += "{\"a\":";
    return s + "1" + std::string(50000, '}');
  }();
  const std::string long_text(100000, 'x');
  const struct {
    const char* name;
    std::string body;
    // The text the reset parser must give. The other two parsers need only match it for the depth
    // cases.
    const char* says;
  } cases[] = {
      {"nested arrays", deep, "deeper than"},
      {"nested objects", deep_objects, "deeper than"},
      {"nested value", R"({"init_households": )" + deep + "}", "deeper than"},
      {"nested speed", R"({"months_per_second": )" + deep + "}", "deeper than"},
      {"unclosed nesting", std::string(100000, '['), "deeper than"},
      {"a long string", R"({"init_households": ")" + long_text + "\"}", "got \"xxxx"},
      {"a long array",
       R"({"init_households": [)" +
           [] {
             std::string s = "1";
             for (int i = 0; i < 20000; ++i) s += ",1";
             return s;
           }() +
           "]}",
       "got [1,1,"},
      {"a long key", "{\"" + long_text + "\": 1}", "unknown"},
      {"control characters", "{\"init_households\": \"a\\nb\\u0001c\"}", "got \"a\\nb\\u0001c\""},
      {"a key with control characters", "{\"a\\nb\": 1}", "unknown"},
      {"invalid UTF-8", "{\"init_households\": \"\xff\xfe\"}", "not valid JSON"},
      {"a huge number", R"({"init_households": 1e999999})", "number overflow"},
      {"a long number", R"({"init_households": )" + std::string(5000, '9') + "}", "number overflow"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every body goes through all three parsers, and each must throw.
    for (int parser = 0; parser < 3; ++parser) {
      try {
        if (parser == 0) parse_reset_request(c.body, params);
        if (parser == 1) parse_start_request(c.body);
        if (parser == 2) parse_empty_request(c.body);
        ADD_FAILURE() << "accepted by parser " << parser;
      } catch (const RequestError& error) {
        const std::string message = error.what();
        // Some bodies exceed 100000 characters, so this bound holds only if the message quotes an
        // excerpt.
        EXPECT_LT(message.size(), 300u) << message.substr(0, 400);
        for (char ch : message) {
          // Control characters must come out escaped even when the body held them as valid JSON
          // escapes. Bytes from 0x80 up are allowed.
          EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) << message;
        }
        // Start and reset bodies have different keys, so another parser may refuse the same body
        // for a reason of its own. The depth limit is common to all three.
        if (parser == 0 || std::string(c.says) == "deeper than") {
          EXPECT_NE(message.find(c.says), std::string::npos) << message;
        }
      }
    }
  }
}

TEST(Protocol, SpeedsOutsideTheDocumentedRangeAreRefusedNamingTheValue) {
  // Both ends of the range are allowed. dump writes a double so that it reads back as the same
  // value, which makes the exact comparison valid.
  for (const double speed : {1e-6, 0.5, 1e6}) {
    EXPECT_EQ(parse_start_request(R"({"months_per_second": )" + json(speed).dump() + "}").months_per_second, speed);
  }
  // The value shown is the parsed number written out again, not the client's own text: "9.99e-7"
  // comes back as 9.99e-07, and "4.9e-324" as 5e-324, the shortest form of the smallest positive
  // double. Negative zero is refused and keeps its sign in the message.
  const struct {
    const char* value;
    const char* shown;
  } refused[] = {{"1e-300", "1e-300"},   {"1e-10", "1e-10"},         {"9.99e-7", "9.99e-07"},
                 {"4.9e-324", "5e-324"}, {"1000000.5", "1000000.5"}, {"-0.0", "-0.0"}};
  for (const auto& r : refused) {
    SCOPED_TRACE(r.value);
    try {
      parse_start_request(std::string(R"({"months_per_second": )") + r.value + "}");
      ADD_FAILURE() << "accepted";
    } catch (const RequestError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("from 0.000001 to 1000000"), std::string::npos) << message;
      EXPECT_NE(message.find(std::string("got ") + r.shown), std::string::npos) << message;
    }
  }
}

TEST(Protocol, EachErrorIsAnsweredWithTheStatusOfItsKind) {
  struct Case {
    const char* name;
    // Held by value as a plain Error, so the status has to follow from kind() alone, whatever type
    // the error was created as.
    Error error;
    int status;
  };
  const Case cases[] = {
      {"bad body", RequestError("not JSON"), 400},
      {"bad slider value", ParameterError("parameter init_households 0 is outside 1 to 3000"), 400},
      {"not now", CommandError("the run is at the month cap"), 409},
      {"stopping", RunnerStopped("the server is stopping"), 503},
      {"cannot write", FileError("cannot write 'x'"), 500},
      {"fault", ResultError("month 2: Mean Price is NaN"), 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(http_status(c.error.kind()), c.status);
  }
}

TEST(Protocol, FeedLabelsFollowTheChartsInPageOrder) {
  // The fixed port text "0" avoids a random draw; the port plays no part in the labels. Checking
  // the first, the tenth and the last label catches a chart that is added, dropped or moved across
  // those places.
  const auto labels = feed_labels(describe_page("0").elements);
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
    // "event: " and "\ndata: " are both 7 characters long. In "event: state\ndata: {}" the second
    // marker starts at 12, so the name is the 5 characters from 7 and the JSON begins at 19.
    events.emplace_back(block.substr(7, data - 7), json::parse(block.substr(data + 7)));
    at = end + 2;
  }
  return events;
}

// One cursor is used for all three reads: the first gets everything, the second only the new row,
// the third nothing.
TEST(Protocol, EventsCarryExactValuesAndOnlyWhatChanged) {
  SeriesFeed feed(2);
  RunState state;
  state.run = 1;
  state.households = 10;
  // One text per page element. The middle element is the chart, so its empty text must be sent as
  // null.
  feed.begin_run(state, {"Title", "", "<br>"});
  // 0.1 + 0.2 needs 17 significant digits to survive as text, and 5e-324 is the smallest positive
  // double. Any rounding on the way out would change them.
  const double awkward[] = {0.1 + 0.2, 5e-324};
  feed.append_row(awkward);
  // JSON has no way to write NaN, so it has to be sent as null, while the largest finite double
  // must still arrive exactly.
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
  // The month was never set in state; it has followed the two appended rows.
  EXPECT_EQ(events[1].second["month"], 2);
  EXPECT_EQ(events[2].first, "text");
  EXPECT_EQ(events[2].second, json::parse(R"({"html":["Title",null,"<br>"]})"));
  EXPECT_EQ(events[3].first, "points");
  // Rows are numbered from 1 in the event. The columns are indexed by series first and then by
  // row.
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
  // Two rows were already sent, so the new one is number 3. Appending it must not cause another
  // state event.
  EXPECT_EQ(next[0].second, json::parse(R"({"from":3,"columns":[[1.0],[2.0]]})"));
  // With nothing new the result is an empty string, not an event without content.
  EXPECT_TRUE(update_events(feed.read(cursor, 100), is_chart, labels).empty());
}

TEST(SeriesFeed, ReadersPageThroughLongRunsAndStartOverAtANewRun) {
  SeriesFeed feed(1);
  RunState state;
  state.run = 1;
  feed.begin_run(state, {});
  // With at most 10 rows a read, 25 rows arrive as 10, 10 and 5, and more is true, true and then
  // false.
  for (int i = 0; i < 25; ++i) {
    const double row[] = {static_cast<double>(i)};
    feed.append_row(row);
  }
  FeedCursor cursor;
  std::vector<double> seen;
  for (;;) {
    const FeedUpdate update = feed.read(cursor, 10);
    // first_row counts from 0, unlike "from" in the event text, so it equals the number of rows
    // already seen: 0, 10, 20.
    EXPECT_EQ(update.first_row, seen.size());
    seen.insert(seen.end(), update.columns[0].begin(), update.columns[0].end());
    // With a zero timeout, wait only reports whether the cursor has something left to read.
    EXPECT_EQ(feed.wait(cursor, std::chrono::milliseconds(0)), update.more);  // more: no sleeping
    if (!update.more) break;
  }
  ASSERT_EQ(seen.size(), 25u);
  EXPECT_EQ(seen.back(), 24.0);

  state.run = 2;
  feed.begin_run(state, {});
  // The cursor still stands at row 25 of run 1. The new run has no rows yet, but its start alone
  // must wake the reader.
  EXPECT_TRUE(feed.wait(cursor, std::chrono::milliseconds(0)));
  const FeedUpdate fresh = feed.read(cursor, 10);
  EXPECT_TRUE(fresh.new_run);
  EXPECT_TRUE(fresh.columns[0].empty());

  // Closing must also wake a reader that has nothing left to read, or it would sleep on and never
  // learn that the feed has ended.
  feed.close();
  EXPECT_TRUE(feed.wait(cursor, std::chrono::milliseconds(0)));
  EXPECT_TRUE(feed.read(cursor, 10).closed);
}

// A long run's copy is kept in fixed blocks that a new run gives back whole;
// a snapshot taken before the new run still reads the old run to its end.
TEST(SeriesFeed, ANewRunFreesTheOldRunsCopyOnceNoSnapshotHoldsIt) {
  SeriesFeed feed(3);
  RunState state;
  state.run = 1;
  feed.begin_run(state, {});
  // The baseline is taken after begin_run, so it includes whatever a run without rows already
  // holds.
  const std::size_t empty = feed.bytes_held();
  const std::size_t rows = 100000;
  for (std::size_t i = 0; i < rows; ++i) {
    // The second column is the negated row number, so a mix-up of columns or rows shows in the
    // values read back.
    const double row[] = {static_cast<double>(i), -static_cast<double>(i), 0.5};
    feed.append_row(row);
  }
  const std::size_t full = feed.bytes_held();
  // The values alone take 100000 * 3 * 8 = 2,400,000 bytes. The upper limit adds a tenth,
  // 2,640,000 plus the baseline, whereas storage that grows by doubling could hold nearly twice
  // what it needs.
  EXPECT_GE(full, rows * 3 * sizeof(double));
  EXPECT_LE(full, rows * 3 * sizeof(double) * 11 / 10 + empty);  // no doubling slack

  const SeriesSnapshot snapshot = feed.snapshot();
  ASSERT_EQ(snapshot.rows(), rows);
  state.run = 2;
  feed.begin_run(state, {});
  // The snapshot is still alive here, so the count covers only what the feed itself holds. The old
  // blocks stay readable through the snapshot, as the next checks show.
  EXPECT_EQ(feed.bytes_held(), empty);
  EXPECT_EQ(snapshot.value(0, rows - 1), static_cast<double>(rows - 1));
  // The column comes first, then the row counted from 0, so row 12345 of the negated column holds
  // -12345.
  EXPECT_EQ(snapshot.value(1, 12345), -12345.0);
  EXPECT_EQ(snapshot.run(), 1u);
}

}  // namespace
}  // namespace hm::dashboard
