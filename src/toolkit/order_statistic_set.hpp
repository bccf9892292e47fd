// OrderStatisticSet: a set of positions 0..size-1 (a Fenwick tree of presence
// counts) that finds the k-th present position in O(log n). Picking "the
// element at position k of a list, then removing it" from a list that started
// as 0..n-1 gives exactly the position the list would give, without moving
// any element. Invariant: count() is the number of present positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hm {

class OrderStatisticSet {
 public:
  // Makes every position in [0, size) present. Reuses storage; O(size).
  void fill(std::size_t size) {
    size_ = size;
    top_bit_ = 1;
    while (top_bit_ < size) top_bit_ *= 2;
    // The tree covers a power of two of positions; those at or past `size`
    // are absent, so the search below needs no bounds test.
    tree_.assign(top_bit_ + 1, 0);
    for (std::size_t i = 1; i <= size; ++i) tree_[i] = static_cast<std::uint32_t>(i & (~i + 1));
    for (std::size_t i = 1; i <= top_bit_; ++i) {
      if (i > size) {
        // Node i counts positions (i - lowbit(i), i]; keep only those below `size`.
        const std::size_t low = i - (i & (~i + 1));
        tree_[i] = low >= size ? 0 : static_cast<std::uint32_t>(size - low);
      }
    }
    count_ = size;
  }

  std::size_t count() const { return count_; }

  // REQUIRES: position is present.
  void remove(std::size_t position) {
    for (std::size_t i = position + 1; i <= top_bit_; i += i & (~i + 1)) --tree_[i];
    --count_;
  }

  // REQUIRES: position is absent.
  void insert(std::size_t position) {
    for (std::size_t i = position + 1; i <= top_bit_; i += i & (~i + 1)) ++tree_[i];
    ++count_;
  }

  // The k-th present position, counting from 0. REQUIRES: k < count().
  std::size_t find_kth(std::size_t k) const {
    std::size_t pos = 0;
    const std::uint32_t* tree = tree_.data();
    for (std::size_t step = top_bit_; step != 0; step >>= 1) {
      const std::size_t next = pos + step;
      const std::size_t below = tree[next];
      // Written without a branch: the outcome is random, so a branch would mispredict half the time.
      const bool take = below <= k;
      pos = take ? next : pos;
      k -= take ? below : 0;
    }
    return pos;
  }

 private:
  std::vector<std::uint32_t> tree_;
  std::size_t size_ = 0;
  std::size_t count_ = 0;
  std::size_t top_bit_ = 1;
};

}  // namespace hm
