// OrderStatisticSet: a set of positions 0..size-1 that finds the k-th
// present position in O(log n). Picking "the element at position k of a list,
// then removing it" from a list that started as 0..n-1 gives exactly the
// position the list would give, without moving any element.
// Layout: one presence bit per position in 64-bit words, and above them a
// tree of nodes of one cache line each. A node holds, for each of its
// children, how many present positions its children before that one hold
// (an exclusive prefix count). Levels 0 and 1 have 32 children of 16 bits a
// node (a level-0 child is one word, so a level-0 node covers 2,048
// positions and a level-1 node 65,536); higher levels have 16 children of 32
// bits. A search reads one node per level (3 below the top for ten million
// positions) and finds the child that holds the k-th position by comparing
// every prefix of the node with k at once: the last child whose prefix is at
// most k. That comparison has no branch and no chain of additions, so a pick
// costs a few instructions a level; a removal or an insertion moves the
// prefixes after its child by one on each level, also at once. Where the
// build targets SSE4.1 both are done in vector registers, elsewhere by plain
// loops that give the same results (order_statistic_detail, tested against
// each other).
// Invariants: count() is the number of set bits; every prefix is the number
// of set bits its node's children before it cover; a node's lanes past its
// last child hold the node's total, so a search never passes them.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE4_1__)
#include <smmintrin.h>
#endif

#include "toolkit/bit_select.hpp"

namespace hm {
namespace order_statistic_detail {

// One node of the tree: 32 prefixes of 16 bits or 16 of 32 bits.
struct alignas(64) Node {
  std::array<std::uint16_t, 32> narrow() const { return load<std::uint16_t, 32>(); }
  std::array<std::uint32_t, 16> wide() const { return load<std::uint32_t, 16>(); }
  template <class Lane, std::size_t N>
  std::array<Lane, N> load() const {
    std::array<Lane, N> lanes;
    std::memcpy(lanes.data(), bytes, sizeof bytes);
    return lanes;
  }
  template <class Lane, std::size_t N>
  void store(const std::array<Lane, N>& lanes) {
    std::memcpy(bytes, lanes.data(), sizeof bytes);
  }
  unsigned char bytes[64];
};

// How many lanes hold a prefix of at most k, by plain loops.
template <class Lane, std::size_t N>
unsigned lanes_at_most_plain(const Node& node, std::uint32_t k) {
  const auto lanes = node.load<Lane, N>();
  unsigned passed = 0;
  for (const Lane prefix : lanes) passed += prefix <= k ? 1u : 0u;
  return passed;
}

// Adds `delta` to every lane after `lane`, by plain loops.
template <class Lane, std::size_t N>
void shift_after_plain(Node& node, std::size_t lane, int delta) {
  auto lanes = node.load<Lane, N>();
  for (std::size_t i = lane + 1; i < N; ++i) lanes[i] = static_cast<Lane>(lanes[i] + delta);
  node.store(lanes);
}

#if defined(__SSE4_1__)
inline unsigned narrow_lanes_at_most(const Node& node, std::uint32_t k) {
  // Unsigned "prefix <= k" as "min(prefix, k) == prefix".
  const __m128i key = _mm_set1_epi16(static_cast<short>(k));
  const auto* lanes = reinterpret_cast<const __m128i*>(node.bytes);
  __m128i at_most[4];
  for (int v = 0; v < 4; ++v) {
    const __m128i prefixes = _mm_load_si128(lanes + v);
    at_most[v] = _mm_cmpeq_epi16(_mm_min_epu16(prefixes, key), prefixes);
  }
  const auto low = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(at_most[0], at_most[1])));
  const auto high = static_cast<unsigned>(_mm_movemask_epi8(_mm_packs_epi16(at_most[2], at_most[3])));
  return static_cast<unsigned>(std::popcount(low | (high << 16)));
}

inline unsigned wide_lanes_at_most(const Node& node, std::uint32_t k) {
  const __m128i key = _mm_set1_epi32(static_cast<int>(k));
  const auto* lanes = reinterpret_cast<const __m128i*>(node.bytes);
  __m128i at_most[4];
  for (int v = 0; v < 4; ++v) {
    const __m128i prefixes = _mm_load_si128(lanes + v);
    at_most[v] = _mm_cmpeq_epi32(_mm_min_epu32(prefixes, key), prefixes);
  }
  const __m128i packed =
      _mm_packs_epi16(_mm_packs_epi32(at_most[0], at_most[1]), _mm_packs_epi32(at_most[2], at_most[3]));
  return static_cast<unsigned>(std::popcount(static_cast<unsigned>(_mm_movemask_epi8(packed))));
}

inline void narrow_shift_after(Node& node, std::size_t lane, int delta) {
  const __m128i at = _mm_set1_epi16(static_cast<short>(lane));
  const __m128i step = _mm_set1_epi16(static_cast<short>(delta));
  auto* lanes = reinterpret_cast<__m128i*>(node.bytes);
  for (int v = 0; v < 4; ++v) {
    const __m128i index =
        _mm_setr_epi16(static_cast<short>(8 * v), static_cast<short>(8 * v + 1), static_cast<short>(8 * v + 2),
                       static_cast<short>(8 * v + 3), static_cast<short>(8 * v + 4), static_cast<short>(8 * v + 5),
                       static_cast<short>(8 * v + 6), static_cast<short>(8 * v + 7));
    const __m128i after = _mm_cmpgt_epi16(index, at);
    _mm_store_si128(lanes + v, _mm_add_epi16(_mm_load_si128(lanes + v), _mm_and_si128(after, step)));
  }
}

inline void wide_shift_after(Node& node, std::size_t lane, int delta) {
  const __m128i at = _mm_set1_epi32(static_cast<int>(lane));
  const __m128i step = _mm_set1_epi32(delta);
  auto* lanes = reinterpret_cast<__m128i*>(node.bytes);
  for (int v = 0; v < 4; ++v) {
    const __m128i index = _mm_setr_epi32(4 * v, 4 * v + 1, 4 * v + 2, 4 * v + 3);
    const __m128i after = _mm_cmpgt_epi32(index, at);
    _mm_store_si128(lanes + v, _mm_add_epi32(_mm_load_si128(lanes + v), _mm_and_si128(after, step)));
  }
}
#else
inline unsigned narrow_lanes_at_most(const Node& node, std::uint32_t k) {
  return lanes_at_most_plain<std::uint16_t, 32>(node, k);
}
inline unsigned wide_lanes_at_most(const Node& node, std::uint32_t k) {
  return lanes_at_most_plain<std::uint32_t, 16>(node, k);
}
inline void narrow_shift_after(Node& node, std::size_t lane, int delta) {
  shift_after_plain<std::uint16_t, 32>(node, lane, delta);
}
inline void wide_shift_after(Node& node, std::size_t lane, int delta) {
  shift_after_plain<std::uint32_t, 16>(node, lane, delta);
}
#endif

}  // namespace order_statistic_detail

class OrderStatisticSet {
 public:
  // Makes every position in [0, size) present. Reuses storage; O(size / 64).
  void fill(std::size_t size) {
    count_ = size;
    const std::size_t used_words = (size + 63) / 64;
    const std::size_t words = round_up(std::max<std::size_t>(used_words, 1), kNarrowLanes);
    words_.assign(words, 0);
    for (std::size_t w = 0; w < used_words; ++w) words_[w] = ~std::uint64_t{0};
    if (size % 64 != 0) words_[used_words - 1] = (std::uint64_t{1} << (size % 64)) - 1;

    // Level sizes in nodes, up to a level of one node.
    levels_ = 0;
    std::size_t nodes = 0;
    for (std::size_t children = words;;) {
      const std::size_t here = (children + lanes_of(levels_) - 1) / lanes_of(levels_);
      offset_[levels_++] = nodes;
      nodes += here;
      if (here == 1) break;
      children = here;
    }
    offset_[levels_] = nodes;
    nodes_.assign(nodes, Node{});

    // Each level's prefixes from the totals of its children, the words first.
    child_totals_.resize(words);
    for (std::size_t w = 0; w < words; ++w) child_totals_[w] = static_cast<std::uint32_t>(std::popcount(words_[w]));
    for (std::size_t level = 0; level < levels_; ++level) {
      const std::size_t lanes = lanes_of(level);
      node_totals_.assign(offset_[level + 1] - offset_[level], 0);
      for (std::size_t node = 0; node < node_totals_.size(); ++node) {
        std::uint32_t before = 0;
        std::array<std::uint32_t, kNarrowLanes> prefixes{};
        for (std::size_t lane = 0; lane < lanes; ++lane) {
          prefixes[lane] = before;
          const std::size_t child = node * lanes + lane;
          if (child < child_totals_.size()) before += child_totals_[child];
        }
        store_prefixes(level, nodes_[offset_[level] + node], prefixes);
        node_totals_[node] = before;
      }
      child_totals_.swap(node_totals_);
    }
  }

  std::size_t count() const { return count_; }

  // REQUIRES: position is present.
  void remove(std::size_t position) {
    words_[position / 64] &= ~(std::uint64_t{1} << (position % 64));
    shift_prefixes(position / 64, -1);
    --count_;
  }

  // REQUIRES: position is absent.
  void insert(std::size_t position) {
    words_[position / 64] |= std::uint64_t{1} << (position % 64);
    shift_prefixes(position / 64, +1);
    ++count_;
  }

  // The k-th present position, counting from 0. REQUIRES: k < count().
  std::size_t find_kth(std::size_t k) const {
    return find_kth(k, [](std::size_t) {});
  }

  // The same, calling on_word(w) as soon as the search knows that the k-th
  // position lies in bit word w (positions 64w to 64w + 63) and before it
  // reads that word. In a large set the word is a cache miss, and a caller
  // that keeps something by position can ask for its own entries meanwhile.
  template <class OnWord>
  std::size_t find_kth(std::size_t k, OnWord&& on_word) const {
    namespace detail = order_statistic_detail;
    std::size_t node = 0;
    for (std::size_t level = levels_; level-- > 0;) {
      const Node& here = nodes_[offset_[level] + node];
      // The last child whose prefix is at most k holds the k-th position;
      // the first child's prefix is 0, so there is one.
      std::size_t child;
      if (level < kNarrowLevels) {
        child = detail::narrow_lanes_at_most(here, static_cast<std::uint32_t>(k)) - 1;
        std::uint16_t before;
        std::memcpy(&before, here.bytes + child * sizeof before, sizeof before);
        k -= before;
      } else {
        child = detail::wide_lanes_at_most(here, static_cast<std::uint32_t>(k)) - 1;
        std::uint32_t before;
        std::memcpy(&before, here.bytes + child * sizeof before, sizeof before);
        k -= before;
      }
      node = node * lanes_of(level) + child;
    }
    on_word(node);
    return node * 64 + nth_set_bit(words_[node], static_cast<unsigned>(k));
  }

 private:
  using Node = order_statistic_detail::Node;
  static constexpr std::size_t kNarrowLevels = 2;
  static constexpr std::size_t kNarrowLanes = 32;
  static constexpr std::size_t kWideLanes = 16;
  static constexpr std::size_t kMaxLevels = 16;

  static std::size_t lanes_of(std::size_t level) { return level < kNarrowLevels ? kNarrowLanes : kWideLanes; }
  static std::size_t round_up(std::size_t n, std::size_t multiple) { return (n + multiple - 1) / multiple * multiple; }

  static void store_prefixes(std::size_t level, Node& node, const std::array<std::uint32_t, kNarrowLanes>& prefixes) {
    if (level < kNarrowLevels) {
      std::array<std::uint16_t, kNarrowLanes> narrow{};
      for (std::size_t lane = 0; lane < kNarrowLanes; ++lane) narrow[lane] = static_cast<std::uint16_t>(prefixes[lane]);
      node.store(narrow);
    } else {
      std::array<std::uint32_t, kWideLanes> wide{};
      std::copy_n(prefixes.begin(), kWideLanes, wide.begin());
      node.store(wide);
    }
  }

  // The word's count changed by delta: on every level, the prefixes after
  // the child that covers it move by delta.
  void shift_prefixes(std::size_t word, int delta) {
    namespace detail = order_statistic_detail;
    std::size_t child = word;
    for (std::size_t level = 0; level < levels_; ++level) {
      const std::size_t lanes = lanes_of(level);
      const std::size_t lane = child % lanes;
      child /= lanes;
      Node& node = nodes_[offset_[level] + child];
      if (level < kNarrowLevels) {
        detail::narrow_shift_after(node, lane, delta);
      } else {
        detail::wide_shift_after(node, lane, delta);
      }
    }
  }

  std::vector<std::uint64_t> words_;
  std::vector<Node> nodes_;                           // every level, level 0 first
  std::array<std::size_t, kMaxLevels + 1> offset_{};  // where each level starts in nodes_, and where the last ends
  std::size_t levels_ = 0;
  std::size_t count_ = 0;
  // Totals of one level's children and nodes while fill() builds the tree.
  std::vector<std::uint32_t> child_totals_;
  std::vector<std::uint32_t> node_totals_;
};

}  // namespace hm
