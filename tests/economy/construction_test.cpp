// Model construction: parameter sets outside the limits are refused before
// anything is built, with the parameter named; a built model has its ids in
// list order, every household employed with distinct suppliers, firm bands
// around the drawn price and level, and endowments and supplier lists that
// depend on the model seed alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "economy_fixture.hpp"

namespace hm {
namespace {

// One parameter set that must be refused. `name` becomes the suffix of the generated test's name,
// while `named` is the identifier searched for in the error text.
struct BadParameters {
  const char* name;
  Parameters params;
  const char* named;  // the parameter the message must name
};

// Starts from 5 households and 10 firms, so a case differs from an accepted set only by its own
// change. `change` is a plain function pointer, so a lambda passed here must not capture anything.
Parameters with(void (*change)(Parameters&)) {
  Parameters p;
  p.init_households = 5;
  p.init_firms = 10;
  change(p);
  return p;
}

// True when `word` occurs in `text` as a whole identifier (so "n" is not found in "init_firms").
bool names_word(const std::string& text, const std::string& word) {
  // The cast matters because std::isalnum has undefined behaviour for a negative char value.
  const auto is_ident = [](char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; };
  // The search resumes one character after a rejected match, so a later whole-word occurrence is
  // still found. Looking for "n" in "init_firms: n" rejects the n between two i's at position 1
  // and accepts the last one.
  for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !is_ident(text[at - 1]);
    const bool ends = at + word.size() == text.size() || !is_ident(text[at + word.size()]);
    if (starts && ends) return true;
  }
  return false;
}

class ParameterLimits : public ::testing::TestWithParam<BadParameters> {};

// The test keeps its own handle on the streams, so their output counts can still be read after the
// constructor has thrown. Unchanged counts on both streams show that the refusal came before any
// draw.
TEST_P(ParameterLimits, RefusedBeforeAnythingIsBuiltNamingTheParameter) {
  const BadParameters& c = GetParam();
  auto streams = test::seeded_streams();
  const std::uint64_t model_draws = streams->model.outputs();
  const std::uint64_t entropy_draws = streams->entropy.outputs();
  try {
    MacroModel model(c.params, streams);
    // FAIL returns from the test at once, so the draw counts below are compared only after a
    // refusal. An exception of another type is not caught here, and the framework reports it as a
    // failure.
    FAIL() << "a model was built";
  } catch (const ParameterError& e) {
    EXPECT_TRUE(names_word(e.what(), c.named)) << e.what();
  }
  EXPECT_EQ(streams->model.outputs(), model_draws) << "drew endowments before refusing";
  EXPECT_EQ(streams->entropy.outputs(), entropy_draws) << "drew employers before refusing";
}

// Several cases sit right on the refused side of a limit: 0 households, as many firms as
// suppliers, and a seed of 2^32. `std::int64_t{1}` keeps that shift in 64 bits, where a 32-bit int
// would overflow.
INSTANTIATE_TEST_SUITE_P(
    Construction, ParameterLimits,
    ::testing::Values(
        BadParameters{"NoHouseholds", with([](Parameters& p) { p.init_households = 0; }), "init_households"},
        BadParameters{"NegativeHouseholds", with([](Parameters& p) { p.init_households = -3; }), "init_households"},
        BadParameters{"NoSuppliers", with([](Parameters& p) { p.num_typeA = 0; }), "num_typeA"},
        BadParameters{"FirmsEqualSuppliers", with([](Parameters& p) { p.init_firms = p.num_typeA; }), "init_firms"},
        BadParameters{"FirmsFewerThanSuppliers", with([](Parameters& p) { p.init_firms = 3; }), "init_firms"},
        BadParameters{"SeedNegative", with([](Parameters& p) { p.seed = -1; }), "seed"},
        BadParameters{"SeedTwoToThe32", with([](Parameters& p) { p.seed = std::int64_t{1} << 32; }), "seed"},
        BadParameters{"NegativeN", with([](Parameters& p) { p.n = -1; }), "n"},
        BadParameters{"NegativeBeta", with([](Parameters& p) { p.beta = -1; }), "beta"},
        BadParameters{"NegativeLambda", with([](Parameters& p) { p.lambda_ = -1; }), "lambda_"}),
    [](const auto& info) { return std::string(info.param.name); });

// The accepted neighbours of the refused cases: seed 4294967295 is 2^32 - 1, and one firm more
// than the supplier count is enough.
TEST(Construction, ParameterSetsOnTheLimitsAreAccepted) {
  const std::vector<Parameters> accepted = {
      with([](Parameters& p) { p.seed = 0; }),
      with([](Parameters& p) { p.seed = 4294967295; }),
      with([](Parameters& p) { p.init_firms = p.num_typeA + 1; }),
      with([](Parameters& p) { p.num_typeA = 1; }),
      with([](Parameters& p) {
        // The three zeros are set together, so the step below also runs with no visits allowed and
        // no output per worker.
        p.n = 0;
        p.beta = 0;
        p.lambda_ = 0;
      }),
  };
  for (const Parameters& p : accepted) {
    // Each model is also stepped once, since a limit value might build and then fail in use. The
    // check is not fatal, so the remaining sets are still tried after a failure.
    EXPECT_NO_THROW({
      auto model = test::build_model(p);
      model->step();
    });
  }
}

// Firm ids continue after the household ids, so with a single household firm j has id 1 + j.
TEST(Construction, SingleHouseholdModelHasIdZeroAndFirmsFromOne) {
  Parameters p;
  p.init_households = 1;
  p.init_firms = 10;
  auto model = test::build_model(p);
  ASSERT_EQ(model->Household_list.size(), 1u);
  const Household& h = model->Household_list[0];
  EXPECT_EQ(h.unique_id, 0u);
  EXPECT_TRUE(h.employed);
  ASSERT_EQ(h.connections_typeB.size(), 1u);
  EXPECT_EQ(h.connections_typeA.size(), 7u);
  for (std::size_t j = 0; j < 10; ++j) EXPECT_EQ(model->Firm_list[j].unique_id, 1 + j);
  for (int month = 0; month < 3; ++month) model->step();
  const double rate = model->datacollector.series("Employment Rate").back();
  // With one household the rate can only be 0/1 or 1/1, whatever happened in the three months.
  EXPECT_TRUE(rate == 0.0 || rate == 1.0);
  // The mean and the maximum of a single dividend are the same number, so exact equality is right.
  EXPECT_EQ(model->datacollector.series("Mean Dividend").back(), model->datacollector.series("Max Dividend").back());
}

class BuiltModel : public ::testing::Test {
 protected:
  // Returns a fresh copy on each call, so a test can alter one field without touching the set the
  // others use.
  static Parameters params() {
    Parameters p;
    p.init_households = 60;
    p.init_firms = 12;
    p.num_typeA = 4;
    p.seed = 42;
    return p;
  }
};

// What a day's shopping reads of a household (money, suppliers, planned
// consumption) is its record's first cache line: a shopper's turn fetches
// that line only.
TEST(HouseholdLayout, ShoppingFieldsShareTheFirstCacheLine) {
  // Offsets within the record match cache line offsets only if the record itself starts on a
  // 64-byte boundary.
  static_assert(alignof(Household) == 64);
  const Household household(0, nullptr, HouseholdFields{});
  const auto* record = reinterpret_cast<const char*>(&household);
  // Gives the offset just past the field's last byte, so at most 64 means the whole field lies in
  // the first line. An 8-byte field at offset 56 ends at 64 and still passes.
  auto end_of = [&](const auto& field) {
    return reinterpret_cast<const char*>(&field) - record + static_cast<std::ptrdiff_t>(sizeof field);
  };
  EXPECT_LE(end_of(household.m), 64);
  EXPECT_LE(end_of(household.connections_typeA), 64);
  EXPECT_LE(end_of(household.c), 64);
  EXPECT_LE(end_of(household.unique_id), 64);
}

TEST_F(BuiltModel, IdsMatchListPositions) {
  auto model = test::build_model(params());
  for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(model->Household_list[i].unique_id, i);
  for (std::size_t j = 0; j < 12; ++j) {
    EXPECT_EQ(model->Firm_list[j].unique_id, 60 + j);
    EXPECT_EQ(model->firm_id(static_cast<FirmIndex>(j)), 60 + j);
    // Comparing addresses shows that the lookup returns the element of Firm_list itself and not an
    // equal copy.
    EXPECT_EQ(&model->firm_by_id(static_cast<std::uint32_t>(60 + j)), &model->Firm_list[j]);
  }
  EXPECT_EQ(model->num_households, 60);
  EXPECT_EQ(model->num_firms, 12);
}

// The schedule lists the households, then the firms, in id order, and keeps
// them as two runs (not a pointer per agent).
TEST_F(BuiltModel, ScheduleRegistersHouseholdsThenFirmsInTwoRuns) {
  auto model = test::build_model(params());
  ASSERT_EQ(model->schedule.size(), 72u);
  // The schedule must point at the elements of the lists themselves, so position i is also the
  // agent's id.
  for (std::size_t i = 0; i < 60; ++i) EXPECT_EQ(model->schedule.agent(i), &model->Household_list[i]) << i;
  for (std::size_t j = 0; j < 12; ++j) EXPECT_EQ(model->schedule.agent(60 + j), &model->Firm_list[j]) << j;
  EXPECT_EQ(model->schedule.runs(), 2u);
}

TEST_F(BuiltModel, StartsAtRestWithEveryHouseholdEmployedAndDistinctSuppliers) {
  auto model = test::build_model(params());
  EXPECT_EQ(model->step_count, 0);
  EXPECT_EQ(model->current_day, 1);
  EXPECT_EQ(model->total_production, 0);
  EXPECT_EQ(model->datacollector.length(), 0u);
  // Adds up the employment lists of all firms. A total of 60, with one employer per household
  // checked below, leaves no room for a stray or repeated worker.
  std::size_t workers = 0;
  for (const auto& f : model->Firm_list) {
    workers += f.connections_typeB.size();
    // Households were linked in id order, so every firm lists them in increasing id order.
    EXPECT_TRUE(std::is_sorted(f.connections_typeA.begin(), f.connections_typeA.end()));
    EXPECT_TRUE(std::is_sorted(f.connections_typeB.begin(), f.connections_typeB.end()));
    // adjacent_find sees only neighbouring equals, so this proves there are no duplicates because
    // the list is sorted.
    EXPECT_EQ(std::adjacent_find(f.connections_typeA.begin(), f.connections_typeA.end()), f.connections_typeA.end());
  }
  EXPECT_EQ(workers, 60u);
  for (const auto& h : model->Household_list) {
    EXPECT_TRUE(h.employed);
    ASSERT_EQ(h.connections_typeB.size(), 1u);
    EXPECT_TRUE(test::contains(model->Firm_list[h.connections_typeB[0]].connections_typeB, h.unique_id));
    ASSERT_EQ(h.connections_typeA.size(), 4u);
    // Sorts a copy, because a supplier's position in the household's own list is its slot in the
    // constraint matrix, and reordering that list would break the pairing.
    std::vector<FirmIndex> sorted = h.connections_typeA;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end()) << "household " << h.unique_id;
    for (FirmIndex f : h.connections_typeA) {
      EXPECT_TRUE(test::contains(model->Firm_list[f].connections_typeA, h.unique_id));
    }
    // Daily demand is c / 21 in whole units, so the range 21 to 104 means 1 to 4 units a day.
    EXPECT_GE(h.c, 21);
    EXPECT_LE(h.c, 104);
    EXPECT_EQ(h.dividend, 0.0);
    EXPECT_EQ(h.P, 0.0);
    EXPECT_EQ(h.num_typeA, 4);
    for (std::size_t slot = 0; slot < 4; ++slot) {
      // kEmpty means the supplier was not visited; it differs from 0, which records a visit where
      // stock covered the demand.
      EXPECT_EQ(model->matrix_a_constraints.cell(h.unique_id, slot), ConstraintMatrix::kEmpty);
    }
  }
}

TEST_F(BuiltModel, FirmBandsSurroundDrawnPriceAndLevel) {
  auto model = test::build_model(params());
  for (const auto& f : model->Firm_list) {
    // Exact comparison works only while the model forms the edge from the same double product;
    // another order of operations could differ in the last bit.
    EXPECT_EQ(f.p_min, 0.9 * f.p);
    EXPECT_EQ(f.p_max, 1.1 * f.p);
    // Some whole level L in 0..9 gives both inventory edges.
    bool level_found = false;
    for (int level = 0; level <= 9; ++level) {
      // Both edges must fit the same level, so a lower edge from level 3 with an upper edge from
      // level 4 fails. Level 0 gives a band of 0 to 0.
      level_found |= f.inv_min == 0.9 * level && f.inv_max == 1.1 * level;
    }
    EXPECT_TRUE(level_found) << "firm " << f.unique_id << ": " << f.inv_min << " " << f.inv_max;
    EXPECT_EQ(f.inv, 0);
    EXPECT_EQ(f.d, 0);
    EXPECT_EQ(f.m, 0.0);
    EXPECT_EQ(f.open_position, 0);
    EXPECT_EQ(f.to_fire, 0);
  }
}

TEST_F(BuiltModel, SameSeedGivesSameEndowmentsAndSuppliersWhateverTheEntropy) {
  auto first = test::build_model(params(), 1);
  auto second = test::build_model(params(), 2);
  // Gathered over all households, because two entropy seeds can still give one particular
  // household the same employer.
  bool some_employer_differs = false;
  for (std::size_t i = 0; i < 60; ++i) {
    const Household& a = first->Household_list[i];
    const Household& b = second->Household_list[i];
    EXPECT_EQ(a.w, b.w);
    EXPECT_EQ(a.m, b.m);
    EXPECT_EQ(a.c, b.c);
    EXPECT_EQ(a.connections_typeA, b.connections_typeA) << "household " << i;
    some_employer_differs |= a.connections_typeB != b.connections_typeB;
  }
  for (std::size_t j = 0; j < 12; ++j) {
    const Firm& a = first->Firm_list[j];
    const Firm& b = second->Firm_list[j];
    EXPECT_EQ(a.w, b.w);
    EXPECT_EQ(a.p, b.p);
    EXPECT_EQ(a.p_min, b.p_min);
    EXPECT_EQ(a.p_max, b.p_max);
    EXPECT_EQ(a.inv_min, b.inv_min);
    EXPECT_EQ(a.inv_max, b.inv_max);
    // Customer lists mirror the households' supplier choices, so they too must not depend on the
    // entropy seed.
    EXPECT_EQ(a.connections_typeA, b.connections_typeA);
  }
  EXPECT_TRUE(some_employer_differs) << "employers come from the entropy generator";

  // The same entropy seed as well gives the same employers.
  auto third = test::build_model(params(), 1);
  for (std::size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(third->Household_list[i].connections_typeB, first->Household_list[i].connections_typeB);
  }
}

TEST_F(BuiltModel, DifferentSeedGivesDifferentEndowments) {
  Parameters other = params();
  other.seed = 43;
  // Both models use the default entropy seed, so the differences below come from the model seed,
  // 42 against 43.
  auto a = test::build_model(params());
  auto b = test::build_model(other);
  EXPECT_NE(a->Household_list[0].w, b->Household_list[0].w);
  EXPECT_NE(a->Firm_list[0].p, b->Firm_list[0].p);
}

}  // namespace
}  // namespace hm
