// nth_set_bit must name the same bit as clearing the lowest set bit k times,
// for every k of words whose set bits sit in any of the byte and half-word
// ranges its halvings choose between.
#include "toolkit/bit_select.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <vector>

namespace hm {
namespace {

unsigned by_clearing(std::uint64_t w, unsigned k) {
  for (; k > 0; --k) w &= w - 1;
  return static_cast<unsigned>(std::countr_zero(w));
}

TEST(BitSelect, EveryBitOfEveryKindOfWord) {
  std::vector<std::uint64_t> words = {1,
                                      0x80,
                                      0x100,
                                      0xff,
                                      0xff00,
                                      0x8000000000000000u,
                                      ~std::uint64_t{0},
                                      0x8000000100000001u,
                                      0x00ff00000000ff00u,
                                      0x5555555555555555u};
  std::mt19937_64 random(11);
  for (int i = 0; i < 2000; ++i) {
    std::uint64_t w = random();
    if (i % 2) w &= random() & random();  // sparse words too
    if (w != 0) words.push_back(w);
  }
  for (std::uint64_t w : words) {
    const auto bits = static_cast<unsigned>(std::popcount(w));
    for (unsigned k = 0; k < bits; ++k) ASSERT_EQ(nth_set_bit(w, k), by_clearing(w, k)) << std::hex << w << " k " << k;
  }
}

TEST(BitSelect, ByteTableHoldsEveryByte) {
  for (unsigned m = 1; m < 256; ++m) {
    for (unsigned k = 0; k < static_cast<unsigned>(std::popcount(m)); ++k) {
      ASSERT_EQ(kByteSelect[m][k], by_clearing(m, k)) << m << " k " << k;
    }
  }
}

}  // namespace
}  // namespace hm
