// The visualisation server over HTTP, in process: the page and its assets, the
// run controls, the live stream carrying only new months, and bad requests
// that must leave the model and the server as they were.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <vector>

#include "dashboard_test_support.hpp"
#include "observe/series_csv.hpp"

namespace hm::dashboard {
namespace {

using testing::Event;
using testing::EventReader;
using testing::eventually;
using testing::json;
using testing::LiveServer;

// A line's newline is dropped and a final newline adds no empty entry, so CSV text with a header
// and three months gives four lines. Empty text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Splits at each comma with no regard to quotes. An empty field between commas is kept, but one
// after a trailing comma is lost: "a,,b" gives three fields and "a," gives one.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string> fields;
  std::istringstream in(line);
  for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
  return fields;
}

TEST(DashboardHttp, ServesThePageItsAssetsAndItsDescription) {
  LiveServer live;
  auto client = live.client();

  auto page = client.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<title>Household Model</title>"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");

  for (const char* asset : {"/assets/app.js", "/assets/charts.js", "/assets/uPlot.iife.min.js"}) {
    auto result = client.Get(asset);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200) << asset;
    EXPECT_EQ(result->get_header_value("Content-Type"), "text/javascript; charset=utf-8") << asset;
    // A size floor catches an empty or cut-off asset without tying the test to the script's
    // contents.
    EXPECT_GT(result->body.size(), 100u) << asset;
  }
  auto css = client.Get("/assets/style.css");
  ASSERT_TRUE(css);
  EXPECT_EQ(css->get_header_value("Content-Type"), "text/css; charset=utf-8");

  auto description = client.Get("/api/page");
  ASSERT_TRUE(description);
  const json d = json::parse(description->body);
  EXPECT_EQ(d["name"], "Household Model");
  // An assertion rather than an expectation, because the lines below index as far as element 22 of
  // a const document, where reading past the end is undefined.
  ASSERT_EQ(d["elements"].size(), 24u);
  // The elements come in threes of text, chart, text, so the charts sit at 1, 4, 7 and on to 22.
  // That is why the elements picked out below are 10 and 22.
  for (std::size_t i = 0; i < 24; ++i) EXPECT_EQ(d["elements"][i]["kind"], i % 3 == 1 ? "chart" : "text");
  EXPECT_EQ(d["elements"][22]["series"][0]["label"], "Firm Liquidity");
  EXPECT_EQ(d["elements"][22]["series"][0]["color"], "Purple");
  EXPECT_EQ(d["elements"][10]["y_range"], json::array({0.0, 1.0}));  // the employment rate, a share
  EXPECT_TRUE(d["elements"][22]["y_range"].is_null());
  EXPECT_EQ(d["labels"].size(), 16u);
  const json slider = d["parameters"][0];
  // The whole object is compared, so a field that is added, lost or changed in the slider's
  // description fails here.
  EXPECT_EQ(slider, json::parse(R"({"name":"init_households","control":"slider","label":"Households","value":1000,
                                  "min":1,"max":3000,"step":1,"description":"Number of Households",
                                  "state_field":"households"})"));

  auto health = client.Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(json::parse(health->body)["status"], "ok");
}

TEST(DashboardHttp, ResetBuildsFromTheSliderAndStepAdvancesOneMonth) {
  LiveServer live;
  EXPECT_EQ(live.state()["households"], 1000);  // the first model: the slider's initial value
  EXPECT_EQ(live.state()["run"], 1);

  // 1 and 3000 are the ends of the slider's range. 12.0 counts as a whole number although it is
  // written with a point, while an empty object and an empty body both fall back to the initial
  // 1000.
  const struct {
    const char* body;
    std::int64_t households;
  } resets[] = {{R"({"init_households": 1})", 1},
                {R"({"init_households": 3000})", 3000},
                {R"({"init_households": 12.0})", 12},
                {"{}", 1000},
                {"", 1000}};
  // Follows the server's own count of runs: the model built at start is run 1, so the first reset
  // must answer 2 and the fifth 6.
  std::int64_t run = 1;
  for (const auto& r : resets) {
    SCOPED_TRACE(r.body);
    auto [status, state] = live.post("/api/reset", r.body);
    ASSERT_EQ(status, 200) << state;
    EXPECT_EQ(state["households"], r.households);
    EXPECT_EQ(state["month"], 0);
    EXPECT_EQ(state["running"], false);
    EXPECT_EQ(state["run"], ++run);
  }

  // The last reset in the table left 1000 households; this one puts the month back to 0 with a
  // small model, so the steps below can be numbered from 1.
  live.post("/api/reset", R"({"init_households": 2})");
  for (int month = 1; month <= 3; ++month) {
    auto [status, state] = live.post("/api/step", "{}");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(state["month"], month);
  }
  auto csv = live.client().Get("/api/series.csv");
  ASSERT_TRUE(csv);
  EXPECT_EQ(csv->status, 200);
  EXPECT_NE(csv->get_header_value("Content-Disposition").find("attachment"), std::string::npos);
  const auto lines = lines_of(csv->body);
  ASSERT_EQ(lines.size(), 4u);
  // lines_of took the newline off, and it is put back because series_csv_header() ends with one.
  EXPECT_EQ(lines[0] + "\n", series_csv_header());
  for (int month = 1; month <= 3; ++month) {
    const auto fields = fields_of(lines[static_cast<std::size_t>(month)]);
    // The month comes first, followed by sixteen values.
    ASSERT_EQ(fields.size(), 17u);
    EXPECT_EQ(fields[0], std::to_string(month));
  }
}

// A price or wage shock for the next month meets the prices as they stand: one
// that would leave a price or wage unusable is refused at the request, the run
// untouched; one for a later month stops the run when that month begins, and a
// stopped run takes no more interventions.
TEST(DashboardHttp, AShockThatWouldBreakPricesIsRefusedAtTheRequestOrStopsTheRunAtItsMonth) {
  LiveServer live;
  live.post("/api/reset", R"({"init_households": 3})");
  // The cases share one run and their order matters. 5e-324 is the smallest positive double, so an
  // ordinary price times it is no longer a normal number. A price near 1 times 1e-200 still is, as
  // normal doubles reach down to about 2.2e-308, but a second 1e-200 makes 1e-400, which
  // underflows to zero. The fourth case is therefore refused only because the third was accepted.
  const struct {
    const char* body;
    int status;
    const char* says;  // part of the error; nullptr: accepted
  } now[] = {
      {R"({"action": "firm_price*=5e-324"})", 400, "would leave firm"},
      {R"({"action": "firm_wage*=5e-324", "month": 1})", 400, "'s wage at "},
      {R"({"action": "firm_price*=1e-200"})", 200, nullptr},
      // Compounds with the one just scheduled for the same month.
      {R"({"action": "firm_price*=1e-200"})", 400, "not a positive normal number"},
  };
  for (const auto& c : now) {
    SCOPED_TRACE(c.body);
    auto [status, answer] = live.post("/api/intervene", c.body);
    EXPECT_EQ(status, c.status) << answer;
    if (c.says) {
      EXPECT_NE(answer["error"].get<std::string>().find(c.says), std::string::npos) << answer["error"];
    }
  }
  // One entry for four requests: the refused ones left nothing behind. The accepted one named no
  // month and was given 1, the month after the current 0.
  EXPECT_EQ(live.state()["interventions"], json::array({"1:firm_price*=1e-200"}));
  auto [stepped, state] = live.post("/api/step", "{}");
  ASSERT_EQ(stepped, 200) << state;
  EXPECT_EQ(state["month"], 1);

  // For a later month the prices are not yet known: accepted, and the run
  // stops when that month begins.
  auto [later, scheduled] = live.post("/api/intervene", R"({"action": "firm_price*=5e-324", "month": 3})");
  ASSERT_EQ(later, 200) << scheduled;
  // Month 2 has no shock due and goes through. The next step would begin month 3, where the shock
  // falls, so it answers 409 and the run stays at month 2.
  EXPECT_EQ(live.post("/api/step", "{}").first, 200);
  auto [failed, refused] = live.post("/api/step", "{}");
  EXPECT_EQ(failed, 409);
  EXPECT_TRUE(refused["error"].get<std::string>().starts_with("The run stopped at month 2: ")) << refused;
  auto [added, answer] = live.post("/api/intervene", R"({"action": "theta=0.5", "month": 5})");
  EXPECT_EQ(added, 409);
  EXPECT_TRUE(answer["error"].get<std::string>().starts_with("cannot add an intervention: The run stopped at month 2"))
      << answer;
  // The shock that stopped the run stays in the list, while the one refused afterwards was not
  // added.
  EXPECT_EQ(live.state()["interventions"], json::array({"1:firm_price*=1e-200", "3:firm_price*=5e-324"}));
}

TEST(DashboardHttp, BadRequestsAreRefusedAndLeaveTheModelAsItWas) {
  LiveServer live;
  live.post("/api/reset", R"({"init_households": 3})");
  live.post("/api/step", "{}");
  live.post("/api/step", "{}");
  // Taken at month 2, after the two steps. The case that starts with "until": 2 relies on that
  // month to be answered with "already at month 2".
  const json before = live.state();
  const std::string csv_before = live.client().Get("/api/series.csv")->body;

  // The status tells what was wrong: 404 an unknown path, 405 a known path with another method,
  // 415 the content type, 400 the body, and 409 a valid request that the run's present month rules
  // out. Among the numbers, 1e400 is beyond the range of a double, and 18446744073709551615 is
  // 2^64 - 1, which fits an unsigned 64-bit integer but not a signed one.
  const struct {
    const char* method;
    const char* path;
    const char* body;
    const char* content_type;
    int status;
    const char* says;
  } cases[] = {
      {"GET", "/nope", "", "", 404, "no such page: /nope"},
      {"GET", "/api/resetx", "", "", 404, "no such page"},
      {"POST", "/assets/missing.js", "{}", "application/json", 404, "no such page"},
      {"GET", "/api/reset", "", "", 405, "GET is not allowed on /api/reset"},
      {"PUT", "/api/step", "{}", "application/json", 405, "allowed: POST"},
      {"DELETE", "/", "", "", 405, "allowed: GET, HEAD"},
      {"POST", "/healthz", "{}", "application/json", 405, "not allowed"},
      {"POST", "/api/page", "{}", "application/json", 405, "not allowed"},
      {"POST", "/api/reset", "{\"init_households\": 5", "application/json", 400, "not valid JSON"},
      {"POST", "/api/reset", "[5]", "application/json", 400, "must be a JSON object"},
      {"POST", "/api/reset", R"({"init_households": 0})", "application/json", 400, "from 1 to 3000, got 0"},
      {"POST", "/api/reset", R"({"init_households": 3001})", "application/json", 400, "got 3001"},
      {"POST", "/api/reset", R"({"init_households": -4})", "application/json", 400, "got -4"},
      {"POST", "/api/reset", R"({"init_households": 12.5})", "application/json", 400, "got 12.5"},
      {"POST", "/api/reset", R"({"init_households": "12"})", "application/json", 400, "whole number"},
      {"POST", "/api/reset", R"({"init_households": true})", "application/json", 400, "whole number"},
      {"POST", "/api/reset", R"({"init_households": null})", "application/json", 400, "whole number"},
      {"POST", "/api/reset", R"({"init_households": 1e400})", "application/json", 400, ""},
      {"POST", "/api/reset", R"({"init_households": 18446744073709551615})", "application/json", 400, "got"},
      {"POST", "/api/reset", R"({"households": 5})", "application/json", 400, "unknown parameter \"households\""},
      {"POST", "/api/reset", R"({"seed": 5})", "application/json", 400, "unknown parameter \"seed\""},
      {"POST", "/api/reset", R"({"init_households": 5})", "text/plain", 415, "Content-Type: application/json"},
      {"POST", "/api/step", R"({"months": 2})", "application/json", 400, "takes no fields"},
      {"POST", "/api/step", "nonsense", "application/json", 400, "not valid JSON"},
      {"POST", "/api/start", R"({"months_per_second": 0})", "application/json", 400, "months_per_second"},
      {"POST", "/api/start", R"({"months_per_second": "fast"})", "application/json", 400, "months_per_second"},
      {"POST", "/api/start", R"({"until": 0})", "application/json", 400, "until must be a whole number"},
      {"POST", "/api/start", R"({"until": 2.5})", "application/json", 400, "until must be a whole number"},
      {"POST", "/api/start", R"({"until": 2})", "application/json", 409, "already at month 2"},
      {"POST", "/api/start", R"({"speed": 3})", "application/json", 400, "unknown field \"speed\""},
      {"POST", "/api/stop", "[]", "application/json", 400, "JSON object"},
      // A key given twice: the reader would keep one of the two values without a word.
      {"POST", "/api/reset", R"({"init_households": 5, "init_households": 7})", "application/json", 400,
       "key \"init_households\" twice"},
      {"POST", "/api/start", R"({"until": 50, "months_per_second": 1, "until": 60})", "application/json", 400,
       "key \"until\" twice"},
      {"POST", "/api/step", R"({"a": {"b": 1, "b": 2}})", "application/json", 400, "key \"b\" twice"},
  };
  auto client = live.client();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    // The request is put together by hand because the method varies by case and the content type
    // may be left out.
    httplib::Request request;
    request.method = c.method;
    request.path = c.path;
    request.body = c.body;
    if (*c.content_type != '\0') request.set_header("Content-Type", c.content_type);
    auto result = client.send(request);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, c.status);
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which is
    // not an object. The assertion below then prints the body instead of the test ending in a
    // parse error.
    const json answer = json::parse(result->body, nullptr, false);
    ASSERT_TRUE(answer.is_object()) << result->body;
    // An empty text is found in any string, so the 1e400 case asks just for the status and an
    // error of some wording.
    EXPECT_NE(answer["error"].get<std::string>().find(c.says), std::string::npos) << answer["error"];
    if (c.status == 405) {
      EXPECT_FALSE(result->get_header_value("Allow").empty());
    }
  }

  // Compared once after all the cases, so a difference here does not tell which request caused it.
  // The CSV is compared too, as it holds the values of the months already made.
  EXPECT_EQ(live.state(), before);
  EXPECT_EQ(live.client().Get("/api/series.csv")->body, csv_before);
  auto [status, state] = live.post("/api/step", "{}");  // and the server still works
  EXPECT_EQ(status, 200);
  EXPECT_EQ(state["month"], 3);
}

// Values in a points message are the model's own: the same doubles as the CSV's number text.
TEST(DashboardHttp, LiveStreamCarriesOnlyTheNewMonthsWithExactValues) {
  LiveServer live;
  live.post("/api/reset", R"({"init_households": 4})");
  EventReader reader(live.port());
  // Seeing a text event proves that the stream is open and delivering. Without this wait, the
  // check for no points at month 0 could pass merely because nothing had arrived yet.
  ASSERT_TRUE(reader.wait_for([](const std::vector<Event>& events) {
    return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.type == "text"; });
  }));
  // Picks the points messages out of everything received so far, in order of arrival. It is called
  // afresh each time because the reader goes on receiving while the test runs.
  const auto points_so_far = [&] {
    std::vector<json> points;
    for (const Event& e : reader.events()) {
      if (e.type == "points") points.push_back(e.data);
    }
    return points;
  };
  EXPECT_TRUE(points_so_far().empty());  // month 0: nothing to draw

  for (int month = 1; month <= 3; ++month) {
    live.post("/api/step", "{}");
    // The stream may deliver after the step has been answered. Waiting for this month's message
    // before the next step ties each message to its month, which the comparison below needs when
    // it reads points[month - 1].
    ASSERT_TRUE(eventually([&] { return points_so_far().size() == static_cast<std::size_t>(month); }));
    const json last = points_so_far().back();
    EXPECT_EQ(last["from"], month);
    ASSERT_EQ(last["columns"].size(), 16u);
    for (const auto& column : last["columns"]) EXPECT_EQ(column.size(), 1u);  // only the new month
  }

  const json description = json::parse(live.client().Get("/api/page")->body);
  const auto csv = lines_of(live.client().Get("/api/series.csv")->body);
  const auto header = fields_of(csv[0]);
  const auto points = points_so_far();
  // Column c of a message belongs to label c of the page's description. The CSV column is looked
  // up by that label, so the two orders need not agree. Month 2, for example, is csv[2], after the
  // header at 0, and points[1].
  for (std::size_t c = 0; c < 16; ++c) {
    const std::string label = description["labels"][c];
    const auto at = std::find(header.begin(), header.end(), label) - header.begin();
    for (std::size_t month = 1; month <= 3; ++month) {
      const double sent = points[month - 1]["columns"][c][0].get<double>();
      // Compared with no tolerance: the CSV's text must carry enough digits to read back as the
      // very same double.
      EXPECT_EQ(sent, std::strtod(fields_of(csv[month])[static_cast<std::size_t>(at)].c_str(), nullptr))
          << label << " month " << month;
    }
  }

  // A reset starts the stream over: hello, then a state at month 0.
  live.post("/api/reset", R"({"init_households": 2})");
  // The first hello came when the reader connected, the second comes from this reset.
  ASSERT_TRUE(reader.wait_for([](const std::vector<Event>& events) {
    return std::count_if(events.begin(), events.end(), [](const Event& e) { return e.type == "hello"; }) == 2;
  }));
  const auto events = reader.events();
  // Searching from the back finds the latest hello, the one for the new run.
  const auto hello = std::find_if(events.rbegin(), events.rend(), [](const Event& e) { return e.type == "hello"; });
  EXPECT_EQ(hello->data["households"], 2);
  // Run 1 was built at start, run 2 by the reset to 4 households, and run 3 by the reset to 2.
  EXPECT_EQ(hello->data["run"], 3);
}

TEST(DashboardHttp, StartRunsUntilTheMonthAndStopHoldsTheModelStill) {
  LiveServer live;
  live.post("/api/reset", R"({"init_households": 1})");
  // A null pace is accepted here, whereas 0 and a string are refused as bad requests.
  auto [status, started] = live.post("/api/start", R"({"months_per_second": null, "until": 40})");
  ASSERT_EQ(status, 200);
  EXPECT_EQ(started["until"], 40);
  ASSERT_TRUE(eventually([&] { return live.state()["running"] == false; }));
  EXPECT_EQ(live.month(), 40);

  // With no "until" given, the run must go past 40, so reaching 60 also shows that the earlier end
  // month was not kept.
  live.post("/api/start", "{}");
  ASSERT_TRUE(eventually([&] { return live.month() >= 60; }));
  auto [stop_status, stopped] = live.post("/api/stop", "{}");
  ASSERT_EQ(stop_status, 200);
  EXPECT_EQ(stopped["running"], false);
  // How far the run got depends on timing, so the checks below build on the month that the stop
  // reported rather than on a fixed number.
  const std::int64_t final_month = stopped["month"];
  // Twenty looks 5 ms apart, about a tenth of a second in all, would catch a month finished after
  // the stop had already been answered.
  for (int i = 0; i < 20; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(live.month(), final_month);
  }
  const auto csv = lines_of(live.client().Get("/api/series.csv")->body);
  EXPECT_EQ(csv.size(), static_cast<std::size_t>(final_month) + 1);

  // Step during a paced run stops the run, then advances one month.
  live.post("/api/start", R"({"months_per_second": 2})");
  auto [step_status, stepped] = live.post("/api/step", "{}");
  ASSERT_EQ(step_status, 200);
  EXPECT_EQ(stepped["running"], false);
  // A lower bound, because the paced run may complete months of its own before the step request
  // reaches the server.
  EXPECT_GE(stepped["month"].get<std::int64_t>(), final_month + 1);
}

// A page that opens the stream and never reads must not hold up the model.
TEST(DashboardHttp, APageThatStopsReadingDoesNotHoldUpStepping) {
  LiveServer live;
  live.post("/api/reset", R"({"init_households": 1})");

  // A bare socket, as an EventReader would keep reading. Nothing here ever receives from it, so
  // what the server sends piles up.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(fd, 0);
  // A small receive buffer fills up early. It is set before connecting because the TCP window is
  // settled as the connection is made.
  const int tiny = 1024;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(live.port()));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const std::string request = "GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));

  // If a blocked write held up the model, "running" would not turn false and the wait below would
  // fail.
  auto [status, state] = live.post("/api/start", R"({"until": 3000})");
  ASSERT_EQ(status, 200);
  ASSERT_TRUE(eventually([&] { return live.state()["running"] == false; }));
  EXPECT_EQ(live.month(), 3000);
  // Stopping a run that has already ended is accepted, and the answer shows that the server still
  // responds while the stuck connection is open.
  auto [stop_status, stopped] = live.post("/api/stop", "{}");
  EXPECT_EQ(stop_status, 200);
  ::close(fd);
}

TEST(DashboardHttp, LivePagesBeyondTheLimitAreTurnedAway) {
  ServerOptions options;
  options.max_live_pages = 1;
  LiveServer live(options);
  EventReader first(live.port());
  // The first event proves that the server has taken this page in. Without the wait, the second
  // request might arrive first and get the single place.
  ASSERT_TRUE(first.wait_for([](const std::vector<Event>& events) { return !events.empty(); }));
  auto second = live.client().Get("/api/events");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->status, 503);
  EXPECT_NE(second->body.find("too many live pages"), std::string::npos);
}

// A listening socket on a port of the loopback address that the kernel chose.
struct HeldPort {
  // Member initialisers run before the constructor's body, so the socket is already open when bind
  // uses it.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  int port = 0;
  HeldPort() {
    // The braces zero the address, port included, and binding to port 0 makes the kernel pick a
    // free one.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // An expectation, since GoogleTest's ASSERT macros return from the function and cannot be used
    // in a constructor.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 1), 0);
    // getsockname reads the size of the buffer from this variable and fills in the port that was
    // picked, in network byte order.
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
  }
  // A copy would own the same descriptor, and it would be closed twice.
  HeldPort(const HeldPort&) = delete;
  HeldPort& operator=(const HeldPort&) = delete;
  // Closing gives the port up, so a HeldPort must outlive each attempt to bind that it is meant to
  // defeat.
  ~HeldPort() { ::close(fd); }
};

TEST(DashboardHttp, ListeningFailuresNameTheAddressAndTheReason) {
  const PageDescription d = describe_page("0");
  // The options carry a pointer to the sink, so it is declared ahead of the servers and outlives
  // them.
  NullSink sink;
  ServerOptions options;
  options.model_output = &sink;

  const HeldPort held;
  const int busy = held.port;

  const struct {
    // Wide enough for the bad ports to reach the server unchanged; in 16 bits, 65536 would become
    // 0 and -1 would become 65535.
    std::int64_t port;
    std::string says;
  } cases[] = {
      {busy, "cannot listen on 127.0.0.1:" + std::to_string(busy) + ": Address already in use"},
      {65536, "cannot listen on 127.0.0.1:65536: port outside 0..65535"},
      {-1, "cannot listen on 127.0.0.1:-1: port outside 0..65535"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Built outside the try block: a port out of range must not fail in the constructor, but in
    // bind. No draw_port is set, so the busy port is reported without a further attempt.
    VisualizationServer server(macro_model_class(), d.elements, d.page_name, d.model_params, c.port, options);
    try {
      server.bind("127.0.0.1");
      ADD_FAILURE() << "bound";
    } catch (const StartError& error) {
      EXPECT_EQ(std::string(error.what()), c.says);
    }
  }
}

TEST(DashboardHttp, ADrawnPortThatIsTakenIsDrawnAgain) {
  const PageDescription d = describe_page("0");
  NullSink sink;
  // Both are held at the same time, so their ports differ.
  const HeldPort first, second;

  {  // The built-with port and the next draw are taken; the one after is free (0: any).
    // at() throws if a third port is asked for, so drawing too often fails instead of reading past
    // the end.
    std::vector<std::int64_t> draws{second.port, 0};
    std::size_t drawn = 0;
    ServerOptions options;
    options.model_output = &sink;
    options.draw_port = [&] { return draws.at(drawn++); };
    VisualizationServer server(macro_model_class(), d.elements, d.page_name, d.model_params, first.port, options);
    // Tries first.port, then the drawn second.port, both taken, and then the drawn 0, for which
    // the kernel finds a free port.
    const int bound = server.bind("127.0.0.1");
    EXPECT_EQ(drawn, 2u);
    EXPECT_NE(bound, first.port);
    EXPECT_NE(bound, second.port);
    // The address shows the port that was really bound, not the 0 that was asked for.
    EXPECT_EQ(server.address(), "http://127.0.0.1:" + std::to_string(bound) + "/");
  }
  {  // Every draw taken: the message names the last port tried and how many were drawn.
    std::size_t drawn = 0;
    ServerOptions options;
    options.model_output = &sink;
    // The port given to the constructor counts as one of the three. The attempts are first.port,
    // then second.port from draw 1, then first.port again from draw 2, so the message names
    // first.port and draw_port is called twice.
    options.port_draws = 3;
    options.draw_port = [&] { return ++drawn % 2 == 1 ? second.port : first.port; };
    VisualizationServer server(macro_model_class(), d.elements, d.page_name, d.model_params, first.port, options);
    try {
      server.bind("127.0.0.1");
      ADD_FAILURE() << "bound";
    } catch (const StartError& error) {
      EXPECT_EQ(std::string(error.what()), "cannot listen on 127.0.0.1:" + std::to_string(first.port) +
                                               ": Address already in use (the last of 3 ports drawn at random)");
    }
    EXPECT_EQ(drawn, 2u);
  }
}

}  // namespace
}  // namespace hm::dashboard
