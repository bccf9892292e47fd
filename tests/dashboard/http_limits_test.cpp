// The server against hostile local clients: bodies and heads over the limits,
// however they are sent; clients that send a byte at a time or vanish; host
// names that are not this machine's; JSON nested without end. Each must be
// refused with a JSON error and leave the server answering and the model as it was.
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/host_check.hpp"
#include "dashboard_test_support.hpp"
#include "raw_http.hpp"

namespace hm::dashboard {
namespace {

using testing::body_of;
using testing::Event;
using testing::EventReader;
using testing::eventually;
using testing::json;
using testing::LiveServer;
using testing::RawConnection;
using testing::status_of;

std::string post_head(const std::string& path, const std::string& extra_headers) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n" + extra_headers + "\r\n";
}

std::string chunked(const std::string& body, std::size_t chunk) {
  std::string out;
  char size[32];
  for (std::size_t at = 0; at < body.size(); at += chunk) {
    const std::size_t n = std::min(chunk, body.size() - at);
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out.append(size).append(body, at, n).append("\r\n");
  }
  return out + "0\r\n\r\n";
}

// Sends `request` on a connection of its own and returns the answer.
std::string exchange(int port, const std::string& request) {
  RawConnection connection(port);
  EXPECT_TRUE(connection.connected());
  std::string answer;
  std::thread reader([&] { answer = connection.read_response(); });
  connection.send(request);
  reader.join();
  return answer;
}

void expect_json_error(const std::string& answer, int status, const std::string& says) {
  EXPECT_EQ(status_of(answer), status) << answer.substr(0, 300);
  const json body = json::parse(body_of(answer), nullptr, false);
  ASSERT_TRUE(body.is_object()) << answer.substr(0, 300);
  const std::string error = body.value("error", "");
  EXPECT_NE(error.find(says), std::string::npos) << error;
  EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  EXPECT_LT(error.size(), 400u) << error;
}

TEST(HttpLimits, BodiesOverTheLimitAreRefusedHoweverTheyAreSent) {
  LiveServer live;
  live.post("/api/reset", R"({"init_households": 2})");
  // White space alone is an empty body, which /api/step takes: only the size may refuse these.
  const std::string two_mib(std::size_t{2} << 20, ' ');
  const struct {
    const char* name;
    std::string request;
    int status = 413;
    const char* says = "1 MiB";
  } cases[] = {
      {"declared length",
       post_head("/api/step", "Content-Length: " + std::to_string(two_mib.size()) + "\r\n") + two_mib},
      {"chunked, large chunks", post_head("/api/step", "Transfer-Encoding: chunked\r\n") + chunked(two_mib, 65536)},
      {"chunked, small chunks", post_head("/api/step", "Transfer-Encoding: chunked\r\n") + chunked(two_mib, 100)},
      {"chunked, on a GET",
       "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nTransfer-Encoding: chunked\r\n\r\n" + chunked(two_mib, 65536), 400,
       "take no request body"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_json_error(exchange(live.port(), c.request), c.status, c.says);
  }
  EXPECT_EQ(live.month(), 0);

  // Within the limit, a chunked body is read like any other.
  const std::string ok =
      exchange(live.port(), post_head("/api/step", "Transfer-Encoding: chunked\r\n") + chunked(" { } ", 2));
  EXPECT_EQ(status_of(ok), 200) << ok;
  EXPECT_EQ(live.month(), 1);
}

TEST(HttpLimits, HeadsOverTheLimitsAreRefused) {
  LiveServer live;
  std::string many_headers;
  for (int i = 0; i < 1000; ++i) many_headers += "X-Filler-" + std::to_string(i) + ": 1\r\n";
  const std::string long_header = "X-Long: " + std::string(40000, 'a') + "\r\n";
  const struct {
    const char* name;
    std::string request;
    int status = 431;
    const char* says = "head";
  } cases[] = {
      {"1000 headers", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n" + many_headers + "\r\n"},
      {"a 40 KB header", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n" + long_header + "\r\n"},
      {"a head that never ends", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(100000, 'x')},
      // Read as one header by some and as two by others: a length could hide a second request.
      {"a folded header", "POST /api/step HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r\n Content-Length: 30\r\n\r\n", 400,
       "white space"},
      // httplib ends a line at a lone LF too: it would read a body length the
      // server never waited for, and a worker would wait for the body instead.
      {"a lone LF in a header",
       "POST /api/reset HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nX-A: 1\nContent-Length: "
       "30\r\n\r\n{",
       400, "CR, LF or NUL"},
      {"a lone LF in the request line", "GET /healthz HTTP/1.1\nHost: evil.example\r\nHost: 127.0.0.1\r\n\r\n", 400,
       "CR, LF or NUL"},
      {"a lone CR in a header", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1\r2\r\n\r\n", 400, "CR, LF or NUL"},
      {"a NUL in a header", std::string("GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A\0: 1\r\n\r\n", 51), 400,
       "CR, LF or NUL"},
      {"a space in a header name", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX A: 1\r\n\r\n", 400, "NAME:VALUE"},
      {"a header line without a colon", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A 1\r\n\r\n", 400, "NAME:VALUE"},
      {"a header without a name", "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n: 1\r\n\r\n", 400, "NAME:VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    expect_json_error(exchange(live.port(), c.request), c.status, c.says);
  }
  auto health = live.client().Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
}

// Clients that send their head a byte at a time must not hold the threads that
// answer everyone else, and are dropped once their head is overdue.
TEST(HttpLimits, SlowClientsDoNotHoldUpOtherRequests) {
  LiveServer live;
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<RawConnection>(live.port()));
    slow.back()->send("G");
  }
  std::atomic<bool> dripping{true};
  std::thread dripper([&] {
    const std::string head = "ET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: " + std::string(64, 'a');
    for (std::size_t at = 0; dripping && at < head.size(); ++at) {
      for (auto& connection : slow) connection->send(head.substr(at, 1));
      for (int i = 0; dripping && i < 20; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });

  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  httplib::Client client("127.0.0.1", live.port());
  client.set_connection_timeout(30, 0);
  client.set_read_timeout(30, 0);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health) << "no answer while slow clients are connected";
  EXPECT_EQ(health->status, 200);

  // Every slow client is answered 408 and dropped, while it is still dripping.
  for (auto& connection : slow) {
    const std::string answer = connection->read_response(std::chrono::seconds(60));
    if (!answer.empty()) expect_json_error(answer, 408, "time");
    EXPECT_TRUE(connection->closed_by_server(std::chrono::seconds(5)));
  }
  dripping = false;
  dripper.join();
}

// Clients that send a head and then a body they never finish must not hold
// the threads either: more of them than there are threads and queue places
// together, and a probe is still answered.
TEST(HttpLimits, SlowBodiesDoNotHoldUpOtherRequests) {
  LiveServer live;
  const std::int64_t run_before = live.state()["run"].get<std::int64_t>();
  std::vector<std::unique_ptr<RawConnection>> slow;
  for (int i = 0; i < 350; ++i) {
    slow.push_back(std::make_unique<RawConnection>(live.port()));
    slow.back()->send(post_head("/api/reset", "Content-Length: 100\r\n") + "{");
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  httplib::Client client("127.0.0.1", live.port());
  client.set_connection_timeout(30, 0);
  client.set_read_timeout(30, 0);
  auto health = client.Get("/healthz");
  ASSERT_TRUE(health) << "no answer while slow bodies are arriving";
  EXPECT_EQ(health->status, 200) << health->body;

  // Every slow client is answered 408 once its body is overdue, and dropped; none reset the run.
  for (auto& connection : slow) {
    const std::string answer = connection->read_response(std::chrono::seconds(60));
    if (!answer.empty()) expect_json_error(answer, 408, "body");
    EXPECT_TRUE(connection->closed_by_server(std::chrono::seconds(5)));
  }
  EXPECT_EQ(live.state()["run"].get<std::int64_t>(), run_before);
}

// How a body is framed must be unambiguous, and what cannot be read is refused at once.
TEST(HttpLimits, BodyFramingIsReadOneWayOnlyOrRefused) {
  LiveServer live;
  const struct {
    const char* name;
    std::string request;
    int status;
    const char* says = "";
  } cases[] = {
      {"two lengths that differ", post_head("/api/step", "Content-Length: 2\r\nContent-Length: 3\r\n") + "{} ", 400,
       "Content-Length"},
      {"a length given twice alike", post_head("/api/step", "Content-Length: 2\r\nContent-Length: 2\r\n") + "{}", 200},
      {"a percent-encoded length", post_head("/api/step", "Content-Length: %32\r\n") + "{}", 400, "Content-Length"},
      {"gzip with a length", post_head("/api/step", "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n") + "{}", 501,
       "gzip"},
      {"gzip, then chunked", post_head("/api/step", "Transfer-Encoding: gzip, chunked\r\n") + "2\r\n{}\r\n0\r\n\r\n",
       501, "only chunked"},
      {"chunked twice",
       post_head("/api/step", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + "2\r\n{}\r\n0\r\n\r\n",
       501, "only chunked"},
      // A size that is no size is refused as it arrives, not when the body is overdue.
      {"a negative chunk size", post_head("/api/step", "Transfer-Encoding: chunked\r\n") + "-5\r\n", 400,
       "chunk size \"-5\""},
      {"a 0x chunk size", post_head("/api/step", "Transfer-Encoding: chunked\r\n") + "0x2\r\n{}\r\n0\r\n\r\n", 400,
       "chunk size"},
      {"chunk data too long", post_head("/api/step", "Transfer-Encoding: chunked\r\n") + "1\r\n{}\r\n0\r\n\r\n", 400,
       "CRLF"},
      {"chunks with an extension",
       post_head("/api/step", "Transfer-Encoding: chunked\r\n") + "1;x=y\r\n{\r\n1\r\n}\r\n0\r\n\r\n", 200},
      {"chunks with a trailer",
       post_head("/api/step", "Transfer-Encoding: chunked\r\n") + "2\r\n{}\r\n0\r\nX-T: 1\r\n\r\n", 400, "trailer"},
      // A body needs no Content-Type, and no body needs none either.
      {"a step without a body", "POST /api/step HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 200},
      {"a stop with an empty body", "POST /api/stop HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 200},
      {"a step without a body from this page",
       "POST /api/step HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://127.0.0.1\r\n\r\n", 200},
      {"a step without a body from another site",
       "POST /api/step HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://attacker.example\r\n\r\n", 403, "another site"},
      {"a body that is not JSON",
       "POST /api/step HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: text/plain\r\nContent-Length: 2\r\n\r\n{}", 415,
       "Content-Type"},
  };
  std::int64_t steps = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer = exchange(live.port(), c.request);
    if (c.status == 200) {
      EXPECT_EQ(status_of(answer), 200) << answer;
      if (std::string(c.name).find("step") != std::string::npos) ++steps;
    } else {
      expect_json_error(answer, c.status, c.says);
    }
  }
  EXPECT_EQ(live.month(), steps + 2);  // and the two steps of the length and chunk cases
}

// Requests sent one after another without waiting are answered in order, bodies read up to their end.
TEST(HttpLimits, PipelinedRequestsAreAnsweredInOrder) {
  LiveServer live;
  RawConnection connection(live.port());
  const std::string health = "GET /healthz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  connection.send(health + post_head("/api/step", "Content-Length: 2\r\n") + "{}" +
                  post_head("/api/step", "Transfer-Encoding: chunked\r\n") + chunked("{}", 1) + health);
  std::string answers;
  const auto count = [&] {
    std::size_t n = 0;
    for (std::size_t at = answers.find("HTTP/1.1 200"); at != std::string::npos;
         at = answers.find("HTTP/1.1 200", at + 1))
      ++n;
    return n;
  };
  for (int i = 0; i < 10 && count() < 4; ++i) answers += connection.read_response(std::chrono::seconds(3));
  EXPECT_EQ(count(), 4u) << answers;
  EXPECT_EQ(live.month(), 2);
}

// A request refused from its head says that its connection closes, and closes it.
TEST(HttpLimits, RefusalsBeforeTheBodyCloseTheConnectionAndSaySo) {
  LiveServer live;
  const struct {
    const char* host;
    int status;
  } cases[] = {
      {"attacker.example", 421}, {"localhost%00", 421}, {"127.0.0.1%00", 421}, {"localhos%74", 421}, {"", 400}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    RawConnection connection(live.port());
    connection.send("GET /healthz HTTP/1.1\r\nHost: " + std::string(c.host) + "\r\n\r\n");
    const std::string answer = connection.read_response();
    expect_json_error(answer, c.status, "Host");
    const std::string head = answer.substr(0, answer.find("\r\n\r\n"));
    EXPECT_NE(head.find("Connection: close"), std::string::npos) << head;
    EXPECT_EQ(head.find("Keep-Alive"), std::string::npos) << head;
    EXPECT_TRUE(connection.closed_by_server(std::chrono::seconds(5)));
  }
}

TEST(HttpLimits, AClosedPageFreesItsStreamAtOnce) {
  ServerOptions options;
  options.max_live_pages = 1;
  LiveServer live(options);
  for (int page = 0; page < 3; ++page) {
    SCOPED_TRACE(page);
    // The previous page has just gone: its stream's place is free again well
    // before the stream would next have written (a keep-alive comes after 15 s).
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      RawConnection connection(live.port());
      std::string answer;
      connection.send("GET /api/events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
      answer = connection.read_response(std::chrono::seconds(10), "event: hello");
      status = status_of(answer);
      if (status == 200) {
        EXPECT_NE(answer.find("event: hello"), std::string::npos);
        break;  // closing the connection closes the page
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(status, 200);
  }
}

TEST(HttpLimits, DeeplyNestedBodiesAreRefusedAndTheServerLives) {
  LiveServer live;
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const std::string deep_value = R"({"init_households": )" + deep + "}";
  const std::string deep_speed = R"({"months_per_second": )" + deep + "}";
  const struct {
    const char* path;
    std::string body;
  } cases[] = {{"/api/reset", deep},
               {"/api/reset", deep_value},
               {"/api/start", deep_speed},
               {"/api/step", deep},
               {"/api/stop", deep_value}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto [status, answer] = live.post(c.path, c.body);
    EXPECT_EQ(status, 400);
    const std::string error = answer.value("error", "");
    EXPECT_NE(error.find("deeper than"), std::string::npos) << error;
    EXPECT_LT(error.size(), 400u);
  }
  auto health = live.client().Get("/healthz");
  ASSERT_TRUE(health);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(live.month(), 0);
}

TEST(HostCheck, OnlyThisMachinesNamesAreServed) {
  LiveServer live;
  const std::string port = std::to_string(live.port());
  const struct {
    std::string host_line;  // the Host header line, or "" for none
    int status;
  } cases[] = {
      {"Host: 127.0.0.1:" + port + "\r\n", 200},
      {"Host: 127.0.0.1\r\n", 200},
      {"Host: localhost:" + port + "\r\n", 200},
      {"Host: LocalHost\r\n", 200},
      {"Host: [::1]:" + port + "\r\n", 200},
      {"Host: [::1]\r\n", 200},
      {"Host: attacker.example\r\n", 421},
      {"Host: attacker.example:" + port + "\r\n", 421},
      {"Host: localhost.attacker.example\r\n", 421},
      {"Host: 127.0.0.1.attacker.example\r\n", 421},
      {"Host: 127.0.0.1:80x\r\n", 421},
      {"Host: 127.0.0.1:\r\n", 421},
      {"Host: ::1\r\n", 421},
      {"Host: 10.0.0.1\r\n", 421},
      {"Host: \r\n", 400},
      {"", 400},
      {"Host: 127.0.0.1\r\nHost: attacker.example\r\n", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host_line);
    const std::string answer =
        exchange(live.port(), "POST /api/step HTTP/1.1\r\n" + c.host_line +
                                  "Content-Type: application/json\r\nContent-Length: 2\r\n\r\n{}");
    if (c.status == 200) {
      EXPECT_EQ(status_of(answer), 200) << answer;
    } else {
      expect_json_error(answer, c.status, "Host");
    }
  }
  EXPECT_EQ(live.month(), 6);  // only the six answered steps
}

TEST(HostCheck, AListenAddressAddsItsOwnNameAndAWildcardAddsAddresses) {
  const struct {
    const char* listen;
    const char* host;
    bool allowed;
  } cases[] = {
      {"127.0.0.1", "localhost:8080", true},
      {"127.0.0.1", "127.0.0.1", true},
      {"127.0.0.1", "[::1]:1", true},
      {"127.0.0.1", "192.168.1.5:8080", false},
      {"127.0.0.1", "example.lan", false},
      {"::1", "[::1]:8080", true},
      {"::1", "localhost", true},
      {"127.0.0.2", "127.0.0.2:8080", true},
      {"127.0.0.2", "127.0.0.3:8080", false},
      {"dashboard.lan", "Dashboard.LAN:8080", true},
      {"dashboard.lan", "dashboard.lan.attacker.example", false},
      {"192.168.1.5", "192.168.1.5:8080", true},
      {"192.168.1.5", "192.168.1.6:8080", false},
      {"fe80::1", "[fe80::1]:8080", true},
      {"0.0.0.0", "192.168.1.5:8080", true},
      {"0.0.0.0", "[fe80::1]", true},
      {"0.0.0.0", "localhost", true},
      {"0.0.0.0", "example.lan", false},
      {"0.0.0.0", "1.2.3.4.example", false},
      {"::", "10.1.2.3", true},
      {"::", "attacker.example:80", false},
      {"127.0.0.1", "127.0.0.1:65536", false},
      {"127.0.0.1", "127.0.0.1:+80", false},
      {"127.0.0.1", "127.0.0.1 ", false},
      {"127.0.0.1", "127.0.0.1\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.listen) + " / " + c.host);
    EXPECT_EQ(host_is_allowed(c.host, c.listen), c.allowed);
  }
}

}  // namespace
}  // namespace hm::dashboard
