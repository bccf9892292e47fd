// ConstraintMatrix: the unmet demand each household left at each of its
// suppliers since the matrix was last emptied. Logically F rows (firms) by H
// cells (households), each cell empty or a whole number >= 0. A cell can only
// be written for a firm that is one of the household's suppliers, and the
// matrix is emptied at every month-start right after it is read, so it is
// stored as one cell per household per supplier slot: O(H x num_typeA) memory.
// Invariant: slot k of household h belongs to the firm at position k of h's
// connections_typeA; a supplier change moves the cells with the links
// (remove_slot closes the gap, the appended supplier gets an empty cell).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "toolkit/huge_pages.hpp"

namespace hm {

class ConstraintMatrix {
 public:
  static constexpr std::int32_t kEmpty = -1;

  ConstraintMatrix() = default;
  ConstraintMatrix(std::size_t households, std::size_t slots_per_household) : slots_(slots_per_household) {
    reserve_on_huge_pages(cells_, households * slots_per_household);
    cells_.assign(households * slots_per_household, kEmpty);
  }

  // Every cell empty again.
  void clear() { std::fill(cells_.begin(), cells_.end(), kEmpty); }

  std::int32_t* row_of(std::size_t household) { return cells_.data() + household * slots_; }
  const std::int32_t* row_of(std::size_t household) const { return cells_.data() + household * slots_; }

  // The cell of the supplier at `slot` of `household`; kEmpty when empty.
  std::int32_t cell(std::size_t household, std::size_t slot) const { return row_of(household)[slot]; }
  void set(std::size_t household, std::size_t slot, std::int32_t value) { row_of(household)[slot] = value; }

  // The supplier at `slot` left the household's list: later slots move down
  // one place and the last slot (where the next supplier is appended) is empty.
  void remove_slot(std::size_t household, std::size_t slot) {
    std::int32_t* row = row_of(household);
    for (std::size_t k = slot; k + 1 < slots_; ++k) row[k] = row[k + 1];
    row[slots_ - 1] = kEmpty;
  }

  std::size_t slots_per_household() const { return slots_; }

 private:
  std::size_t slots_ = 0;
  std::vector<std::int32_t> cells_;
};

// The share walk of the quantity-based rewiring: steps through a household's
// supplier cells in list order, adding each cell's share of `total`, until the
// cumulative share reaches u; returns that supplier's slot. When u is 0 the
// walk never moves, and when rounding leaves the sum below u it runs off the
// end: both give the last slot. REQUIRES: suppliers >= 1, total > 0.
std::size_t share_walk(const std::int32_t* cells, std::size_t suppliers, std::int64_t total, double u);

}  // namespace hm
