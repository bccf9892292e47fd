// A firm's own month-start rules: the bands as whole parts of products taken
// in double precision, the labour-demand review (positions, quota, wage cut
// and rise, when a price draw is made) and the price-change lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "economy_fixture.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {
namespace {

using test::EntropyWitness;
using test::lone_firm;

struct InventoryBandCase {
  const char* name;
  double Phi_min;
  double Phi_max;
  std::int64_t d;
  double inv_min;
  double inv_max;
};

class InventoryBand : public ::testing::TestWithParam<InventoryBandCase> {};

TEST_P(InventoryBand, IsWholePartOfDoubleProduct) {
  const InventoryBandCase& c = GetParam();
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.Phi_min = c.Phi_min;
  firm.Phi_max = c.Phi_max;
  firm.d = c.d;
  firm.update_inv_range();
  EXPECT_EQ(firm.inv_min, c.inv_min);
  EXPECT_EQ(firm.inv_max, c.inv_max);
}

// 1.15 x 100 is just below 115 in double precision, so the upper edge is 114.
INSTANTIATE_TEST_SUITE_P(FirmRules, InventoryBand,
                         ::testing::Values(InventoryBandCase{"Demand100", 1.025, 1.15, 100, 102, 114},
                                           InventoryBandCase{"Demand40", 1.025, 1.15, 40, 41, 46},
                                           InventoryBandCase{"NoDemand", 1.025, 1.15, 0, 0, 0},
                                           InventoryBandCase{"NarrowFactors", 0.02, 0.05, 130, 2, 6}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmRules, PriceBandIsWholePartOfMcProducts) {
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.update_price_range();  // mc is 0: both edges 0
  EXPECT_EQ(firm.p_min, 0.0);
  EXPECT_EQ(firm.p_max, 0.0);
  firm.mc = 10.0;
  firm.update_price_range();  // 0.25 x 10 = 2.5 -> 2
  EXPECT_EQ(firm.p_min, 2.0);
  EXPECT_EQ(firm.p_max, 10.0);
}

TEST(FirmRules, NewWageMovesByOneModelDrawWithinDelta) {
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.w = 1.5;
  owner.streams().model.seed(7);
  ModelGenerator replica;
  replica.seed(7);
  firm.new_wage();
  const double u = replica.uniform(-firm.delta, firm.delta);
  EXPECT_EQ(firm.w, 1.5 * (1.0 + u));
  EXPECT_EQ(owner.streams().model.random(), replica.random()) << "new_wage made more than one draw";
}

// One review of the labour demand. `price_draws` is the number of uniform
// draws the review must make; with theta 0 none of them moves the price.
struct LabourDemandCase {
  const char* name;
  std::int64_t inv;
  double inv_min, inv_max;
  double p_min, p_max;
  std::int64_t open_position, num_months, gamma;
  // expectations
  std::int64_t open_after, to_fire_after, months_after;
  double wage_factor_1, wage_factor_2;  // w after = (w x f1) x f2
  int price_draws;
};

class LabourDemand : public ::testing::TestWithParam<LabourDemandCase> {};

TEST_P(LabourDemand, ReviewsPositionsQuotaWageAndDraws) {
  const LabourDemandCase& c = GetParam();
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.w = 1.3;
  firm.p = 0.1;
  firm.theta = 0.0;
  firm.inv = c.inv;
  firm.inv_min = c.inv_min;
  firm.inv_max = c.inv_max;
  firm.p_min = c.p_min;
  firm.p_max = c.p_max;
  firm.open_position = c.open_position;
  firm.num_months_with_open_positions = c.num_months;
  firm.gamma = c.gamma;

  StringSink lines;
  ScopedLines capture(owner.streams(), lines);
  EntropyWitness entropy(owner.streams(), test::kEntropySeed);
  firm.update_demand_for_labour();
  for (int i = 0; i < c.price_draws; ++i) entropy.replica.random();

  EXPECT_EQ(firm.open_position, c.open_after);
  EXPECT_EQ(firm.to_fire, c.to_fire_after);
  EXPECT_EQ(firm.num_months_with_open_positions, c.months_after);
  EXPECT_EQ(firm.w, (1.3 * c.wage_factor_1) * c.wage_factor_2);
  EXPECT_EQ(firm.p, 0.1) << "theta 0 never moves the price";
  EXPECT_EQ(lines.text, "") << "theta 0 writes no price line";
  entropy.expect_in_step();
}

INSTANTIATE_TEST_SUITE_P(
    FirmRules, LabourDemand,
    ::testing::Values(
        // Stock on a band edge counts as within the band: nothing but the wage cut, no draw.
        LabourDemandCase{"StockOnLowerEdge", 5, 5, 9, 0, 1, 0, 0, 24, 0, 0, 0, 0.9, 1.0, 0},
        LabourDemandCase{"StockOnUpperEdge", 9, 5, 9, 0, 1, 0, 0, 24, 0, 0, 0, 0.9, 1.0, 0},
        // Below the band with a price not below p_max: a position, no draw.
        LabourDemandCase{"BelowBandPriceAtPmax", 2, 5, 9, 0, 0.1, 0, 0, 24, 1, 0, 0, 0.9, 1.0, 0},
        LabourDemandCase{"BelowBandPriceAbovePmax", 2, 5, 9, 0, 0, 0, 0, 24, 1, 0, 0, 0.9, 1.0, 0},
        // Above the band with a price not above p_min: a quota, no draw.
        LabourDemandCase{"AboveBandPriceAtPmin", 12, 5, 9, 0.1, 1, 0, 0, 24, 0, 1, 0, 0.9, 1.0, 0},
        // Price inside the price band: the draw is made even with theta 0.
        LabourDemandCase{"BelowBandDrawsWithThetaZero", 2, 5, 9, 0, 1, 0, 0, 24, 1, 0, 0, 0.9, 1.0, 1},
        LabourDemandCase{"AboveBandDrawsWithThetaZero", 12, 5, 9, 0, 1, 0, 0, 24, 0, 1, 0, 0.9, 1.0, 1},
        // gamma 0: a firm without positions has its counter at gamma, so 0.9 then 1.1.
        LabourDemandCase{"GammaZeroCutsThenRaises", 5, 5, 9, 0, 1, 0, 0, 0, 0, 0, 0, 0.9, 1.1, 0},
        // An open position counts a month instead of cutting the wage.
        LabourDemandCase{"OpenPositionCountsMonth", 5, 5, 9, 0, 1, 2, 3, 24, 2, 0, 4, 1.0, 1.0, 0},
        LabourDemandCase{"CounterReachesGammaRaises", 5, 5, 9, 0, 1, 1, 23, 24, 1, 0, 24, 1.0, 1.1, 0},
        LabourDemandCase{"CounterPastGammaNoRaise", 5, 5, 9, 0, 1, 1, 24, 24, 1, 0, 25, 1.0, 1.0, 0},
        // Positions and quota only ever rise.
        LabourDemandCase{"PositionAddsToExisting", 0, 5, 9, 0, 0, 3, 7, 24, 4, 0, 8, 1.0, 1.0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Price moves: one gate draw below theta, one size draw, one line with the
// new price's shortest round-trip text. Expected lines computed independently.
struct PriceMoveCase {
  const char* name;
  bool below_band;  // increase when below the band, decrease when above
  const char* line;
};

class PriceMove : public ::testing::TestWithParam<PriceMoveCase> {};

TEST_P(PriceMove, WritesOneLineWithShortestRoundTripText) {
  const PriceMoveCase& c = GetParam();
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.theta = 0.5;
  firm.inv_min = 5;
  firm.inv_max = 9;
  firm.inv = c.below_band ? 2 : 12;
  firm.p_max = 1.0;  // so an increase is possible
  firm.p_min = 0.0;

  StringSink lines;
  ScopedLines capture(owner.streams(), lines);
  // Entropy seed 1: the gate draw is 0.134... < theta, the size draw 0.847...
  EntropyWitness entropy(owner.streams(), 1);
  firm.update_demand_for_labour();

  const double gate = entropy.replica.random();
  ASSERT_LT(gate, firm.theta);
  const double v = entropy.replica.uniform(0.0, 0.5);
  const double expected_price = c.below_band ? 0.1 * (1.0 + v) : 0.1 * (1.0 - v);
  EXPECT_EQ(firm.p, expected_price);
  EXPECT_EQ(lines.text, std::string(c.line) + "\n");
  EXPECT_EQ(lines.text,
            std::string(c.below_band ? "increase price: " : "decrease price: ") + number_text(firm.p) + "\n");
  const std::string text = lines.text.substr(16, lines.text.size() - 17);
  EXPECT_EQ(std::strtod(text.c_str(), nullptr), firm.p) << "the text must read back as the same price";
  entropy.expect_in_step();
}

INSTANTIATE_TEST_SUITE_P(FirmRules, PriceMove,
                         ::testing::Values(
                             // seventeen significant digits, all written
                             PriceMoveCase{"Increase", true, "increase price: 0.14237168684686163"},
                             PriceMoveCase{"Decrease", false, "decrease price: 0.05762831315313837"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FirmRules, GateDrawEqualToThetaMovesNoPrice) {
  // theta is set to the review's own gate draw: "draw < theta" fails.
  EntropyGenerator g;
  g.seed(test::kEntropySeed);
  const double gate = g.random();
  for (const bool below_band : {true, false}) {
    test::StreamsOnly owner;
    Firm firm = lone_firm(owner);
    firm.theta = gate;
    firm.inv_min = 5;
    firm.inv_max = 9;
    firm.inv = below_band ? 2 : 12;
    firm.p_max = 1.0;
    StringSink lines;
    ScopedLines capture(owner.streams(), lines);
    EntropyWitness entropy(owner.streams(), test::kEntropySeed);
    firm.update_demand_for_labour();
    entropy.replica.random();
    entropy.expect_in_step();
    EXPECT_EQ(firm.p, 0.1);
    EXPECT_EQ(lines.text, "");
  }
}

TEST(FirmRules, PriceOperationsMoveByThetaTimesOneDraw) {
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.theta = 0.02;
  StringSink lines;
  ScopedLines capture(owner.streams(), lines);
  EntropyWitness entropy(owner.streams(), test::kEntropySeed);
  firm.increase_price();
  const double up = 0.1 * (1.0 + entropy.replica.uniform(0.0, 0.02));
  EXPECT_EQ(firm.p, up);
  firm.decrease_price();
  EXPECT_EQ(firm.p, up * (1.0 - entropy.replica.uniform(0.0, 0.02)));
  EXPECT_EQ(lines.text, "increase price: " + number_text(up) + "\ndecrease price: " + number_text(firm.p) + "\n");
  entropy.expect_in_step();
}

TEST(FirmRules, ProduceAddsLambdaPerWorker) {
  test::StreamsOnly owner;
  Firm firm = lone_firm(owner);
  firm.inv = 4;
  firm.connections_typeB = {3, 1};
  firm.produce();
  EXPECT_EQ(firm.daily_produces, 6);
  EXPECT_EQ(firm.inv, 10);
  firm.connections_typeB.clear();
  firm.produce();
  EXPECT_EQ(firm.daily_produces, 0) << "a firm without workers produces nothing";
  EXPECT_EQ(firm.inv, 10);
}

}  // namespace
}  // namespace hm
