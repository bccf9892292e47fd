// EntropyGenerator: the process's entropy stream. Seeded from a whole number
// of any size (its 32-bit words, least significant first, as the key of
// init_by_array) or from system entropy (a full 624-word key). Draws: uniform
// reals in [0, 1), whole numbers in a closed range [a, b], a + (b - a) * u and
// in-place shuffles. The stream equals the standard library generator of
// CPython draw for draw. No draw allocates. A DrawRun makes the same
// whole-number draws straight from the core's buffer, for a tight loop that
// must make no calls; draws through a run are not counted into a DrawRecord,
// so runs are refused while one is attached.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "toolkit/mt19937.hpp"

namespace hm {

// Counts of the calls an entropy generator served, by kind: for replaying the
// same draws without the work around them (the benchmarks' draw floor).
struct DrawRecord {
  std::uint64_t random_calls = 0;
  std::vector<std::uint64_t> below_calls;  // below_calls[n]: calls of below(n); larger n in `large_below`
  std::vector<std::uint64_t> large_below;  // arguments of below() too large for the table
  static constexpr std::uint64_t kTableSize = 1u << 24;
};

class EntropyGenerator {
 public:
  // Seeds with the whole number whose 32-bit words, least significant first,
  // are `words`; an empty span means 0.
  void seed_words(std::span<const std::uint32_t> words);
  void seed(std::uint64_t s);
  // Seeds from a decimal whole number of any size. Throws std::invalid_argument
  // naming the text when it is not a plain decimal whole number >= 0.
  void seed_decimal(std::string_view decimal);
  // Draws a seed of 128 bits from the operating system's entropy source,
  // seeds with it and returns it as decimal text (so the stream can be made again).
  std::string seed_from_system();

  double random() {
    if (record_) [[unlikely]]
      ++record_->random_calls;
    return uniform_double(core_);
  }

  // Starts (or with nullptr stops) counting calls into `record` (not owned).
  void record_into(DrawRecord* record) { record_ = record; }

  double uniform(double a, double b) { return a + (b - a) * random(); }

  // A whole number in [a, b], both ends included. REQUIRES: a <= b.
  std::int64_t randint_closed(std::int64_t a, std::int64_t b) {
    return a + static_cast<std::int64_t>(below(static_cast<std::uint64_t>(b - a) + 1));
  }

  // A whole number in [0, n). REQUIRES: n >= 1.
  [[gnu::always_inline]] std::uint64_t below(std::uint64_t n) {
    if (record_) [[unlikely]]
      note_below(n);
    int k = std::bit_width(n);
    if (k <= 32) {
      std::uint32_t r;
      do {
        r = core_.next() >> (32 - k);
      } while (r >= n);
      return r;
    }
    std::uint64_t r;
    do {
      std::uint64_t lo = core_.next();
      std::uint64_t hi = core_.next() >> (64 - k);
      r = (hi << 32) | lo;
    } while (r >= n);
    return r;
  }

  // Whole numbers below n drawn straight from the generator's buffer, for a
  // tight loop that must make no calls: each below() gives what
  // EntropyGenerator::below would, or returns false when the run's outputs are
  // used up (the outputs it rejected stay drawn, so calling
  // EntropyGenerator::below(n) after close_run() finishes that draw exactly).
  class DrawRun {
   public:
    // REQUIRES: 1 <= n < 2^32.
    bool below(std::uint64_t n, std::uint64_t& result) {
      const int shift = 32 - std::bit_width(n);
      std::uint32_t r;
      do {
        if (run_.next == run_.end) [[unlikely]]
          return false;
        r = *run_.next++ >> shift;
      } while (r >= n);
      result = r;
      return true;
    }

   private:
    friend class EntropyGenerator;
    explicit DrawRun(Mt19937::Run run) : run_(run) {}
    Mt19937::Run run_;
  };

  // A run while no draws are being recorded (a run's draws are not counted).
  // Draw nothing else until close_run().
  bool can_open_run() const { return record_ == nullptr; }
  DrawRun open_run() { return DrawRun(core_.open_run()); }
  void close_run(const DrawRun& run) { core_.close_run(run.run_); }

  template <class T>
  void shuffle(std::vector<T>& items) {
    shuffle(std::span<T>(items));
  }
  template <class T>
  void shuffle(std::span<T> items) {
    for (std::size_t i = items.size(); i-- > 1;) {
      std::size_t j = static_cast<std::size_t>(below(i + 1));
      std::swap(items[i], items[j]);
    }
  }

  std::uint64_t outputs() const { return core_.outputs(); }

  // The 32-bit output the stream gives after `ahead` further outputs, without
  // drawing it (below(n) for n < 2^32 takes the top bit_width(n) bits of each
  // output, and another output while that is n or more). Not recorded.
  // REQUIRES: ahead < kPeekLimit.
  static constexpr std::size_t kPeekLimit = Mt19937::kStateWords;
  std::uint32_t peek(std::size_t ahead) { return core_.peek(ahead); }

  // The complete state: a restored generator continues the saved stream exactly.
  Mt19937State state() const { return core_.state(); }
  void restore(const Mt19937State& saved) { core_.restore(saved); }

 private:
  void note_below(std::uint64_t n);

  Mt19937 core_;
  DrawRecord* record_ = nullptr;
};

}  // namespace hm
