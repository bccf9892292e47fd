// Hand-built economies for the behavioural tests of the economy: a small
// MacroModel whose links, fields and constraint cells a test sets by hand,
// and a private replica of the entropy stream that predicts the draws a phase
// must make and checks that it made exactly those.
// Invariant kept by every helper: links are changed on both sides at once, so
// a fixture stays a valid economy (mirrored links, `employed` matching the
// employment list) for whatever the test leaves untouched.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "economy/model.hpp"
#include "toolkit/entropy_generator.hpp"
#include "toolkit/run_streams.hpp"

namespace hm::test {

inline constexpr std::uint64_t kEntropySeed = 20240611;

// Four households, eight firms, two suppliers each; every other parameter at its default.
inline Parameters small_parameters() {
  Parameters p;
  p.init_households = 4;
  p.init_firms = 8;
  p.num_typeA = 2;
  return p;
}

// Fresh streams whose entropy stream is seeded with `entropy_seed`.
inline std::shared_ptr<RunStreams> seeded_streams(std::uint64_t entropy_seed = kEntropySeed) {
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(entropy_seed);
  return streams;
}

// A model on streams of its own with the entropy stream seeded, so its employers are fixed too.
inline std::unique_ptr<MacroModel> build_model(const Parameters& params, std::uint64_t entropy_seed = kEntropySeed) {
  return std::make_unique<MacroModel>(params, seeded_streams(entropy_seed));
}

// A model of no economy, holding only streams: the owner of a lone firm, whose
// rules draw from their model's streams.
struct StreamsOnly : Model {
  StreamsOnly() : Model(seeded_streams()) {}
};

// Removes every supplier and employment link on both sides, marks every
// household unemployed and empties the constraint matrix.
inline void clear_links(MacroModel& model) {
  for (auto& household : model.Household_list) {
    household.connections_typeA.clear();
    household.connections_typeB.clear();
    household.employed = false;
  }
  for (auto& firm : model.Firm_list) {
    firm.connections_typeA.clear();
    firm.connections_typeB.clear();
  }
  model.matrix_a_constraints.clear();
}

// A quiet labour market: no links, every household unemployed with
// reservation wage 0.5, every firm paying 1.0 with no open position and no
// firing quota, and pi 0, so that an employed household whose employer pays
// at least its own wage never searches.
inline void quiet_labour_market(MacroModel& model) {
  clear_links(model);
  model.pi = 0.0;
  for (auto& h : model.Household_list) h.w = 0.5;
  for (auto& f : model.Firm_list) {
    f.w = 1.0;
    f.open_position = 0;
    f.to_fire = 0;
  }
}

// Appends firm `firm` (a Firm_list index) to household `household`'s suppliers, both sides.
inline void add_supplier(MacroModel& model, HouseholdId household, FirmIndex firm) {
  auto& suppliers = model.Household_list[household].connections_typeA;
  ASSERT_LT(suppliers.size(), static_cast<std::size_t>(model.num_typeA)) << "household " << household;
  suppliers.push_back(firm);
  model.add_customer(household, suppliers.size() - 1, firm);
}

// Makes firm `firm` the employer of an unemployed household, both sides.
inline void hire(MacroModel& model, HouseholdId household, FirmIndex firm) {
  Household& h = model.Household_list[household];
  ASSERT_TRUE(h.connections_typeB.empty()) << "household " << household << " already has an employer";
  h.connections_typeB.push_back(firm);
  h.employed = true;
  model.add_worker(household, firm);
}

// A firm owned by `owner` alone with the default parameters, price 0.1, wage
// 1.0, no stock, both bands 0 and every counter 0; a test sets what its case needs.
inline Firm lone_firm(StreamsOnly& owner) {
  FirmFields fields = firm_fields(Parameters{});
  fields.p = 0.1;
  fields.w = 1.0;
  return Firm(0, &owner, std::move(fields));
}

template <class List>
bool contains(const List& list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Seeds a model's entropy stream and keeps a replica seeded alike. A test
// replays on the replica the draws a phase must make; drawn() then has to
// equal replica.outputs(), and both streams stand at the same place.
class EntropyWitness {
 public:
  EntropyWitness(RunStreams& streams, std::uint64_t seed) : streams_(streams) {
    streams_.seed_entropy(seed);
    replica.seed(seed);
    start_ = streams_.entropy.outputs();
  }

  // 32-bit outputs the model's stream has produced since seeding.
  std::uint64_t drawn() const { return streams_.entropy.outputs() - start_; }

  // Expects the model's stream to stand exactly where the replica stands.
  void expect_in_step() {
    EXPECT_EQ(drawn(), replica.outputs()) << "the phase made other draws than expected";
    EXPECT_EQ(streams_.entropy.random(), replica.random()) << "the streams have parted";
  }

  EntropyGenerator replica;

 private:
  RunStreams& streams_;
  std::uint64_t start_ = 0;
};

// The first entropy seed from 1 on whose fresh stream satisfies `wanted`
// (called with a freshly seeded generator). Lets a test pick the outcome of a
// draw without depending on how the stream is made.
template <class Predicate>
std::uint64_t find_entropy_seed(Predicate wanted) {
  for (std::uint64_t seed = 1; seed < 1000000; ++seed) {
    EntropyGenerator g;
    g.seed(seed);
    if (wanted(g)) return seed;
  }
  throw std::runtime_error("no entropy seed gives the wanted draws");
}

}  // namespace hm::test
