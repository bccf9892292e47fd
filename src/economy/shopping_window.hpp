// ShoppingWindow: the day's next shoppers found before their turn, so that
// the memory they will touch is fetched while earlier households shop.
// Which household shops next is known only once the one before it has made
// its visits, because visits and picks draw from the same stream. The window
// reads the stream ahead without drawing and assumes each upcoming shopper
// makes its guessed number of visits: none without money or demand, one when
// its money covers its daily demand at its average supplier price, otherwise
// as many as it may (n, or num_typeA if fewer). Skipping those visit draws
// gives the next picks; each is searched in the order-statistic set and
// removed from it at once. A pick then moves through stages, one per shopper
// that goes before it: its shopping-order entry is fetched when it is found,
// its record and constraint cells kRecordLead picks before its turn, its
// suppliers' storefronts kSupplierLead picks before (each stage kFetchBatch picks
// at a time).
// Every pick is still drawn from the generator, and the window's pick is
// used only when it was read at the same stream position with the same
// range (EntropyGenerator::outputs() is that position; debug builds assert
// the read and the real draw agree), so the picks, the set and the stream are
// exactly those of the plain loop. Reading ahead follows the generator's own
// draw rule (EntropyGenerator::peek_below, BoundedDraw). When a shopper's visits end elsewhere in the stream than
// guessed, the pending picks go back into the set and the window starts again from the true position. Owns: the day's
// guesses (two bits per shopping-order position, so that the chain of picks reads only cached memory) and the pending
// picks, at most kDepth. Invariants: the pending picks are the next shoppers in turn, if the guesses hold; each pending
// position is absent from the set; `left_` counts the day's picks not yet drawn, pending ones included.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "economy/agents.hpp"
#include "economy/constraint_matrix.hpp"
#include "economy/storefront.hpp"
#include "toolkit/entropy_generator.hpp"
#include "toolkit/order_statistic_set.hpp"

namespace hm {

class ShoppingWindow {
 public:
  // Picks found ahead, and how many picks before its turn a shopper's record
  // and its suppliers' storefronts are fetched.
  static constexpr std::size_t kDepth = 8;
  static constexpr std::size_t kRecordLead = 6;
  static constexpr std::size_t kSupplierLead = 3;
  // Picks whose records (or suppliers) are fetched together. In a large
  // model a fetch usually needs its page looked up as well, which holds up
  // the instructions after it until the page is found; fetches issued side by
  // side look their pages up together.
  static constexpr std::size_t kFetchBatch = 2;

  struct Rules {
    std::int64_t most_visits;  // n
    std::int64_t suppliers;    // num_typeA
    std::int64_t days;         // divides planned consumption into daily demand
  };

  // Starts a day over the shuffled `order`, whose every position must be
  // present in the set passed to next(). The spans and matrix must outlive the day.
  void start_day(std::span<const HouseholdId> order, std::span<const Household> households,
                 std::span<const Storefront> storefronts, const ConstraintMatrix& cells, const Rules& rules);

  // Draws the next pick from `entropy` as the plain loop does (a whole number
  // in [0, picks left - 1]) and returns the position it selects, now absent
  // from `remaining`. REQUIRES: a pick is left today; between calls only the
  // picked households' visits draw from `entropy`.
  std::size_t next(OrderStatisticSet& remaining, EntropyGenerator& entropy);

 private:
  enum Guess : std::uint8_t { kNoVisit = 0, kOneVisit = 1, kAllVisits = 2 };
  struct Pick {
    std::uint64_t drawn_at;  // stream position where its pick draw starts
    std::uint64_t range;     // picks left when it is drawn
    std::uint64_t drawn;     // the draw read there, which the real draw must give
    std::size_t position;
    HouseholdId id;  // known from the record stage on
    std::uint8_t guess;
    std::uint8_t first_slot;  // the first visit's supplier slot, read from the stream
    bool record_fetched;
    bool suppliers_fetched;
  };

  Guess guess_at(std::size_t position) const {
    return static_cast<Guess>((guesses_[position / 32] >> (position % 32 * 2)) & 3u);
  }
  // The pending picks go back into the set; the window refills from `at`.
  void restart(OrderStatisticSet& remaining, EntropyGenerator& entropy, std::uint64_t at);
  // Finds one more pick at the end of the window; false when none can be found.
  bool extend(OrderStatisticSet& remaining, EntropyGenerator& entropy);
  Pick& pending(std::size_t i) { return pending_[(head_ + i) % kDepth]; }
  void fetch_record(Pick& pick) const;
  void fetch_suppliers(Pick& pick) const;
  // Fetches for the pick at `lead`, if not done yet, and the picks after it
  // up to kFetchBatch in all.
  void fetch_records_from(std::size_t lead);
  void fetch_suppliers_from(std::size_t lead);

  std::vector<std::uint8_t> guess_by_id_;
  std::vector<std::uint64_t> guesses_;  // by shopping-order position, two bits each
  // The draws of a shopper who makes every visit, in turn.
  std::vector<BoundedDraw> visit_draws_;
  std::array<Pick, kDepth> pending_{};
  std::size_t head_ = 0;
  std::size_t size_ = 0;
  std::uint64_t left_ = 0;
  std::uint64_t next_at_ = 0;  // where the pick after the last pending one starts
  bool stalled_ = false;       // next_at_ lies beyond what the stream can show yet
  std::span<const HouseholdId> order_;
  std::span<const Household> households_;
  std::span<const Storefront> storefronts_;
  const ConstraintMatrix* cells_ = nullptr;
};

}  // namespace hm
