// OrderStatisticSet must pick exactly what "take position k of a list, then
// remove it" picks, for any size (powers of two and not) and any pick sequence.
#include "toolkit/order_statistic_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace hm {
namespace {

TEST(OrderStatisticSet, PicksWhatAListWouldPick) {
  std::mt19937 random(7);
  for (std::size_t size : {1u, 2u, 3u, 5u, 8u, 13u, 64u, 100u, 1000u, 1025u}) {
    OrderStatisticSet set;
    set.fill(size);
    std::vector<std::size_t> list(size);
    for (std::size_t i = 0; i < size; ++i) list[i] = i;
    while (!list.empty()) {
      ASSERT_EQ(set.count(), list.size());
      const std::size_t k = random() % list.size();
      const std::size_t position = set.find_kth(k);
      ASSERT_EQ(position, list[k]) << "size " << size;
      set.remove(position);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
}

TEST(OrderStatisticSet, InsertUndoesRemoveAndRefillResets) {
  OrderStatisticSet set;
  set.fill(10);
  for (std::size_t p : {3u, 0u, 9u}) set.remove(p);
  EXPECT_EQ(set.find_kth(0), 1u);
  EXPECT_EQ(set.find_kth(6), 8u);
  for (std::size_t p : {3u, 0u, 9u}) set.insert(p);
  for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(set.find_kth(k), k);
  set.fill(3);
  EXPECT_EQ(set.count(), 3u);
  EXPECT_EQ(set.find_kth(2), 2u);
}

// Large sets fill several levels of counts; a list would be too slow to
// follow here, so the reference is "the k-th position not yet removed",
// worked out from the sorted removed positions.
TEST(OrderStatisticSet, LargeSetsPickTheKthRemainingPosition) {
  std::mt19937_64 random(5);
  for (std::size_t size : {2047u, 2049u, 8193u, 65535u, 65537u, 131072u, 140001u, 1048577u, 2100000u, 17000000u}) {
    OrderStatisticSet set;
    set.fill(size);
    std::vector<std::size_t> removed;  // sorted
    auto kth_remaining = [&](std::size_t k) {
      std::size_t p = k;
      for (;;) {
        const auto before =
            static_cast<std::size_t>(std::upper_bound(removed.begin(), removed.end(), p) - removed.begin());
        if (k + before == p) return p;
        p = k + before;
      }
    };
    for (int pick = 0; pick < 3000; ++pick) {
      const std::size_t k = random() % set.count();
      std::size_t word_told = SIZE_MAX;
      const std::size_t position = set.find_kth(k, [&](std::size_t word) { word_told = word; });
      ASSERT_EQ(position, kth_remaining(k)) << "size " << size << ", pick " << pick;
      ASSERT_EQ(word_told, position / 64) << "the search named another bit word than the one it read";
      set.remove(position);
      removed.insert(std::upper_bound(removed.begin(), removed.end(), position), position);
      if (pick % 3 == 2) {  // undo one removal now and then
        const std::size_t back = removed[random() % removed.size()];
        set.insert(back);
        removed.erase(std::lower_bound(removed.begin(), removed.end(), back));
      }
      ASSERT_EQ(set.count(), size - removed.size());
    }
    EXPECT_EQ(set.find_kth(0), kth_remaining(0));
    EXPECT_EQ(set.find_kth(set.count() - 1), kth_remaining(set.count() - 1));
  }
}

// The node operations the build uses (in vector registers where it targets
// SSE4.1) must agree with the plain loops that other builds use, for prefixes
// across the whole range of each lane width, keys at and around them, and
// every lane.
TEST(OrderStatisticSet, NodeOperationsAgreeWithPlainLoops) {
  namespace detail = order_statistic_detail;
  std::mt19937_64 random(11);
  auto sorted_node = [&](auto lanes, std::uint64_t limit) {
    for (auto& lane : lanes) lane = static_cast<typename decltype(lanes)::value_type>(random() % limit);
    std::sort(lanes.begin(), lanes.end());
    lanes[0] = 0;
    detail::Node node;
    node.store(lanes);
    return node;
  };
  for (int trial = 0; trial < 2000; ++trial) {
    const std::uint32_t narrow_limit = trial % 2 == 0 ? 2048 : 65536;
    const detail::Node narrow = sorted_node(std::array<std::uint16_t, 32>{}, narrow_limit);
    const detail::Node wide = sorted_node(std::array<std::uint32_t, 16>{}, trial % 2 == 0 ? 70000 : 1u << 31);
    const auto narrow_lanes = narrow.narrow();
    const auto wide_lanes = wide.wide();
    const std::uint32_t narrow_at = narrow_lanes[trial % 32];
    for (const std::uint32_t k : {0u, narrow_at, std::min(narrow_at + 1u, narrow_limit - 1), narrow_limit - 1}) {
      ASSERT_EQ(detail::narrow_lanes_at_most(narrow, k), (detail::lanes_at_most_plain<std::uint16_t, 32>(narrow, k)))
          << "k " << k;
    }
    const std::uint32_t wide_at = wide_lanes[trial % 16];
    for (const std::uint32_t k : {0u, wide_at, wide_at + 1u, 0xffffffffu}) {
      ASSERT_EQ(detail::wide_lanes_at_most(wide, k), (detail::lanes_at_most_plain<std::uint32_t, 16>(wide, k)))
          << "k " << k;
    }
    const std::size_t lane = static_cast<std::size_t>(random() % 32);
    const int delta = trial % 3 == 0 ? 1 : -1;
    detail::Node shifted = narrow, expected = narrow;
    detail::narrow_shift_after(shifted, lane, delta);
    detail::shift_after_plain<std::uint16_t, 32>(expected, lane, delta);
    ASSERT_EQ(shifted.narrow(), expected.narrow()) << "lane " << lane;
    shifted = wide;
    expected = wide;
    detail::wide_shift_after(shifted, lane % 16, delta);
    detail::shift_after_plain<std::uint32_t, 16>(expected, lane % 16, delta);
    ASSERT_EQ(shifted.wide(), expected.wide()) << "lane " << lane % 16;
  }
}

}  // namespace
}  // namespace hm
