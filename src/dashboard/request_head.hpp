// A request head read as it arrived on the wire, before httplib parses it: the
// header values exactly as sent (httplib percent-decodes header values and
// keeps the first of repeated ones), and how the body after the head is framed.
// The server decides from these whether to wait for a body and whether to
// refuse the request outright, so that what it waits for is what httplib will
// read. Nothing here does I/O.
// Invariant: a head that body_framing accepts has at most one body length:
// either no body, one Content-Length (repeated only with the same value) or
// chunked alone.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace hm::dashboard {

// A request answered before it is handed on, and its connection then closed.
struct HeadRefusal {
  int status = 400;
  std::string reason;   // the status line's reason phrase
  std::string message;  // one line, for the JSON error body
};

struct BodyFraming {
  enum class Kind { none, length, chunked };
  Kind kind = Kind::none;
  std::uint64_t length = 0;       // for Kind::length
  bool expects_continue = false;  // "Expect: 100-continue"
};

// `head`: the request line and the header lines, each ending in CRLF, and the
// empty line that ends the head. The method as the request line names it.
std::string_view request_method(std::string_view head);

// The values of every header named `name` (names compare without regard to
// case), in order, with the spaces and tabs around them removed and nothing decoded.
std::vector<std::string_view> raw_header_values(std::string_view head, std::string_view name);

// Why the head's lines cannot be read one way only, or "" when they can: a CR,
// LF or NUL byte inside a line (every line ends with CR LF; httplib also ends
// a line at a lone LF, so such a head would be read as other headers than
// these), or a header line that is not NAME:VALUE with a name of token
// characters (letters, digits and !#$%&'*+-.^_`|~). `head` as for
// request_method, its lines not folded (the server refuses those first).
std::string malformed_head_line(std::string_view head);

// How the body is framed, or why the head is refused: a Content-Length that is
// not plain decimal digits or two that differ (400), a Transfer-Encoding other
// than the single coding "chunked" (501; an empty one, 400).
std::variant<BodyFraming, HeadRefusal> body_framing(std::string_view head);

// Follows a chunked body as its bytes arrive, to tell where it ends without
// decoding it. Accepts only what httplib's reader then reads the same way
// (stricter than it where it is lenient): a size line of 1 to 16 hex digits, optionally followed by ";" and chunk
// extensions, ending in CRLF; the data and a CRLF; after the last (zero) chunk,
// CRLF alone (no trailer fields).
class ChunkedBodyScan {
 public:
  enum class Status { more, done, malformed, too_large };

  // Scans `body` (all of the body received so far, from its first byte; each
  // call passes the same bytes and possibly more) from where the last call
  // stopped. too_large: the chunks' data adds up to more than `max_data_bytes`.
  Status scan(std::string_view body, std::uint64_t max_data_bytes);

  // Once done: the body's length on the wire.
  std::size_t end() const { return at_; }
  // Once malformed: what is wrong, one line.
  const std::string& problem() const { return problem_; }

 private:
  enum class Part { size_line, data, data_end, trailer };
  Part part_ = Part::size_line;
  std::size_t at_ = 0;            // bytes of the body scanned
  std::uint64_t chunk_left_ = 0;  // data bytes of the current chunk still to come
  std::uint64_t data_bytes_ = 0;  // data bytes of every chunk so far
  std::string problem_;
};

}  // namespace hm::dashboard
