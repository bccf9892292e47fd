// The variants that close the economy's feedbacks, each on a hand-built
// economy or a lone firm: the values its equation gives and the draws it
// makes (economy/variant_table.hpp); and the rule sets that combine them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "economy/rule_sets.hpp"
#include "economy_fixture.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {
namespace {

using test::EntropyWitness;
using test::hire;

double total_money(const MacroModel& model) {
  double sum = 0.0;
  for (const Household& h : model.Household_list) sum += h.m;
  for (const Firm& f : model.Firm_list) sum += f.m + f.m_buffer;
  return sum;
}

// The plan of money_consumption: the nearest whole number of units a day,
// at least one, from min((m / P)^alpha, m / P).
TEST(MoneyConsumption, PlanIsWholeUnitsADayOfWhatRealMoneyAffords) {
  struct Case {
    double m, P, alpha;
    std::int64_t c;
  };
  const Case cases[] = {
      {100.0, 1.0, 1.0, 105},            // 100 units a month is 4.76 a day: 5 a day
      {1000.0, 1.0, 0.9, 21 * 24},       // 1000^0.9 = 501.2, 23.9 a day: 24
      {10.0, 1.0, 1.5, 0 + 21},          // the bound m / P = 10 binds: half a unit a day rounds to 1
      {0.5, 1.0, 0.9, 21},               // less than a unit: still one a day, never nothing for ever
      {0.0, 1.0, 0.9, 21},               // no money: one a day (bought when money comes)
      {1.0, 0.0, 0.9, 21LL << 30},       // no price: the most a day
      {1e300, 1e-300, 1.0, 21LL << 30},  // beyond what a constraint cell holds: the most a day
  };
  for (const Case& c : cases) {
    EXPECT_EQ(money_consumption_plan(c.m, c.P, c.alpha), c.c) << "m " << c.m << " P " << c.P << " alpha " << c.alpha;
  }
}

TEST(MoneyConsumption, PlansFollowMoneyAtTheMonthStartAfterPricesAreRefreshed) {
  Parameters params = test::small_parameters();
  params.variants = variant_set(std::vector<std::string>{"money_consumption"});
  auto model = test::build_model(params);
  NullSink quiet;
  model->streams().set_lines(&quiet);
  model->step();
  for (const Household& h : model->Household_list) {
    EXPECT_EQ(h.c % MacroModel::kDaysPerMonth, 0);
    EXPECT_GE(h.c, MacroModel::kDaysPerMonth);
  }
  model->Household_list[0].m = 1e4;
  model->beginning_month_events();
  const Household& rich = model->Household_list[0];
  EXPECT_EQ(rich.c, money_consumption_plan(1e4, rich.P, rich.alpha)) << "planned from this month-start's P";
}

// gated_price_moves: the gate draw is compared with Theta, the size still
// bounded by theta; a gate of 0 never moves a price, 1 always does.
TEST(GatedPriceMoves, ThetaGatesTheMoveAndThetaBoundsItsSize) {
  for (const double Theta : {0.0, 1.0}) {
    test::StreamsOnly owner;
    Firm firm = test::lone_firm(owner);
    firm.Theta = Theta;
    firm.theta = 0.02;
    firm.inv = 0;
    firm.inv_min = 5;
    firm.inv_max = 10;
    firm.p_max = 1.0;
    NullSink quiet;
    owner.streams().set_lines(&quiet);
    const BandOutcome outcome =
        firm.update_demand_for_labour(variant_set(std::vector<std::string>{"gated_price_moves"}));
    if (Theta == 0.0) {
      EXPECT_EQ(outcome, BandOutcome::below);
      EXPECT_EQ(firm.p, 0.1);
    } else {
      EXPECT_EQ(outcome, BandOutcome::below_price_rise);
      EXPECT_GT(firm.p, 0.1);
      EXPECT_LT(firm.p, 0.1 * 1.02);
    }
  }
}

// prices_find_band: a price above its band that the stock rule left alone
// falls towards it by at most theta and stops at p_max; a price inside its
// band draws nothing.
TEST(PricesFindBand, APriceOutsideMovesTowardsTheBandAndStopsAtItsEdge) {
  test::StreamsOnly owner;
  NullSink quiet;
  owner.streams().set_lines(&quiet);
  Firm firm = test::lone_firm(owner);
  firm.theta = 0.5;
  firm.p = 1.0;
  firm.p_min = 0.5;
  firm.p_max = 0.9;
  EntropyWitness witness(owner.streams(), test::find_entropy_seed([](EntropyGenerator& g) {
                           return g.random() < 1.0 && g.uniform(0.0, 0.5) > 0.2;  // a cut that would overshoot
                         }));
  EXPECT_EQ(firm.move_price_towards_band(1.0), -1);
  EXPECT_EQ(firm.p, 0.9) << "stops at the band's edge";
  witness.replica.random();
  witness.replica.uniform(0.0, 0.5);
  witness.expect_in_step();

  EntropyWitness inside(owner.streams(), 1);
  EXPECT_EQ(firm.move_price_towards_band(1.0), 0);
  inside.expect_in_step();

  firm.p = 0.1;
  EntropyWitness gated(owner.streams(), 1);
  EXPECT_EQ(firm.move_price_towards_band(0.0), 0) << "the gate closed: one draw, no move";
  EXPECT_EQ(firm.p, 0.1);
  gated.replica.random();
  gated.expect_in_step();
}

// gated_quantity_rewiring: with Psi_quant 0 a household with unmet demand
// draws its gate and nothing more; with 1 it draws the gate and then what
// the specified rewiring draws.
TEST(GatedQuantityRewiring, TheGateIsOneDrawBeforeTheSpecifiedOnes) {
  for (const double gate : {0.0, 1.0}) {
    Parameters params = test::small_parameters();
    params.variants = variant_set(std::vector<std::string>{"gated_quantity_rewiring"});
    params.Psi_quant = gate;
    auto model = test::build_model(params);
    for (std::size_t h = 0; h < model->Household_list.size(); ++h) {
      model->matrix_a_constraints.row_of(static_cast<HouseholdId>(h))[0] = 3;
    }
    model->month_flows = MonthFlows{};
    EntropyWitness witness(model->streams(), 5);
    model->update_type_a_quantity_gated();
    if (gate == 0.0) {
      EXPECT_EQ(model->month_flows.quantity_switches, 0);
      EXPECT_EQ(witness.drawn(), 2 * model->Household_list.size()) << "one 64-bit gate draw per household";
    } else {
      EXPECT_EQ(model->month_flows.quantity_switches, static_cast<std::int64_t>(model->Household_list.size()));
    }
  }
}

// firm_reserve: a firm keeps reserve_share of its wage bill before the
// dividends, and in a month without sales pays wages from it.
TEST(FirmReserve, KeepsAShareOfTheWageBillAndPaysWagesFromIt) {
  Parameters params = test::small_parameters();
  params.variants = variant_set(std::vector<std::string>{"firm_reserve"});
  params.reserve_share = 0.5;
  auto model = test::build_model(params);
  test::quiet_labour_market(*model);
  hire(*model, 0, 0);
  hire(*model, 1, 0);
  Firm& firm = model->Firm_list[0];
  firm.m = 5.0;
  model->firms_pay_wages();  // 2 x 1.0 in wages, 3.0 left
  model->firms_keep_reserves();
  EXPECT_DOUBLE_EQ(firm.m_buffer, 1.0) << "half of the wage bill 2 x 1.0";
  EXPECT_DOUBLE_EQ(firm.m, 2.0);
  model->firms_pay_profits();
  EXPECT_EQ(firm.m, 0.0);
  EXPECT_DOUBLE_EQ(firm.m_buffer, 1.0) << "the reserve is not paid out";
  const double before = model->Household_list[0].m;
  model->firms_pay_wages();  // no sales: the reserve pays what it can
  EXPECT_DOUBLE_EQ(model->Household_list[0].m - before, 1.0);
  EXPECT_EQ(firm.m_buffer, 0.0);
}

// adaptive_reservation_wages: out of work the reservation wage falls by
// wage_cut; in work it rises to the wage when the wage is higher, never falls.
TEST(AdaptiveReservationWages, FallOutOfWorkAndRiseToTheWagePaid) {
  Parameters params = test::small_parameters();
  params.variants = variant_set(std::vector<std::string>{"adaptive_reservation_wages"});
  params.wage_cut = 0.1;
  auto model = test::build_model(params);
  test::quiet_labour_market(*model);  // reservation wages 0.5, wages 1.0
  hire(*model, 0, 0);
  hire(*model, 1, 1);
  model->Firm_list[1].w = 0.25;
  model->adapt_reservation_wages();
  EXPECT_EQ(model->Household_list[0].w, 1.0) << "raised to the wage";
  EXPECT_EQ(model->Household_list[1].w, 0.5) << "a lower wage leaves it";
  EXPECT_DOUBLE_EQ(model->Household_list[2].w, 0.45) << "cut by 10% out of work";
}

// steady_start: the same draws as the specified construction (both streams
// stand where they would), prices a mark-up on unit labour cost and money in
// proportion to the employer's wage.
TEST(SteadyStart, RescalesTheSpecifiedDrawsAndDrawsNothingElse) {
  Parameters params;
  params.init_households = 50;
  params.init_firms = 10;
  params.phi_min = 1.0;
  params.phi_max = 1.2;
  params.start_money = 2.0;
  auto specified = test::build_model(params);
  params.variants = variant_set(std::vector<std::string>{"steady_start"});
  auto steady = test::build_model(params);
  EXPECT_EQ(steady->streams().entropy.outputs(), specified->streams().entropy.outputs());
  EXPECT_EQ(steady->streams().model.normal(0.0, 1.0), specified->streams().model.normal(0.0, 1.0));
  for (std::size_t j = 0; j < steady->Firm_list.size(); ++j) {
    const Firm& a = specified->Firm_list[j];
    const Firm& b = steady->Firm_list[j];
    ASSERT_EQ(a.w, b.w);
    EXPECT_DOUBLE_EQ(b.p, a.p / 0.1 * 1.1 * a.w / (21.0 * 3.0)) << "firm " << j;
  }
  for (std::size_t i = 0; i < steady->Household_list.size(); ++i) {
    const Household& a = specified->Household_list[i];
    const Household& b = steady->Household_list[i];
    const double wage = steady->Firm_list[b.connections_typeB.front()].w;
    EXPECT_DOUBLE_EQ(b.m, a.m * 2.0 * wage) << "household " << i;
    EXPECT_EQ(b.c, a.c);
    EXPECT_EQ(b.w, a.w);
  }
}

// income_consumption: the plan is this month's wage, the dividend and a
// share of money, within money; a household without an employer plans from
// its dividend and money alone.
TEST(IncomeConsumption, PlansFromIncomeAndAShareOfMoney) {
  Parameters params = test::small_parameters();
  params.variants = variant_set(std::vector<std::string>{"income_consumption"});
  params.spend_share = 0.5;
  auto model = test::build_model(params);
  test::quiet_labour_market(*model);  // wages 1.0
  hire(*model, 0, 0);
  for (Household& h : model->Household_list) {
    h.m = 4.0;
    h.dividend = 0.1;
    h.P = 0.01;
  }
  model->Household_list[3].m = 0.5;
  model->plan_consumption_from_income();
  EXPECT_EQ(model->Household_list[0].c, money_consumption_plan(1.0 + 0.1 + 2.0, 0.01, 1.0)) << "employed";
  EXPECT_EQ(model->Household_list[1].c, money_consumption_plan(0.1 + 2.0, 0.01, 1.0)) << "a lay-off cuts the plan";
  EXPECT_EQ(model->Household_list[3].c, money_consumption_plan(0.5, 0.01, 1.0)) << "never beyond its money";
}

// firm_exit: a firm whose money and reserve fall short of its wage bill
// pays what it can, dismisses everyone and starts again at the mean price
// and wage of the firms that stay; money is neither made nor lost.
TEST(FirmExit, AFirmShortOfItsWageBillIsReplacedByAnEntrant) {
  Parameters params = test::small_parameters();
  params.variants = variant_set(std::vector<std::string>{"firm_exit"});
  auto model = test::build_model(params);
  test::quiet_labour_market(*model);
  hire(*model, 0, 0);
  hire(*model, 1, 0);
  hire(*model, 2, 1);
  hire(*model, 3, 2);
  Firm& leaver = model->Firm_list[0];
  leaver.m = 1.5;  // a wage bill of 2
  leaver.inv = 7;
  leaver.open_position = 2;
  model->Firm_list[1].m = 2.0;
  model->Firm_list[1].p = 0.2;
  model->Firm_list[1].w = 1.2;
  model->Firm_list[2].m = 3.0;
  model->Firm_list[2].p = 0.4;
  model->Firm_list[2].w = 0.8;
  test::add_supplier(*model, 3, 0);
  const double money_before = total_money(*model);
  const std::vector<FirmIndex> exiting = model->firms_short_of_wages();
  ASSERT_EQ(exiting, std::vector<FirmIndex>{0});
  model->month_flows = MonthFlows{};
  model->firms_pay_wages();
  model->replace_exiting_firms(exiting);
  EXPECT_DOUBLE_EQ(total_money(*model), money_before) << "no money is made or lost";
  EXPECT_EQ(leaver.m, 0.0);
  EXPECT_TRUE(leaver.connections_typeB.empty());
  EXPECT_FALSE(model->Household_list[0].employed);
  EXPECT_FALSE(model->Household_list[1].employed);
  EXPECT_TRUE(model->Household_list[2].employed);
  EXPECT_EQ(model->month_flows.fired, 2);
  EXPECT_DOUBLE_EQ(leaver.p, 0.3);
  EXPECT_DOUBLE_EQ(leaver.w, 1.0);
  EXPECT_EQ(leaver.inv, 0);
  EXPECT_EQ(leaver.open_position, 0);
  EXPECT_EQ(leaver.connections_typeA.size(), 1u) << "the entrant keeps the customers";
}

// indexed_wages: every wage moves by indexation times the change of the
// households' mean P; without a last mean price (the first month-start)
// nothing moves.
TEST(IndexedWages, WagesFollowTheMeanPriceByTheIndexation) {
  Parameters params = test::small_parameters();
  params.variants = variant_set(std::vector<std::string>{"indexed_wages"});
  params.indexation = 0.5;
  auto model = test::build_model(params);
  for (Household& h : model->Household_list) h.P = 0.12;
  std::vector<double> wages;
  for (const Firm& f : model->Firm_list) wages.push_back(f.w);
  model->index_wages_to_prices(0.1);  // prices up 20%
  for (std::size_t j = 0; j < wages.size(); ++j) EXPECT_DOUBLE_EQ(model->Firm_list[j].w, wages[j] * 1.1);
  model->index_wages_to_prices(0.0);
  for (std::size_t j = 0; j < wages.size(); ++j) EXPECT_DOUBLE_EQ(model->Firm_list[j].w, wages[j] * 1.1);
}

// Every rule set applies cleanly; specified is the default Parameters value
// and adaptive sets what the table says; a value set after it overrides.
TEST(RuleSets, ExpandToTheirVariantsAndValues) {
  ASSERT_GE(rule_set_table().size(), 2u);
  EXPECT_STREQ(rule_set_table()[0].name, "specified");
  for (const RuleSetInfo& rules : rule_set_table()) {
    Parameters params;
    apply_rule_set(params, rules);
    EXPECT_NO_THROW(check_parameters(params)) << rules.name;
    EXPECT_EQ(find_rule_set(rules.name), &rules);
  }
  Parameters specified;
  specified.variants = variant_set(std::vector<std::string>{"firm_reserve"});
  apply_rule_set(specified, rule_set("specified"));
  EXPECT_TRUE(specified.variants.empty()) << "a rule set's variants replace those before it";

  Parameters adaptive;
  apply_rule_set(adaptive, rule_set("adaptive"));
  EXPECT_EQ(variant_names(adaptive.variants).size(), 11u);
  EXPECT_EQ(adaptive.phi_min, 1.025);
  EXPECT_EQ(adaptive.phi_max, 1.15);
  EXPECT_EQ(adaptive.wage_cut, 0.02);
  EXPECT_EQ(adaptive.init_households, Parameters{}.init_households);

  try {
    rule_set("adaptiv");
    FAIL() << "an unknown rule set was found";
  } catch (const RuleSetError& error) {
    EXPECT_EQ(std::string(error.what()), "unknown rule set 'adaptiv' (did you mean adaptive?)");
  }
}

}  // namespace
}  // namespace hm
