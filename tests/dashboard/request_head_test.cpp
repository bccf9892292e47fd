// Reading a request head as sent: header values untouched, one body framing
// or a refusal, and a chunked body's end found however its bytes arrive.
#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "dashboard/request_head.hpp"

namespace hm::dashboard {
namespace {

// Feeds literal request heads and chunked bodies to the parsing functions and checks what they
// accept, refuse and report. head_with puts the header lines under test between a fixed request
// line with a Host header and the closing empty line, so a case gives only its own lines, each
// with its CR LF. ChunkedBodyScan is tested apart from the heads, on byte strings that are handed
// over whole or as growing prefixes.
std::string head_with(const std::string& headers) {
  return "POST /api/step HTTP/1.1\r\nHost: 127.0.0.1\r\n" + headers + "\r\n";
}

TEST(RequestHead, HeaderValuesAreTakenAsSent) {
  const std::string head = head_with("host: localhost%00\r\nX-A:  one \t\r\nx-a: two\r\n");
  const auto hosts = raw_header_values(head, "Host");
  // One Host comes from head_with and one, in lower case, from the text above: names match in any
  // case, and values keep the order of the head.
  ASSERT_EQ(hosts.size(), 2u);
  // Nothing is percent-decoded: the three characters %00 stay as they were sent.
  EXPECT_EQ(hosts[1], "localhost%00");
  const auto values = raw_header_values(head, "X-A");
  ASSERT_EQ(values.size(), 2u);
  EXPECT_EQ(values[0], "one");
  EXPECT_EQ(values[1], "two");
  EXPECT_TRUE(raw_header_values(head, "POST /api/step HTTP/1.1").empty());  // the request line is no header
  EXPECT_EQ(request_method(head), "POST");
}

// A head is read line by line at CR LF only, and each header line is
// NAME:VALUE: what httplib might read as other lines is refused.
TEST(RequestHead, LinesThatCouldBeReadTwoWaysAreFound) {
  const struct {
    // A std::string, so that one case can hold a NUL. Its length is counted by hand, 17 + 10 = 27
    // bytes, because a conversion from a plain literal would stop at the NUL.
    std::string headers;
    const char* says;  // "" for a head that is well formed
  } cases[] = {
      {"Host: localhost\r\nX-A: 1\r\n", ""},
      {"Host: localhost\r\nX-A:\r\nx_b.c~!#$%&'*+^`|: v a l u e\r\n", ""},
      {"Host: localhost\r\nX-A: 1\nContent-Length: 5\r\n", "CR, LF or NUL"},
      {"Host: localhost\r\nX-A: 1\r5\r\n", "CR, LF or NUL"},
      {std::string("Host: localhost\r\nX-A: a\0b\r\n", 27), "CR, LF or NUL"},
      {"Host: localhost\r\nX A: 1\r\n", "NAME:VALUE"},
      {"Host: localhost\r\nX-A 1\r\n", "NAME:VALUE"},
      {"Host: localhost\r\n: 1\r\n", "NAME:VALUE"},
      {"Host : localhost\r\n", "NAME:VALUE"},
      {"Host: localhost\r\nX-\xc3\xa9: 1\r\n", "NAME:VALUE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const std::string problem = malformed_head_line(head_with(c.headers));
    if (*c.says == '\0') {
      EXPECT_EQ(problem, "");
    } else {
      EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
      // The explicit length 3 makes NUL one of the characters searched for. A report must not
      // repeat the raw bytes it complains about.
      EXPECT_EQ(problem.find_first_of(std::string("\r\n\0", 3)), std::string::npos) << problem;
    }
  }
  // The request line is held to the same rule: its bare LF is refused although the header after it
  // is well formed.
  EXPECT_NE(malformed_head_line("GET / HTTP/1.1\nX: 1\r\nHost: localhost\r\n\r\n"), "");
}

TEST(RequestHead, EachHeadFramesItsBodyOneWayOrIsRefused) {
  using Kind = BodyFraming::Kind;
  // Equal repeated lengths count as one, differing ones are refused, and a length of 0 is the same
  // as no body. 501 is for a transfer coding other than a single chunked; the other refusals are
  // 400. Where refused is not 0, kind and length are not compared.
  const struct {
    const char* headers;
    Kind kind;
    std::uint64_t length;
    int refused;  // 0: accepted
  } cases[] = {
      {"", Kind::none, 0, 0},
      {"Content-Length: 0\r\n", Kind::none, 0, 0},
      {"Content-Length: 12\r\n", Kind::length, 12, 0},
      {"Content-Length: 12\r\ncontent-length: 12\r\n", Kind::length, 12, 0},
      {"Content-Length: 12\r\nContent-Length: 13\r\n", Kind::none, 0, 400},
      {"Content-Length: 0\r\nContent-Length: 1\r\n", Kind::none, 0, 400},
      {"Content-Length: +12\r\n", Kind::none, 0, 400},
      {"Content-Length: 1%32\r\n", Kind::none, 0, 400},
      {"Content-Length: 12, 12\r\n", Kind::none, 0, 400},
      {"Content-Length: 99999999999999999999\r\n", Kind::none, 0, 400},
      {"Transfer-Encoding: chunked\r\n", Kind::chunked, 0, 0},
      {"Transfer-Encoding: Chunked\r\nContent-Length: 5\r\n", Kind::chunked, 0, 0},  // chunked governs, as in httplib
      {"Transfer-Encoding: gzip\r\nContent-Length: 5\r\n", Kind::none, 0, 501},
      {"Transfer-Encoding: gzip, chunked\r\n", Kind::none, 0, 501},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", Kind::none, 0, 501},
      {"Transfer-Encoding: chunk%65d\r\n", Kind::none, 0, 501},
      {"Transfer-Encoding: \r\n", Kind::none, 0, 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.headers);
    const auto framing = body_framing(head_with(c.headers));
    if (c.refused != 0) {
      ASSERT_TRUE(std::holds_alternative<HeadRefusal>(framing));
      const HeadRefusal& refusal = std::get<HeadRefusal>(framing);
      EXPECT_EQ(refusal.status, c.refused);
      EXPECT_EQ(refusal.message.find('\n'), std::string::npos);
      continue;
    }
    // The message is evaluated only when the assertion fails, that is, when the variant does hold
    // a HeadRefusal; otherwise std::get would throw.
    ASSERT_TRUE(std::holds_alternative<BodyFraming>(framing)) << std::get<HeadRefusal>(framing).message;
    EXPECT_EQ(std::get<BodyFraming>(framing).kind, c.kind);
    EXPECT_EQ(std::get<BodyFraming>(framing).length, c.length);
  }
  const auto expecting = body_framing(head_with("Content-Length: 3\r\nExpect: 100-Continue\r\n"));
  EXPECT_TRUE(std::get<BodyFraming>(expecting).expects_continue);
}

TEST(ChunkedBodyScan, FindsTheEndHoweverTheBytesArrive) {
  // Chunk sizes are hexadecimal: "10" announces the 16 bytes 0123456789abcdef. The ";name=value"
  // after the first size is an extension and is passed over.
  const std::string body = "3;name=value\r\nabc\r\n10\r\n0123456789abcdef\r\n0\r\n\r\n";
  const std::string next = "POST /next HTTP/1.1\r\n";  // a pipelined request after it
  for (const std::size_t step : {std::size_t{1}, std::size_t{2}, std::size_t{7}, body.size() + next.size()}) {
    SCOPED_TRACE(step);
    ChunkedBodyScan scan;
    const std::string wire = body + next;
    ChunkedBodyScan::Status status = ChunkedBodyScan::Status::more;
    // Each call gets the buffer from its beginning, not just the new bytes, while the same scanner
    // is kept. With step 7 the prefixes are 7, 14 and so on to 42, then 49, the first to hold the
    // whole 46-byte body.
    for (std::size_t have = std::min(step, wire.size());; have = std::min(have + step, wire.size())) {
      status = scan.scan(std::string_view(wire).substr(0, have), 1024);
      if (status != ChunkedBodyScan::Status::more || have == wire.size()) break;
    }
    ASSERT_EQ(status, ChunkedBodyScan::Status::done);
    // The end lies just past the last CR LF of the body, so the pipelined request is left
    // untouched.
    EXPECT_EQ(scan.end(), body.size());
  }
}

TEST(ChunkedBodyScan, RefusesWhatCannotBeReadAndBodiesOverTheLimit) {
  using Status = ChunkedBodyScan::Status;
  // The limit of 1024 bytes covers the sum of the chunks. "401" is 1025 and is refused on its size
  // line, before any data; "200" and "201" are 512 + 513 = 1025; "400" is exactly 1024 and passes.
  const struct {
    std::string body;
    Status status;
    const char* says;
  } cases[] = {
      {"-5\r\n", Status::malformed, "\"-5\""},
      {"0x5\r\nhello\r\n0\r\n\r\n", Status::malformed, "\"0x5\""},
      {" 5\r\nhello\r\n", Status::malformed, "not a hexadecimal"},
      {"\r\n", Status::malformed, "not a hexadecimal"},
      {"5 \r\nhello\r\n", Status::malformed, "not a hexadecimal"},
      {"11111111111111111\r\n", Status::malformed, "16 hex digits"},
      {"5\r\nhelloXY", Status::malformed, "CRLF"},
      {"5\r\nhello\r\n0\r\nX-Trailer: 1\r\n\r\n", Status::malformed, "trailer"},
      {"5;" + std::string(5000, 'x'), Status::malformed, "too long"},
      {"401\r\n", Status::too_large, ""},
      {"200\r\n" + std::string(512, 'a') + "\r\n201\r\n", Status::too_large, ""},
      {"400\r\n" + std::string(1024, 'a') + "\r\n0\r\n\r\n", Status::done, ""},
      {"5\r\nhel", Status::more, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 40));
    ChunkedBodyScan scan;
    EXPECT_EQ(scan.scan(c.body, 1024), c.status);
    // An empty text is found in any string, so the cases with "" check the status only.
    EXPECT_NE(scan.problem().find(c.says), std::string::npos) << scan.problem();
  }
}

}  // namespace
}  // namespace hm::dashboard
