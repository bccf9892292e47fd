// SmallList must behave as a vector of its values whether they are inline or
// on the heap, across the move between the two, copies and moves; and it
// must stay as small as its layout promises.
#include "toolkit/small_list.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace hm {
namespace {

static_assert(sizeof(SmallList<std::uint32_t, 7>) == 32, "seven 32-bit links and their count fill 32 bytes");
static_assert(sizeof(SmallList<std::uint32_t, 1>) == 12);

using Links = SmallList<std::uint32_t, 3>;

Links make(std::uint32_t count) {
  Links list;
  for (std::uint32_t i = 0; i < count; ++i) list.push_back(10 + i);
  return list;
}

std::vector<std::uint32_t> expected(std::uint32_t count) {
  std::vector<std::uint32_t> values;
  for (std::uint32_t i = 0; i < count; ++i) values.push_back(10 + i);
  return values;
}

// Inline (0 to 3 values), just past it, and well onto the heap.
TEST(SmallList, HoldsWhatAVectorWouldInlineAndOnTheHeap) {
  for (std::uint32_t count : {0u, 1u, 3u, 4u, 7u, 100u}) {
    Links list = make(count);
    EXPECT_TRUE(list == expected(count)) << count;
    EXPECT_EQ(list.size(), count);
    EXPECT_EQ(list.empty(), count == 0);
    EXPECT_EQ(list.capacity() == 3, count <= 3) << "inline exactly while the values fit";

    // Erase from the front, the middle and the back, as a vector would.
    std::vector<std::uint32_t> reference = expected(count);
    for (const std::size_t at : {std::size_t{0}, std::size_t{count / 2}, std::size_t{count}}) {
      if (reference.empty()) break;
      const std::size_t index = std::min(at, reference.size() - 1);
      list.erase(list.begin() + index);
      reference.erase(reference.begin() + static_cast<std::ptrdiff_t>(index));
      ASSERT_TRUE(list == reference) << count << " after erasing at " << index;
    }

    // Copies and moves carry the values; the source of a move is empty and usable.
    Links copy = list;
    EXPECT_TRUE(copy == reference);
    Links moved = std::move(copy);
    EXPECT_TRUE(moved == reference);
    EXPECT_TRUE(copy.empty());
    copy.push_back(5);
    EXPECT_TRUE(copy == std::vector<std::uint32_t>{5});

    Links assigned = make(2);
    assigned = list;
    EXPECT_TRUE(assigned == reference);
    Links move_assigned = make(9);
    move_assigned = std::move(assigned);
    EXPECT_TRUE(move_assigned == reference);

    // clear keeps the storage; appending after it works either way.
    move_assigned.clear();
    EXPECT_TRUE(move_assigned.empty());
    move_assigned.push_back(1);
    move_assigned.push_back(2);
    EXPECT_TRUE(move_assigned == (std::vector<std::uint32_t>{1, 2}));
  }
}

TEST(SmallList, ReserveKeepsTheValues) {
  Links list = make(2);
  list.reserve(50);
  EXPECT_GE(list.capacity(), 50u);
  EXPECT_TRUE(list == expected(2));
  list.reserve(10);  // never shrinks
  EXPECT_GE(list.capacity(), 50u);
  for (std::uint32_t i = 2; i < 60; ++i) list.push_back(10 + i);
  EXPECT_TRUE(list == expected(60));
  EXPECT_EQ(list.front(), 10u);
  EXPECT_EQ(list.back(), 69u);
}

}  // namespace
}  // namespace hm
