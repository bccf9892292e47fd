// The two process-wide generators every model draws from.
// The model generator is reseeded by every model construction. The entropy
// generator is seeded once, from system entropy on its first use, unless a
// program seeds it explicitly before (seed_entropy*). Each thread has its own
// pair, so a thread that runs one model sees exactly the stream a lone
// process would; single-threaded programs see one process-wide pair.
#pragma once

#include <cstdint>
#include <string_view>

#include "toolkit/entropy_generator.hpp"
#include "toolkit/model_generator.hpp"

namespace hm {

ModelGenerator& model_generator();
// Seeds from system entropy if nothing has seeded it yet.
EntropyGenerator& entropy_generator();

void seed_entropy(std::uint64_t seed);
// Throws std::invalid_argument naming the text unless it is a decimal whole number >= 0.
void seed_entropy_decimal(std::string_view decimal);
// True once the entropy generator has been seeded (explicitly or from the system).
bool entropy_seeded();

}  // namespace hm
