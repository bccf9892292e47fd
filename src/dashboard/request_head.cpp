/*
 * Works out where an HTTP request's body ends. malformed_head_line checks the shape of the head's
 * lines; body_framing looks up the headers it needs through raw_header_values and gives either a
 * framing or a refusal with its status. For a chunked body, ChunkedBodyScan::scan follows the
 * chunks as they come in: it keeps its place between calls, so each call must be given the same
 * body from its first byte, with whatever has arrived since added at the end. The header values
 * returned are views into head and live no longer than its text.
 */
#include "dashboard/request_head.hpp"

#include <algorithm>
#include <cctype>

#include "dashboard/message_text.hpp"

namespace hm::dashboard {
namespace {

// The sizes are compared first, since equal would read past the end of a shorter b. The casts are
// needed because tolower is undefined for a negative char.
bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A chunk's size line (extensions included) may not be longer than this.
constexpr std::size_t kMaxSizeLine = 4096;
// Hex digits of a chunk size: 16 fill 64 bits.
constexpr std::size_t kMaxSizeDigits = 16;

}  // namespace

std::string_view request_method(std::string_view head) { return head.substr(0, head.find(' ')); }

std::vector<std::string_view> raw_header_values(std::string_view head, std::string_view name) {
  std::vector<std::string_view> values;
  std::size_t line = head.find("\r\n");  // the request line is skipped
  while (line != std::string_view::npos) {
    const std::size_t start = line + 2;
    const std::size_t end = head.find("\r\n", start);
    // Two CR LF in a row make end equal start. A last line without its CR LF is not read.
    if (end == std::string_view::npos || end == start) break;  // the empty line ends the head
    const std::string_view text = head.substr(start, end - start);
    const std::size_t colon = text.find(':');
    if (colon != std::string_view::npos && same_name(text.substr(0, colon), name)) {
      values.push_back(trimmed(text.substr(colon + 1)));
    }
    line = end;
  }
  return values;
}

namespace {

bool token_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::string malformed_head_line(std::string_view head) {
  const std::size_t end = head.find("\r\n\r\n");
  // Keeps the first CR LF of the closing pair, so that the last header ends like the others, and
  // leaves the blank line out of the check.
  if (end != std::string_view::npos) head = head.substr(0, end + 2);  // every line with its CR LF
  bool request_line = true;
  while (!head.empty()) {
    const std::size_t line_end = head.find("\r\n");
    const std::string_view line = head.substr(0, line_end);
    head.remove_prefix(line_end == std::string_view::npos ? head.size() : line_end + 2);
    // The length 3 is given because the literal would otherwise stop at its NUL. The line was cut
    // at CR LF, so a CR or LF still in it stands alone.
    if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) {
      return "a line of the request head holds a CR, LF or NUL byte (\"" + excerpt_for_message(line, 40) +
             "\"); every line ends with CR LF";
    }
    if (request_line) {
      request_line = false;
      continue;
    }
    const std::size_t colon = line.find(':');
    const std::string_view name = line.substr(0, colon);
    // A blank is not a token character, so "Host : x" and a folded line that begins with a blank
    // are refused.
    if (colon == std::string_view::npos || name.empty() || !std::all_of(name.begin(), name.end(), token_character)) {
      return "the header line \"" + excerpt_for_message(line, 40) +
             "\" is not NAME:VALUE with a name of letters, digits and !#$%&'*+-.^_`|~";
    }
  }
  return "";
}

std::variant<BodyFraming, HeadRefusal> body_framing(std::string_view head) {
  BodyFraming framing;
  for (const std::string_view expect : raw_header_values(head, "Expect")) {
    if (same_name(expect, "100-continue")) framing.expects_continue = true;
  }

  const auto codings = raw_header_values(head, "Transfer-Encoding");
  if (!codings.empty()) {
    // "gzip, chunked" in one header, or chunked given twice, fails this test and gets 501.
    if (codings.size() == 1 && same_name(codings.front(), "chunked")) {
      framing.kind = BodyFraming::Kind::chunked;
      return framing;
    }
    std::string named;
    for (const std::string_view coding : codings) named.append(named.empty() ? "" : ", ").append(coding);
    if (trimmed(named).empty()) return HeadRefusal{400, "Bad Request", "the Transfer-Encoding header is empty"};
    return HeadRefusal{
        501, "Not Implemented",
        "Transfer-Encoding \"" + excerpt_for_message(named, 60) + "\" is not supported (only chunked, alone)"};
  }

  const auto lengths = raw_header_values(head, "Content-Length");
  for (const std::string_view length : lengths) {
    // 19 digits fit in 64 bits whatever they are (9999999999999999999 is below
    // 18446744073709551615), so stoull cannot overflow.
    if (!all_digits(length) || length.size() > 19) {
      return HeadRefusal{400, "Bad Request", "the Content-Length header is not a whole number"};
    }
    const std::uint64_t value = std::stoull(std::string(length));
    // kind tells that an earlier header has been read; equal repeats are accepted.
    if (framing.kind == BodyFraming::Kind::length && value != framing.length) {
      return HeadRefusal{400, "Bad Request", "the request has two Content-Length headers that differ"};
    }
    framing.kind = BodyFraming::Kind::length;
    framing.length = value;
  }
  // Done after the loop, which needs kind to stay length to notice that 0 and then 5 differ.
  if (framing.kind == BodyFraming::Kind::length && framing.length == 0) framing.kind = BodyFraming::Kind::none;
  return framing;
}

ChunkedBodyScan::Status ChunkedBodyScan::scan(std::string_view body, std::uint64_t max_data_bytes) {
  // A problem found once holds for later calls.
  if (!problem_.empty()) return Status::malformed;
  for (;;) {
    switch (part_) {
      case Part::size_line: {
        const std::size_t end = body.find("\r\n", at_);
        if (end == std::string_view::npos) {
          if (body.size() - at_ > kMaxSizeLine) {
            problem_ = "a chunk size line is too long";
            return Status::malformed;
          }
          return Status::more;
        }
        const std::string_view line = body.substr(at_, end - at_);
        std::size_t digits = 0;
        std::uint64_t size = 0;
        while (digits < line.size() && hex_digit(line[digits]) >= 0) {
          // Tested before a 17th digit is added, so size cannot overflow. 1a;x gives 1 * 16 + 10 =
          // 26, and what follows the semicolon is ignored.
          if (digits == kMaxSizeDigits) {
            problem_ = "a chunk size has more than 16 hex digits";
            return Status::malformed;
          }
          size = size * 16 + static_cast<std::uint64_t>(hex_digit(line[digits]));
          ++digits;
        }
        if (digits == 0 || (digits < line.size() && line[digits] != ';')) {
          problem_ = "the chunk size \"" + excerpt_for_message(line.substr(0, line.find(';')), 20) +
                     "\" is not a hexadecimal number";
          return Status::malformed;
        }
        at_ = end + 2;
        if (size == 0) {
          part_ = Part::trailer;
          break;
        }
        // size is tested alone first, because a value such as ffffffffffffffff could wrap the sum
        // to a small number. The refusal comes before the chunk's data is awaited.
        if (size > max_data_bytes || data_bytes_ + size > max_data_bytes) return Status::too_large;
        data_bytes_ += size;
        chunk_left_ = size;
        part_ = Part::data;
        break;
      }
      case Part::data: {
        // Data is passed over in whatever pieces arrive: a chunk of 10 with 4 bytes here leaves 6
        // for the next call.
        const std::uint64_t here = std::min<std::uint64_t>(chunk_left_, body.size() - at_);
        at_ += static_cast<std::size_t>(here);
        chunk_left_ -= here;
        if (chunk_left_ > 0) return Status::more;
        part_ = Part::data_end;
        break;
      }
      case Part::data_end:
        // A lone CR may be the first half of the pair, so two bytes are awaited before judging.
        if (body.size() - at_ < 2) return Status::more;
        if (body.substr(at_, 2) != "\r\n") {
          problem_ = "a chunk's data is not followed by CRLF";
          return Status::malformed;
        }
        at_ += 2;
        part_ = Part::size_line;
        break;
      case Part::trailer:
        // httplib reads no trailer fields: the last chunk must be followed by CRLF alone.
        if (body.size() - at_ < 2) return Status::more;
        if (body.substr(at_, 2) != "\r\n") {
          problem_ = "trailer fields after the last chunk are not accepted";
          return Status::malformed;
        }
        at_ += 2;
        return Status::done;
    }
  }
}

}  // namespace hm::dashboard
