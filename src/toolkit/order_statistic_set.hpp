// OrderStatisticSet: a set of positions 0..size-1 that finds the k-th
// present position in O(log n). Picking "the element at position k of a list,
// then removing it" from a list that started as 0..n-1 gives exactly the
// position the list would give, without moving any element.
// Layout: one presence bit per position in 64-bit words, and above them a
// tree of counts with wide nodes: a level-0 count covers 8 words (one cache
// line, 512 positions), each higher count covers 16 counts of the level below
// (one cache line), up to a top level of at most 16 counts. A search reads
// one cache line per level (4 lines below the top for ten million
// positions), so it stays fast when the rest of the program keeps evicting
// the structure from the caches; each node is scanned without branches.
// Invariant: count() is the number of set bits, and every count holds the
// number of set bits in the positions it covers (padding counts are 0).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/bit_select.hpp"

namespace hm {

class OrderStatisticSet {
 public:
  // Makes every position in [0, size) present. Reuses storage; O(size / 64).
  void fill(std::size_t size) {
    count_ = size;
    const std::size_t used_words = (size + 63) / 64;
    const std::size_t words = round_up(std::max<std::size_t>(used_words, 1), kWordsPerNode);
    words_.assign(words, 0);
    for (std::size_t w = 0; w < used_words; ++w) words_[w] = ~std::uint64_t{0};
    if (size % 64 != 0) words_[used_words - 1] = (std::uint64_t{1} << (size % 64)) - 1;

    // Level sizes, each padded to whole nodes, up to a level of one node.
    levels_ = 0;
    std::size_t total = 0;
    std::size_t entries = words / kWordsPerNode;
    for (;;) {
      const std::size_t padded = round_up(entries, kFanout);
      offset_[levels_++] = total;
      total += padded;
      if (padded == kFanout) break;
      entries = padded / kFanout;
    }
    counts_.assign(total, 0);
    std::uint32_t* level0 = counts_.data();
    for (std::size_t w = 0; w < used_words; ++w) {
      level0[w / kWordsPerNode] += static_cast<std::uint32_t>(std::popcount(words_[w]));
    }
    for (std::size_t level = 1; level < levels_; ++level) {
      const std::uint32_t* below = counts_.data() + offset_[level - 1];
      std::uint32_t* here = counts_.data() + offset_[level];
      const std::size_t below_entries = offset_[level] - offset_[level - 1];
      for (std::size_t i = 0; i < below_entries; ++i) here[i / kFanout] += below[i];
    }
  }

  std::size_t count() const { return count_; }

  // REQUIRES: position is present.
  void remove(std::size_t position) {
    words_[position / 64] &= ~(std::uint64_t{1} << (position % 64));
    std::size_t i = position / (64 * kWordsPerNode);
    for (std::size_t level = 0; level < levels_; ++level, i /= kFanout) --counts_[offset_[level] + i];
    --count_;
  }

  // REQUIRES: position is absent.
  void insert(std::size_t position) {
    words_[position / 64] |= std::uint64_t{1} << (position % 64);
    std::size_t i = position / (64 * kWordsPerNode);
    for (std::size_t level = 0; level < levels_; ++level, i /= kFanout) ++counts_[offset_[level] + i];
    ++count_;
  }

  // The k-th present position, counting from 0. REQUIRES: k < count().
  std::size_t find_kth(std::size_t k) const {
    std::size_t node = 0;
    for (std::size_t level = levels_; level-- > 0;) {
      const std::uint32_t* counts = counts_.data() + offset_[level] + node * kFanout;
      // The number of leading counts that k passes, and their sum, without a
      // branch: the outcome is random, so a branch would mispredict.
      std::size_t passed = 0;
      std::size_t passed_sum = 0;
      std::size_t prefix = 0;
      for (std::size_t j = 0; j < kFanout; ++j) {
        prefix += counts[j];
        const bool take = prefix <= k;
        passed += take ? 1 : 0;
        passed_sum = take ? prefix : passed_sum;
      }
      k -= passed_sum;
      node = node * kFanout + passed;
    }
    const std::uint64_t* words = words_.data() + node * kWordsPerNode;
    std::size_t word = 0;
    std::size_t passed_sum = 0;
    std::size_t prefix = 0;
    for (std::size_t j = 0; j < kWordsPerNode; ++j) {
      prefix += static_cast<std::size_t>(std::popcount(words[j]));
      const bool take = prefix <= k;
      word += take ? 1 : 0;
      passed_sum = take ? prefix : passed_sum;
    }
    k -= passed_sum;
    return (node * kWordsPerNode + word) * 64 + nth_set_bit(words[word], static_cast<unsigned>(k));
  }

 private:
  static constexpr std::size_t kWordsPerNode = 8;
  static constexpr std::size_t kFanout = 16;
  static constexpr std::size_t kMaxLevels = 16;

  static std::size_t round_up(std::size_t n, std::size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> counts_;             // every level, level 0 first
  std::array<std::size_t, kMaxLevels> offset_{};  // where each level starts in counts_
  std::size_t levels_ = 0;
  std::size_t count_ = 0;
};

}  // namespace hm
