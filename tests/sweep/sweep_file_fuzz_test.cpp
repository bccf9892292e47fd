// The sweep-file parser against generated input: random documents, mutated
// good sweeps and hostile texts (deep nesting, huge numbers, long strings,
// bytes that are not UTF-8, repeated keys). Fixed seed and case counts, so
// every run checks the same inputs. Every input either parses to a sweep
// whose canonical text reads back as the same sweep, or is refused with a
// SweepError of bounded length; nothing else may come out (no crash, no
// other exception).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "economy/parameters.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm {
namespace {

// Generator turns one seeded random stream into texts, from loose JSON values to near-valid sweeps
// and edited copies of them, and check_input puts each text through parse_sweep and tallies the
// result in an Outcome. RandomDocumentsAndMutatedSweeps shares one Generator across its four
// loops, so an added draw or a changed loop count shifts the inputs that follow it. HostileTexts
// draws nothing at random: it builds a fixed list of texts and checks that the two tallies add up
// to its length. Failed checks are recorded without stopping, so one run can report several bad
// inputs.
constexpr std::uint64_t kSeed = 20240611;

// An input that ends in some other exception adds to neither count, which is how the sum at the
// end of HostileTexts notices it.
struct Outcome {
  int accepted = 0;
  int refused = 0;
};

// Parses `text` and checks what comes out; counts the outcome.
void check_input(const std::string& text, Outcome& outcome) {
  try {
    const Sweep sweep = parse_sweep(text);
    // Counted before the round trip: if parse_sweep refused the canonical text, the handler below
    // would count the same input as refused too, and the sum in HostileTexts would no longer
    // match.
    ++outcome.accepted;
    const Sweep again = parse_sweep(canonical_sweep_json(sweep));
    EXPECT_EQ(sweep_difference(sweep, again), "") << text.substr(0, 200);
  } catch (const SweepError& error) {
    ++outcome.refused;
    const std::string message = error.what();
    EXPECT_FALSE(message.empty());
    // Inputs reach megabytes, so a message that quotes the offending text has to shorten it to
    // pass.
    EXPECT_LT(message.size(), 1000u) << message.substr(0, 200);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception " << std::string(error.what()).substr(0, 200) << " for "
                  << text.substr(0, 200);
  } catch (...) {
    ADD_FAILURE() << "unexpected exception for " << text.substr(0, 200);
  }
}

class Generator {
 public:
  explicit Generator(std::uint64_t seed) : random_(seed) {}

  // Gives 0 to n - 1. `n` must be at least 1, because n - 1 wraps round to the largest size_t for
  // zero. The standard leaves the distribution's algorithm to the library, so another standard
  // library may draw other texts from the same seed.
  std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

  // A field or parameter name, mostly real ones, sometimes junk.
  std::string key() {
    static const char* kFields[] = {"steps", "replicates", "entropy_seed", "base", "grid", "series"};
    const auto table = parameter_table();
    switch (below(4)) {
      case 0:
        // The 6 is the length of kFields; a name added there is not drawn until this grows with
        // it.
        return kFields[below(6)];
      case 1:
        return table[below(table.size())].name;
      case 2:
        return random_text(below(12));
      default:
        return "Mean Price";
    }
  }

  // Returns text rather than a value, so odd spellings reach the parser unchanged. Several sit on
  // either side of a limit: 18446744073709551615 is the largest unsigned 64-bit number and the
  // next entry is one more, while 1e400 lies beyond a double.
  std::string number() {
    static const char* kNumbers[] = {"0",
                                     "1",
                                     "-1",
                                     "3",
                                     "12",
                                     "0.1",
                                     "0.5",
                                     "1e400",
                                     "-1e400",
                                     "1e-400",
                                     "18446744073709551615",
                                     "18446744073709551616",
                                     "9223372036854775808",
                                     "-9223372036854775809",
                                     "4294967296",
                                     "1.7976931348623157e308",
                                     "2.5e-324",
                                     "-0",
                                     "0.30000000000000004",
                                     "100000000"};
    if (chance(0.8)) return kNumbers[below(std::size(kNumbers))];
    // One digit from 1 to 9 repeated 1 to 500 times; zero is left out because JSON forbids leading
    // zeros.
    return std::string(1 + below(500), static_cast<char>('1' + below(9)));  // long whole numbers
  }

  // Printable characters, escapes and raw bytes, some of them not UTF-8.
  std::string random_text(std::size_t length) {
    // A doubled backslash puts a JSON escape in the text, a single one puts the byte itself there:
    // "\\n" is a legal escape, "\n" a raw line feed that JSON forbids inside a string. `length`
    // counts pieces, not bytes.
    static const char* kPieces[] = {"a",    "Z",           " ",    "\\n",      "\\u0000",      "\\ud800",
                                    "\\\"", "\xc3\xa9",    "\xff", "\xc0\xaf", "\xed\xa0\x80", "\x01",
                                    "\n",   "\xe2\x80\xa8"};
    std::string text;
    for (std::size_t i = 0; i < length; ++i) text += kPieces[below(std::size(kPieces))];
    return text;
  }

  // A random JSON value (valid or nearly), `depth` levels at most.
  std::string value(int depth) {
    // Kinds 0 to 2 hold no other value, so drawing only those at depth 0 ends the recursion.
    const std::size_t kind = depth <= 0 ? below(3) : below(6);
    switch (kind) {
      case 0:
        return number();
      case 1:
        return "\"" + (chance(0.5) ? key() : random_text(below(20))) + "\"";
      case 2:
        return chance(0.5) ? "true" : (chance(0.5) ? "null" : "false");
      case 3:
      case 4: {
        std::string text = "{";
        const std::size_t n = below(6);
        for (std::size_t i = 0; i < n; ++i) {
          // Keys are pasted in unescaped and drawn independently, so an object can hold raw bytes
          // or the same key twice.
          text += (i ? ", \"" : "\"") + key() + "\": " + value(depth - 1);
        }
        return text + "}";
      }
      default: {
        std::string text = "[";
        const std::size_t n = below(5);
        for (std::size_t i = 0; i < n; ++i) text += (i ? ", " : "") + value(depth - 1);
        return text + "]";
      }
    }
  }

  // A sweep close to a good one: real fields with random values.
  std::string sweepish() {
    // Both counts are good in at least 0.8 x 0.8 = 64 of 100 texts on average, so that the later
    // fields often decide the outcome.
    std::string text = "{\"steps\": " + (chance(0.8) ? std::to_string(1 + below(3)) : number()) +
                       ", \"replicates\": " + (chance(0.8) ? std::to_string(1 + below(3)) : number());
    if (chance(0.5)) text += ", \"entropy_seed\": " + number();
    if (chance(0.5)) text += ", \"base\": " + (chance(0.7) ? "{\"init_households\": " + number() + "}" : value(2));
    text += ", \"grid\": ";
    if (chance(0.8)) {
      const auto table = parameter_table();
      text += "{\"" + std::string(table[below(table.size())].name) + "\": [" + number() + ", " + number() + "]}";
    } else {
      text += value(3);
    }
    if (chance(0.3)) text += ", \"series\": [\"Mean Price\", " + value(1) + "]";
    return text + "}";
  }

  // `text` with a few random edits.
  std::string mutated(std::string text) {
    const std::size_t edits = 1 + below(4);
    // An erase or a cut can empty the text, and below(0) has no range to draw from, so the edits
    // stop there.
    for (std::size_t e = 0; e < edits && !text.empty(); ++e) {
      const std::size_t at = below(text.size());
      switch (below(5)) {
        case 0:
          text[at] = static_cast<char>(below(256));
          break;
        case 1:
          // The literal has eleven characters; index 11 picks its closing zero byte, so a NUL can
          // be inserted too.
          text.insert(at, 1, "{}[]\":,\\0e-"[below(12)]);
          break;
        case 2:
          text.erase(at, 1 + below(8));
          break;
        case 3:
          // Repeats up to 39 bytes in place, which can double a bracket, a digit or a whole field.
          text.insert(at, text.substr(at, below(40)));
          break;
        default:
          text.resize(at);
          break;
      }
    }
    return text;
  }

 private:
  std::mt19937_64 random_;
};

// Keeps init_firms (5) above each num_typeA and sets no parameter in both base and grid, so the
// parser accepts it before any edit.
const char* kGoodSweep = R"({"steps": 2, "base": {"init_households": 20, "init_firms": 5, "delta": 0.05},
  "grid": {"num_typeA": [2, 3], "theta": [0.1, 0.2]}, "replicates": 2, "entropy_seed": 7,
  "series": ["Mean Price", "Total Production"]})";

// Reserves the whole size first, as the deepest text made here runs to about nine million bytes.
// An empty `close` leaves the nesting open.
std::string nested(std::size_t depth, const std::string& open, const std::string& close, const std::string& inner) {
  std::string text;
  text.reserve(depth * (open.size() + close.size()) + inner.size());
  for (std::size_t i = 0; i < depth; ++i) text += open;
  text += inner;
  for (std::size_t i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(SweepFileFuzz, RandomDocumentsAndMutatedSweeps) {
  Generator generate(kSeed);
  Outcome outcome;
  for (int i = 0; i < 1500; ++i) check_input(generate.value(4), outcome);
  for (int i = 0; i < 1500; ++i) check_input(generate.sweepish(), outcome);
  for (int i = 0; i < 1500; ++i) check_input(generate.mutated(kGoodSweep), outcome);
  for (int i = 0; i < 500; ++i) check_input(generate.mutated(generate.sweepish()), outcome);
  // The generators reach both outcomes, so the round-trip check ran.
  EXPECT_GT(outcome.accepted, 50);
  EXPECT_GT(outcome.refused, 1000);
}

TEST(SweepFileFuzz, HostileTexts) {
  // Stops right after "base": so that whatever is appended becomes the value of base; the final
  // brace closes the sweep.
  const std::string head = R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, "base": )";
  std::vector<std::string> texts;
  // The sweep object itself takes one level, so the first three depths straddle the limit. The
  // "[{" texts nest two levels a step and end in a list: depth 1000 gives 2001 levels below the
  // sweep.
  for (std::size_t depth :
       {std::size_t{kMaxSweepJsonDepth - 2}, std::size_t{kMaxSweepJsonDepth - 1}, std::size_t{kMaxSweepJsonDepth},
        std::size_t{1000}, std::size_t{100000}, std::size_t{1000000}}) {
    texts.push_back(head + nested(depth, "[", "]", "") + "}");
    texts.push_back(head + nested(depth, "{\"a\": ", "}", "1") + "}");
    texts.push_back(head + nested(depth, "[{\"b\": ", "}]", "[]") + "}");
    texts.push_back(std::string(depth, '['));               // never closed
    texts.push_back(nested(depth, "{\"grid\": ", "", ""));  // never closed
  }
  for (const char* number :
       {"1e400", "-1e400", "1e-400", "-0.0", "1E+999999999999", "0.000000000000000000001e-99999"}) {
    texts.push_back(R"({"steps": 2, "grid": {"theta": [)" + std::string(number) + R"(]}, "replicates": 1})");
  }
  // Twenty sevens already exceed an unsigned 64-bit number. The matching fractions are ordinary
  // values near 0.33, only very long.
  for (std::size_t digits : {20, 400, 100000}) {
    texts.push_back(R"({"steps": )" + std::string(digits, '7') + R"(, "grid": {"theta": [0.1]}, "replicates": 1})");
    texts.push_back(R"({"steps": 2, "grid": {"theta": [0.)" + std::string(digits, '3') + R"(]}, "replicates": 1})");
  }
  // 1,048,576 characters, used in turn as a field, a parameter name, a label, a count and a string
  // that never closes.
  const std::string long_text(1 << 20, 'x');
  texts.push_back(R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, ")" + long_text + R"(": 1})");
  texts.push_back(R"({"steps": 2, "grid": {")" + long_text + R"(": [0.1]}, "replicates": 1})");
  texts.push_back(R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, "series": [")" + long_text + R"("]})");
  texts.push_back(R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": ")" + long_text + R"("})");
  texts.push_back(R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, "series": [")" + long_text);
  for (const char* bytes : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xc3", "\x00", "\x1b[2J\n"}) {
    // "\x00" has C length 0, so its single byte is asked for explicitly; otherwise `raw` would be
    // empty.
    const std::string raw(bytes, bytes[0] == '\0' ? 1 : std::char_traits<char>::length(bytes));
    texts.push_back(R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, "series": [")" + raw + R"("]})");
    texts.push_back(R"({"steps": 2, "grid": {"th)" + raw + R"(eta": [0.1]}, "replicates": 1})");
    texts.push_back(R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1})" + raw);
    texts.push_back("\xef\xbb\xbf" + raw);
  }
  for (const char* repeated :
       {R"({"steps": 2, "steps": 2, "grid": {"theta": [0.1]}, "replicates": 1})",
        R"({"steps": 2, "grid": {"theta": [0.1], "theta": [0.2]}, "replicates": 1})",
        R"({"steps": 2, "base": {"xi": 0.1, "xi": 0.1}, "grid": {"theta": [0.1]}, "replicates": 1})",
        R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, "base": {"a": {"k": 1, "k": 2}}})",
        R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, "base": [{"k": 1}, {"k": 1}]})",
        R"({"steps": 2, "grid": {"theta": [0.1]}, "replicates": 1, "\u0073teps": 3})"}) {
    texts.push_back(repeated);
  }
  Outcome outcome;
  for (const std::string& text : texts) check_input(text, outcome);
  EXPECT_EQ(static_cast<std::size_t>(outcome.accepted + outcome.refused), texts.size());
}

}  // namespace
}  // namespace hm
