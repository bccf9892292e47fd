// EntropyGenerator: the process's entropy stream. Seeded from a whole number
// of any size (its 32-bit words, least significant first, as the key of
// init_by_array) or from system entropy (a full 624-word key). Draws: uniform
// reals in [0, 1), whole numbers in a closed range [a, b], a + (b - a) * u and
// in-place shuffles. The stream equals the standard library generator of
// CPython draw for draw. No draw allocates.
// Every whole-number draw below 2^32 follows one rule, BoundedDraw, whichever
// way it reads its outputs: below() through the core, a DrawRun straight from
// the core's buffer (for a tight loop that must make no calls), peek_below()
// ahead of the read position without drawing (for code that plans ahead of
// its draws). A ScopedRun opens a run and closes it when it goes out of
// scope; while draws are recorded its run is empty, so that every draw goes
// through below() and is counted.
// Invariant: outputs() counts every output taken, by whatever path; peeks take
// none.
#pragma once

#include <bit>
#include <cassert>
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

// The draw of a whole number below n, for 1 <= n < 2^32, from 32-bit
// outputs: each output's top bit_width(n) bits, and another output while they
// make n or more. The only statement of that rule: every such draw, made or
// read ahead, takes its outputs through accepts() or draw().
class BoundedDraw {
 public:
  BoundedDraw() = default;
  // REQUIRES: 1 <= n < 2^32.
  explicit BoundedDraw(std::uint64_t n) : n_(static_cast<std::uint32_t>(n)), shift_(32 - std::bit_width(n)) {}

  std::uint32_t range() const { return n_; }

  // Whether `output` ends the draw, with `value` its result if it does.
  [[gnu::always_inline]] bool accepts(std::uint32_t output, std::uint32_t& value) const {
    value = output >> shift_;
    return value < n_;
  }

  // Draws with next(output), which gives the next output and returns true, or
  // returns false when there is none. Returns false when the outputs ran out
  // before one was accepted (those taken stay taken).
  template <class Next>
  [[gnu::always_inline]] bool draw(Next&& next, std::uint32_t& value) const {
    std::uint32_t output;
    do {
      if (!next(output)) [[unlikely]]
        return false;
    } while (!accepts(output, value));
    return true;
  }

 private:
  std::uint32_t n_ = 1;
  int shift_ = 31;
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
    assert(!run_open_ && "draw nothing else while a run is open");
    if (record_) [[unlikely]]
      note_below(n);
    if (n <= kNarrowLimit) {
      std::uint32_t r;
      BoundedDraw(n).draw(
          [this](std::uint32_t& output) {
            output = core_.next();
            return true;
          },
          r);
      return r;
    }
    // Wider ranges take two outputs a try, low word first, the same rule on
    // the top bit_width(n) bits of the pair.
    const int k = std::bit_width(n);
    std::uint64_t r;
    do {
      std::uint64_t lo = core_.next();
      std::uint64_t hi = core_.next() >> (64 - k);
      r = (hi << 32) | lo;
    } while (r >= n);
    return r;
  }

  // Largest n for which below(n) takes one output a try.
  static constexpr std::uint64_t kNarrowLimit = 0xffffffffu;

  // Whole numbers below n read straight from the generator's buffer: each
  // below() gives what EntropyGenerator::below would, or returns false when
  // the run's outputs are used up (the outputs it rejected stay drawn, so
  // calling EntropyGenerator::below(n) once the run is closed finishes that
  // draw exactly). A plain cursor, cheap to copy, so that a loop can hold it
  // in registers; a ScopedRun owns it.
  class DrawRun {
   public:
    // REQUIRES: 1 <= n <= kNarrowLimit.
    [[gnu::always_inline]] bool below(std::uint64_t n, std::uint64_t& result) {
      std::uint32_t r;
      const bool drawn = BoundedDraw(n).draw(
          [this](std::uint32_t& output) {
            if (run_.next == run_.end) return false;
            output = *run_.next++;
            return true;
          },
          r);
      result = r;
      return drawn;
    }

   private:
    friend class EntropyGenerator;
    DrawRun() : run_{nullptr, nullptr} {}
    explicit DrawRun(Mt19937::Run run) : run_(run) {}
    Mt19937::Run run_;
  };

  // A draw run for the life of this object, from the read position: on
  // destruction the outputs its draws took are drawn from the generator.
  // While draws are recorded the run is empty (a run's draws would not be
  // counted), so its user falls back to below(). Draw nothing else from the
  // generator while it is open.
  class ScopedRun {
   public:
    explicit ScopedRun(EntropyGenerator& entropy) : entropy_(entropy), open_(entropy.record_ == nullptr) {
      if (open_) {
        draws_ = DrawRun(entropy.core_.open_run());
#ifndef NDEBUG
        entropy_.run_open_ = true;
#endif
      }
    }
    ~ScopedRun() {
      if (!open_) return;
#ifndef NDEBUG
      entropy_.run_open_ = false;
#endif
      entropy_.core_.close_run(draws_.run_);
    }
    ScopedRun(const ScopedRun&) = delete;
    ScopedRun& operator=(const ScopedRun&) = delete;

    DrawRun& draws() { return draws_; }

   private:
    EntropyGenerator& entropy_;
    DrawRun draws_;
    bool open_;
  };

  template <class T>
  void shuffle(std::vector<T>& items) {
    shuffle(std::span<T>(items));
  }
  // Swaps each item from the last down to the second with one drawn below it
  // or itself. The draws come from runs, refilled when one is used up, so
  // that the loop keeps the read position in a register.
  template <class T>
  void shuffle(std::span<T> items) {
    std::size_t left = items.size();  // items[0, left) are not yet placed
    for (; left > kNarrowLimit; --left) {
      std::swap(items[left - 1], items[static_cast<std::size_t>(below(left))]);
    }
    while (left > 1) {
      {
        ScopedRun run(*this);
        left = shuffle_from_run(items, left, run.draws());
      }
      // The run was used up mid-draw (or is empty while draws are recorded).
      if (left > 1) {
        std::swap(items[left - 1], items[static_cast<std::size_t>(below(left))]);
        --left;
      }
    }
  }

  // Outputs taken since construction: the stream's position. Part of the
  // exactness contract, not a statistic: the shopping window compares it with
  // the position where it read a pick ahead, to use that pick only when the
  // real draw starts at the same output; a run's record of how far its stream
  // has been drawn (saved with its state) is a difference of two counts; and
  // tests compare the draws two ways of running made by it. So it counts
  // every output below(), random() and a closed run took, and no peek.
  std::uint64_t outputs() const {
    assert(!run_open_ && "the position is known once the run is closed");
    return core_.outputs();
  }

  // The 32-bit output the stream gives after `ahead` further outputs, without
  // drawing it. Not recorded. REQUIRES: ahead < kPeekLimit.
  static constexpr std::size_t kPeekLimit = Mt19937::kStateWords;
  std::uint32_t peek(std::size_t ahead) {
    assert(!run_open_ && "peek from where the stream stands");
    return core_.peek(ahead);
  }

  // What below(n) would give once `ahead` further outputs are drawn, without
  // drawing anything: moves `ahead` past the outputs that draw would take.
  // False when those lie at or beyond kPeekLimit. REQUIRES: 1 <= n <= kNarrowLimit.
  bool peek_below(std::size_t& ahead, std::uint64_t n, std::uint64_t& result) {
    std::uint32_t r;
    const bool read = BoundedDraw(n).draw(
        [&](std::uint32_t& output) {
          if (ahead >= kPeekLimit) return false;
          output = peek(ahead++);
          return true;
        },
        r);
    result = r;
    return read;
  }

  // The complete state: a restored generator continues the saved stream exactly.
  Mt19937State state() const { return core_.state(); }
  void restore(const Mt19937State& saved) { core_.restore(saved); }

 private:
  // The shuffle's swaps while the run lasts; returns the items left to place.
  template <class T>
  static std::size_t shuffle_from_run(std::span<T> items, std::size_t left, DrawRun& run_out) {
    DrawRun run = run_out;
    for (; left > 1; --left) {
      std::uint64_t j;
      if (!run.below(left, j)) break;
      std::swap(items[left - 1], items[static_cast<std::size_t>(j)]);
    }
    run_out = run;
    return left;
  }

  void note_below(std::uint64_t n);

  Mt19937 core_;
  DrawRecord* record_ = nullptr;
#ifndef NDEBUG
  bool run_open_ = false;
#endif
};

}  // namespace hm
