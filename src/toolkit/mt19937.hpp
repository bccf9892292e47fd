// Mt19937: the 32-bit Mersenne Twister core shared by both generators.
// Owns its 624-word state and read position. Two ways of seeding: from one
// 32-bit word (init_genrand) and from a key of 32-bit words (init_by_array).
// next() never allocates and is inlined: a whole block is made at once (the
// 624 state words twisted, then all of them tempered into a buffer), so taking
// an output is one load. The block code is compiled for AVX-512, AVX2 and the
// baseline, chosen at run time for the CPU (the outputs are the same on all).
// state()/restore() give the complete state (the untempered words, read
// position, output count), so a stream saved at any point, mid-block too,
// continues exactly where it stood. peek() reads outputs ahead without
// drawing them, into the next block, which it makes early and refill() then
// takes over. open_run()/close_run() let a tight loop read outputs straight
// from the buffer, at least kRunSlack of them, with no call that could make a
// block (a call would make the loop keep its values in memory).
// Invariants: tempered_[i] is the tempered state_[i] for every i >= index_
// below kStateWords; while next_ready_, next_state_ is state_ twisted once,
// next_tempered_ its tempering, and tempered_[kStateWords + i] equals
// next_tempered_[i] for i < kRunSlack.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace hm {

// A generator core's complete state. `index` is the read position in `words`
// (624: the words are used up and the next output refills them).
struct Mt19937State {
  std::array<std::uint32_t, 624> words{};
  int index = 624;
  std::uint64_t outputs = 0;
};

class Mt19937 {
 public:
  static constexpr int kStateWords = 624;
  // Outputs a run can always read past the read position.
  static constexpr int kRunSlack = 64;

  // Outputs read straight from the buffer: *next is the next output, and
  // every word before `end` may be read. close_run() takes the outputs before
  // `next` as drawn.
  struct Run {
    const std::uint32_t* next;
    const std::uint32_t* end;
  };

  Mt19937() { seed(5489u); }

  void seed(std::uint32_t s) {
    state_[0] = s;
    for (int i = 1; i < kStateWords; ++i) {
      state_[i] = 1812433253u * (state_[i - 1] ^ (state_[i - 1] >> 30)) + static_cast<std::uint32_t>(i);
    }
    restart_block();
  }

  // REQUIRES: length >= 1.
  void seed_by_array(const std::uint32_t* key, std::size_t length) {
    seed(19650218u);
    int i = 1;
    std::size_t j = 0;
    std::size_t k = (static_cast<std::size_t>(kStateWords) > length) ? kStateWords : length;
    for (; k; --k) {
      state_[i] =
          (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1664525u)) + key[j] + static_cast<std::uint32_t>(j);
      ++i;
      ++j;
      if (i >= kStateWords) {
        state_[0] = state_[kStateWords - 1];
        i = 1;
      }
      if (j >= length) j = 0;
    }
    for (k = kStateWords - 1; k; --k) {
      state_[i] = (state_[i] ^ ((state_[i - 1] ^ (state_[i - 1] >> 30)) * 1566083941u)) - static_cast<std::uint32_t>(i);
      ++i;
      if (i >= kStateWords) {
        state_[0] = state_[kStateWords - 1];
        i = 1;
      }
    }
    state_[0] = 0x80000000u;
    restart_block();
  }

  std::uint32_t next() {
    if (index_ >= kStateWords) refill();
    return tempered_[index_++];
  }

  // The output that next() would give after `ahead` further calls, without
  // drawing anything. REQUIRES: ahead < kStateWords.
  std::uint32_t peek(std::size_t ahead) {
    const std::size_t i = static_cast<std::size_t>(index_) + ahead;
    if (i < kStateWords) return tempered_[i];
    if (!next_ready_) make_next_block();
    return next_tempered_[i - kStateWords];
  }

  // A run from the read position, at least kRunSlack outputs long (into the
  // next block, made early if needed). Draw nothing else until close_run().
  Run open_run() {
    if (!next_ready_ && index_ + kRunSlack > kStateWords) make_next_block();
    const int end = next_ready_ ? kStateWords + kRunSlack : kStateWords;
    return Run{tempered_.data() + index_, tempered_.data() + end};
  }

  // REQUIRES: `run` came from the latest open_run(), with next <= end.
  void close_run(const Run& run) {
    const auto at = static_cast<std::uint32_t>(run.next - tempered_.data());
    // A run that ends with this block (at most kStateWords) leaves it used up.
    if (at < kStateWords || !next_ready_) {
      index_ = static_cast<int>(at);
    } else {
      take_next_block(at - kStateWords);
    }
  }

  // Number of 32-bit outputs taken since construction (by next() and closed
  // runs; peeks and blocks made early take none): the stream's position.
  // Saved with the state, and what the entropy generator's exactness checks
  // compare (see EntropyGenerator::outputs()), so it must stay exact.
  std::uint64_t outputs() const { return block_start_outputs_ + index_; }

  Mt19937State state() const { return Mt19937State{state_, index_, outputs()}; }
  // REQUIRES: 0 <= saved.index <= 624.
  void restore(const Mt19937State& saved) {
    state_ = saved.words;
    index_ = saved.index;
    block_start_outputs_ = saved.outputs - static_cast<std::uint64_t>(saved.index);
    next_ready_ = false;
    temper_block(state_.data(), tempered_.data());
  }

 private:
  // Marks the words as used up, so that the next output makes a block from
  // the newly seeded state; the output count runs on.
  void restart_block() {
    block_start_outputs_ = outputs() - kStateWords;
    index_ = kStateWords;
    next_ready_ = false;
  }

  // Twists the state into its next 624 words and tempers them.
  [[gnu::noinline]] void refill() {
    if (next_ready_) {
      take_next_block(0);
      return;
    }
    twist_and_temper(state_.data(), tempered_.data());
    block_start_outputs_ += kStateWords;
    index_ = 0;
  }

  [[gnu::noinline]] void make_next_block() {
    next_state_ = state_;
    twist_and_temper(next_state_.data(), next_tempered_.data());
    std::copy_n(next_tempered_.begin(), kRunSlack, tempered_.begin() + kStateWords);
    next_ready_ = true;
  }

  // Moves into the block made early, `index` words into it. REQUIRES: next_ready_.
  [[gnu::noinline]] void take_next_block(std::uint32_t index) {
    state_ = next_state_;
    std::copy_n(next_tempered_.begin(), kStateWords, tempered_.begin());
    next_ready_ = false;
    block_start_outputs_ += kStateWords;
    index_ = static_cast<int>(index);
  }

  // The block code (mt19937.cpp), one copy per instruction set.
  static void twist_and_temper(std::uint32_t* words, std::uint32_t* tempered);
  static void temper_block(const std::uint32_t* words, std::uint32_t* tempered);

  std::array<std::uint32_t, kStateWords> state_{};
  // The block's outputs, then (while next_ready_) the first of the next block's.
  alignas(64) std::array<std::uint32_t, kStateWords + kRunSlack> tempered_{};
  // The read position. A full-width integer: a narrower one would make each
  // output wait for the previous one's store on some CPUs.
  int index_ = kStateWords;
  // Outputs produced before the current block's first word (so the count costs
  // nothing per output); modulo 2^64, as it starts one block below zero.
  std::uint64_t block_start_outputs_ = 0 - std::uint64_t{kStateWords};
  // The block after this one, made early by peek().
  bool next_ready_ = false;
  std::array<std::uint32_t, kStateWords> next_state_{};
  alignas(64) std::array<std::uint32_t, kStateWords> next_tempered_{};
};

// A uniform double in [0, 1) with 53 random bits, made of two 32-bit outputs.
inline double uniform_double(Mt19937& core) {
  std::uint32_t a = core.next() >> 5;
  std::uint32_t b = core.next() >> 6;
  return (a * 67108864.0 + b) / 9007199254740992.0;
}

}  // namespace hm
