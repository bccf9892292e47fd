// ModelGenerator: the model's own random stream. Seeded with a whole number
// in [0, 2^32); draws are normal (polar method with one cached value),
// whole numbers in a half-open range [low, high) and uniform reals in [low, high).
// The stream equals the widely used legacy MT19937 stream of the Python
// scientific stack draw for draw, so runs can be cross-checked from Python.
// Invariant: reseeding drops the cached normal value; no draw allocates.
// state()/restore() carry everything a later draw depends on (the core, the
// cached normal value and the call count).
#pragma once

#include <cmath>
#include <cstdint>

#include "toolkit/mt19937.hpp"

namespace hm {

struct ModelGeneratorState {
  Mt19937State core;
  bool has_cached_normal = false;
  double cached_normal = 0.0;
  std::uint64_t random_calls = 0;
};

class ModelGenerator {
 public:
  void seed(std::uint32_t s) {
    core_.seed(s);
    has_cached_normal_ = false;
  }

  double random() {
    ++random_calls_;
    return uniform_double(core_);
  }

  double normal(double mean, double sd) { return mean + sd * standard_normal(); }

  double uniform(double low, double high) { return low + (high - low) * random(); }

  // A whole number in [low, high). REQUIRES: low < high.
  std::int64_t randint_half_open(std::int64_t low, std::int64_t high) {
    std::uint64_t range = static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low) - 1;
    return low + static_cast<std::int64_t>(bounded(range));
  }

  std::uint64_t outputs() const { return core_.outputs(); }
  // Uniform [0, 1) values drawn so far, directly or inside other draws.
  std::uint64_t random_calls() const { return random_calls_; }

  ModelGeneratorState state() const {
    return ModelGeneratorState{core_.state(), has_cached_normal_, cached_normal_, random_calls_};
  }
  void restore(const ModelGeneratorState& saved) {
    core_.restore(saved.core);
    has_cached_normal_ = saved.has_cached_normal;
    cached_normal_ = saved.cached_normal;
    random_calls_ = saved.random_calls;
  }

 private:
  double standard_normal() {
    if (has_cached_normal_) {
      has_cached_normal_ = false;
      return cached_normal_;
    }
    double x1, x2, r2;
    do {
      x1 = 2.0 * random() - 1.0;
      x2 = 2.0 * random() - 1.0;
      r2 = x1 * x1 + x2 * x2;
    } while (r2 >= 1.0 || r2 == 0.0);
    double f = std::sqrt(-2.0 * std::log(r2) / r2);
    cached_normal_ = f * x1;
    has_cached_normal_ = true;
    return f * x2;
  }

  // A whole number in [0, range] by masked rejection.
  std::uint64_t bounded(std::uint64_t range) {
    if (range == 0) return 0;
    if (range <= 0xffffffffull) {
      std::uint32_t r = static_cast<std::uint32_t>(range);
      if (r == 0xffffffffu) return core_.next();
      std::uint32_t mask = r;
      mask |= mask >> 1;
      mask |= mask >> 2;
      mask |= mask >> 4;
      mask |= mask >> 8;
      mask |= mask >> 16;
      std::uint32_t v;
      while ((v = (core_.next() & mask)) > r) {
      }
      return v;
    }
    std::uint64_t mask = range;
    mask |= mask >> 1;
    mask |= mask >> 2;
    mask |= mask >> 4;
    mask |= mask >> 8;
    mask |= mask >> 16;
    mask |= mask >> 32;
    std::uint64_t v;
    do {
      std::uint64_t hi = core_.next();
      std::uint64_t lo = core_.next();
      v = ((hi << 32) | lo) & mask;
    } while (v > range);
    return v;
  }

  Mt19937 core_;
  bool has_cached_normal_ = false;
  double cached_normal_ = 0.0;
  std::uint64_t random_calls_ = 0;
};

}  // namespace hm
