// The labour market on hand-built economies: firing by quota (which worker,
// how many draws), who searches, how many candidates are drawn, and hires and
// moves within one search.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "economy_fixture.hpp"

namespace hm {
namespace {

using test::contains;
using test::EntropyWitness;
using test::hire;

// Four unemployed households with reservation wage 0.5 and eight firms paying
// 1.0 with no open position and no firing quota. pi is 0, so an employed
// household whose employer pays at least its own wage never searches.
class LabourMarket : public ::testing::Test {
 protected:
  void SetUp() override {
    model = test::build_model(test::small_parameters());
    test::quiet_labour_market(*model);
  }

  Household& household(HouseholdId id) { return model->Household_list[id]; }
  Firm& firm(FirmIndex index) { return model->Firm_list[index]; }

  std::unique_ptr<MacroModel> model;
};

TEST_F(LabourMarket, QuotaAboveWorkforceDismissesEveryWorkerWithOneDrawEach) {
  model->beta = 0;  // the job search then draws only its uniform per household
  hire(*model, 2, 0);
  hire(*model, 0, 0);
  firm(0).to_fire = 3;

  for (int month = 0; month < 2; ++month) {
    SCOPED_TRACE(month);
    EntropyWitness entropy(model->streams(), test::kEntropySeed + static_cast<std::uint64_t>(month));
    model->update_type_b();
    entropy.replica.randint_closed(0, 1);  // first dismissal among two workers
    entropy.replica.randint_closed(0, 0);  // second among one; no third draw
    for (int h = 0; h < 4; ++h) entropy.replica.random();
    entropy.expect_in_step();

    EXPECT_TRUE(firm(0).connections_typeB.empty());
    EXPECT_EQ(firm(0).to_fire, 3) << "firing does not use up the quota";
    for (HouseholdId h : {0u, 2u}) {
      EXPECT_FALSE(household(h).employed);
      EXPECT_TRUE(household(h).connections_typeB.empty());
    }
    // Next month the same quota applies again.
    hire(*model, 2, 0);
    hire(*model, 0, 0);
  }
}

TEST_F(LabourMarket, FiringDrawPicksWorkerByPositionAndClosesTheGap) {
  model->beta = 0;
  for (HouseholdId h : {3u, 1u, 0u}) hire(*model, h, 2);
  firm(2).to_fire = 1;
  EntropyWitness entropy(model->streams(), test::kEntropySeed);
  model->update_type_b();
  const auto k = static_cast<std::size_t>(entropy.replica.randint_closed(0, 2));
  for (int h = 0; h < 4; ++h) entropy.replica.random();
  entropy.expect_in_step();

  std::vector<HouseholdId> expected = {3, 1, 0};
  const HouseholdId dismissed = expected[k];
  expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(k));
  EXPECT_EQ(firm(2).connections_typeB, expected);
  EXPECT_FALSE(household(dismissed).employed);
  EXPECT_TRUE(household(dismissed).connections_typeB.empty());
  for (HouseholdId h : expected) EXPECT_EQ(household(h).connections_typeB, std::vector<FirmIndex>{2});
  EXPECT_EQ(firm(2).to_fire, 1);
}

TEST_F(LabourMarket, NoQuotaOrNoWorkersMeansNoFiringDraw) {
  model->beta = 0;
  hire(*model, 0, 1);
  hire(*model, 1, 1);
  firm(1).to_fire = 0;
  firm(5).to_fire = 2;  // no workers
  EntropyWitness entropy(model->streams(), test::kEntropySeed);
  model->update_type_b();
  for (int h = 0; h < 4; ++h) entropy.replica.random();
  entropy.expect_in_step();
  EXPECT_EQ(firm(1).connections_typeB, (std::vector<HouseholdId>{0, 1}));
}

// Household 0's search: who searches and how many candidates it draws. No
// firm has an open position, so nobody is hired and the draws are the whole story.
struct SearchCase {
  const char* name;
  bool employed;
  double own_wage;  // employer pays 1.0
  double pi;
  std::int64_t beta;
  std::vector<std::int64_t> candidate_ranges;  // each candidate draw is in [0, range - 1]
};

class JobSearchDraws : public LabourMarket, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(JobSearchDraws, OneUniformPerHouseholdThenOneDrawPerCandidate) {
  const SearchCase& c = GetParam();
  for (HouseholdId h = 1; h < 4; ++h) hire(*model, h, 7);
  if (c.employed) hire(*model, 0, 0);
  household(0).w = c.own_wage;
  model->pi = c.pi;
  model->beta = c.beta;

  EntropyWitness entropy(model->streams(), test::kEntropySeed);
  model->update_type_b();
  entropy.replica.random();
  for (std::int64_t range : c.candidate_ranges) entropy.replica.randint_closed(0, range - 1);
  for (int h = 1; h < 4; ++h) entropy.replica.random();
  entropy.expect_in_step();
  EXPECT_EQ(household(0).employed, c.employed);
}

INSTANTIATE_TEST_SUITE_P(LabourMarket, JobSearchDraws,
                         ::testing::Values(
                             // Employer pays the household's own wage: searches with probability pi (0 here).
                             SearchCase{"EmployedPaidOwnWageSearchesWithPi", true, 1.0, 0.0, 50, {}},
                             // Employer pays less than the household's wage: always one candidate, never the employer.
                             SearchCase{"EmployedPaidLessAlwaysDrawsOneCandidate", true, 1.5, 0.0, 50, {7}},
                             // Unemployed: beta draws from a shrinking list, stopping when it is empty.
                             SearchCase{"UnemployedDrawsBetaCandidates", false, 0.5, 0.0, 3, {8, 7, 6}},
                             SearchCase{"UnemployedStopsWhenListEmpty", false, 0.5, 0.0, 50, {8, 7, 6, 5, 4, 3, 2, 1}},
                             SearchCase{"UnemployedWithBetaZeroDrawsNoCandidate", false, 0.5, 0.0, 0, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LabourMarket, UniformEqualToPiMeansNoSearch) {
  // Household 0 is paid its own wage, so it searches with probability pi;
  // pi is set to its own uniform draw, and "u < pi" fails.
  for (HouseholdId h = 0; h < 4; ++h) hire(*model, h, h);
  household(0).w = 1.0;
  firm(4).open_position = 1;
  firm(4).w = 9.0;  // would take over any household that searched and drew it
  EntropyGenerator g;
  g.seed(test::kEntropySeed);
  model->pi = g.random();
  model->streams().seed_entropy(test::kEntropySeed);
  model->update_type_b();
  EXPECT_EQ(household(0).connections_typeB, std::vector<FirmIndex>{0});
}

TEST_F(LabourMarket, UnemployedIsHiredThenMovesToBetterPayWithinOneSearch) {
  // Household 0 (w 0.9) is unemployed; the others work for firm 7 and do not search.
  household(0).w = 0.9;
  for (HouseholdId h = 1; h < 4; ++h) hire(*model, h, 7);
  const double wages[8] = {1.0, 1.2, 1.1, 1.2, 3.0, 0.5, 1.15, 1.0};
  const std::int64_t open[8] = {1, 1, 1, 1, 0, 1, 1, 0};
  for (FirmIndex f = 0; f < 8; ++f) {
    firm(f).w = wages[f];
    firm(f).open_position = open[f];
  }
  // An entropy seed whose first candidate is firm 0 (pays 1.0) and second firm 1 (pays 1.2).
  const std::uint64_t seed = test::find_entropy_seed([](EntropyGenerator& g) {
    g.random();
    return g.randint_closed(0, 7) == 0 && g.randint_closed(0, 6) == 0;
  });

  EntropyWitness entropy(model->streams(), seed);
  model->update_type_b();
  entropy.replica.random();
  for (std::int64_t range = 8; range >= 1; --range) entropy.replica.randint_closed(0, range - 1);
  for (int h = 1; h < 4; ++h) entropy.replica.random();
  entropy.expect_in_step();  // the search went on after the hire, through all eight firms

  // Hired by firm 0, moved to firm 1; firm 3 (1.2, equal) and firm 6 (1.15)
  // do not take it over, nor does firm 4 (3.0) without an open position.
  EXPECT_TRUE(household(0).employed);
  EXPECT_EQ(household(0).connections_typeB, std::vector<FirmIndex>{1});
  EXPECT_EQ(firm(1).connections_typeB, std::vector<HouseholdId>{0});
  for (FirmIndex f : {0u, 2u, 3u, 4u, 5u, 6u}) EXPECT_TRUE(firm(f).connections_typeB.empty()) << "firm " << f;
  for (FirmIndex f = 0; f < 8; ++f) EXPECT_EQ(firm(f).open_position, open[f]) << "hiring closes no position";
}

TEST_F(LabourMarket, CandidatePayingExactlyReservationWageHires) {
  household(0).w = 1.0;
  for (HouseholdId h = 1; h < 4; ++h) hire(*model, h, 7);
  firm(4).open_position = 1;  // pays exactly 1.0; every other firm has no position
  model->streams().seed_entropy(test::kEntropySeed);
  model->update_type_b();
  EXPECT_EQ(household(0).connections_typeB, std::vector<FirmIndex>{4});
  EXPECT_TRUE(household(0).employed);
}

TEST_F(LabourMarket, FirmWithoutOpenPositionNeverHiresWhateverItPays) {
  for (auto& f : model->Firm_list) f.w = 5.0;
  model->streams().seed_entropy(test::kEntropySeed);
  model->update_type_b();
  for (const auto& h : model->Household_list) EXPECT_FALSE(h.employed);
  for (const auto& f : model->Firm_list) EXPECT_TRUE(f.connections_typeB.empty());
}

TEST_F(LabourMarket, EmployedMovesOnlyForStrictlyHigherWage) {
  for (HouseholdId h = 1; h < 4; ++h) hire(*model, h, 7);
  hire(*model, 0, 0);
  household(0).w = 2.0;  // employer pays less than its wage: always searches, one candidate
  for (FirmIndex f = 1; f < 7; ++f) firm(f).open_position = 1;
  firm(7).open_position = 1;
  firm(7).w = 1.0;

  // Every candidate pays the employer's wage: no move.
  model->streams().seed_entropy(test::kEntropySeed);
  model->update_type_b();
  EXPECT_EQ(household(0).connections_typeB, std::vector<FirmIndex>{0});

  // Every candidate pays a little more: a move to the one drawn (the list is Firm_list less firm 0).
  for (FirmIndex f = 1; f < 8; ++f) firm(f).w = 1.01;
  EntropyWitness entropy(model->streams(), test::kEntropySeed);
  model->update_type_b();
  entropy.replica.random();
  const auto moved_to = static_cast<FirmIndex>(entropy.replica.randint_closed(0, 6) + 1);
  EXPECT_EQ(household(0).connections_typeB, std::vector<FirmIndex>{moved_to});
  EXPECT_EQ(firm(moved_to).connections_typeB.back(), 0u);
  EXPECT_TRUE(firm(0).connections_typeB.empty());
  EXPECT_TRUE(household(0).employed);
}

TEST_F(LabourMarket, SeveralHiresBySameFirmLeaveItsOpenPositionUnchanged) {
  firm(3).open_position = 1;
  model->streams().seed_entropy(test::kEntropySeed);
  model->update_type_b();
  EXPECT_EQ(firm(3).connections_typeB, (std::vector<HouseholdId>{0, 1, 2, 3}));
  EXPECT_EQ(firm(3).open_position, 1);
  for (const auto& h : model->Household_list) {
    EXPECT_TRUE(h.employed);
    EXPECT_EQ(h.connections_typeB, std::vector<FirmIndex>{3});
  }
}

}  // namespace
}  // namespace hm
