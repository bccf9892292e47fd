// Checkpoints edited by hand or by an attacker: every text field, count and
// key is checked as it is read, so that no text from a checkpoint reaches a
// command line or a written file unchecked and no counter can wrap around;
// and what the writers make of hostile text is still valid JSON and shell.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <vector>

#include "economy/counter_room.hpp"
#include "economy/result_guard.hpp"
#include "observe/run_identity.hpp"
#include "observe/state_json.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"
#include "toolkit/shell_words.hpp"

namespace hm {
namespace {

constexpr auto kMax = std::numeric_limits<std::int64_t>::max();

// A small checkpoint after two months: 12 households (ids 0-11), 4 firms (12-15).
const std::string& good_state() {
  static const std::string text = [] {
    Parameters p;
    p.init_households = 12;
    p.init_firms = 4;
    p.num_typeA = 2;
    p.seed = 5;
    auto streams = std::make_shared<RunStreams>();
    streams->seed_entropy(9);
    MacroModel model(p, streams);
    NullSink quiet;
    ScopedLines capture(model.streams(), quiet);
    model.step();
    model.step();
    return state_json(model);
  }();
  return text;
}

// The good state with the first match of `pattern` replaced by `replacement`.
std::string edited(const std::string& pattern, const std::string& replacement) {
  const std::regex re(pattern);
  EXPECT_TRUE(std::regex_search(good_state(), re)) << pattern;
  return std::regex_replace(good_state(), re, replacement, std::regex_constants::format_first_only);
}

std::unique_ptr<MacroModel> load(const std::string& text) {
  auto streams = std::make_shared<RunStreams>();
  return load_state_json(text, streams);
}

// An edited state no longer matches its digest: these tests are about the
// checks that come before the digest, so they accept the edit.
std::unique_ptr<MacroModel> load_edited(const std::string& text) {
  auto streams = std::make_shared<RunStreams>();
  return load_state_json(text, streams, StateLoadOptions{.accept_edited_state = true});
}

TEST(HostileCheckpoint, IsRefusedNamingTheProblem) {
  struct Case {
    const char* name;
    std::string text;
    const char* reason;
  };
  const std::string max = std::to_string(kMax);
  const std::vector<Case> cases = {
      // Text that would become shell code or break the files the run writes.
      {"shell code in the run's seed", edited("\"entropy_seed\":\"9\"", "\"entropy_seed\":\"1; touch PWNED\""),
       "\"entropy_seed\" is not a whole number"},
      {"shell code in both seeds",
       std::regex_replace(edited("\"entropy_seed\":\"9\"", "\"entropy_seed\":\"1; touch PWNED\""),
                          std::regex("\"seed\":\"9\""), "\"seed\":\"1; touch PWNED\""),
       "is not a whole number"},
      {"a line break in the generator's seed", edited("\"seed\":\"9\"", "\"seed\":\"9\\n\""),
       "entropy generator seed is not a whole number"},
      {"an empty seed", edited("\"seed\":\"9\"", "\"seed\":\"\""), "entropy generator seed"},
      {"a seed that is a number", edited("\"seed\":\"9\"", "\"seed\":9"), "entropy generator seed is not text"},
      {"seeds that differ", edited("\"seed\":\"9\"", "\"seed\":\"10\""), "not the entropy generator's seed"},
      {"drawn before the model, more than the generator", edited("\"entropy_drawn\":0", "\"entropy_drawn\":3629"),
       "more than the entropy generator has drawn"},
      {"drawn more than the generator's outputs", edited("\"drawn\":3628", "\"drawn\":3629"), "more than its outputs"},
      {"control characters in the version", edited("\"version\":\"[^\"]*\"", "\"version\":\"0.2\\u001b[2J\""),
       "\"version\" is not a version"},
      {"a version that is not text", edited("\"version\":\"[^\"]*\"", "\"version\":[]"), "\"version\" is not text"},
      {"another program", edited("\"program\":\"household-model\"", "\"program\":\"x\""), "\"program\""},
      {"the format a number", edited("\"format\":\"household-model checkpoint\"", "\"format\":7"), "not a state file"},
      {"the format another text", edited("household-model checkpoint", "something else"), "not a state file"},
      {"reproduce a number", edited("\"reproduce\":\"[^\"]*\"", "\"reproduce\":1"), "\"reproduce\""},
      {"the identity's month", edited("\"month\":2", "\"month\":3"), "\"month\" is not step_count"},
      // A NUL byte ends the parser's input: the text after it would go unread.
      {"a NUL byte and text after the state", good_state() + std::string("\0garbage", 8), "NUL byte at byte"},
      // Keys given twice: the reader would otherwise keep one of them silently.
      {"a repeated key in the checkpoint", edited("\"layout\":1", "\"layout\":1,\"layout\":1"), "appears twice"},
      {"a repeated key in a household", edited("\\{\"id\":0,", "{\"id\":0,\"id\":0,"), "\"id\" appears twice"},
      {"a repeated parameter", edited("\"seed\":5,", "\"seed\":5,\"seed\":5,"), "\"seed\" appears twice"},
      {"a repeated top-level key", edited("^\\{\"step_count\":2,", "{\"step_count\":2,\"step_count\":2,"),
       "appears twice"},
      // Counts and amounts out of the rules' range.
      {"planned consumption 2^62", edited("\"c\":[0-9]+", "\"c\":4611686018427387904"), "household 0 c"},
      {"negative planned consumption", edited("\"c\":[0-9]+", "\"c\":-1"), "household 0 c"},
      {"negative firm money", edited("(\"id\":12,\"w\":[^,]*),\"m\":[^,]*", "$1,\"m\":-1.5"), "firm number 1 m"},
      {"negative stock", edited("\"inv\":[0-9]+", "\"inv\":-3"), "firm number 1 inv"},
      {"negative demand seen", edited("\"d\":[0-9]+", "\"d\":-9223372036854770187"), "firm number 1 d"},
      {"negative marginal cost", edited("\"mc\":[^,]*", "\"mc\":-0.5"), "firm number 1 mc"},
      {"demand seen beyond 64 bits", edited("\"d\":[0-9]+", "\"d\":9223372036854775808"), "firm number 1 d"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      load(c.text);
      ADD_FAILURE() << "loaded";
    } catch (const StateError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    } catch (const std::exception& error) {
      ADD_FAILURE() << "not a StateError: " << error.what();
    }
  }
}

TEST(HostileCheckpoint, ValuesAValidRunCanReachStillLoad) {
  // Wages, prices and household money start as normal draws, so a large model
  // can start with one below 0; a counter at its largest value loads (the month
  // that would pass it is refused, below).
  for (const std::string& text :
       {good_state(), edited("\"w\":[^,]*", "\"w\":-0.25"), edited("\"p\":[^,]*", "\"p\":-0.001"),
        edited("\"m\":[^,]*", "\"m\":-2"), edited("\"d\":[0-9]+", "\"d\":" + std::to_string(kMax))}) {
    EXPECT_NO_THROW(load_edited(text));
  }
}

TEST(CounterRoom, AMonthThatWouldPassA64BitCountIsRefusedBeforeItRuns) {
  struct Case {
    const char* field;
    std::string text;
  };
  const std::string max = std::to_string(kMax);
  const std::vector<Case> cases = {
      {"firm 12 d", edited("\"d\":[0-9]+", "\"d\":" + max)},
      {"firm 12 d", edited("\"d\":[0-9]+", "\"d\":" + std::to_string(kMax - 12 * kMaxMonthlyConsumption + 1))},
      {"firm 12 open_position", edited("\"open_position\":[0-9]+", "\"open_position\":" + max)},
      {"firm 12 to_fire", edited("\"to_fire\":[0-9]+", "\"to_fire\":" + max)},
      {"firm 12 num_months_with_open_positions",
       edited("\"num_months_with_open_positions\":[0-9]+", "\"num_months_with_open_positions\":" + max)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 0) + c.field);
    auto model = load_edited(c.text);
    NullSink quiet;
    ScopedLines capture(model->streams(), quiet);
    const std::string before = state_json(*model);
    try {
      model->step();
      ADD_FAILURE() << "the month ran";
    } catch (const ResultError& error) {
      EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << error.what();
    }
    EXPECT_EQ(state_json(*model), before) << "the refused month changed the model";
  }

  // With exactly one month of room, one month runs and the next is refused.
  auto model = load_edited(edited("\"d\":[0-9]+", "\"d\":" + std::to_string(kMax - 12 * kMaxMonthlyConsumption)));
  EXPECT_EQ(counter_room_problem(*model, 1), "");
  EXPECT_NE(counter_room_problem(*model, 2).find("firm 12 d"), std::string::npos);
  EXPECT_EQ(counter_room_problem(*load(good_state()), 1000000000), "");
}

TEST(HostileText, WrittenIdentityAndStateStayValidJsonAndShell) {
  // Text no loader lets through, set directly: the writers must still make
  // valid JSON, and a reproduce command that runs these very words.
  const std::string hostile = "1; touch PWNED\n\"\\\x1b";
  RunIdentity identity = run_identity(*load(good_state()));
  identity.entropy_seed = hostile;
  identity.version = "0.2\n\"x";
  const nlohmann::json parsed = nlohmann::json::parse(run_identity_json(identity));
  EXPECT_EQ(parsed["entropy_seed"], hostile);
  EXPECT_EQ(parsed["version"], "0.2\n\"x");
  const std::vector<std::string> words = {
      "household-run", "--set",        "seed=5", "--set",       "init_households=12",
      "--set",         "init_firms=4", "--set",  "num_typeA=2", "--entropy-seed",
      hostile,         "--steps",      "2"};
  EXPECT_EQ(parsed["reproduce"], shell_command(words));
  EXPECT_EQ(reproduce_command(identity, "my dir/household-run"),
            "'my dir/household-run'" + shell_command(words).substr(std::string("household-run").size()));

  auto streams = std::make_shared<RunStreams>();
  auto model = load_state_json(good_state(), streams);
  streams->set_entropy_origin(hostile, 0);
  const std::string state = state_json(*model);
  EXPECT_TRUE(nlohmann::json::accept(state));
  EXPECT_THROW(load(state), StateError);  // and it is refused as a seed, not as broken JSON
}

}  // namespace
}  // namespace hm
