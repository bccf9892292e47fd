// The shopping window: the day's plan, the picks found ahead and the fetches.
#include "economy/shopping_window.hpp"

#include <algorithm>
#include <bit>
#include <limits>

#include "toolkit/huge_pages.hpp"

namespace hm {
namespace {

// Reads below(n) from the stream `ahead` outputs on, as the generator would
// draw it, and moves `ahead` past the outputs it takes. False when those lie
// beyond what the stream can show. REQUIRES: 1 <= n < 2^32.
bool read_below(EntropyGenerator& entropy, std::size_t& ahead, std::uint64_t n, std::uint64_t& out) {
  const int shift = 32 - std::bit_width(n);
  std::uint64_t r;
  do {
    if (ahead >= EntropyGenerator::kPeekLimit) return false;
    r = entropy.peek(ahead++) >> shift;
  } while (r >= n);
  out = r;
  return true;
}

// Most suppliers whose records are fetched ahead for one shopper.
constexpr std::size_t kFetchedSuppliers = 16;

}  // namespace

void ShoppingWindow::start_day(std::span<const HouseholdId> order, std::span<const Household> households,
                               std::span<const Firm> firms, const ConstraintMatrix& cells, std::int64_t max_visits,
                               std::int64_t days) {
  households_ = households;
  firms_ = firms;
  cells_ = &cells;
  head_ = 0;
  size_ = 0;
  left_ = order.size();
  stalled_ = true;  // the first pick restarts the window where the stream stands

  // A household's money changes only when it shops itself, so its guess
  // holds from now until its turn.
  constexpr std::uint64_t kMost = std::numeric_limits<std::uint16_t>::max();
  const auto most_visits = static_cast<std::uint64_t>(std::max<std::int64_t>(max_visits, 0));
  constexpr std::size_t kFetchAhead = 16;
  if (plan_.capacity() < order.size()) reserve_on_huge_pages(plan_, order.size());
  plan_.resize(order.size());
  for (std::size_t position = 0; position < order.size(); ++position) {
    if (position + kFetchAhead < order.size()) __builtin_prefetch(&households[order[position + kFetchAhead]]);
    const Household& household = households[order[position]];
    const std::uint64_t suppliers = household.connections_typeA.size();
    const std::int64_t demand = household.c / days;
    std::uint64_t visits = 0;
    if (household.m > 0 && demand > 0) {
      visits = household.m >= static_cast<double>(demand) * household.P ? 1 : std::min(most_visits, suppliers);
      visits = std::min(visits, suppliers);
    }
    plan_[position] = Plan{order[position], static_cast<std::uint16_t>(std::min(visits, kMost)),
                           static_cast<std::uint16_t>(std::min(suppliers, kMost))};
  }
}

std::size_t ShoppingWindow::next(OrderStatisticSet& remaining, EntropyGenerator& entropy) {
  const std::uint64_t at = entropy.outputs();
  if (size_ == 0 || pending_[head_].drawn_at != at || pending_[head_].range != left_) {
    restart(remaining, entropy, at);
  }
  const auto j = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(left_) - 1));
  std::size_t position;
  if (size_ > 0) {
    // Read from the same outputs with the same range, so it is the pick j selects.
    position = pending_[head_].position;
    head_ = (head_ + 1) % kDepth;
    --size_;
  } else {
    position = remaining.find_kth(j);
    remaining.remove(position);
  }
  --left_;
  while (extend(remaining, entropy)) {
  }
  if (size_ >= kSupplierLead) fetch_suppliers(pending_[(head_ + kSupplierLead - 1) % kDepth]);
  return position;
}

void ShoppingWindow::restart(OrderStatisticSet& remaining, EntropyGenerator& entropy, std::uint64_t at) {
  for (std::size_t i = 0; i < size_; ++i) remaining.insert(pending_[(head_ + i) % kDepth].position);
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
  if (range > std::numeric_limits<std::uint32_t>::max()) return false;
  std::size_t ahead = static_cast<std::size_t>(next_at_ - entropy.outputs());
  std::uint64_t k = 0;
  if (!read_below(entropy, ahead, range, k)) return false;

  Pick& pick = pending_[(head_ + size_) % kDepth];
  pick.drawn_at = next_at_;
  pick.range = range;
  pick.position = remaining.find_kth(static_cast<std::size_t>(k));
  remaining.remove(pick.position);
  ++size_;
  const Plan plan = plan_[pick.position];
  pick.id = plan.id;
  pick.visits = plan.visits;
  pick.first_slot = 0;
  const char* record = reinterpret_cast<const char*>(&households_[plan.id]);
  __builtin_prefetch(record);
  __builtin_prefetch(record + 64);
  __builtin_prefetch(cells_->row_of(plan.id));

  // Skip the draws of the guessed visits: slot k of a list whose first v
  // entries are gone has v fewer candidates.
  for (std::uint64_t v = 0; v < plan.visits; ++v) {
    std::uint64_t slot = 0;
    if (!read_below(entropy, ahead, plan.suppliers - v, slot)) {
      stalled_ = true;
      return false;
    }
    if (v == 0) pick.first_slot = static_cast<std::uint16_t>(slot);
  }
  next_at_ = entropy.outputs() + ahead;
  return true;
}

void ShoppingWindow::fetch_suppliers(const Pick& pick) const {
  if (pick.visits == 0) return;
  const auto& suppliers = households_[pick.id].connections_typeA;
  if (pick.visits == 1) {
    if (pick.first_slot < suppliers.size()) __builtin_prefetch(&firms_[suppliers[pick.first_slot]]);
    return;
  }
  const std::size_t count = std::min<std::size_t>(suppliers.size(), kFetchedSuppliers);
  for (std::size_t k = 0; k < count; ++k) __builtin_prefetch(&firms_[suppliers[k]]);
}

}  // namespace hm
