// Seeds of the runs of a sweep (seed scheme 2), derived from the sweep's
// entropy_seed E, the run's design point and its replicate number r (1, 2,
// ...) alone, never from the run's place in the sweep: any run can be
// reproduced by itself, and a sweep that gains replicates, points or grid
// values leaves the seeds of every run it already had unchanged.
//
// A design point is named by its text: every constructor parameter except
// `seed`, in constructor order, written "name=value" and joined by ','
// (whole numbers in decimal, reals as number text, -0.0 written as 0.0), e.g.
// "init_households=1000,init_firms=100,...,Theta=0.75". Its key is
//   K = mix(FNV-1a-64(text))
// (FNV-1a-64 over the text's bytes: offset basis 0xCBF29CE484222325, prime
// 0x100000001B3). The run's stream starts at
//   S = E + K   (mod 2^64), or S = E with "common_random_numbers": true,
// so that with common random numbers replicate r has the same seeds at every
// point. Replicate r takes outputs 2r-1 and 2r of the splitmix64 sequence
// started at S: with gamma = 0x9E3779B97F4A7C15 and mix(z) the splitmix64
// finaliser,
//   output(k) = mix(S + k * gamma)   (mod 2^64), k = 1, 2, ...
//   model seed   = output(2r-1) >> 32   (the top 32 bits: 0 to 2^32 - 1)
//   entropy seed = output(2r)           (0 to 2^64 - 1)
// The model seed becomes the run's `seed` parameter; the entropy seed seeds
// the entropy generator exactly as household-run's --entropy-seed does.
// Scheme 1, used by folders whose sweep.json records no seed_scheme, took
// outputs 2n-1 and 2n of the sequence started at E for the n-th run of the
// sweep instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace hm {

// The seed scheme a sweep folder records in its sweep.json.
inline constexpr int kSeedScheme = 2;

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

constexpr std::uint64_t fnv1a64(std::string_view text) {
  std::uint64_t hash = 0xCBF29CE484222325ULL;
  for (const char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001B3ULL;
  }
  return hash;
}

// K above, from a design point's text.
constexpr std::uint64_t design_point_key(std::string_view point_text) { return splitmix64_mix(fnv1a64(point_text)); }

// S above.
constexpr std::uint64_t run_stream_start(std::uint64_t sweep_entropy_seed, std::uint64_t point_key,
                                         bool common_random_numbers) {
  return common_random_numbers ? sweep_entropy_seed : sweep_entropy_seed + point_key;
}

// Outputs 2r-1 and 2r of the splitmix64 sequence started at `stream_start`.
// REQUIRES: replicate >= 1.
constexpr RunSeeds derive_run_seeds(std::uint64_t stream_start, std::int64_t replicate) {
  const std::uint64_t k = 2 * static_cast<std::uint64_t>(replicate) - 1;
  RunSeeds seeds;
  seeds.model_seed = static_cast<std::uint32_t>(splitmix64_mix(stream_start + k * kSplitmixGamma) >> 32);
  seeds.entropy_seed = splitmix64_mix(stream_start + (k + 1) * kSplitmixGamma);
  return seeds;
}

}  // namespace hm
