#include "toolkit/mt19937.hpp"

namespace hm {
namespace {

constexpr int kWords = Mt19937::kStateWords;
constexpr int kShift = 397;

inline std::uint32_t temper(std::uint32_t y) {
  y ^= (y >> 11);
  y ^= (y << 7) & 0x9d2c5680u;
  y ^= (y << 15) & 0xefc60000u;
  y ^= (y >> 18);
  return y;
}

// One step of the recurrence: the upper bit of `upper`, the lower 31 bits of
// `lower`, twisted and mixed with `far`. Branch-free so that loops of it
// become vector code.
inline std::uint32_t twist(std::uint32_t upper, std::uint32_t lower, std::uint32_t far) {
  const std::uint32_t y = (upper & 0x80000000u) | (lower & 0x7fffffffu);
  return far ^ (y >> 1) ^ ((0u - (y & 1u)) & 0x9908b0dfu);
}

}  // namespace

// ThreadSanitizer instruments the run-time loader's choice of copy, which runs
// before its runtime is ready and crashes the program: its builds take the
// baseline code alone.
#if defined(__SANITIZE_THREAD__)
#define HM_BLOCK_TARGETS
#else
#define HM_BLOCK_TARGETS [[gnu::target_clones("avx512f", "avx2", "default")]]
#endif

// The loops below carry no dependence shorter than 227 words, so the
// compiler makes vector code of them for each target; the run-time loader
// picks the copy for the CPU.
HM_BLOCK_TARGETS
void Mt19937::twist_and_temper(std::uint32_t* __restrict words, std::uint32_t* __restrict tempered) {
  for (int k = 0; k < kWords - kShift; ++k) words[k] = twist(words[k], words[k + 1], words[k + kShift]);
  for (int k = kWords - kShift; k < kWords - 1; ++k) {
    words[k] = twist(words[k], words[k + 1], words[k + kShift - kWords]);
  }
  words[kWords - 1] = twist(words[kWords - 1], words[0], words[kShift - 1]);
  for (int k = 0; k < kWords; ++k) tempered[k] = temper(words[k]);
}

HM_BLOCK_TARGETS
void Mt19937::temper_block(const std::uint32_t* __restrict words, std::uint32_t* __restrict tempered) {
  for (int k = 0; k < kWords; ++k) tempered[k] = temper(words[k]);
}

}  // namespace hm
