// field_count<T>() counts an aggregate's members at compile time, whatever
// their kinds, so a table checked against it notices one added member.
#include "toolkit/field_count.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace hm {
namespace {

struct Empty {};
struct Numbers {
  double a = 0;
  std::int64_t b = 0;
  bool c = false;
};
struct NumbersAndOneMore {
  double a = 0;
  std::int64_t b = 0;
  bool c = false;
  bool added = false;  // fits in the padding: the size does not change, the count does
};
struct WithClasses {
  std::vector<int> list;
  std::string text;
  double x = 0;
};

static_assert(field_count<Empty>() == 0);
static_assert(field_count<Numbers>() == 3);
static_assert(field_count<NumbersAndOneMore>() == 4);
static_assert(sizeof(Numbers) == sizeof(NumbersAndOneMore));
static_assert(field_count<WithClasses>() == 3);

TEST(FieldCount, CountsEveryMemberEvenOneHiddenInPadding) {
  EXPECT_EQ(field_count<Numbers>(), 3u);
  EXPECT_EQ(field_count<NumbersAndOneMore>(), 4u);
  EXPECT_EQ(field_count<WithClasses>(), 3u);
}

}  // namespace
}  // namespace hm
