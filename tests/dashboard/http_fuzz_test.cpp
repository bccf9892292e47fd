// A bounded fuzz of the HTTP endpoints: a fixed number of requests drawn from
// a fixed seed, mixing random and hostile heads and bodies (deep nesting, large
// and odd numbers, invalid UTF-8, control characters, duplicated and malformed
// headers, chunked bodies right and wrong). Run under the sanitizers in CI.
// Every answer must be a well-formed HTTP response whose error body is one
// short JSON line, and the server must go on answering.
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "dashboard_test_support.hpp"
#include "raw_http.hpp"

namespace hm::dashboard {
namespace {

using testing::body_of;
using testing::json;
using testing::LiveServer;
using testing::RawConnection;
using testing::status_of;

// Builds one request per call as raw text, so it can break rules an HTTP client library would
// enforce. All randomness comes from one generator, so adding, removing or moving a single draw
// changes each request after it.
class RequestFuzzer {
 public:
  explicit RequestFuzzer(std::uint64_t seed) : random_(seed) {}

  std::string request(int port) {
    // POST is listed three times to weight the draw: 3 in 13 methods are POST, spelt in a way the
    // command paths can accept.
    const std::string method = pick(
        {"GET", "POST", "POST", "POST", "HEAD", "PUT", "DELETE", "OPTIONS", "PATCH", "BREW", "", "G\x01T", "GET GET"});
    std::string path = pick({"/", "/api/reset", "/api/step", "/api/start", "/api/stop", "/api/state", "/healthz",
                             "/api/page", "/api/series.csv", "/assets/app.js", "/nope", "/api/reset?x=1", "/%00",
                             "/%0a%0d", "/..%2f..%2fetc", "*", "//", "/api/step#x"});
    // Up to 199 random bytes, which may include spaces, CR or LF and so split the request line
    // itself.
    if (chance(10)) path += bytes(below(200));
    // Replaces the path drawn above, along with any bytes added to it, by up to 19999 letters.
    if (chance(20)) path = "/" + std::string(below(20000), 'p');
    std::string head =
        method + " " + path + " " + pick({"HTTP/1.1", "HTTP/1.1", "HTTP/1.0", "HTTP/2", "HTTP/1.1x", ""});
    head += "\r\n";

    std::string headers;
    if (!chance(15))
      headers += "Host: " +
                 pick({std::string("127.0.0.1:") + std::to_string(port), "localhost", "[::1]", "attacker.example", "",
                       "127.0.0.1:99999", bytes(8)}) +
                 "\r\n";
    // Drawn apart from the Host above, so a head may carry none, one or two.
    if (chance(10)) headers += "Host: localhost\r\n";
    if (chance(70))
      headers += "Content-Type: " +
                 pick({"application/json", "application/json; charset=utf-8", "text/plain", "APPLICATION/JSON", "",
                       bytes(5)}) +
                 "\r\n";
    // Zero to three odd headers. The ending "\r\n " makes the next line start with a space, so
    // whatever follows, even the framing header added below, reads as a folded continuation.
    for (int i = below(4); i > 0; --i) {
      headers += pick({"X-Odd", "Connection", "Expect", "Range", "Accept-Encoding", "Content-Encoding",
                       "Transfer-Encoding", "If-None-Match", bytes(6), ""}) +
                 pick({": ", ":", " : ", "", ":\t"}) +
                 pick({"close", "keep-alive", "100-continue", "bytes=0-5", "bytes=5-1,2-", "gzip", "chunked, gzip",
                       "identity", bytes(12), std::string(below(9000), 'h')}) +
                 pick({"\r\n", "\r\n", "\n", "\r\n "});
    }
    if (chance(5)) {
      for (int i = below(300); i > 0; --i) headers += "X-Many: " + std::to_string(i) + "\r\n";
    }

    // Made before the framing is chosen, because the lengths and chunks below are worked out from
    // it.
    const std::string body = make_body();
    const int framing = below(6);
    std::string out = head + headers;
    if (framing == 0) {
      out += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    } else if (framing == 1) {  // a length that does not match what is sent
      // The draw is 0 to 49 extra bytes, so about one in fifty still matches; otherwise the server
      // is promised more than it gets.
      out += "Content-Length: " + std::to_string(body.size() + below(50)) + "\r\n\r\n" + body;
    } else if (framing == 2) {
      out += "Content-Length: " + pick({"-1", "abc", "99999999999999999999999", "1, 2", ""}) + "\r\n\r\n" + body;
    } else if (framing == 3) {
      out += "Transfer-Encoding: chunked\r\n\r\n" + chunked(body);
    } else if (framing == 4) {  // chunk framing gone wrong
      // The drawn body is not sent here. In "5\r\nabc\r\n" the five bytes promised are "abc" and
      // its CRLF, so the CRLF that should close the chunk never comes.
      out +=
          "Transfer-Encoding: chunked\r\n\r\n" +
          pick({"zz\r\n", "fffffffffffffffffffff\r\n", "5\r\nabc\r\n",
                "1;ext=" + std::string(below(5000), 'e') + "\r\na\r\n0\r\n\r\n", "0\r\nTrailer: x\r\n\r\n", bytes(30)});
    } else {
      // No header announces the body: the blank line ends the head and the bytes simply follow it.
      out += "\r\n" + body;
    }
    return out;
  }

 private:
  std::string make_body() {
    switch (below(11)) {
      case 0:
        return "";
      case 1:
        return "{}";
      case 2: {  // nesting, closed or not
        // Half the cases stay below 40 levels, the others reach up to 299999.
        const int depth = below(2) ? below(40) : below(300000);
        const char open = chance(50) ? '[' : '{';
        // Depth 2 with '{' gives {"a":{"a": here, and closing it below adds 1}} to make
        // {"a":{"a":1}}.
        std::string inner = open == '[' ? std::string(static_cast<std::size_t>(depth), '[') : repeat("{\"a\":", depth);
        if (chance(50))
          inner += open == '[' ? std::string(static_cast<std::size_t>(depth), ']')
                               : "1" + std::string(static_cast<std::size_t>(depth), '}');
        return pick({inner, "{\"init_households\":" + inner + "}", "{\"months_per_second\":" + inner + "}"});
      }
      case 3:
        return "{\"init_households\": " + number() + "}";
      case 4:
        return "{\"months_per_second\": " + number() + ", \"until\": " + number() + "}";
      case 5:
        return "{\"until\": " + number() + "}";
      case 6:  // invalid UTF-8 and control characters in keys and strings
        // The random bytes may also hold a quote or a backslash, which ends the string early or
        // starts an escape.
        return "{\"" + bytes(below(40)) + "\": \"" + bytes(below(40)) + "\"}";
      case 7:
        return bytes(below(3000));
      case 8:
        return "{\"init_households\": \"" + std::string(below(200000), 'x') + "\"}";
      case 9:
        // 0, 600000 or 1200000 spaces before a valid object; the largest is over 1 MiB (1048576
        // bytes), the others under it.
        return std::string(below(3) * 600000, ' ') + "{}";
      default:
        // A well-formed value from 1 to 5, so that some bodies are acceptable and the models they
        // ask for stay small.
        return "{\"init_households\": " + std::to_string(1 + below(5)) + "}";
    }
  }

  std::string number() {
    // Returned as text, since several options are not JSON numbers at all (NaN, 0x10, 01) and
    // others fall just outside a type: 18446744073709551616 is one more than 64 unsigned bits
    // hold, and 1e309 overflows a double.
    return pick({"0",
                 "-0",
                 "-0.0",
                 "1",
                 "3000",
                 "3001",
                 "1e308",
                 "1e309",
                 "-1e309",
                 "1e-400",
                 "4.9e-324",
                 "1e-6",
                 "9.99e-7",
                 "1e6",
                 "1000000.0000001",
                 "18446744073709551616",
                 "-9223372036854775809",
                 "2147483648",
                 "12.0",
                 "1.5",
                 "NaN",
                 "Infinity",
                 "0x10",
                 "01",
                 "1e",
                 "--1",
                 "true",
                 "null",
                 "[]",
                 "{}",
                 "\"5\"",
                 std::string(below(3000) + 1, '9'),
                 "0." + std::string(below(3000) + 1, '1')});
  }

  std::string chunked(const std::string& body) {
    std::string out;
    char size[32];
    for (std::size_t at = 0; at < body.size();) {
      // At least 1, because a chunk of size 0 would end the body early and the loop would not
      // advance; at most what is left. An empty body skips the loop and sends only the final
      // chunk.
      const std::size_t n = std::min<std::size_t>(1 + below(70000), body.size() - at);
      std::snprintf(size, sizeof size, "%zx\r\n", n);
      out.append(size).append(body, at, n).append("\r\n");
      at += n;
    }
    return out + "0\r\n\r\n";
  }

  std::string bytes(int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out.push_back(static_cast<char>(below(256)));
    return out;
  }
  static std::string repeat(const std::string& text, int times) {
    std::string out;
    out.reserve(text.size() * static_cast<std::size_t>(times));
    for (int i = 0; i < times; ++i) out += text;
    return out;
  }
  // Gives 0 to n - 1; n must be above zero, as the remainder by zero is undefined.
  int below(int n) { return static_cast<int>(random_() % static_cast<std::uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // The list must not be empty. Its options are all built before one is chosen, so a bytes() or
  // number() among them uses up draws even when it is not picked.
  std::string pick(std::initializer_list<std::string> options) {
    return *(options.begin() + below(static_cast<int>(options.size())));
  }

  std::mt19937_64 random_;
};

TEST(HttpFuzz, EveryRequestGetsAWellFormedAnswerAndTheServerLives) {
  LiveServer live;
  live.post("/api/reset", R"({"init_households": 1})");
  RequestFuzzer fuzzer(20240611);
  constexpr int kCases = 1000;
  int answered = 0;
  for (int i = 0; i < kCases; ++i) {
    const std::string request = fuzzer.request(live.port());
    // Random bytes are seldom valid UTF-8, and dump() throws on that by default; the replace
    // handler keeps the trace printable.
    SCOPED_TRACE("case " + std::to_string(i) + ": " +
                 json(request.substr(0, 200)).dump(-1, ' ', true, json::error_handler_t::replace));
    // A new connection for each case, so leftovers of a badly framed request cannot run into the
    // next one.
    RawConnection connection(live.port());
    // Checked before the thread starts: a failed ASSERT returns from the test, and destroying a
    // thread not yet joined ends the program.
    ASSERT_TRUE(connection.connected());
    std::string answer;
    // Reads while the request is still being sent, so an early answer to a large body is not left
    // waiting on the send. Only the thread touches `answer` until the join.
    std::thread reader([&] { answer = connection.read_response(std::chrono::seconds(30)); });
    connection.send(request);
    ::shutdown(connection.fd(), SHUT_WR);  // the end of what this client says
    reader.join();
    if (answer.empty()) continue;  // a request cut off before its head ended may go unanswered
    ++answered;
    const int status = status_of(answer);
    ASSERT_GE(status, 100) << answer.substr(0, 300);
    ASSERT_LT(status, 600);
    // A missing header gives npos, the largest value, so the comparison is then false.
    const bool encoded = answer.find("\r\nContent-Encoding:") < answer.find("\r\n\r\n");  // compressed on request
    // An answer to HEAD carries no body, and a compressed one cannot be parsed as it stands.
    if (status >= 400 && request.rfind("HEAD ", 0) != 0 && !encoded) {
      // With exceptions off, text that is not JSON gives a discarded value, which fails
      // is_object() below.
      const json error = json::parse(body_of(answer), nullptr, false);
      ASSERT_TRUE(error.is_object() && error["error"].is_string()) << answer.substr(0, 300);
      const std::string text = error["error"];
      EXPECT_LT(text.size(), 400u) << text;
      EXPECT_EQ(text.find('\n'), std::string::npos) << text;
    }
    // After cases 49, 99 and so on up to 999, an ordinary client must still be served.
    if (i % 50 == 49) {
      auto health = live.client().Get("/healthz");
      ASSERT_TRUE(health) << "the server stopped answering after case " << i;
      ASSERT_EQ(health->status, 200);
    }
  }
  // Unanswered cases skip the checks above, so without this a server that answered nothing could
  // pass them.
  EXPECT_GT(answered, kCases / 2);
  // A model command must still work after the fuzz, not just the health probe.
  auto [status, state] = live.post("/api/step", "{}");
  EXPECT_EQ(status, 200);
}

}  // namespace
}  // namespace hm::dashboard
