// The rule variants: the table and the checks on names; each variant's rule
// on a lone firm or a hand-built economy (its values and the draws it makes);
// that money stays conserved under every variant and under all four at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "economy_fixture.hpp"
#include "toolkit/exact_mean.hpp"

namespace hm {
namespace {

using test::EntropyWitness;
using test::hire;
using test::lone_firm;

VariantSet set_of(std::vector<std::string> names) { return variant_set(names); }

VariantSet all_variants() {
  VariantSet set;
  for (const auto& info : variant_table()) set.add(info.variant);
  return set;
}

TEST(VariantTable, EveryEntryIsDescribedAndFoundByItsName) {
  ASSERT_EQ(variant_table().size(), 14u);
  for (std::size_t i = 0; i < variant_table().size(); ++i) {
    const VariantInfo& info = variant_table()[i];
    SCOPED_TRACE(info.name);
    EXPECT_EQ(static_cast<std::size_t>(info.variant), i) << "table order is enum order";
    EXPECT_EQ(find_variant(info.name), &info);
    EXPECT_EQ(&variant_info(info.variant), &info);
    for (const char* text : {info.meaning, info.replaces, info.makes_live, info.draws}) EXPECT_STRNE(text, "");
    EXPECT_NE(variants_listing().find(info.name), std::string::npos);
  }
  EXPECT_EQ(find_variant("Unit_labour_cost"), nullptr) << "names are case-sensitive";
}

TEST(VariantTable, NamesReadBackInTableOrderWhateverTheOrderGiven) {
  const VariantSet set = set_of({"vacancy_wages", "unit_labour_cost"});
  EXPECT_EQ(variant_names(set), (std::vector<std::string>{"unit_labour_cost", "vacancy_wages"}));
  EXPECT_EQ(variant_set_text(set), "unit_labour_cost+vacancy_wages");
  EXPECT_EQ(variant_set_text(VariantSet{}), "none");
  EXPECT_TRUE(set_of({}).empty());
  EXPECT_EQ(set_of(variant_names(all_variants())), all_variants());
  EXPECT_EQ(variant_combination_problem(all_variants()), "") << "every combination runs";
}

struct BadNamesCase {
  const char* name;
  std::vector<std::string> names;
  const char* message;
};

class BadVariantNames : public ::testing::TestWithParam<BadNamesCase> {};

TEST_P(BadVariantNames, AreRefusedWithOneLineNamingTheProblem) {
  try {
    variant_set(GetParam().names);
    FAIL() << "accepted";
  } catch (const VariantError& error) {
    EXPECT_EQ(std::string(error.what()), GetParam().message);
  }
}

INSTANTIATE_TEST_SUITE_P(
    VariantTable, BadVariantNames,
    ::testing::Values(
        BadNamesCase{"Misspelt", {"monthly_demnd"}, "unknown variant 'monthly_demnd' (did you mean monthly_demand?)"},
        BadNamesCase{"Unknown",
                     {"free_lunch"},
                     "unknown variant 'free_lunch' (the variants are unit_labour_cost, monthly_demand, "
                     "closing_vacancies, vacancy_wages, money_consumption, gated_price_moves, "
                     "gated_quantity_rewiring, firm_reserve, adaptive_reservation_wages, steady_start, "
                     "prices_find_band, income_consumption, firm_exit, indexed_wages)"},
        BadNamesCase{"Twice", {"monthly_demand", "monthly_demand"}, "variant 'monthly_demand' is named twice"}),
    [](const auto& info) { return std::string(info.param.name); });

// unit_labour_cost: mc is the wage over a month's output per worker, and the
// edges are the real products (the specified rule would give 0 and 0 here).
TEST(UnitLabourCost, CostIsWagePerUnitAndEdgesKeepTheirRealValues) {
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.w = 6.3;
  firm.lambda_ = 3;
  firm.phi_min = 1.025;
  firm.phi_max = 1.15;
  firm.update_price_range_from_unit_labour_cost();
  EXPECT_EQ(firm.mc, 6.3 / 63.0);
  EXPECT_EQ(firm.p_min, 1.025 * (6.3 / 63.0));
  EXPECT_EQ(firm.p_max, 1.15 * (6.3 / 63.0));
  firm.update_price_range();
  EXPECT_EQ(firm.p_max, 0.0) << "the specified rule keeps only whole parts";

  firm.lambda_ = 0;  // no output: no cost per unit
  firm.update_price_range_from_unit_labour_cost();
  EXPECT_EQ(firm.mc, 0.0);
  EXPECT_EQ(firm.p_min, 0.0);
  EXPECT_EQ(firm.p_max, 0.0);
}

TEST(MonthlyDemand, BandReadsTheMonthsDemandThenDemandStartsAgain) {
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.d = 100;
  firm.update_inv_range_from_monthly_demand();
  EXPECT_EQ(firm.inv_min, 102.0);
  EXPECT_EQ(firm.inv_max, 114.0);
  EXPECT_EQ(firm.d, 0);
}

// The labour-demand review under closing_vacancies and vacancy_wages: the
// counters, the wage and the model-generator draws, case by case. The price
// band is wide open so the stock review adds a position (inv below band) or
// nothing (within); theta 0 keeps prices still.
struct ReviewCase {
  const char* name;
  std::vector<std::string> variants;
  std::int64_t open_position;
  std::int64_t months_with;  // num_months_with_open_positions before
  std::int64_t months_without;
  std::int64_t gamma;
  // Expected after the review:
  std::int64_t months_with_after;
  std::int64_t months_without_after;
  int wage_move;  // +1 up by a draw, -1 down by a draw, 0 unchanged; 9 x0.9, 11 x1.1, 99 x0.9 then x1.1
};

class VariantReview : public ::testing::TestWithParam<ReviewCase> {};

TEST_P(VariantReview, MovesCountersAndWageAsTheVariantsSay) {
  const ReviewCase& c = GetParam();
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.w = 2.0;
  firm.delta = 0.05;
  firm.theta = 0.0;
  firm.gamma = c.gamma;
  firm.open_position = c.open_position;
  firm.num_months_with_open_positions = c.months_with;
  firm.num_months_without_open_positions = c.months_without;
  firm.inv = 5;
  firm.inv_min = 0;
  firm.inv_max = 10;  // within the band: no position, no quota

  ModelGenerator replica;
  replica.restore(owner.streams().model.state());
  const std::uint64_t calls_before = owner.streams().model.random_calls();
  EXPECT_EQ(firm.update_demand_for_labour(set_of(c.variants)), BandOutcome::within);

  double expected = 2.0;
  switch (c.wage_move) {
    case 1:
      expected = 2.0 * (1.0 + replica.uniform(0.0, 0.05));
      break;
    case -1:
      expected = 2.0 * (1.0 - replica.uniform(0.0, 0.05));
      break;
    case 9:
      expected = 2.0 * 0.9;
      break;
    case 11:
      expected = 2.0 * 1.1;
      break;
    case 99:
      expected = 2.0 * 0.9 * 1.1;
      break;
  }
  EXPECT_EQ(firm.w, expected);
  EXPECT_EQ(owner.streams().model.random_calls() - calls_before, (c.wage_move == 1 || c.wage_move == -1) ? 1u : 0u)
      << "one model-generator draw exactly when the wage moves by a draw";
  EXPECT_EQ(firm.num_months_with_open_positions, c.months_with_after);
  EXPECT_EQ(firm.num_months_without_open_positions, c.months_without_after);
  EXPECT_EQ(firm.open_position, c.open_position) << "the review opens no position within the band";
}

INSTANTIATE_TEST_SUITE_P(
    Variants, VariantReview,
    ::testing::Values(
        // Neither variant: the specified review.
        ReviewCase{"NoneIsSpecified", {"monthly_demand"}, 0, 3, 0, 24, 3, 0, 9},
        // closing_vacancies: the counter restarts when no position is open...
        ReviewCase{"ClosingResetsCounter", {"closing_vacancies"}, 0, 23, 0, 24, 0, 0, 9},
        ReviewCase{"ClosingCountsOpenMonths", {"closing_vacancies"}, 2, 23, 0, 24, 24, 0, 11},
        // ...so with gamma 0 every month without a position is cut then raised, as specified.
        ReviewCase{"ClosingGammaZero", {"closing_vacancies"}, 0, 5, 0, 0, 0, 0, 99},
        // vacancy_wages: up by a draw while a position is open, whatever the counter...
        ReviewCase{"VacancyRaisesWhileOpen", {"vacancy_wages"}, 1, 23, 7, 24, 24, 0, 1},
        ReviewCase{"VacancyRaisesPastGamma", {"vacancy_wages"}, 1, 40, 0, 24, 41, 0, 1},
        // ...unchanged and no draw until gamma month-starts without one...
        ReviewCase{"VacancyWaitsBelowGamma", {"vacancy_wages"}, 0, 3, 22, 24, 3, 23, 0},
        // ...then down by a draw at the gamma-th and every later one.
        ReviewCase{"VacancyCutsAtGamma", {"vacancy_wages"}, 0, 3, 23, 24, 3, 24, -1},
        ReviewCase{"VacancyCutsPastGamma", {"vacancy_wages"}, 0, 3, 30, 24, 3, 31, -1},
        ReviewCase{"BothResetAndCut", {"closing_vacancies", "vacancy_wages"}, 0, 9, 23, 24, 0, 24, -1},
        ReviewCase{"BothCountAndRaise", {"closing_vacancies", "vacancy_wages"}, 1, 23, 4, 24, 24, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// closing_vacancies in the labour market: each dismissal uses up a unit of
// quota and each household taken on closes a position; the draws are those
// of the specified rule.
TEST(ClosingVacancies, HiresCloseAndDismissalsUseUpTheirUnits) {
  Parameters params = test::small_parameters();
  params.variants = set_of({"closing_vacancies"});
  auto model = test::build_model(params);
  test::quiet_labour_market(*model);
  hire(*model, 2, 0);
  hire(*model, 0, 0);
  model->Firm_list[0].to_fire = 3;  // more than its two workers: one unit stays
  for (std::size_t f = 1; f < 8; ++f) model->Firm_list[f].open_position = 1;

  model->streams().seed_entropy(test::kEntropySeed);
  model->update_type_b();

  EXPECT_EQ(model->Firm_list[0].to_fire, 1) << "two dismissals used up two of three units";
  std::int64_t hires = 0;
  for (std::size_t f = 1; f < 8; ++f) {
    const Firm& firm = model->Firm_list[f];
    hires += static_cast<std::int64_t>(firm.connections_typeB.size());
    EXPECT_EQ(firm.open_position, firm.connections_typeB.empty() ? 1 : 0) << "firm " << f;
    EXPECT_LE(firm.connections_typeB.size(), 1u) << "a firm with one position takes on one household";
  }
  EXPECT_EQ(hires, 4) << "every household finds one of the seven positions";
  EXPECT_EQ(model->month_flows.hires, 4);
}

// Money only moves between households and firms (a firm's m and m_buffer):
// the exact total is the same after every month, up to the rounding of the
// individual transfers. Run over 600 months for each variant, the first four
// together and every variant together.
class MoneyConserved : public ::testing::TestWithParam<std::vector<std::string>> {};

double total_money(const MacroModel& model) {
  ExactSum sum;
  for (const auto& h : model.Household_list) sum.add(h.m);
  for (const auto& f : model.Firm_list) {
    sum.add(f.m);
    sum.add(f.m_buffer);
  }
  return sum.sum();
}

TEST_P(MoneyConserved, OverSixHundredMonths) {
  Parameters params;
  params.init_households = 300;
  params.init_firms = 30;
  params.variants = set_of(GetParam());
  if (params.variants.has(Variant::unit_labour_cost) || params.variants.has(Variant::steady_start)) {
    params.phi_min = 1.025;
    params.phi_max = 1.15;
  }
  params.reserve_share = 0.5;  // a reserve large enough that weak months pay wages from it
  auto model = test::build_model(params);
  NullSink quiet;
  model->streams().set_lines(&quiet);
  const double start = total_money(*model);
  double previous = start;
  for (int month = 1; month <= 600; ++month) {
    model->step();
    const double total = total_money(*model);
    ASSERT_NEAR(total, previous, 1e-9 * previous) << "month " << month;
    previous = total;
  }
  EXPECT_NEAR(previous, start, 1e-8 * start);
}

INSTANTIATE_TEST_SUITE_P(
    Variants, MoneyConserved,
    ::testing::Values(
        std::vector<std::string>{}, std::vector<std::string>{"unit_labour_cost"},
        std::vector<std::string>{"monthly_demand"}, std::vector<std::string>{"closing_vacancies"},
        std::vector<std::string>{"vacancy_wages"},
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
      if (info.param.empty()) return std::string("Specified");
      if (info.param.size() == 4) return std::string("AllFour");
      if (info.param.size() == 2) return info.param.front() + "_with_" + info.param.back();
      if (info.param.size() > 4) return std::string("Every");
      return info.param.front();
    });

}  // namespace
}  // namespace hm
