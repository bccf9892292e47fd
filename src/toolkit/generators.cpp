/*
 * Keeps one lazily built pair of generators per thread and hands out references into it.
 */
#include "toolkit/generators.hpp"

namespace hm {
namespace {

struct GeneratorPair {
  ModelGenerator model;
  EntropyGenerator entropy;
  bool entropy_seeded = false;
};

GeneratorPair& pair() {
  thread_local GeneratorPair instance;
  return instance;
}

}  // namespace

ModelGenerator& model_generator() { return pair().model; }

EntropyGenerator& entropy_generator() {
  GeneratorPair& p = pair();
  // Explicit seeding sets this flag too, so system entropy does not replace a seed given earlier.
  if (!p.entropy_seeded) {
    p.entropy.seed_from_system();
    p.entropy_seeded = true;
  }
  return p.entropy;
}

void seed_entropy(std::uint64_t seed) {
  pair().entropy.seed(seed);
  pair().entropy_seeded = true;
}

void seed_entropy_decimal(std::string_view decimal) {
  pair().entropy.seed_decimal(decimal);
  // Not reached if seed_decimal throws, so a rejected text leaves the flag unchanged.
  pair().entropy_seeded = true;
}

bool entropy_seeded() { return pair().entropy_seeded; }

}  // namespace hm
