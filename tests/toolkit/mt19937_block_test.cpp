// The block-tempered generator core against a plain word-at-a-time core (the
// textbook recurrence, tempering each word as it is taken): the same outputs
// across many block boundaries, for both seedings, and after a state saved
// at any read position of a block is restored into another core; peek()
// shows the coming outputs without drawing them; a run reads them in place.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "toolkit/mt19937.hpp"

namespace hm {
namespace {

class PlainCore {
 public:
  explicit PlainCore(const Mt19937State& start) : words_(start.words), index_(start.index) {}

  std::uint32_t next() {
    if (index_ >= 624) {
      for (int k = 0; k < 624; ++k) {
        const std::uint32_t y = (words_[k] & 0x80000000u) | (words_[(k + 1) % 624] & 0x7fffffffu);
        words_[k] = words_[(k + 397) % 624] ^ (y >> 1) ^ ((y & 1u) ? 0x9908b0dfu : 0u);
      }
      index_ = 0;
    }
    std::uint32_t y = words_[index_++];
    y ^= (y >> 11);
    y ^= (y << 7) & 0x9d2c5680u;
    y ^= (y << 15) & 0xefc60000u;
    y ^= (y >> 18);
    return y;
  }

 private:
  std::array<std::uint32_t, 624> words_;
  int index_;
};

// Compares `count` outputs of `core` with the plain core started from the
// same state.
void expect_same_stream(Mt19937& core, int count) {
  PlainCore plain(core.state());
  for (int i = 0; i < count; ++i) {
    const std::uint32_t want = plain.next();
    const std::uint32_t got = core.next();
    if (got != want) {
      ADD_FAILURE() << "output " << i << ": " << got << " instead of " << want;
      return;
    }
  }
}

TEST(Mt19937Block, SameStreamAsThePlainCoreForBothSeedings) {
  for (std::uint32_t seed : {0u, 1u, 5489u, 0xffffffffu, 2024061u}) {
    SCOPED_TRACE(seed);
    Mt19937 core;
    core.seed(seed);
    expect_same_stream(core, 624 * 20 + 17);
  }
  std::mt19937 keys(3);
  for (std::size_t length : {1u, 4u, 623u, 624u, 1000u}) {
    SCOPED_TRACE(length);
    std::vector<std::uint32_t> key(length);
    for (auto& word : key) word = keys();
    Mt19937 core;
    core.seed_by_array(key.data(), key.size());
    expect_same_stream(core, 624 * 5 + 300);
  }
  // The standard library's core with the same one-word seed.
  Mt19937 core;
  core.seed(77);
  std::mt19937 theirs(77);
  for (int i = 0; i < 624 * 50; ++i) ASSERT_EQ(core.next(), theirs()) << i;
}

TEST(Mt19937Block, StateSavedAtAnyReadPositionContinuesInAnotherCore) {
  for (int position : {0, 1, 2, 311, 622, 623, 624}) {
    SCOPED_TRACE(position);
    Mt19937 core;
    core.seed(99);
    for (int i = 0; i < 624 * 3 + position; ++i) core.next();
    const Mt19937State saved = core.state();
    std::vector<std::uint32_t> expected;
    for (int i = 0; i < 2000; ++i) expected.push_back(core.next());

    Mt19937 other;  // its buffer holds another stream's block
    other.seed(12345);
    for (int i = 0; i < 100; ++i) other.next();
    other.restore(saved);
    EXPECT_EQ(other.outputs(), saved.outputs);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(other.next(), expected[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(other.outputs(), saved.outputs + 2000);
  }
}

// peek() shows what next() will give, into the following block, without
// moving the stream; the block it makes early is taken over when the stream
// gets there, and dropped when the core is seeded or restored meanwhile.
TEST(Mt19937Block, PeekShowsTheComingOutputsWithoutDrawing) {
  for (int position : {0, 1, 311, 623, 624}) {
    SCOPED_TRACE(position);
    Mt19937 core;
    core.seed(99);
    for (int i = 0; i < 624 * 2 + position; ++i) core.next();
    const Mt19937State before = core.state();
    std::vector<std::uint32_t> seen;
    for (std::size_t ahead = 0; ahead < 624; ++ahead) seen.push_back(core.peek(ahead));
    EXPECT_EQ(core.outputs(), before.outputs);
    PlainCore plain(before);
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(seen[i], plain.next()) << i;
    for (std::size_t i = 0; i < seen.size(); ++i) ASSERT_EQ(core.next(), seen[i]) << i;
    expect_same_stream(core, 624 * 3);
  }

  Mt19937 other;
  other.seed(4242);
  for (int i = 0; i < 1000; ++i) other.next();
  const Mt19937State elsewhere = other.state();
  for (bool reseed : {true, false}) {
    SCOPED_TRACE(reseed ? "seeded" : "restored");
    Mt19937 core;
    core.seed(99);
    for (int i = 0; i < 600; ++i) core.next();
    core.peek(500);  // makes the next block of seed 99
    if (reseed) {
      core.seed(7);
      Mt19937 fresh;
      fresh.seed(7);
      for (int i = 0; i < 624 * 3; ++i) ASSERT_EQ(core.next(), fresh.next()) << i;
    } else {
      core.restore(elsewhere);
      expect_same_stream(core, 624 * 3);
    }
  }
}

// A run reads the coming outputs in place, into the next block when it starts
// near the end of one; closing it draws exactly the outputs read, whether or
// not the next block was made by a peek first.
TEST(Mt19937Block, RunsReadTheStreamInPlace) {
  std::mt19937 lengths(3);
  Mt19937 core;
  core.seed(2026);
  PlainCore plain(core.state());
  std::uint64_t drawn = 0;
  for (int round = 0; round < 4000; ++round) {
    SCOPED_TRACE(round);
    if (round % 7 == 3) core.peek(lengths() % 624);
    if (round % 5 == 0) {  // plain draws between runs move the start around the block
      for (int i = static_cast<int>(lengths() % 90); i > 0; --i, ++drawn) ASSERT_EQ(core.next(), plain.next());
    }
    Mt19937::Run run = core.open_run();
    ASSERT_GE(run.end - run.next, Mt19937::kRunSlack);
    const auto length = static_cast<int>(lengths() % static_cast<std::uint32_t>(run.end - run.next + 1));
    for (int i = 0; i < length; ++i, ++drawn) ASSERT_EQ(*run.next++, plain.next()) << "word " << i;
    core.close_run(run);
    ASSERT_EQ(core.outputs(), drawn);
  }
  expect_same_stream(core, 624 * 2);
}

}  // namespace
}  // namespace hm
