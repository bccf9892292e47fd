// The state loader against generated input: a good small checkpoint mutated
// byte by byte, cut short at random places, and hostile texts (deep nesting,
// huge numbers, long strings, bytes that are not UTF-8). Fixed seed and case
// counts, so every run checks the same inputs. Every input either loads into
// a model that then steps a month, or is refused with a StateError of bounded
// length; nothing else may come out (no crash, no other exception).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "observe/state_json.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

struct Outcome {
  int loaded = 0;
  int refused = 0;
};

std::string good_state() {
  Parameters p;
  p.init_households = 12;
  p.init_firms = 4;
  p.num_typeA = 2;
  p.seed = 5;
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(9);
  MacroModel model(p, streams);
  StringSink lines;
  ScopedLines quiet(model.streams(), lines);
  model.step();
  model.step();
  return state_json(model);
}

void check_input(const std::string& text, Outcome& outcome) {
  try {
    auto streams = std::make_shared<RunStreams>();
    StringSink lines;
    ScopedLines quiet(*streams, lines);
    // Accepting edited states, so that a mutation the checks let through is
    // loaded (and stepped) rather than stopped by the digest.
    auto model = load_state_json(text, streams, StateLoadOptions{.accept_edited_state = true});
    ++outcome.loaded;
    model->step();  // whatever was accepted is a model the month can run on
  } catch (const StateError& error) {
    ++outcome.refused;
    const std::string message = error.what();
    EXPECT_FALSE(message.empty());
    EXPECT_LT(message.size(), 1000u) << message.substr(0, 200);
  } catch (const std::exception& error) {
    ADD_FAILURE() << "unexpected exception " << std::string(error.what()).substr(0, 200) << " for "
                  << text.substr(0, 200);
  } catch (...) {
    ADD_FAILURE() << "unexpected exception for " << text.substr(0, 200);
  }
}

TEST(StateFuzz, MutatedAndCutCheckpoints) {
  const std::string good = good_state();
  std::mt19937_64 random(20261216);
  auto below = [&random](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  const std::string alphabet = "{}[]\",:-+.0123456789eEtrufalsn \\\xff";
  Outcome outcome;
  for (int i = 0; i < 600; ++i) {
    std::string text = good;
    for (std::size_t edits = 1 + below(4); edits > 0; --edits) {
      const std::size_t at = below(text.size());
      switch (below(3)) {
        case 0:
          text[at] = alphabet[below(alphabet.size())];
          break;
        case 1:
          text.insert(at, 1, alphabet[below(alphabet.size())]);
          break;
        default:
          text.erase(at, 1 + below(8));
          break;
      }
    }
    check_input(text, outcome);
  }
  for (int i = 0; i < 100; ++i) check_input(good.substr(0, below(good.size())), outcome);
  check_input(good, outcome);
  // Both outcomes are reached, so the step after a load ran.
  EXPECT_GT(outcome.loaded, 5);
  EXPECT_GT(outcome.refused, 500);
}

TEST(StateFuzz, HostileTexts) {
  const std::string good = good_state();
  std::vector<std::string> texts;
  for (std::size_t depth : {std::size_t{10}, std::size_t{1000}, std::size_t{100000}}) {
    texts.push_back(std::string(depth, '[') + std::string(depth, ']'));
    texts.push_back("{\"model\": " + std::string(depth, '[') + std::string(depth, ']') + "}");
    texts.push_back(std::string(depth, '{'));
  }
  const std::size_t month = good.find("\"step_count\"");
  ASSERT_NE(month, std::string::npos);
  const std::size_t value = good.find(':', month) + 1;
  const std::size_t end = good.find_first_of(",}", value);
  for (const std::string& number : std::vector<std::string>{"1e400", "-1", "18446744073709551616", "1.5", "null",
                                                            "\"\\u0000\"", std::string(100000, '9')}) {
    texts.push_back(good.substr(0, value) + number + good.substr(end));
  }
  texts.push_back(good.substr(0, value) + "\"" + std::string(1 << 20, 'x') + "\"" + good.substr(end));
  for (const char* bytes : {"\xff", "\xc0\xaf", "\xed\xa0\x80", "\x1b[2J\n"}) {
    texts.push_back(good.substr(0, value) + "\"" + bytes + "\"" + good.substr(end));
  }
  texts.push_back("");
  texts.push_back(std::string(1 << 20, ' '));
  Outcome outcome;
  for (const auto& text : texts) check_input(text, outcome);
  EXPECT_EQ(outcome.loaded, 0);
}

}  // namespace
}  // namespace hm
