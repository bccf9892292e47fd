// The daily goods market: every household shops once, in a random order,
// then every firm produces and the day's total is recorded.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>

#include "economy/model.hpp"
#include "toolkit/generators.hpp"
#include "toolkit/huge_pages.hpp"

namespace hm {
namespace {

// Most suppliers a visit list can hold as a bit mask; longer lists take a slower path.
constexpr std::size_t kInlineSlots = 64;
// From this many households the day's records no longer fit the fast caches
// and the shopping loop reads ahead to fetch them early.
constexpr std::size_t kReadAheadHouseholds = 16384;

}  // namespace

void MacroModel::good_market_daily_events() {
  EntropyGenerator& entropy = entropy_generator();
  const std::size_t H = Household_list.size();

  // The shopping order is a shuffled copy of Household_list; picking position j
  // and closing the gap is done with an order-statistic set over the positions,
  // which returns the same household as the list would.
  if (shopping_order_.capacity() < H) reserve_on_huge_pages(shopping_order_, H);
  shopping_order_.resize(H);
  std::iota(shopping_order_.begin(), shopping_order_.end(), HouseholdId{0});
  entropy.shuffle(shopping_order_);
  shopping_remaining_.fill(H);
  const bool read_ahead = shopping_read_ahead == ShoppingReadAhead::kAuto ? H >= kReadAheadHouseholds
                                                                          : shopping_read_ahead == ShoppingReadAhead::kAlways;
  if (read_ahead) {
    shop_in_order_reading_ahead(entropy);
  } else {
    shop_in_order(entropy);
  }
}

void MacroModel::request_household(HouseholdId id) const {
  const char* record = reinterpret_cast<const char*>(&Household_list[id]);
  __builtin_prefetch(record);
  __builtin_prefetch(record + 64);
  __builtin_prefetch(matrix_a_constraints.row_of(id));
}

void MacroModel::request_suppliers(const Household& household) const {
  const std::size_t suppliers = std::min(household.connections_typeA.size(), kInlineSlots);
  for (std::size_t k = 0; k < suppliers; ++k) __builtin_prefetch(&Firm_list[household.connections_typeA[k]]);
}

void MacroModel::shop_in_order(EntropyGenerator& entropy) {
  for (std::size_t remaining = shopping_remaining_.count(); remaining > 0; --remaining) {
    auto j = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(remaining) - 1));
    std::size_t position = shopping_remaining_.find_kth(j);
    shopping_remaining_.remove(position);
    const HouseholdId id = shopping_order_[position];
    request_household(id);
    Household& household = Household_list[id];
    request_suppliers(household);
    shop(household, entropy);
  }
}

namespace {

// The k-th present position of `set` once the positions in `excluded` (all
// present) are taken out too.
std::size_t kth_excluding(const OrderStatisticSet& set, std::size_t k, const std::size_t* excluded,
                          std::size_t excluded_count) {
  std::size_t shift = 0;
  for (;;) {
    const std::size_t position = set.find_kth(k + shift);
    std::size_t at_or_before = 0;
    for (std::size_t e = 0; e < excluded_count; ++e) at_or_before += excluded[e] <= position ? 1 : 0;
    if (at_or_before == shift) return position;
    shift = at_or_before;
  }
}

}  // namespace

// The same picks and visits as shop_in_order. In a model too large for the
// caches each pick lands on a random shopping-order entry, household record
// and set of supplier records, one after another; here the memory of the
// next picks is requested while the current household shops. Before each
// household's visits the generator's stream is read ahead to guess the next
// three picks, assuming every household makes as many visits as on its
// latest day, and each guess moves one stage per pick: shopping-order entry
// requested, then household record, then its suppliers. A wrong guess only
// costs the fetches; the picks themselves are always drawn.
void MacroModel::shop_in_order_reading_ahead(EntropyGenerator& entropy) {
  constexpr std::size_t kDepth = 3;
  constexpr std::size_t kNone = ~std::size_t{0};
  struct Guess {
    std::size_t position = kNone;
    std::uint64_t drawn_at = 0;  // output count where its pick draw starts
    std::uint64_t k = 0;         // the value that draw gives
    HouseholdId id = 0;
    int stage = 0;  // 1: order entry requested, 2: record requested, 3: suppliers requested
  };
  std::array<Guess, kDepth> guesses{};
  const std::size_t default_visits =
      static_cast<std::size_t>(std::clamp<std::int64_t>(std::min<std::int64_t>(n, num_typeA), 0, 255));

  for (std::size_t remaining = shopping_remaining_.count(); remaining > 0; --remaining) {
    const std::uint64_t drawn_at = entropy.outputs();
    auto j = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(remaining) - 1));
    // A guess made for this pick from the same draw of the same set is the
    // answer itself; otherwise search.
    const bool expected = guesses[0].position != kNone && guesses[0].drawn_at == drawn_at && guesses[0].k == j;
    const std::size_t position = expected ? guesses[0].position : shopping_remaining_.find_kth(j);
    shopping_remaining_.remove(position);
    if (!expected || guesses[0].stage < 1) __builtin_prefetch(&shopping_order_[position]);
    const HouseholdId id = shopping_order_[position];
    if (!expected || guesses[0].stage < 2) request_household(id);
    Household& household = Household_list[id];
    if (!expected || guesses[0].stage < 3) request_suppliers(household);

    // Guess the next picks: skip the visit draws each household is expected
    // to make, then read the pick draw. While the guesses agree with the
    // previous ones (same draws of the same set), they are taken over with
    // their fetch stages instead of searched again.
    std::array<Guess, kDepth> next{};
    std::array<std::size_t, kDepth> taken{};
    bool same_set = expected;
    EntropyGenerator::Lookahead ahead = entropy.lookahead();
    std::size_t suppliers = household.connections_typeA.size();
    std::size_t visits = std::min<std::size_t>(household.visits_last_day, suppliers);
    for (std::size_t d = 0; d < kDepth && remaining - 1 > d; ++d) {
      bool readable = true;
      for (std::size_t v = 0; v < visits && readable; ++v) {
        std::uint64_t skipped = 0;
        readable = ahead.below(suppliers - v, skipped);
      }
      Guess& guess = next[d];
      guess.drawn_at = ahead.at();
      if (!readable || !ahead.below(remaining - 1 - d, guess.k)) break;
      const Guess* earlier = d + 1 < kDepth ? &guesses[d + 1] : nullptr;
      if (same_set && earlier != nullptr && earlier->position != kNone && earlier->drawn_at == guess.drawn_at &&
          earlier->k == guess.k) {
        guess = *earlier;
      } else {
        guess.position = kth_excluding(shopping_remaining_, guess.k, taken.data(), d);
        if (earlier != nullptr && earlier->position == guess.position) {
          guess.id = earlier->id;
          guess.stage = earlier->stage;
        } else {
          same_set = false;
        }
      }
      taken[d] = guess.position;
      // The household's own expectation is known once its record has been
      // requested on an earlier pick; otherwise assume the most visits.
      if (guess.stage >= 2) {
        const Household& upcoming = Household_list[guess.id];
        suppliers = upcoming.connections_typeA.size();
        visits = std::min<std::size_t>(upcoming.visits_last_day, suppliers);
      } else {
        suppliers = static_cast<std::size_t>(num_typeA);
        visits = std::min(default_visits, suppliers);
      }
    }
    // Move each guess one stage on: the nearest the furthest along.
    for (std::size_t d = 0; d < kDepth; ++d) {
      Guess& guess = next[d];
      if (guess.position == kNone) break;
      const int wanted = static_cast<int>(kDepth - d);
      if (guess.stage >= wanted) continue;
      if (guess.stage == 0) {
        __builtin_prefetch(&shopping_order_[guess.position]);
      } else if (guess.stage == 1) {
        guess.id = shopping_order_[guess.position];
        request_household(guess.id);
      } else {
        request_suppliers(Household_list[guess.id]);
      }
      ++guess.stage;
    }
    guesses = next;

    shop(household, entropy);
  }
}

namespace {

// The smallest quantity q at which q / demand < 0.95 no longer holds, with the
// comparison made in double precision exactly as the visit test makes it.
std::int64_t stop_quantity(std::int64_t demand) {
  const auto demand_real = static_cast<double>(demand);
  std::int64_t q = std::max<std::int64_t>(0, static_cast<std::int64_t>(0.95 * demand_real) - 1);
  while (static_cast<double>(q) / demand_real < 0.95) ++q;
  return q;
}

// kSelect[m][k]: the position of the k-th set bit of the byte m. A table
// look-up instead of a loop whose length is random (and so mispredicted).
constexpr auto kSelect = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (m & (1u << bit)) table[m][k++] = static_cast<std::uint8_t>(bit);
    }
  }
  return table;
}();

// The position of the k-th set bit of mask, counting from 0 at the lowest.
inline unsigned kth_set_bit(std::uint64_t mask, std::size_t k) {
  if (mask < 256) return kSelect[mask][k];
  for (; k > 0; --k) mask &= mask - 1;
  return static_cast<unsigned>(std::countr_zero(mask));
}

}  // namespace

std::int64_t MacroModel::visit_supplier(Household& household, std::uint32_t slot, std::int64_t remaining,
                                        std::int32_t* cells) {
  Firm& firm = Firm_list[household.connections_typeA[slot]];
  firm.d += remaining;
  std::int64_t transaction_quantity = std::min(remaining, firm.inv);
  cells[slot] = static_cast<std::int32_t>(remaining - transaction_quantity);
  // A firm whose price is not positive sells nothing (no division by zero,
  // no negative quantity); its demand and shortfall are recorded above.
  if (firm.p > 0) {
    const double affordable = std::trunc(household.m / firm.p);
    if (affordable < static_cast<double>(transaction_quantity)) {
      transaction_quantity = static_cast<std::int64_t>(affordable);
    }
  } else {
    transaction_quantity = 0;
  }
  const double amount = static_cast<double>(transaction_quantity) * firm.p;
  firm.inv -= transaction_quantity;
  firm.m += amount;
  household.m -= amount;
  return transaction_quantity;
}

void MacroModel::shop(Household& household, EntropyGenerator& entropy) {
  const std::size_t suppliers = household.connections_typeA.size();
  if (suppliers > kInlineSlots) {
    shop_long_list(household, entropy);
    return;
  }

  // The visit list holds supplier slots in list order, as the set bits of a
  // mask: the k-th remaining entry is the k-th set bit, and removing an entry
  // clears its bit, which keeps the order of the others.
  std::uint64_t visit = suppliers == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << suppliers) - 1;
  std::size_t visit_length = suppliers;

  std::int64_t purchased_quantity = 0;
  const std::int64_t household_demands = household.c / kDaysPerMonth;
  // purchased / demand < 0.95 (demand 0 gives NaN, which never compares less).
  const std::int64_t stop = household_demands > 0 ? stop_quantity(household_demands) : 0;
  std::int64_t visited_firms = 0;
  std::int32_t* cells = matrix_a_constraints.row_of(household.unique_id);

  while (household.m > 0 && purchased_quantity < stop && visited_firms < n && visit_length > 0) {
    auto k = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(visit_length) - 1));
    const unsigned slot = kth_set_bit(visit, k);
    purchased_quantity += visit_supplier(household, slot, household_demands - purchased_quantity, cells);

    visit &= ~(std::uint64_t{1} << slot);
    --visit_length;
    visited_firms += 1;
  }
  household.visits_last_day = static_cast<std::uint8_t>(visited_firms);
}

// The same visit rules for a household with more suppliers than a mask holds.
void MacroModel::shop_long_list(Household& household, EntropyGenerator& entropy) {
  std::vector<std::uint32_t> visit(household.connections_typeA.size());
  std::iota(visit.begin(), visit.end(), 0u);
  std::int64_t purchased_quantity = 0;
  const std::int64_t household_demands = household.c / kDaysPerMonth;
  const auto demand_real = static_cast<double>(household_demands);
  std::int64_t visited_firms = 0;
  std::int32_t* cells = matrix_a_constraints.row_of(household.unique_id);
  while (household.m > 0 && static_cast<double>(purchased_quantity) / demand_real < 0.95 &&
         visited_firms < n && !visit.empty()) {
    auto k = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(visit.size()) - 1));
    const std::uint32_t slot = visit[k];
    purchased_quantity += visit_supplier(household, slot, household_demands - purchased_quantity, cells);
    visit.erase(visit.begin() + static_cast<std::ptrdiff_t>(k));
    visited_firms += 1;
  }
  household.visits_last_day = static_cast<std::uint8_t>(std::min<std::int64_t>(visited_firms, 255));
}

void MacroModel::quantity_produced() {
  std::int64_t total = 0;
  for (const auto& firm : Firm_list) total += firm.daily_produces;
  total_production = total;
}

}  // namespace hm
