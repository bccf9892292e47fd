// Finding the k-th set bit of a word without a loop whose length depends on
// the data: the outcome of such a loop is random in the draws that use it, so
// its branch would be mispredicted. kByteSelect[m][k] is the position of the
// k-th set bit of the byte m; nth_set_bit narrows a 64-bit word to the byte
// that holds the wanted bit by three branch-free halvings, then looks it up.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace hm {

constexpr auto kByteSelect = [] {
  std::array<std::array<std::uint8_t, 8>, 256> table{};
  for (unsigned m = 0; m < 256; ++m) {
    unsigned k = 0;
    for (unsigned bit = 0; bit < 8; ++bit) {
      if (m & (1u << bit)) table[m][k++] = static_cast<std::uint8_t>(bit);
    }
  }
  return table;
}();

// The position of the k-th set bit of w, counting from 0 at the lowest.
// REQUIRES: k < popcount(w).
inline unsigned nth_set_bit(std::uint64_t w, unsigned k) {
  unsigned base = 0;
  for (unsigned width = 32; width >= 8; width /= 2) {
    const auto low = static_cast<unsigned>(std::popcount(w & ((std::uint64_t{1} << width) - 1)));
    const bool skip = k >= low;
    k -= skip ? low : 0;
    w = skip ? w >> width : w;
    base += skip ? width : 0;
  }
  return base + kByteSelect[w & 0xff][k];
}

}  // namespace hm
