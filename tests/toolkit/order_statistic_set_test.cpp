// OrderStatisticSet must pick exactly what "take position k of a list, then
// remove it" picks, for any size (powers of two and not) and any pick sequence.
#include "toolkit/order_statistic_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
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
  for (std::size_t size : {8191u, 8193u, 131072u, 140001u, 2100000u}) {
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
      const std::size_t position = set.find_kth(k);
      ASSERT_EQ(position, kth_remaining(k)) << "size " << size << ", pick " << pick;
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

}  // namespace
}  // namespace hm
