// The intervention schedule: the text form and its errors, the checks of a
// schedule against the parameters, each action's effect on the agents, that
// applying draws nothing, and that a run with an intervention at month t is
// its baseline, row for row, through month t - 1.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "economy/agent_fields.hpp"
#include "economy/interventions.hpp"
#include "economy/model.hpp"
#include "toolkit/exact_mean.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// Small enough to step dozens of months per test. The 120 households matter beyond speed: the
// refusal test below expects messages naming "firm 120", the number that follows households 0 to
// 119, so changing init_households changes those expected texts too.
Parameters medium() {
  Parameters p;
  p.init_households = 120;
  p.init_firms = 15;
  p.theta = 0.5;
  p.Phi_max = 0.05;
  p.Phi_min = 0.02;
  p.gamma = 3;
  p.seed = 5;
  return p;
}

// Builds a model whose two sources of randomness are both pinned: the parameters fix seed 5 and
// the entropy stream is seeded with entropy_seed. Two calls that leave entropy_seed at its default
// therefore start identical, which the baseline comparison relies on. The texts are parsed and
// then scheduled through the model itself, so a bad text or schedule throws from here.
std::unique_ptr<MacroModel> model_with(const std::vector<std::string>& schedule, std::uint64_t entropy_seed = 99) {
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(entropy_seed);
  auto model = std::make_unique<MacroModel>(medium(), streams);
  std::vector<Intervention> interventions;
  for (const std::string& text : schedule) interventions.push_back(parse_intervention(text));
  model->schedule_interventions(interventions);
  return model;
}

// One value per collected label for a single month, in label order, so that two runs can be
// compared with one vector equality. Rows count from 0 and nothing is collected before the first
// step, so month t is row t - 1. The row must already have been collected, since the index is not
// checked.
std::vector<double> series_row(const MacroModel& model, std::size_t row) {
  std::vector<double> values;
  for (std::size_t i = 0; i < model.datacollector.labels().size(); ++i) {
    values.push_back(model.datacollector.series_at(i)[row]);
  }
  return values;
}

// Canonical text drops leading zeros, plus signs and exponents, and writes money amounts, factors
// and shares with a decimal point, while a whole-number parameter such as beta stays "10". A levy
// of -0 comes out as 0.0, and a rank covering every household disappears from the text.
TEST(InterventionText, ReadsEachFormAndWritesItCanonically) {
  const struct {
    const char* text;
    const char* canonical;
  } cases[] = {
      {"30:theta=0.5", "30:theta=0.5"},
      {"030:theta=+0.50", "30:theta=0.5"},
      {"7:beta=10", "7:beta=10"},
      {"120:household_money+=1", "120:household_money+=1.0"},
      {"120:household_money*=0.9", "120:household_money*=0.9"},
      {"1:employed_household_money+=-2.5", "1:employed_household_money+=-2.5"},
      {"2:unemployed_household_money+=1e-3", "2:unemployed_household_money+=0.001"},
      {"3:firm_money+=5", "3:firm_money+=5.0"},
      {"3:firm_money*=0", "3:firm_money*=0.0"},
      {"4:firm_price*=1.1", "4:firm_price*=1.1"},
      {"5:firm_wage*=0.95", "5:firm_wage*=0.95"},
      {"120:household_money_levy=0.1", "120:household_money_levy=0.1"},
      {"120:household_money_levy=1", "120:household_money_levy=1.0"},
      {"120:household_money_levy=-0", "120:household_money_levy=0.0"},
      {"120:household_money_levy@top0.1=0.5", "120:household_money_levy@top0.1=0.5"},
      {"120:household_money_levy@bottom.5=+0.2", "120:household_money_levy@bottom0.5=0.2"},
      {"120:household_money@top1e-1*=0.9", "120:household_money@top0.1*=0.9"},
      {"120:household_money@bottom0.5+=1", "120:household_money@bottom0.5+=1.0"},
      {"120:household_money@top1*=0.9", "120:household_money*=0.9"},  // the top share 1 is every household
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const Intervention parsed = parse_intervention(c.text);
    EXPECT_EQ(intervention_text(parsed), c.canonical);
    // Canonical text must be a fixed point: parsing it and writing it again changes nothing. The
    // amount is compared exactly, so the written digits have to be enough to restore the same
    // double.
    const Intervention again = parse_intervention(intervention_text(parsed));
    EXPECT_EQ(intervention_text(again), c.canonical);
    EXPECT_EQ(again.amount, parsed.amount);
  }
}

// Each reason is only a fragment of the expected message, so wording around it can change freely.
// The rows cover the month, the name, the operator, the rank and the amount, and include near
// misses such as "thetta" that must produce a suggestion.
TEST(InterventionText, RefusesBadTextWithOneLineNamingIt) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"theta=0.5", "expected MONTH:ACTION"},
      {"0:theta=0.5", "the month must be a whole number >= 1"},
      {"-3:theta=0.5", "the month must be"},
      {"x:theta=0.5", "the month must be"},
      {"30:theta", "expected NAME=VALUE"},
      {"30:thetta=0.5", "did you mean theta"},
      {"30:theta=abc", "parameter theta must be a finite number"},
      {"30:theta=nan", "must be a finite number"},
      {"30:theta+=0.1", "a parameter is set with theta=VALUE"},
      {"30:seed=3", "parameter seed cannot change during a run: the model generator is seeded once"},
      {"30:init_households=10", "init_households cannot change during a run"},
      {"30:init_firms=10", "init_firms cannot change during a run"},
      {"30:num_typeA=3", "num_typeA cannot change during a run"},
      {"30:Theta=0.5", "read by no rule"},
      {"30:household_money=1", "household_money is an action, not a parameter"},
      {"30:firm_price+=1", "firm_price takes only *=FACTOR"},
      {"30:household_money+=inf", "the amount must be a finite number"},
      {"30:household_money+=1e10", "must be from -1000000000 to 1000000000"},
      {"30:firm_money+=-1", "the amount added to firm_money must be from 0"},
      {"30:household_money*=-0.5", "the factor on household_money must be from 0 to 1000"},
      {"30:firm_price*=0", "the factor on firm_price must be above 0"},
      {"30:firm_wage*=5000", "at most 1000"},
      {"30:household_money_levy=1.5", "the share levied by household_money_levy must be from 0 to 1"},
      {"30:household_money_levy=-0.1", "must be from 0 to 1"},
      {"30:household_money_levy=nan", "the share levied must be a finite number, got 'nan'"},
      {"30:household_money_levy=", "the share levied must be a finite number, got ''"},
      {"30:household_money_levy=10%", "the share levied must be a finite number, got '10%'"},
      {"30:household_money_levy*=0.9", "household_money_levy takes only =SHARE"},
      {"30:household_money_levy+=1", "household_money_levy takes only =SHARE"},
      {"30:household_mony_levy=0.1", "did you mean household_money_levy"},
      {"30:household_money@top0*=0.9", "the share of households after @top must be above 0 and at most 1"},
      {"30:household_money@bottom1.5+=1", "the share of households after @bottom must be above 0 and at most 1"},
      {"30:household_money@top-0.1*=0.9", "after @top must be above 0"},
      {"30:household_money@topnan*=0.9", "the share of households after @top or @bottom must be a finite number"},
      {"30:household_money@top*=0.9", "must be a finite number, got ''"},
      {"30:household_money@middle0.5*=0.9", "after '@' give top or bottom and a share of households"},
      {"30:household_money_levy@richest=0.1", "after '@' give top or bottom"},
      {"30:firm_price@top0.1*=0.9", "firm_price takes no @top or @bottom"},
      {"30:employed_household_money@top0.1+=1", "employed_household_money takes no @top or @bottom"},
      {"30:theta@top0.1=0.5", "a parameter takes no @top or @bottom"},
      // One sign only, and a magnitude no double holds named as such.
      {"30:household_money+=+-1", "got '+-1', which is not a number"},
      {"30:household_money+=++1", "got '++1', which is not a number"},
      {"30:theta=+-0.5", "parameter theta must be a finite number"},
      {"30:household_money+=1e-400", "got '1e-400', which is nearer 0 than any double but 0"},
      {"30:household_money*=1e400", "got '1e400', which is too large for a double"},
      {"30:theta=1e-400", "which is nearer 0 than any double but 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      parse_intervention(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const InterventionError& error) {
      const std::string message = error.what();
      // rfind with position 0 can match only at the start, so this requires the message to open
      // with the offending text exactly as it was given, not in its canonical form.
      EXPECT_EQ(message.rfind("intervention '" + std::string(c.text) + "': ", 0), 0u) << message;
      EXPECT_NE(message.find(c.reason), std::string::npos) << message;
      EXPECT_EQ(message.find('\n'), std::string::npos);
    }
  }
}

// The table of kinds says what the parser does: each kind with each of its
// operators reads, each other operator is refused, and a money rank is
// taken exactly by the kinds that say so.
TEST(InterventionText, TheTableOfKindsListsWhatTheParserReads) {
  const std::vector<InterventionKind>& kinds = intervention_kinds();
  // The two rows beyond the plain actions are the parameter row, which comes first, and the levy,
  // which comes last. A new kind with its own syntax has to be reflected in this count.
  ASSERT_EQ(kinds.size(), intervention_actions().size() + 2);
  EXPECT_EQ(kinds.front().name, "parameter");
  EXPECT_EQ(kinds.back().name, "household_money_levy");
  for (const InterventionKind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    EXPECT_FALSE(kind.meaning.empty());
    EXPECT_FALSE(kind.limits.empty());
    EXPECT_EQ(kind.form.rfind("MONTH:", 0), 0u);
    // The parameter row stands for a whole family of names, and "parameter" itself is not one the
    // parser reads, so theta is used as a member of it.
    const std::string name = kind.name == "parameter" ? "theta" : kind.name;
    for (const std::string op : {"=", "+=", "*="}) {
      const bool takes = std::find(kind.operators.begin(), kind.operators.end(), op) != kind.operators.end();
      for (const std::string rank : {"", "@top0.5"}) {
        // The amount 0.5 is acceptable to every kind, whether as a theta, an added sum, a factor
        // or a share. A refusal can then come only from the operator or the rank, which are what
        // the table describes.
        const std::string text = "9:" + name + rank + op + "0.5";
        // The rank is judged together with the operator: "@top0.5" reads only if the kind takes
        // both the rank and this operator, while without a rank the operator alone decides.
        const bool reads = takes && (rank.empty() || kind.money_rank);
        bool read = true;
        try {
          parse_intervention(text);
        } catch (const InterventionError&) {
          read = false;
        }
        EXPECT_EQ(read, reads) << text;
      }
    }
  }
  // The help text has to contain each kind's form word for word, so a kind added to the table but
  // left out of the help fails here.
  for (const InterventionKind& kind : kinds) EXPECT_NE(interventions_help().find(kind.form), std::string::npos);
  EXPECT_NE(interventions_help().find("MONTH:NAME@topS"), std::string::npos);
}

TEST(InterventionText, ANulInTheTextIsShownEscapedAndTheMessageGoesOn) {
  // The explicit length of 12 counts the NUL. Without it the string constructor would stop at the
  // NUL and the test would parse only "3:the".
  const std::string text("3:the\0ta=0.5", 12);
  try {
    parse_intervention(text);
    ADD_FAILURE() << "accepted";
  } catch (const InterventionError& error) {
    // what() returns a C string, so a raw NUL in the message would cut it off at that point.
    // Comparing the whole text shows that the NUL is written as \x00 in both places and that the
    // suggestion after it survives.
    EXPECT_EQ(std::string(error.what()),
              "intervention '3:the\\x00ta=0.5': unknown parameter or action 'the\\x00ta' (did you mean theta or "
              "Theta?)");
  }
}

TEST(InterventionSchedule, ChecksParameterSetsInMonthOrderAgainstTheOthers) {
  const Parameters built;  // phi_min 0.25, phi_max 1
  // Parses a list of texts in the order given, with no sorting, so each case below controls the
  // listing order that check_schedule sees.
  const auto schedule = [](std::vector<std::string> texts) {
    std::vector<Intervention> out;
    for (const auto& text : texts) out.push_back(parse_intervention(text));
    return out;
  };
  // Raising both edges works only if the upper edge goes first, whatever the listing order.
  EXPECT_NO_THROW(check_schedule(built, schedule({"20:phi_min=1.5", "10:phi_max=2"})));
  try {
    // The same two edges as above with the months swapped: in month 10 phi_min would become 1.5
    // while phi_max is still 1.0, and the raise to 2 in month 20 comes too late to help.
    check_schedule(built, schedule({"10:phi_min=1.5", "20:phi_max=2"}));
    ADD_FAILURE() << "accepted";
  } catch (const InterventionError& error) {
    EXPECT_NE(std::string(error.what())
                  .find("intervention '10:phi_min=1.5': parameter phi_min must be at most "
                        "phi_max (1.0), got 1.5 (from month 10 on)"),
              std::string::npos)
        << error.what();
  }
  // The text is parsed inside the macro as well, so an InterventionError from either the parser or
  // the schedule check satisfies this line.
  EXPECT_THROW(check_schedule(built, schedule({"10:delta=2"})), InterventionError);
  // One month's sets apply together: either listing order of a joint change passes, and
  // a month whose sets together break a rule names them all.
  EXPECT_NO_THROW(check_schedule(built, schedule({"5:phi_min=6", "5:phi_max=9"})));
  EXPECT_NO_THROW(check_schedule(built, schedule({"5:phi_max=9", "5:phi_min=6"})));
  try {
    // Only phi_min=6 breaks a rule, being above the built phi_max of 1, yet theta=0.3 is named too
    // because the month is checked as one joint change. The message quotes canonical text, hence
    // "6.0" where the input said "6".
    check_schedule(built, schedule({"5:phi_min=6", "5:theta=0.3"}));
    ADD_FAILURE() << "accepted";
  } catch (const InterventionError& error) {
    EXPECT_NE(std::string(error.what()).find("interventions '5:phi_min=6.0' and '5:theta=0.3': parameter phi_min"),
              std::string::npos)
        << error.what();
  }

  // Listed out of month order, with two sets of beta in month 20. Beta is the built 50 through
  // month 9, 20 from month 10 on, and 30 from month 20, where the later listed set wins over 10.
  const auto ordered = schedule({"20:beta=10", "10:beta=20", "20:beta=30"});
  EXPECT_EQ(parameters_in_force(built, ordered, 9).beta, 50);
  EXPECT_EQ(parameters_in_force(built, ordered, 10).beta, 20);
  EXPECT_EQ(parameters_in_force(built, ordered, 20).beta, 30);  // one month's in the order listed
  // Sorting by month must be stable: the two month 20 entries keep their listed order, as swapping
  // them would change which beta is in force.
  EXPECT_EQ(schedule_text(ordered_schedule(ordered)), "10:beta=20;20:beta=10;20:beta=30");
}

TEST(InterventionSchedule, AMonthAlreadyRunCannotBeScheduled) {
  auto model = model_with({});
  NullSink quiet;
  // Declared after the model and the sink it is given, so it is destroyed before either of them.
  // Keep that order in the tests below as well.
  ScopedLines capture(model->streams(), quiet);
  model->step();
  model->step();
  // Two months have run, so month 2 is already past and month 3 is the earliest that can still be
  // scheduled. The refused call must leave the schedule as it was, here empty.
  EXPECT_THROW(model->schedule_interventions({parse_intervention("2:theta=0.1")}), InterventionError);
  EXPECT_TRUE(model->interventions().empty());
  model->schedule_interventions({parse_intervention("3:theta=0.1")});
  EXPECT_EQ(model->interventions().size(), 1u);
}

// Doubles below about 2.2e-308 are subnormal and lose precision, so a positive result can still be
// refused. A factor of 5e-324 takes the price to 0, and two factors of 1e-200 compound to 1e-400,
// which no double holds, although one alone passes. Factors of 1000 and 0.001 in one month are
// also accepted.
TEST(InterventionEffect, AShockThatWouldLeaveAPriceOrWageNotPositiveAndNormalIsRefusedBeforeTheMonth) {
  const struct {
    std::vector<std::string> schedule;
    const char* says;  // empty: the month runs
  } cases[] = {
      {{"2:firm_price*=5e-324"}, "2:firm_price*=5e-324': it would leave firm 120's price at 0.0"},
      {{"2:firm_wage*=1e-310"}, "firm 120's wage at "},
      // Each alone is fine; together they compound past the smallest normal number.
      {{"2:firm_price*=1e-200", "2:firm_price*=1e-200"}, "2:firm_price*=1e-200': it would leave firm 120's price"},
      {{"2:firm_price*=1e-200"}, ""},
      {{"2:firm_wage*=1000", "2:firm_wage*=0.001"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.schedule.front());
    auto model = model_with(c.schedule);
    NullSink quiet;
    ScopedLines capture(model->streams(), quiet);
    // Month 1 runs untouched, so the state saved next is exactly what the refused month 2 must
    // leave behind.
    model->step();
    std::vector<double> prices;
    std::vector<double> wages;
    for (const Firm& firm : model->Firm_list) {
      prices.push_back(firm.p);
      wages.push_back(firm.w);
    }
    const auto calls = model->streams().model.state().random_calls;
    // An empty text marks the cases that must run. They only need month 2 to be counted, and skip
    // the checks of the refusal.
    if (*c.says == '\0') {
      model->step();
      EXPECT_EQ(model->step_count, 2);
      continue;
    }
    try {
      model->step();
      ADD_FAILURE() << "the month ran";
    } catch (const InterventionError& error) {
      EXPECT_NE(std::string(error.what()).find(c.says), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("refused before month 2 runs"), std::string::npos) << error.what();
    }
    // Nothing changed: the month is not counted, no price or wage moved, nothing was drawn.
    EXPECT_EQ(model->step_count, 1);
    for (std::size_t j = 0; j < model->Firm_list.size(); ++j) {
      EXPECT_EQ(model->Firm_list[j].p, prices[j]);
      EXPECT_EQ(model->Firm_list[j].w, wages[j]);
    }
    // An unchanged count of generator calls shows that the refusal came before month 2 drew
    // anything from the model stream.
    EXPECT_EQ(model->streams().model.state().random_calls, calls);
  }
}

// Each action changes exactly the fields it names, of exactly the agents it
// names, and applying it draws from neither stream.
TEST(InterventionEffect, EachActionChangesItsAgentsAndDrawsNothing) {
  // Holds every field that some action may change, plus the firms' theta, which no action in this
  // test may touch.
  struct Snapshot {
    std::vector<double> household_m;
    std::vector<bool> employed;
    std::vector<double> firm_m, firm_p, firm_w, firm_theta;
  };
  const auto snapshot = [](const MacroModel& m) {
    Snapshot s;
    for (const Household& h : m.Household_list) {
      s.household_m.push_back(h.m);
      s.employed.push_back(h.employed);
    }
    for (const Firm& f : m.Firm_list) {
      s.firm_m.push_back(f.m);
      s.firm_p.push_back(f.p);
      s.firm_w.push_back(f.w);
      s.firm_theta.push_back(f.theta);
    }
    return s;
  };
  // A null function means the field must stay as it was. Results are compared exactly, so each
  // function has to do the same single operation as the action: m * 0.9 and m - m * 0.1 can differ
  // in the last bit.
  const struct {
    const char* action;
    // Expected household money from (money, employed); expected firm money, price, wage.
    double (*household)(double, bool);
    double (*firm_m)(double);
    double (*firm_p)(double);
    double (*firm_w)(double);
  } cases[] = {
      {"household_money+=1", [](double m, bool) { return m + 1; }, nullptr, nullptr, nullptr},
      {"household_money*=0.9", [](double m, bool) { return m * 0.9; }, nullptr, nullptr, nullptr},
      {"employed_household_money+=2", [](double m, bool e) { return e ? m + 2 : m; }, nullptr, nullptr, nullptr},
      {"unemployed_household_money+=3", [](double m, bool e) { return e ? m : m + 3; }, nullptr, nullptr, nullptr},
      {"firm_money+=5", nullptr, [](double m) { return m + 5; }, nullptr, nullptr},
      {"firm_money*=0.5", nullptr, [](double m) { return m * 0.5; }, nullptr, nullptr},
      {"firm_price*=1.1", nullptr, nullptr, [](double p) { return p * 1.1; }, nullptr},
      {"firm_wage*=0.95", nullptr, nullptr, nullptr, [](double w) { return w * 0.95; }},
  };
  // Summed over all cases. If every household were employed, the employed and unemployed actions
  // would pass without showing that they tell the groups apart.
  std::size_t saw_unemployed = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Scheduled for month 4 while only three months are stepped, so the action is still pending
    // when the first snapshot is taken.
    auto model = model_with({std::string("4:") + c.action});
    NullSink quiet;
    ScopedLines capture(model->streams(), quiet);
    for (int i = 0; i < 3; ++i) model->step();
    const Snapshot before = snapshot(*model);
    const auto model_calls = model->streams().model.state().random_calls;
    const auto entropy_outputs = model->streams().entropy.outputs();
    model->step_count = 4;  // as step() has counted month 4 when it applies the month's interventions
    // Called directly rather than through step(), so that the month's other rules cannot move
    // money, prices or wages between the two snapshots.
    model->apply_interventions_due();
    model->step_count = 3;
    EXPECT_EQ(model->streams().model.state().random_calls, model_calls);
    EXPECT_EQ(model->streams().entropy.outputs(), entropy_outputs);
    const Snapshot after = snapshot(*model);
    for (std::size_t i = 0; i < before.household_m.size(); ++i) {
      const double want = c.household ? c.household(before.household_m[i], before.employed[i]) : before.household_m[i];
      ASSERT_EQ(after.household_m[i], want) << "household " << i;
      saw_unemployed += before.employed[i] ? 0 : 1;
    }
    for (std::size_t j = 0; j < before.firm_m.size(); ++j) {
      ASSERT_EQ(after.firm_m[j], c.firm_m ? c.firm_m(before.firm_m[j]) : before.firm_m[j]) << "firm " << j;
      ASSERT_EQ(after.firm_p[j], c.firm_p ? c.firm_p(before.firm_p[j]) : before.firm_p[j]) << "firm " << j;
      ASSERT_EQ(after.firm_w[j], c.firm_w ? c.firm_w(before.firm_w[j]) : before.firm_w[j]) << "firm " << j;
    }
    EXPECT_EQ(after.firm_theta, before.firm_theta);
  }
  EXPECT_GT(saw_unemployed, 0u) << "no unemployed household: the group cases test nothing";
}

// On money with ties (ids 0..9), a rank names the households its share and
// the ids say, a shock changes only them, a levy takes only from them and
// pays all, and nothing is drawn.
TEST(InterventionEffect, MoneyRanksAndTheLevyActOnTheHouseholdsTheyName) {
  // The amounts add up to 30. Ties are placed where a rank has to cut through them: three
  // households hold 4, two hold 2 and two hold 1, and among equals the lower ids are taken first.
  const std::vector<double> money = {4, 1, 4, 0, 9, 1, 4, 2, 2, 3};
  // For a levy, the collected sum is shared equally among all ten, payers included. With top0.1=1,
  // id 4 gives up all of its 9 and everyone receives 0.9, so id 4 ends at 0.9 and id 0 at 4.9.
  // With bottom0.5=0.5, the holders of 0, 1, 1, 2 and 2 pay 3 in total, 0.3 comes back to each,
  // and id 1 goes from 1 to 0.5 to 0.8.
  const struct {
    const char* action;
    std::vector<double> after;
  } cases[] = {
      {"household_money@top0.3*=0.5", {2, 1, 2, 0, 4.5, 1, 4, 2, 2, 3}},         // 9 and the 4s of ids 0 and 2
      {"household_money@bottom0.2+=10", {4, 11, 4, 10, 9, 1, 4, 2, 2, 3}},       // 0 and the 1 of id 1
      {"household_money@bottom0.25+=10", {4, 11, 4, 10, 9, 11, 4, 2, 2, 3}},     // 2.5 rounds to 3: 0 and both 1s
      {"household_money_levy=0.5", {3.5, 2, 3.5, 1.5, 6, 2, 3.5, 2.5, 2.5, 3}},  // 15 collected, 1.5 each
      {"household_money_levy@top0.1=1", {4.9, 1.9, 4.9, 0.9, 0.9, 1.9, 4.9, 2.9, 2.9, 3.9}},
      {"household_money_levy@bottom0.5=0.5", {4.3, 0.8, 4.3, 0.3, 9.3, 0.8, 4.3, 1.3, 1.3, 3.3}},  // 0, 1, 1, 2, 2
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    Parameters p = medium();
    // One household per entry of money. Their starting money is then overwritten, so the expected
    // results do not depend on any draw.
    p.init_households = static_cast<std::int64_t>(money.size());
    auto streams = std::make_shared<RunStreams>();
    streams->seed_entropy(99);
    MacroModel model(p, streams);
    model.schedule_interventions({parse_intervention(std::string("1:") + c.action)});
    ExactSum before;
    for (std::size_t i = 0; i < money.size(); ++i) {
      model.Household_list[i].m = money[i];
      before.add(money[i]);
    }
    const auto model_calls = model.streams().model.state().random_calls;
    const auto entropy_outputs = model.streams().entropy.outputs();
    model.step_count = 1;
    model.apply_interventions_due();
    EXPECT_EQ(model.streams().model.state().random_calls, model_calls);
    EXPECT_EQ(model.streams().entropy.outputs(), entropy_outputs);
    ExactSum after;
    for (std::size_t i = 0; i < money.size(); ++i) {
      // Shares such as 0.9 or 0.3 have no exact double, so single holdings are compared within a
      // small tolerance, unlike the total below.
      EXPECT_NEAR(model.Household_list[i].m, c.after[i], 1e-14) << "household " << i;
      after.add(model.Household_list[i].m);
    }
    // Only a levy moves money between households without creating or removing any, so only there
    // must the total match, and it must match exactly despite the rounding in each payment.
    if (std::string(c.action).find("levy") != std::string::npos) {
      EXPECT_EQ(after.sum(), before.sum());
    }
  }
}

// A parameter in force is held in several places: the model's parameter set, some members of the
// model and a copy in each firm. A set that missed one of them would leave some rules reading the
// old value. All the values are set in month 2, so the first step must still show the built theta.
TEST(InterventionEffect, AParameterSetReachesEveryCopyTheRulesRead) {
  auto model =
      model_with({"2:theta=0.125", "2:n=3", "2:beta=4", "2:pi=0.5", "2:xi=0.25", "2:Psi_price=0.75", "2:lambda_=2",
                  "2:gamma=9", "2:delta=0.5", "2:Phi_max=0.5", "2:Phi_min=0.25", "2:phi_max=2", "2:phi_min=0.5"});
  NullSink quiet;
  ScopedLines capture(model->streams(), quiet);
  model->step();
  EXPECT_EQ(model->parameters_in_force().theta, 0.5);
  model->step();
  EXPECT_EQ(model->parameters().theta, 0.5);  // as built: the identity records these
  const Parameters& now = model->parameters_in_force();
  EXPECT_EQ(now.theta, 0.125);
  EXPECT_EQ(model->n, 3);
  EXPECT_EQ(model->beta, 4);
  EXPECT_EQ(model->pi, 0.5);
  EXPECT_EQ(model->xi, 0.25);
  EXPECT_EQ(model->Psi_price, 0.75);
  for (const Firm& f : model->Firm_list) {
    ASSERT_EQ(f.theta, 0.125);
    ASSERT_EQ(f.lambda_, 2);
    ASSERT_EQ(f.gamma, 9);
    ASSERT_EQ(f.delta, 0.5);
    ASSERT_EQ(f.Phi_max, 0.5);
    ASSERT_EQ(f.Phi_min, 0.25);
    ASSERT_EQ(f.phi_max, 2);
    ASSERT_EQ(f.phi_min, 0.5);
  }
}

// Every parameter an agent keeps a copy of (the agent-field rows named as
// parameters) is its value in every agent, and follows an intervention that
// sets it: found from the tables, so a copy added later is covered without a
// list here.
TEST(InterventionEffect, EveryAgentCopyOfAParameterFollowsIt) {
  const Parameters built = medium();
  std::vector<std::string> schedule;
  std::vector<std::pair<const ParameterInfo*, Parameters>> expected;
  // Picks for one parameter a new value that an intervention may legally set, and records both the
  // text and the parameters expected afterwards. It tries the factors in turn and keeps the first
  // that is accepted and really changes the value.
  auto add = [&](std::string_view name) {
    const ParameterInfo& info = *find_parameter(name);
    for (const char* fixed : {"num_typeA"}) {
      if (name == fixed) return;  // fixed when the model is built
    }
    // A value within the limits that differs from the built one.
    for (const double factor : {0.5, 1.5, 2.0, 0.25}) {
      Parameters changed = built;
      if (info.kind == ParameterKind::real) {
        changed.*(info.real) = built.*(info.real) * factor;
      } else {
        // Whole parameters are rounded to the nearest integer, halves away from 0: gamma 3 times
        // 0.5 is 1.5 and becomes 2.
        changed.*(info.whole) =
            static_cast<std::int64_t>(std::llround(static_cast<double>(built.*(info.whole)) * factor));
      }
      const std::string text = "2:" + std::string(name) + "=" + parameter_text(changed, info);
      try {
        // Parsing stays inside the try because the parser itself refuses parameters that cannot be
        // set, while the schedule check refuses values that conflict with the other built
        // parameters.
        check_schedule(built, std::vector<Intervention>{parse_intervention(text)});
      } catch (const InterventionError&) {
        continue;
      }
      // Rounding can give back the built value, as 1 times 0.5 becomes 1 again. Such a set would
      // pass even if no copy followed it, so the next factor is tried.
      if (parameter_text(changed, info) == parameter_text(built, info)) continue;
      schedule.push_back(text);
      expected.emplace_back(&info, changed);
      return;
    }
    // No intervention may set it (a parameter no rule reads): its copies are the built value.
    schedule.emplace_back();
    expected.emplace_back(&info, built);
  };
  for (const std::string_view name : household_parameter_copies()) add(name);
  for (const std::string_view name : firm_parameter_copies()) add(name);
  ASSERT_GE(expected.size(), 10u);  // alpha and the firms' nine
  for (const std::string& text : schedule) {
    SCOPED_TRACE(text);
    auto model = text.empty() ? model_with({}) : model_with({text});
    NullSink quiet;
    ScopedLines capture(model->streams(), quiet);
    model->step();
    model->step();
    // The index comes from the address of text within schedule. This needs the loop to bind by
    // reference, since a copy would have an address outside the vector.
    const auto& [info, changed] = expected[static_cast<std::size_t>(&text - schedule.data())];
    const std::string want = parameter_text(changed, *info);
    // Whole parameters are widened to double because field_value is compared as a double whichever
    // kind the field is.
    const double value =
        info->kind == ParameterKind::real ? changed.*(info->real) : static_cast<double>(changed.*(info->whole));
    // A name may have a row among the household fields, the firm fields or both, so the two
    // lookups are independent and each row found is checked in every agent.
    if (const HouseholdField* row = find_household_field(info->name)) {
      for (const Household& h : model->Household_list) ASSERT_EQ(field_value<HouseholdFields>(h, *row), value) << want;
    }
    if (const FirmField* row = find_firm_field(info->name)) {
      for (const Firm& f : model->Firm_list) ASSERT_EQ(field_value<FirmFields>(f, *row), value) << want;
    }
  }
}

// A run with an intervention at month t is its baseline through month t - 1,
// and differs from month t on (a transfer shows in the money at once).
TEST(InterventionRun, IsItsBaselineBeforeTheMonthAndDiffersFrom) {
  constexpr int kMonth = 6;
  for (const char* action :
       {"household_money+=1", "firm_price*=1.5", "theta=0.01", "household_money_levy@top0.1=0.5"}) {
    SCOPED_TRACE(action);
    auto baseline = model_with({});
    auto changed = model_with({std::to_string(kMonth) + ":" + action});
    NullSink quiet;
    ScopedLines a(baseline->streams(), quiet);
    ScopedLines b(changed->streams(), quiet);
    // Gathered over months 6 to 20 rather than demanded in month 6, because a changed price or
    // theta need not show in the collected series at once.
    bool differs = false;
    for (int month = 1; month <= 20; ++month) {
      baseline->step();
      changed->step();
      const auto row = static_cast<std::size_t>(month - 1);
      if (month < kMonth) {
        // Exact equality of whole rows: both models start from the same seeds, so a pending
        // intervention that changed anything early would show here.
        ASSERT_EQ(series_row(*baseline, row), series_row(*changed, row)) << "month " << month;
        // The rows alone could agree while one run had drawn more entropy, which would only show
        // in a later month. Comparing the stream's output count catches that in the month it
        // happens.
        ASSERT_EQ(baseline->streams().entropy.outputs(), changed->streams().entropy.outputs());
      } else {
        differs = differs || series_row(*baseline, row) != series_row(*changed, row);
      }
    }
    EXPECT_TRUE(differs);
  }
}

}  // namespace
}  // namespace hm
