// LinkList must behave as a plain list with "erase the entry equal to id"
// (order of the others kept) while the caller's record of storage positions,
// kept up to date through the compaction callback, always finds each id.
#include "economy/link_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <unordered_map>
#include <vector>

namespace hm {
namespace {

// Runs the same random appends and removals on a LinkList and a plain vector and compares them
// after each step. Ids come from a counter and are never reused, so an id names at most one entry
// and the find below can only hit the right one.
TEST(LinkList, MatchesAPlainListUnderRandomAppendsAndRemovals) {
  std::mt19937 random(11);
  for (std::size_t target : {1u, 5u, 40u, 3000u}) {
    LinkList list;
    std::vector<std::uint32_t> reference;
    std::unordered_map<std::uint32_t, std::size_t> position;  // the caller's record
    std::uint32_t next_id = 0;
    std::size_t compactions = 0;
    for (int op = 0; op < 20000; ++op) {
      // Keeps the size between about half the target and the target: with target 40 it appends
      // below 20, tosses a coin from 20 to 39 and removes at 40. With target 1 it simply
      // alternates.
      const bool append =
          reference.empty() || reference.size() < target / 2 || (reference.size() < target && random() % 2 == 0);
      if (append) {
        position[next_id] = list.push_back(next_id);
        reference.push_back(next_id++);
      } else {
        const std::uint32_t id = reference[random() % reference.size()];
        const std::size_t at = position.at(id);
        ASSERT_TRUE(list.holds(at, id)) << "the recorded position went stale";
        list.remove_at(at);
        // Must come before the compaction: the callback uses at(), which throws if a removed id is
        // reported as moved.
        position.erase(id);
        reference.erase(std::find(reference.begin(), reference.end(), id));
        if (list.wants_compaction()) {
          ++compactions;
          list.compact([&](std::uint32_t moved, std::size_t to) { position.at(moved) = to; });
          ASSERT_FALSE(list.has_holes());
        }
      }
      ASSERT_EQ(list.size(), reference.size());
      // Checked after any compaction, so 40 live entries may occupy at most 88 slots.
      ASSERT_LE(list.storage_size(), 2 * reference.size() + 8) << "holes piled up";
      if (!reference.empty()) {
        ASSERT_EQ(list.front(), reference.front());
        ASSERT_EQ(list.back(), reference.back());
      }
    }
    EXPECT_EQ(list, reference) << "target size " << target;
    if (target >= 40) {
      EXPECT_GT(compactions, 0u);
    }
  }
}

TEST(LinkList, HolesAtEitherEndAreSkipped) {
  LinkList list{4, 7, 9, 2};
  list.remove_at(0);
  list.remove_at(3);
  EXPECT_EQ(list, (std::vector<std::uint32_t>{7, 9}));
  EXPECT_EQ(list.front(), 7u);
  EXPECT_EQ(list.back(), 9u);
  EXPECT_FALSE(list.holds(0, 4)) << "a removed entry is a hole";
  EXPECT_TRUE(list.holds(2, 9));
  EXPECT_FALSE(list.holds(4, 9)) << "past the end";
  // No compaction has run, so 7 and 9 still sit at their original positions 1 and 2.
  list.remove_at(1);
  list.remove_at(2);
  EXPECT_TRUE(list.empty());
  // All four slots are now holes, so begin() has to skip every one to meet end().
  EXPECT_EQ(list.begin(), list.end());
  EXPECT_EQ(list.storage_size(), 4u) << "too few holes to be worth a compaction";
  EXPECT_FALSE(list.wants_compaction());
}

}  // namespace
}  // namespace hm
