// The shopping window: the day's guesses, the picks found ahead and the fetches.
#include "economy/shopping_window.hpp"

#include <algorithm>
#include <cassert>

#include "toolkit/huge_pages.hpp"

namespace hm {
namespace {

// Most suppliers whose storefronts are fetched ahead for one shopper.
constexpr std::size_t kFetchedSuppliers = 16;

}  // namespace

void ShoppingWindow::start_day(std::span<const HouseholdId> order, std::span<const Household> households,
                               std::span<const Storefront> storefronts, const ConstraintMatrix& cells,
                               const Rules& rules) {
  order_ = order;
  households_ = households;
  storefronts_ = storefronts;
  cells_ = &cells;
  head_ = 0;
  size_ = 0;
  left_ = order.size();
  stalled_ = true;  // the first pick starts the window where the stream stands

  // Visits of a shopper who makes all it may: lists of num_typeA, num_typeA - 1, ...
  const std::int64_t all_visits = std::clamp<std::int64_t>(std::min(rules.most_visits, rules.suppliers), 0, 255);
  visit_draws_.clear();
  for (std::int64_t v = 0; v < all_visits; ++v)
    visit_draws_.emplace_back(static_cast<std::uint64_t>(rules.suppliers - v));

  // A household's money changes only when it shops itself, so its guess
  // holds from now until its turn. Guessed in id order (one pass over the
  // records), then laid out by shopping-order position.
  const std::size_t H = order.size();
  if (guess_by_id_.capacity() < H) reserve_on_huge_pages(guess_by_id_, H);
  guess_by_id_.resize(H);
  for (std::size_t id = 0; id < H; ++id) {
    const Household& household = households[id];
    const std::int64_t demand = household.c / rules.days;
    Guess guess = kNoVisit;
    if (household.m > 0 && demand > 0 && all_visits > 0) {
      guess = household.m >= static_cast<double>(demand) * household.P ? kOneVisit : kAllVisits;
    }
    guess_by_id_[id] = guess;
  }
  guesses_.assign((H + 31) / 32, 0);
  for (std::size_t position = 0; position < H; ++position) {
    guesses_[position / 32] |= std::uint64_t{guess_by_id_[order[position]]} << (position % 32 * 2);
  }
}

std::size_t ShoppingWindow::next(OrderStatisticSet& remaining, EntropyGenerator& entropy) {
  const std::uint64_t at = entropy.outputs();
  if (size_ == 0 || pending(0).drawn_at != at || pending(0).range != left_) restart(remaining, entropy, at);
  const auto j = static_cast<std::size_t>(entropy.randint_closed(0, static_cast<std::int64_t>(left_) - 1));
  std::size_t position;
  if (size_ > 0) {
    // Read from the same outputs with the same range, so it is the pick j selects.
    assert(j == pending(0).drawn && "a pick read ahead differs from the draw at its position");
    position = pending(0).position;
    head_ = (head_ + 1) % kDepth;
    --size_;
  } else {
    position = remaining.find_kth(j);
    remaining.remove(position);
  }
  --left_;
  extend(remaining, entropy);
  fetch_records_from(kRecordLead - 1);
  fetch_suppliers_from(kSupplierLead - 1);
  return position;
}

void ShoppingWindow::restart(OrderStatisticSet& remaining, EntropyGenerator& entropy, std::uint64_t at) {
  for (std::size_t i = 0; i < size_; ++i) remaining.insert(pending(i).position);
  head_ = 0;
  size_ = 0;
  next_at_ = at;
  stalled_ = false;
  while (extend(remaining, entropy)) {
  }
}

bool ShoppingWindow::extend(OrderStatisticSet& remaining, EntropyGenerator& entropy) {
  if (stalled_ || size_ == kDepth || left_ <= size_) return false;
  const std::uint64_t range = left_ - size_;
  if (range > EntropyGenerator::kNarrowLimit) return false;
  std::size_t ahead = static_cast<std::size_t>(next_at_ - entropy.outputs());
  std::uint64_t k = 0;
  if (!entropy.peek_below(ahead, range, k)) return false;

  Pick& pick = pending(size_);
  pick.drawn_at = next_at_;
  pick.range = range;
  pick.drawn = k;
  // Finding picks is a chain: where the next pick's draw starts depends on
  // this pick's guess. In a large model the set's bit word and the guess are
  // both cache misses, so the guesses of the word's 64 positions (two words
  // of guesses, in one cache line) are asked for alongside the bit word.
  pick.position = remaining.find_kth(static_cast<std::size_t>(k),
                                     [this](std::size_t word) { __builtin_prefetch(&guesses_[word * 2]); });
  remaining.remove(pick.position);
  pick.record_fetched = false;
  ++size_;
  // A pick found already as near its turn as the record stage (after a
  // restart, or near the day's end) gets it at once.
  if (size_ <= kRecordLead) {
    fetch_record(pick);
  } else {
    __builtin_prefetch(&order_[pick.position]);
  }
  const Guess guess = guess_at(pick.position);
  pick.guess = guess;
  pick.first_slot = 0;
  pick.suppliers_fetched = false;

  // Skip the draws of the guessed visits. One output at a time, moving to
  // the next visit when the output is accepted, so that the rejections cost
  // no branch.
  const std::size_t visits = guess == kNoVisit ? 0 : guess == kOneVisit ? 1 : visit_draws_.size();
  std::size_t v = 0;
  std::uint32_t first = 0;
  while (v < visits) {
    if (ahead >= EntropyGenerator::kPeekLimit) {
      stalled_ = true;
      return false;
    }
    std::uint32_t r;
    const bool accepted = visit_draws_[v].accepts(entropy.peek(ahead++), r);
    first = v == 0 && accepted ? r : first;
    v += accepted ? 1 : 0;
  }
  pick.first_slot = static_cast<std::uint8_t>(first);
  next_at_ = entropy.outputs() + ahead;
  return true;
}

void ShoppingWindow::fetch_records_from(std::size_t lead) {
  if (size_ <= lead || pending(lead).record_fetched) return;
  const std::size_t end = std::min(size_, lead + kFetchBatch);
  for (std::size_t i = lead; i < end; ++i) {
    if (!pending(i).record_fetched) fetch_record(pending(i));
  }
}

void ShoppingWindow::fetch_suppliers_from(std::size_t lead) {
  if (size_ <= lead || pending(lead).suppliers_fetched) return;
  const std::size_t end = std::min(size_, lead + kFetchBatch);
  for (std::size_t i = lead; i < end; ++i) {
    Pick& pick = pending(i);
    if (pick.suppliers_fetched) continue;
    if (!pick.record_fetched) fetch_record(pick);
    fetch_suppliers(pick);
  }
}

void ShoppingWindow::fetch_record(Pick& pick) const {
  pick.record_fetched = true;
  pick.id = order_[pick.position];
  // Asked for as used once (non-temporal), so that the day's stream of
  // records and cells passes the caches by instead of pushing out the set's
  // words and the guesses, which every pick reads; a row of cells may span
  // two lines, so both ends are asked for. Measured at a million households:
  // about 4% off a month, nothing at 20,000 or 100,000.
  __builtin_prefetch(&households_[pick.id], 0, 0);
  const std::int32_t* cells = cells_->row_of(pick.id);
  __builtin_prefetch(cells, 1, 0);
  __builtin_prefetch(cells + cells_->slots_per_household() - 1, 1, 0);
}

void ShoppingWindow::fetch_suppliers(Pick& pick) const {
  pick.suppliers_fetched = true;
  if (pick.guess == kNoVisit) return;
  const auto& suppliers = households_[pick.id].connections_typeA;
  if (pick.guess == kOneVisit) {
    if (pick.first_slot < suppliers.size()) __builtin_prefetch(&storefronts_[suppliers[pick.first_slot]]);
    return;
  }
  const std::size_t count = std::min<std::size_t>(suppliers.size(), kFetchedSuppliers);
  for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(&storefronts_[suppliers[k]]);
}

}  // namespace hm
