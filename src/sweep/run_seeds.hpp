// Seeds of the runs of a sweep, derived from the sweep's entropy_seed E and
// the run number r (1, 2, ...) alone, so any run can be reproduced by itself.
// The derivation is the splitmix64 sequence started at E: with
// gamma = 0x9E3779B97F4A7C15 and mix(z) the splitmix64 finaliser,
//   output(k) = mix(E + k * gamma)   (mod 2^64), k = 1, 2, ...
// and run r takes outputs 2r-1 and 2r:
//   model seed   = output(2r-1) >> 32   (the top 32 bits: 0 to 2^32 - 1)
//   entropy seed = output(2r)           (0 to 2^64 - 1)
// The model seed becomes the run's `seed` parameter; the entropy seed seeds
// the entropy generator exactly as household-run's --entropy-seed does.
#pragma once

#include <cstdint>

namespace hm {

struct RunSeeds {
  std::uint32_t model_seed = 0;
  std::uint64_t entropy_seed = 0;
};

inline constexpr std::uint64_t kSplitmixGamma = 0x9E3779B97F4A7C15ULL;

constexpr std::uint64_t splitmix64_mix(std::uint64_t z) {
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// REQUIRES: run >= 1.
constexpr RunSeeds derive_run_seeds(std::uint64_t sweep_entropy_seed, std::int64_t run) {
  const std::uint64_t k = 2 * static_cast<std::uint64_t>(run) - 1;
  RunSeeds seeds;
  seeds.model_seed = static_cast<std::uint32_t>(splitmix64_mix(sweep_entropy_seed + k * kSplitmixGamma) >> 32);
  seeds.entropy_seed = splitmix64_mix(sweep_entropy_seed + (k + 1) * kSplitmixGamma);
  return seeds;
}

}  // namespace hm
