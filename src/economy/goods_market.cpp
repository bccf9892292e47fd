// The daily goods market: every household shops once, in a random order,
// then every firm produces and the day's total is recorded. A shopper's
// visits are the hot loop of the whole model: they draw their suppliers from
// a run of the entropy stream in an out-of-line loop that makes no calls,
// hold everything they read in registers, and avoid the branches whose
// outcome is random; each of these keeps the results exactly as the rules
// state them. Visits read and write the firms' storefronts (one small dense
// array, economy/storefront.hpp), not the firm records. The rules themselves
// (when visits end, what a visit buys) are written once, for supplier lists
// held as a bit mask and for longer ones.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numeric>
#include <optional>

#include "economy/model.hpp"
#include "economy/visit_stop.hpp"
#include "toolkit/bit_select.hpp"
#include "toolkit/huge_pages.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// Most suppliers a visit list can hold as a bit mask; longer lists take a slower path.
constexpr std::size_t kInlineSlots = 64;

}  // namespace

namespace {

// The position of the k-th set bit of mask, counting from 0 at the lowest;
// a visit list of up to 8 suppliers is one byte, looked up directly.
inline unsigned kth_set_bit(std::uint64_t mask, std::size_t k) {
  if (mask < 256) return kByteSelect[mask][k];
  return nth_set_bit(mask, static_cast<unsigned>(k));
}

// One visit: records demand and shortfall, buys what stock and money allow;
// returns the units bought.
inline std::int64_t visit_supplier(Storefront& firm, double& money, std::int32_t& cell, std::int64_t remaining) {
  firm.d += remaining;
  std::int64_t transaction_quantity = std::min(remaining, firm.inv);
  cell = static_cast<std::int32_t>(remaining - transaction_quantity);
  // A firm whose price is not positive sells nothing (no division by zero,
  // no negative quantity); its demand and shortfall are recorded above.
  if (!(firm.p > 0)) {
    transaction_quantity = 0;
  } else if (money < firm.p) {
    // Not one unit affordable (money / p rounds below 1 exactly when money < p),
    // known without a division. The usual case after a shopper's first
    // purchase, and the branch lets the next visit start before the division
    // it would otherwise wait for.
    transaction_quantity = std::min<std::int64_t>(transaction_quantity, 0);
  } else {
    // What money allows, when that is less than stock allows. Chosen by a
    // mask, not a branch: which limit binds changes from visit to visit, so a
    // branch would be mispredicted. The conversion is always defined: the
    // minimum is at most `wanted`, which is at most a day's demand (c / 21).
    const double affordable = std::trunc(money / firm.p);
    const auto wanted = static_cast<double>(transaction_quantity);
    const auto by_money = static_cast<std::int64_t>(std::min(affordable, wanted));
    const std::int64_t money_binds = -static_cast<std::int64_t>(affordable < wanted);
    transaction_quantity = (by_money & money_binds) | (transaction_quantity & ~money_binds);
  }
  const double amount = static_cast<double>(transaction_quantity) * firm.p;
  firm.inv -= transaction_quantity;
  firm.m += amount;
  money -= amount;
  return transaction_quantity;
}

// The suppliers a shopper has not visited yet, as the set bits of a mask in
// list order: the k-th remaining entry is the k-th set bit, and removing an
// entry clears its bit, which keeps the order of the others.
struct MaskSlots {
  std::uint64_t bits;
  std::size_t count;

  static MaskSlots first(std::size_t suppliers) {
    return {suppliers == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << suppliers) - 1, suppliers};
  }
  std::size_t size() const { return count; }
  // The slot in the list of the k-th remaining entry.
  unsigned slot(std::uint64_t k) const { return kth_set_bit(bits, k); }
  // Removes the k-th remaining entry, at `slot`.
  void remove(std::uint64_t, unsigned slot) {
    bits &= ~(std::uint64_t{1} << slot);
    --count;
  }
};

// The same for a list longer than a mask holds: the slots left, in list order.
struct ListSlots {
  std::vector<std::uint32_t>* slots;

  std::size_t size() const { return slots->size(); }
  unsigned slot(std::uint64_t k) const { return (*slots)[k]; }
  void remove(std::uint64_t k, unsigned) { slots->erase(slots->begin() + static_cast<std::ptrdiff_t>(k)); }
};

// A shopper's visits so far: the suppliers not yet visited, the units still
// wanted today and the money left.
template <class Slots>
struct Visits {
  Slots unvisited;
  std::int64_t remaining;
  double money;
};

// What the visits read and never change.
struct VisitPlan {
  Storefront* firms;
  const FirmIndex* suppliers;
  std::int32_t* cells;
  // At most n visits: they end when this many suppliers are left unvisited.
  std::size_t last_count;
  // The visits end when the units bought reach the stop quantity, i.e. when
  // the units still wanted fall to this.
  std::int64_t remaining_at_stop;
};

// The plan of a day's visits for a shopper with `demand` units to buy, at
// most `most_visits` visits, and `cells` its row of constraint cells.
VisitPlan visit_plan(Storefront* firms, const Household& household, std::int32_t* cells, std::int64_t demand,
                     std::int64_t most_visits) {
  const std::size_t suppliers = household.connections_typeA.size();
  const auto visits =
      static_cast<std::size_t>(std::clamp<std::int64_t>(most_visits, 0, static_cast<std::int64_t>(suppliers)));
  return VisitPlan{firms, household.connections_typeA.data(), cells, suppliers - visits,
                   demand - stop_quantity(demand)};
}

// Makes visits until the rules end them (no money left, the stop quantity
// bought, n suppliers or the whole list visited), each drawing its supplier
// with draw(n, k) (k uniform below n); returns false if a draw could not be
// made (the visits so far are in `visits`, and the draw is to be made again).
// The one statement of those rules, for lists of any length.
template <class Slots, class Draw>
inline bool make_visits(Visits<Slots>& visits, const VisitPlan& plan, Draw&& draw) {
  while (visits.money > 0 && visits.remaining > plan.remaining_at_stop && visits.unvisited.size() > plan.last_count) {
    std::uint64_t k;
    if (!draw(visits.unvisited.size(), k)) return false;
    // The supplier leaves the unvisited set after its visit: removing it
    // first ran the same draws about 12% slower at 1,000 households.
    const unsigned slot = visits.unvisited.slot(k);
    visits.remaining -=
        visit_supplier(plan.firms[plan.suppliers[slot]], visits.money, plan.cells[slot], visits.remaining);
    visits.unvisited.remove(k, slot);
  }
  return true;
}

// The visits drawn from a run of the stream. Out of line and given copies,
// so that the loop holds nothing else and makes no calls: everything it reads
// can then stay in registers, and no store to a firm is taken for a store to
// one of its values. Returns false if the run was used up first.
[[gnu::noinline]] bool make_visits_from_run(Visits<MaskSlots>& visits_out, VisitPlan plan,
                                            EntropyGenerator::DrawRun& run_out) {
  Visits<MaskSlots> visits = visits_out;
  EntropyGenerator::DrawRun run = run_out;
  const bool done = make_visits(visits, plan, [&](std::uint64_t n, std::uint64_t& k) { return run.below(n, k); });
  visits_out = visits;
  run_out = run;
  return done;
}

// Visits drawn through the generator, which makes blocks as needed: those
// left when a run is used up, and all of a long list's.
template <class Slots>
[[gnu::noinline]] void visits_from_generator(Visits<Slots>& visits_out, VisitPlan plan, EntropyGenerator& entropy) {
  Visits<Slots> visits = visits_out;
  make_visits(visits, plan, [&](std::uint64_t n, std::uint64_t& k) {
    k = entropy.below(n);
    return true;
  });
  visits_out = visits;
}

// A shopper whose list a mask holds, ready to make its visits: the plan
// drawn up, the visits not started. Its suppliers' storefronts are not asked
// for here: in a model that shops without the window they all fit in the
// core's caches (2,000 firms take 64 KB), and the window asks for them a few
// picks ahead. Asking anyway cost a fourteenth of a month's instructions at
// 1,000 households.
struct MaskShopping {
  VisitPlan plan;
  Visits<MaskSlots> visits;
};

MaskShopping mask_shopping(Storefront* firms, const Household& household, std::int32_t* cells,
                           std::int64_t most_visits) {
  const std::size_t suppliers = household.connections_typeA.size();
  const std::int64_t demand = household.c / MacroModel::kDaysPerMonth;
  // Only this household's visits touch its money, so it is held in a local.
  return MaskShopping{visit_plan(firms, household, cells, demand, most_visits),
                      Visits<MaskSlots>{MaskSlots::first(suppliers), demand, household.m}};
}

}  // namespace

void MacroModel::good_market_daily_events() {
  EntropyGenerator& entropy = streams().entropy;
  const std::size_t H = Household_list.size();

  // The shopping order is a shuffled copy of Household_list; picking position j
  // and closing the gap is done with an order-statistic set over the positions,
  // which returns the same household as the list would.
  if (shopping_order_.capacity() < H) reserve_on_huge_pages(shopping_order_, H);
  shopping_order_.resize(H);
  std::iota(shopping_order_.begin(), shopping_order_.end(), HouseholdId{0});
  entropy.shuffle(shopping_order_);
  shopping_remaining_.fill(H);
  // Visits read and write the firms' storefronts until the day's shopping ends.
  const DayStorefronts storefronts(Firm_list, storefronts_);
  const bool use_window = shopping_window_use == ShoppingWindowUse::kAuto
                              ? H >= kShoppingWindowHouseholds
                              : shopping_window_use == ShoppingWindowUse::kAlways;
  if (use_window) {
    // The same picks, found ahead so that their memory arrives before their turn.
    shopping_window_.start_day(shopping_order_, Household_list, storefronts.all(), matrix_a_constraints,
                               ShoppingWindow::Rules{n, num_typeA, kDaysPerMonth});
    for (std::size_t remaining = H; remaining > 0; --remaining) {
      const std::size_t position = shopping_window_.next(shopping_remaining_, entropy);
      shop(Household_list[shopping_order_[position]], entropy);
    }
    return;
  }
  // The picks and the visits draw from one run of the stream, closed and
  // opened again only when it is used up or a draw must go through the
  // generator; they draw nothing else meanwhile.
  std::optional<EntropyGenerator::ScopedRun> run(std::in_place, entropy);
  const auto through_generator = [&](auto&& draws) {
    run.reset();
    draws();
    run.emplace(entropy);
  };
  for (std::size_t remaining = H; remaining > 0; --remaining) {
    std::uint64_t j;
    if (!run->draws().below(remaining, j)) through_generator([&] { j = entropy.below(remaining); });
    std::size_t position = shopping_remaining_.find_kth(static_cast<std::size_t>(j));
    shopping_remaining_.remove(position);
    const HouseholdId id = shopping_order_[position];
    // Ask for the household's record and constraint cells together, so that
    // in a large model their cache misses overlap instead of queueing.
    __builtin_prefetch(&Household_list[id]);
    __builtin_prefetch(matrix_a_constraints.row_of(id));
    Household& household = Household_list[id];
    if (household.connections_typeA.size() > kInlineSlots) {
      through_generator([&] { shop_long_list(household, entropy); });
    } else {
      MaskShopping shopping =
          mask_shopping(storefronts_.data(), household, matrix_a_constraints.row_of(household.unique_id), n);
      if (!make_visits_from_run(shopping.visits, shopping.plan, run->draws())) {
        through_generator([&] { visits_from_generator(shopping.visits, shopping.plan, entropy); });
      }
      household.m = shopping.visits.money;
    }
  }
}

void MacroModel::shop(Household& household, EntropyGenerator& entropy) {
  if (household.connections_typeA.size() > kInlineSlots) {
    shop_long_list(household, entropy);
    return;
  }
  MaskShopping shopping =
      mask_shopping(storefronts_.data(), household, matrix_a_constraints.row_of(household.unique_id), n);
  bool done = false;
  {
    EntropyGenerator::ScopedRun run(entropy);
    done = make_visits_from_run(shopping.visits, shopping.plan, run.draws());
  }
  if (!done) visits_from_generator(shopping.visits, shopping.plan, entropy);
  household.m = shopping.visits.money;
}

// The same visits for a household with more suppliers than a mask holds.
void MacroModel::shop_long_list(Household& household, EntropyGenerator& entropy) {
  std::vector<std::uint32_t> slots(household.connections_typeA.size());
  std::iota(slots.begin(), slots.end(), 0u);
  const std::int64_t household_demands = household.c / kDaysPerMonth;
  const VisitPlan plan = visit_plan(storefronts_.data(), household, matrix_a_constraints.row_of(household.unique_id),
                                    household_demands, n);
  Visits<ListSlots> visits{ListSlots{&slots}, household_demands, household.m};
  visits_from_generator(visits, plan, entropy);
  household.m = visits.money;
}

void MacroModel::quantity_produced() {
  std::int64_t total = 0;
  for (const auto& firm : Firm_list) total += firm.daily_produces;
  total_production = total;
}

}  // namespace hm
