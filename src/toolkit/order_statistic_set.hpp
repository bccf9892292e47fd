// OrderStatisticSet: a set of positions 0..size-1 that finds the k-th
// present position in O(log n). Picking "the element at position k of a list,
// then removing it" from a list that started as 0..n-1 gives exactly the
// position the list would give, without moving any element.
// Layout: one presence bit per position in 64-bit words, and a Fenwick tree
// of per-word counts. Both are small (n/8 and n/16 bytes), so a search stays
// in the fast caches even for ten million positions.
// Invariant: count() is the number of set bits, and every tree node holds the
// number of set bits in the words it covers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace hm {

class OrderStatisticSet {
 public:
  // Makes every position in [0, size) present. Reuses storage; O(size / 64).
  void fill(std::size_t size) {
    count_ = size;
    const std::size_t words = (size + 63) / 64;
    words_.assign(words, ~std::uint64_t{0});
    if (size % 64 != 0) words_.back() = (std::uint64_t{1} << (size % 64)) - 1;
    top_ = 1;
    while (top_ < words) top_ *= 2;
    // The tree covers a power of two of words; those past the end count 0, so
    // the search needs no bounds test. Linear-time build from the word counts.
    tree_.assign(top_ + 1, 0);
    for (std::size_t i = 1; i <= words; ++i) tree_[i] = static_cast<std::uint32_t>(std::popcount(words_[i - 1]));
    for (std::size_t i = 1; i <= top_; ++i) {
      const std::size_t parent = i + (i & (~i + 1));
      if (parent <= top_) tree_[parent] += tree_[i];
    }
  }

  std::size_t count() const { return count_; }

  // REQUIRES: position is present.
  void remove(std::size_t position) {
    words_[position / 64] &= ~(std::uint64_t{1} << (position % 64));
    for (std::size_t i = position / 64 + 1; i <= top_; i += i & (~i + 1)) --tree_[i];
    --count_;
  }

  // REQUIRES: position is absent.
  void insert(std::size_t position) {
    words_[position / 64] |= std::uint64_t{1} << (position % 64);
    for (std::size_t i = position / 64 + 1; i <= top_; i += i & (~i + 1)) ++tree_[i];
    ++count_;
  }

  // The k-th present position, counting from 0. REQUIRES: k < count().
  std::size_t find_kth(std::size_t k) const {
    std::size_t word = 0;
    const std::uint32_t* tree = tree_.data();
    for (std::size_t step = top_; step != 0; step >>= 1) {
      const std::size_t next = word + step;
      const std::size_t below = tree[next];
      // Without a branch: the outcome is random, so a branch would mispredict half the time.
      const bool take = below <= k;
      word = take ? next : word;
      k -= take ? below : 0;
    }
    return word * 64 + select_bit(words_[word], static_cast<unsigned>(k));
  }

 private:
  // The position of the k-th set bit of w, counting from 0 at the lowest. REQUIRES: k < popcount(w).
  static unsigned select_bit(std::uint64_t w, unsigned k) {
    unsigned base = 0;
    for (unsigned width = 32; width >= 8; width /= 2) {
      const auto low = static_cast<unsigned>(std::popcount(w & ((std::uint64_t{1} << width) - 1)));
      const bool skip = k >= low;
      k -= skip ? low : 0;
      w = skip ? w >> width : w;
      base += skip ? width : 0;
    }
    for (; k > 0; --k) w &= w - 1;
    return base + static_cast<unsigned>(std::countr_zero(w));
  }

  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> tree_;
  std::size_t top_ = 1;
  std::size_t count_ = 0;
};

}  // namespace hm
