// Rule variants in a run's records: the identity names them (and only a run
// with variants has the key), the reproduce line asks for them, and a
// checkpoint of a run with variants continues exactly: 2N months in one go
// equal N months, a save, a load into fresh streams and N more, byte for byte.
// A state naming an unknown variant, or missing a field its variants need,
// is refused.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "observe/run_identity.hpp"
#include "observe/state_json.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// Builds small models under chosen rule variants and follows them through the records: state_json
// and load_state_json for checkpoints, run_identity and its printers for the identity.
// with_variants sets the parameters, and fresh gives each model its own streams with a fixed
// entropy seed and the caller's sink, so models made from equal parameters can be compared as
// text. The refusal tests take a saved state, swap one piece of its text and compare the whole
// StateError message, so a reworded message needs the same change here.
Parameters with_variants(const std::vector<std::string>& names) {
  Parameters p;
  p.init_households = 60;
  p.init_firms = 10;
  p.num_typeA = 3;
  p.theta = 0.5;  // prices move often, so the price band is exercised
  p.gamma = 3;
  p.phi_min = 1.025;
  p.phi_max = 1.15;
  p.variants = variant_set(names);
  return p;
}

// Entropy 11 is the same on each call, so models with equal parameters draw the same numbers. The
// sink is passed by address and must outlive the model; the tests declare it first, so it is
// destroyed last.
std::unique_ptr<MacroModel> fresh(const Parameters& params, StringSink& lines) {
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(11);
  streams->set_lines(&lines);
  return std::make_unique<MacroModel>(params, streams);
}

class VariantsResume : public ::testing::TestWithParam<std::vector<std::string>> {};

// With kHalf at 30, one model runs 60 months without a stop; a second runs 30 and is saved, and a
// third made from that text runs the other 30. A value carried from month to month but left out of
// the state would show as a difference.
TEST_P(VariantsResume, TwoNMonthsEqualNThenResumeN) {
  constexpr int kHalf = 30;
  const Parameters params = with_variants(GetParam());
  StringSink whole_lines;
  auto whole = fresh(params, whole_lines);
  for (int i = 0; i < 2 * kHalf; ++i) whole->step();

  StringSink first_lines;
  auto first = fresh(params, first_lines);
  for (int i = 0; i < kHalf; ++i) first->step();
  const std::string saved = state_json(*first);
  // These streams get no seed_entropy call, so the position of the random draws has to come from
  // the saved text.
  auto streams = std::make_shared<RunStreams>();
  StringSink second_lines;
  streams->set_lines(&second_lines);
  auto resumed = load_state_json(saved, streams);
  EXPECT_EQ(resumed->parameters().variants, params.variants) << "a resumed run keeps its variants";
  for (int i = 0; i < kHalf; ++i) resumed->step();

  EXPECT_EQ(first_lines.text + second_lines.text, whole_lines.text);
  EXPECT_EQ(state_json(*resumed), state_json(*whole));
}

INSTANTIATE_TEST_SUITE_P(
    Variants, VariantsResume,
    ::testing::Values(
        std::vector<std::string>{"unit_labour_cost"}, std::vector<std::string>{"monthly_demand"},
        std::vector<std::string>{"closing_vacancies"}, std::vector<std::string>{"vacancy_wages"},
        std::vector<std::string>{"unit_labour_cost", "monthly_demand", "closing_vacancies", "vacancy_wages"},
        std::vector<std::string>{"money_consumption"}, std::vector<std::string>{"gated_price_moves"},
        std::vector<std::string>{"gated_quantity_rewiring"}, std::vector<std::string>{"firm_reserve"},
        std::vector<std::string>{"adaptive_reservation_wages"}, std::vector<std::string>{"steady_start"},
        std::vector<std::string>{"prices_find_band"}, std::vector<std::string>{"income_consumption"},
        std::vector<std::string>{"indexed_wages"}, std::vector<std::string>{"firm_exit", "firm_reserve"},
        std::vector<std::string>{"unit_labour_cost", "monthly_demand", "closing_vacancies", "vacancy_wages",
                                 "money_consumption", "gated_price_moves", "gated_quantity_rewiring", "firm_reserve",
                                 "adaptive_reservation_wages", "steady_start", "prices_find_band"}),
    [](const auto& info) {
      // gtest needs names that are unique within the suite and made of letters, digits and
      // underscores. The pair becomes firm_exit_with_firm_reserve and the list of eleven becomes
      // Every. A second list of four, or a second longer one, would collide, and a list of three
      // would get just its first name.
      if (info.param.size() == 4) return std::string("AllFour");
      if (info.param.size() == 2) return info.param.front() + "_with_" + info.param.back();
      if (info.param.size() > 4) return std::string("Every");
      return info.param.front();
    });

// The variants' own parameters: recorded (identity, checkpoint, reproduce
// line) exactly when a variant reads them, whatever their value, and read
// back from a checkpoint; a run without their variants records none of them.
TEST(VariantParameters, RecordedOnlyUnderTheirVariantAndReadBack) {
  StringSink lines;
  Parameters plain_params = with_variants({"vacancy_wages"});
  plain_params.wage_cut = 0.3;  // read by no variant of this run
  auto plain = fresh(plain_params, lines);
  EXPECT_EQ(run_identity_json(run_identity(*plain)).find("variant_parameters"), std::string::npos);
  EXPECT_EQ(reproduce_command(run_identity(*plain)).find("wage_cut"), std::string::npos);

  // wage_cut is left at its default of 0.02 while reserve_share is set, so the checks below cover
  // a changed value and an untouched one.
  Parameters params = with_variants({"firm_reserve", "adaptive_reservation_wages"});
  params.reserve_share = 0.25;
  auto model = fresh(params, lines);
  model->step();
  const RunIdentity identity = run_identity(*model);
  EXPECT_NE(run_identity_json(identity).find(R"("variant_parameters":{"reserve_share":0.25,"wage_cut":0.02})"),
            std::string::npos);
  EXPECT_NE(reproduce_command(identity).find("--set reserve_share=0.25 --set wage_cut=0.02"), std::string::npos)
      << "given even at its default, so a later default cannot change the run";
  auto streams = std::make_shared<RunStreams>();
  auto loaded = load_state_json(state_json(*model), streams);
  EXPECT_EQ(loaded->parameters().reserve_share, 0.25);
  EXPECT_EQ(loaded->parameters().wage_cut, 0.02);

  std::string text = state_json(*model);
  // Each call edits its own copy of the text, so one edit does not carry into the next. The match
  // is checked first because replace at npos would throw. ASSERT and FAIL return from the lambda,
  // not from the test, so the later refusals still run.
  const auto refuse = [&](const std::string& from, const std::string& to, const std::string& message) {
    std::string edited = text;
    const auto at = edited.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    edited.replace(at, from.size(), to);
    try {
      load_state_json(edited, std::make_shared<RunStreams>());
      FAIL() << "loaded with " << to;
    } catch (const StateError& error) {
      EXPECT_EQ(std::string(error.what()), message);
    }
  };
  // Renaming the key keeps the JSON well formed, so the refusal comes from the missing key and not
  // from the parser.
  refuse(R"("variant_parameters")", R"("other_parameters")",
         "the run's variants read reserve_share but \"run\" has no \"variant_parameters\"");
  refuse(R"("reserve_share":0.25)", R"("reserve_share":-1)",
         "\"run\" \"variant_parameters\": parameter reserve_share must be from 0 to 12, got -1.0");
  // Both expected parameters stay as they are and start_money is put beside them, so the extra
  // name is the one thing left to refuse.
  refuse(R"("wage_cut":0.02)", R"("wage_cut":0.02,"start_money":2)",
         "\"run\" \"variant_parameters\" holds a parameter that no variant of the run reads");
}

TEST(VariantsIdentity, NamedOnlyWhenUsedAndAskedForByTheReproduceLine) {
  StringSink lines;
  auto plain = fresh(with_variants({}), lines);
  const std::string plain_json = run_identity_json(run_identity(*plain));
  EXPECT_EQ(plain_json.find("variants"), std::string::npos) << "a run without variants records as before";
  // The shorter search word also matches variant_fields and variant_parameters, so none of these
  // keys may appear in the state.
  EXPECT_EQ(state_json(*plain).find("variant"), std::string::npos);

  // The names are given in the reverse of the order expected below, so a record that just kept the
  // caller's order would fail.
  auto varied = fresh(with_variants({"vacancy_wages", "unit_labour_cost"}), lines);
  const RunIdentity identity = run_identity(*varied);
  EXPECT_NE(run_identity_json(identity).find(R"("variants":["unit_labour_cost","vacancy_wages"])"), std::string::npos);
  EXPECT_NE(reproduce_command(identity).find("--variant unit_labour_cost --variant vacancy_wages"), std::string::npos);
  EXPECT_NE(run_identity_summary(identity).find("variants unit_labour_cost+vacancy_wages"), std::string::npos);
}

// One edit of a saved state: the first match of from is replaced by to, and message is the
// loader's full answer. name ends the test's name, so it must be unique and hold no spaces.
struct RefusedCase {
  const char* name;
  const char* from;
  const char* to;
  const char* message;
};

class VariantsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(VariantsRefused, LoaderNamesTheProblem) {
  StringSink lines;
  auto model = fresh(with_variants({"closing_vacancies", "vacancy_wages"}), lines);
  model->step();
  std::string text = state_json(*model);
  const RefusedCase& c = GetParam();
  const auto at = text.find(c.from);
  ASSERT_NE(at, std::string::npos);
  text.replace(at, std::string(c.from).size(), c.to);
  auto streams = std::make_shared<RunStreams>();
  try {
    load_state_json(text, streams);
    FAIL() << "loaded";
  } catch (const StateError& error) {
    EXPECT_EQ(std::string(error.what()), c.message);
  }
}

// The edits rely on the state being written without spaces and with closing_vacancies before
// vacancy_wages. FieldsWithoutTheirVariant leaves closing_vacancies alone in the list while
// variant_fields stays, and OneCountTooMany puts -1 in front of the counts, making eleven for the
// run's 10 firms.
INSTANTIATE_TEST_SUITE_P(
    Variants, VariantsRefused,
    ::testing::Values(
        RefusedCase{"UnknownName", "\"vacancy_wages\"]", "\"sticky_prices\"]",
                    "\"run\" \"variants\": unknown variant 'sticky_prices' (the variants are unit_labour_cost, "
                    "monthly_demand, closing_vacancies, vacancy_wages, money_consumption, gated_price_moves, "
                    "gated_quantity_rewiring, firm_reserve, adaptive_reservation_wages, steady_start, "
                    "prices_find_band, income_consumption, firm_exit, indexed_wages)"},
        RefusedCase{"NotAList", "\"variants\":[\"closing_vacancies\",\"vacancy_wages\"]",
                    "\"variants\":\"vacancy_wages\"", "\"run\" \"variants\" is not a list"},
        RefusedCase{"FieldsMissing", "\"variant_fields\"", "\"other_fields\"",
                    "the run uses vacancy_wages but the checkpoint has no \"variant_fields\""},
        RefusedCase{"FieldsWithoutTheirVariant", ",\"vacancy_wages\"]", "]",
                    "\"variant_fields\" is there but no variant of the run makes a field of its own live"},
        RefusedCase{"OneCountTooMany", "\"num_months_without_open_positions\":[",
                    "\"num_months_without_open_positions\":[-1,",
                    "\"num_months_without_open_positions\" is not a list of one count per firm"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hm
