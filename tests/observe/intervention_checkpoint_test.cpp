// Checkpoints and interventions: a checkpoint carries the run's schedule and
// a resumed run continues it; the checkpoint's digest catches an edited state,
// which is refused unless accepted, and an accepted one leaves a run whose
// identity says so and that has no reproduce command.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "observe/run_identity.hpp"
#include "observe/state_json.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"
#include "toolkit/sha256.hpp"

namespace hm {
namespace {

// The tests below spell these values out: the expected reproduce command lists exactly these seven
// settings, and the digest test searches the checkpoint for "theta":0.5. Changing a number here
// means changing those strings too.
Parameters small() {
  Parameters p;
  p.init_households = 40;
  p.init_firms = 6;
  p.num_typeA = 3;
  p.theta = 0.5;
  p.Phi_max = 0.05;
  p.Phi_min = 0.02;
  p.gamma = 3;
  return p;
}

// Builds a run from small() and plays the given number of months. Without streams from the caller
// it seeds its own with 3, so two calls with the same count give the same run, and a shorter call
// is a prefix of a longer one. That lets the tests compare a resumed run with an uninterrupted
// one.
std::unique_ptr<MacroModel> stepped(int months, std::shared_ptr<RunStreams> streams = nullptr) {
  if (!streams) {
    streams = std::make_shared<RunStreams>();
    streams->seed_entropy(3);
  }
  auto model = std::make_unique<MacroModel>(small(), streams);
  // The schedule is set before the first step, so month 3 is still ahead. Month 6 holds two
  // entries, which makes their order within one month part of what a checkpoint has to keep.
  model->schedule_interventions({parse_intervention("3:theta=0.125"), parse_intervention("6:household_money+=1"),
                                 parse_intervention("6:firm_price*=1.25")});
  NullSink quiet;
  ScopedLines capture(model->streams(), quiet);
  for (int i = 0; i < months; ++i) model->step();
  return model;
}

// The streams passed in are fresh and unseeded, so whatever the resumed run draws must continue
// from what the checkpoint recorded. The name "edited.json" is what a run loaded from an edited
// state later reports as its origin.
std::unique_ptr<MacroModel> load(const std::string& text, bool accept = false) {
  return load_state_json(text, std::make_shared<RunStreams>(), StateLoadOptions{accept, "edited.json"});
}

TEST(InterventionCheckpoint, AResumedRunContinuesTheSchedule) {
  const std::string uninterrupted = state_json(*stepped(9));
  // The stops lie on both sides of each scheduled month: at 2 everything is still ahead, at 3 and
  // 5 the theta change is done and month 6 is ahead, at 6 everything is done. A resumed run that
  // skipped an entry or applied it twice would end in a different state.
  for (int at : {2, 3, 5, 6}) {
    SCOPED_TRACE(at);
    auto resumed = load(state_json(*stepped(at)));
    EXPECT_FALSE(resumed->unverified_origin());
    EXPECT_EQ(schedule_text(resumed->interventions()), "3:theta=0.125;6:household_money+=1.0;6:firm_price*=1.25");
    // The starting parameters keep 0.5 even after month 3; only the parameters in force and the
    // firms' own theta move to 0.125. The reproduce command relies on this, since it gives
    // theta=0.5 and then the change as an --at entry.
    EXPECT_EQ(resumed->parameters().theta, 0.5);
    EXPECT_EQ(resumed->parameters_in_force().theta, at >= 3 ? 0.125 : 0.5);
    EXPECT_EQ(resumed->Firm_list.front().theta, at >= 3 ? 0.125 : 0.5);
    NullSink quiet;
    ScopedLines capture(resumed->streams(), quiet);
    for (int i = at; i < 9; ++i) resumed->step();
    // Comparing inside EXPECT_TRUE keeps a failure from printing two whole states.
    EXPECT_TRUE(state_json(*resumed) == uninterrupted);
  }
  const RunIdentity identity = run_identity(*stepped(9));
  // Only the entry with * is quoted, because a shell would treat it as a file pattern; the others
  // stand bare. The amount given as 1 comes back as 1.0.
  EXPECT_EQ(reproduce_command(identity),
            "household-run --set init_households=40 --set init_firms=6 --set num_typeA=3 --set theta=0.5 --set "
            "Phi_max=0.05 --set Phi_min=0.02 --set gamma=3 --at 3:theta=0.125 --at 6:household_money+=1.0 --at "
            "'6:firm_price*=1.25' --entropy-seed 3 --steps 9");
}

// The levy and the money ranks survive a checkpoint in their text, and a
// resumed run applies them as the uninterrupted one did.
TEST(InterventionCheckpoint, AResumedRunContinuesALevyAndAMoneyRank) {
  // Same seed and parameters as stepped(), but with a levy on a money rank in month 4, and a
  // ranked addition followed by an unranked levy in month 7.
  const auto run = [](int months) {
    auto streams = std::make_shared<RunStreams>();
    streams->seed_entropy(3);
    auto model = std::make_unique<MacroModel>(small(), streams);
    model->schedule_interventions({parse_intervention("4:household_money_levy@top0.1=0.5"),
                                   parse_intervention("7:household_money@bottom0.5+=1"),
                                   parse_intervention("7:household_money_levy=0.25")});
    NullSink quiet;
    ScopedLines capture(model->streams(), quiet);
    for (int i = 0; i < months; ++i) model->step();
    return model;
  };
  const std::string uninterrupted = state_json(*run(9));
  // One stop just before and one just after each scheduled month, 4 and 7.
  for (int at : {3, 4, 6, 7}) {
    SCOPED_TRACE(at);
    auto resumed = load(state_json(*run(at)));
    EXPECT_EQ(schedule_text(resumed->interventions()),
              "4:household_money_levy@top0.1=0.5;7:household_money@bottom0.5+=1.0;7:household_money_levy=0.25");
    NullSink quiet;
    ScopedLines capture(resumed->streams(), quiet);
    for (int i = at; i < 9; ++i) resumed->step();
    EXPECT_TRUE(state_json(*resumed) == uninterrupted);
  }
  const std::string command = reproduce_command(run_identity(*run(9)));
  // The spaces at both ends of the searched text show that these entries are written as plain
  // words, without shell quotes around @ or =.
  EXPECT_NE(command.find(" --at 4:household_money_levy@top0.1=0.5 --at 7:household_money@bottom0.5+=1.0 --at "
                         "7:household_money_levy=0.25 "),
            std::string::npos)
      << command;
  EXPECT_NE(run_identity_json(run_identity(*run(9))).find("\"4:household_money_levy@top0.1=0.5\""), std::string::npos);
}

// A build from before interventions and rule variants would continue such a
// run without them; the layout number makes it refuse the checkpoint instead,
// while every other checkpoint keeps the layout such builds read. Both load here.
TEST(InterventionCheckpoint, OnlyARunWithInterventionsOrVariantsIsWrittenInTheNewerLayout) {
  struct Case {
    const char* name;
    bool interventions;
    bool variants;
    int layout;
  };
  for (const Case& c : {Case{"neither", false, false, 1}, Case{"interventions", true, false, 2},
                        Case{"variants", false, true, 2}, Case{"both", true, true, 2}}) {
    SCOPED_TRACE(c.name);
    Parameters params = small();
    if (c.variants) params.variants.add(Variant::monthly_demand);
    auto streams = std::make_shared<RunStreams>();
    streams->seed_entropy(3);
    MacroModel model(params, streams);
    // Only two months are run below, so this entry is still pending when the state is saved:
    // having a schedule is enough for layout 2, even if nothing in it has been applied.
    if (c.interventions) model.schedule_interventions({parse_intervention("4:theta=0.125")});
    NullSink quiet;
    ScopedLines capture(model.streams(), quiet);
    for (int i = 0; i < 2; ++i) model.step();
    const std::string text = state_json(model);
    EXPECT_EQ(nlohmann::json::parse(text)["checkpoint"]["layout"], c.layout);
    EXPECT_EQ(checkpoint_layout(model), c.layout);
    auto loaded = load(text);
    // Loading and saving again must give the same bytes, so neither layout loses or reformats
    // anything on the way.
    EXPECT_EQ(state_json(*loaded), text);
  }
}

TEST(InterventionCheckpoint, TheDigestSealsTheContent) {
  const std::string good = state_json(*stepped(4));
  const nlohmann::json parsed = nlohmann::json::parse(good);
  const std::string recorded = parsed["checkpoint"]["sha256"];
  // The digest covers the text up to, but not including, the comma and line end before its own
  // key.
  EXPECT_EQ(recorded, sha256_hex(good.substr(0, good.find(",\n\"sha256\""))));

  // Edits that change a value, each refused naming the mismatch and the way to change a run.
  const struct {
    const char* name;
    const char* pattern;
    // $01 is the two-digit form of group 1, so "$017.5" puts back the captured prefix and then
    // writes 7.5. With "$17.5" the digits would be read as group 17.
    const char* replacement;
  } edits[] = {
      {"household money", "(\"id\":0,\"w\":[^,]*,\"m\":)([^,]*)", "$017.5"},
      {"a parameter of the run", "\"theta\":0.5", "\"theta\":0.25"},
      {"the schedule", "3:theta=0.125", "3:theta=0.25"},
      {"a series value", "(\"series\":\\[\n\\[)[^,]*", "$011.0"},
  };
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    const std::string text =
        std::regex_replace(good, std::regex(edit.pattern), edit.replacement, std::regex_constants::format_first_only);
    // regex_replace returns its input unchanged when nothing matches, so a pattern that no longer
    // fits the format stops the test here instead of loading an intact state.
    ASSERT_NE(text, good);
    try {
      load(text);
      ADD_FAILURE() << "loaded";
    } catch (const StateError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("does not match its digest (recorded sha256 " + recorded.substr(0, 12)), std::string::npos)
          << message;
      EXPECT_NE(message.find("give an intervention (--at MONTH:ACTION"), std::string::npos) << message;
      EXPECT_NE(message.find("--accept-edited-state"), std::string::npos) << message;
    }
    auto accepted = load(text, true);
    ASSERT_TRUE(accepted->unverified_origin());
    EXPECT_EQ(accepted->unverified_origin()->file, "edited.json");
    // The origin keeps a digest other than the recorded one, which belongs to the state before the
    // edit.
    EXPECT_NE(accepted->unverified_origin()->sha256, recorded);
    const RunIdentity identity = run_identity(*accepted);
    EXPECT_EQ(reproduce_command(identity), "");
    EXPECT_NE(reproduce_unavailable_reason(identity).find("edited.json"), std::string::npos);
    const nlohmann::json json = nlohmann::json::parse(run_identity_json(identity));
    // The missing command is null in the JSON, while reproduce_command() gives an empty string.
    EXPECT_TRUE(json["reproduce"].is_null());
    EXPECT_EQ(json["unverified_state"]["sha256"], accepted->unverified_origin()->sha256);

    // Saved again, the run stays marked: its own digest matches, its origin is kept.
    auto again = load(state_json(*accepted));
    ASSERT_TRUE(again->unverified_origin());
    EXPECT_EQ(again->unverified_origin()->sha256, accepted->unverified_origin()->sha256);
  }

  // Layout changes that keep every value are no edit.
  const std::string spaced = std::regex_replace(good, std::regex(",\""), ", \"");
  // The added spaces change the bytes that the recorded digest was taken over, yet the state loads
  // without being accepted as edited. The check therefore cannot be a plain hash of the text as it
  // was read.
  EXPECT_FALSE(load(spaced)->unverified_origin());
}

TEST(InterventionCheckpoint, AStateWithoutADigestLoadsAsUnverified) {
  const std::string good = state_json(*stepped(4));
  // Cuts the digest off and closes the two objects still open there, the checkpoint and the state
  // around it.
  const std::string older = good.substr(0, good.find(",\n\"sha256\"")) + "}}\n";
  // Loaded without accepting edits: a missing digest marks the run as unverified but does not
  // refuse it, unlike a digest that differs.
  auto model = load(older);
  ASSERT_TRUE(model->unverified_origin());
  EXPECT_NE(model->unverified_origin()->why.find("no digest"), std::string::npos);
  EXPECT_EQ(reproduce_command(run_identity(*model)), "");

  // A digest that is present but malformed (too short, a number, null) is refused even with edits
  // accepted; accepting covers a mismatch, not a broken field.
  for (const char* bad : {"\"abc\"", "12", "null"}) {
    SCOPED_TRACE(bad);
    const std::string text =
        std::regex_replace(good, std::regex("\"sha256\":\"[0-9a-f]+\""), std::string("\"sha256\":") + bad);
    EXPECT_THROW(load(text, true), StateError);
  }
  // Edits are accepted here too, so the refusal comes from the entry itself: seed is no valid
  // intervention. It is raised while loading, not when month 3 is reached, and names both the key
  // and the entry.
  const std::string bad_schedule = std::regex_replace(good, std::regex("3:theta=0.125"), "3:seed=4");
  try {
    load(bad_schedule, true);
    ADD_FAILURE() << "loaded";
  } catch (const StateError& error) {
    EXPECT_NE(std::string(error.what()).find("\"interventions\": intervention '3:seed=4'"), std::string::npos)
        << error.what();
  }
}

}  // namespace
}  // namespace hm
