// Conformance of the model and entropy generators against recorded streams,
// plus the seeding behaviour programs rely on.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/entropy_generator.hpp"
#include "toolkit/model_generator.hpp"
#include "toolkit/mt19937.hpp"

namespace {

std::string vector_path(const char* name) { return std::string(HM_TEST_DATA) + "/vectors/" + name; }

// A double written as the 16 hex digits of its bits.
double hex_double(const std::string& text) {
  std::uint64_t bits = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), bits, 16);
  if (ec != std::errc() || ptr != text.data() + text.size() || text.size() != 16) {
    throw std::runtime_error("bad hex double '" + text + "'");
  }
  return std::bit_cast<double>(bits);
}

std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }

// Runs check on every non-empty line of a vector file and reports the first
// line it rejects. check returns an empty string for a line that passes and
// otherwise a description of what went wrong.
template <class Check>
void for_each_vector_line(const char* name, Check check) {
  std::ifstream in(vector_path(name));
  ASSERT_TRUE(in) << "cannot open " << vector_path(name);
  std::string line;
  int number = 0;
  int checked = 0;
  while (std::getline(in, line)) {
    ++number;
    if (line.empty()) continue;
    std::string problem;
    try {
      problem = check(line);
    } catch (const std::exception& e) {
      problem = std::string("exception: ") + e.what();
    }
    if (!problem.empty()) {
      FAIL() << name << ":" << number << ": '" << line << "': " << problem;
    }
    ++checked;
  }
  EXPECT_GT(checked, 0) << name << " has no cases";
}

std::string mismatch_double(double got, double want) {
  if (bits_of(got) == bits_of(want)) return {};
  std::ostringstream os;
  os << std::hexfloat << "got " << got << " want " << want;
  return os.str();
}

std::string mismatch_int(std::int64_t got, std::int64_t want) {
  if (got == want) return {};
  return "got " + std::to_string(got) + " want " + std::to_string(want);
}

TEST(ModelGeneratorVectors, MatchRecordedStream) {
  hm::ModelGenerator gen;
  bool seeded = false;
  for_each_vector_line("model_generator.txt", [&](const std::string& line) -> std::string {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "seed" || op == "reseed") {
      std::uint64_t s = 0;
      in >> s;
      if (op == "seed") gen = hm::ModelGenerator();
      gen.seed(static_cast<std::uint32_t>(s));
      seeded = true;
      return {};
    }
    if (!seeded) return "draw before any seed line";
    if (op == "normal" || op == "uniform") {
      std::string a, b, x;
      in >> a >> b >> x;
      double got =
          op == "normal" ? gen.normal(hex_double(a), hex_double(b)) : gen.uniform(hex_double(a), hex_double(b));
      return mismatch_double(got, hex_double(x));
    }
    if (op == "randint") {
      std::int64_t lo = 0, hi = 0, x = 0;
      in >> lo >> hi >> x;
      return mismatch_int(gen.randint_half_open(lo, hi), x);
    }
    return "unknown call '" + op + "'";
  });
}

TEST(EntropyGeneratorVectors, MatchRecordedStream) {
  hm::EntropyGenerator gen;
  bool seeded = false;
  for_each_vector_line("entropy_generator.txt", [&](const std::string& line) -> std::string {
    std::istringstream in(line);
    std::string op;
    in >> op;
    if (op == "seed") {
      std::string s;
      in >> s;
      gen = hm::EntropyGenerator();
      gen.seed_decimal(s);
      seeded = true;
      return {};
    }
    if (!seeded) return "draw before any seed line";
    if (op == "random") {
      std::string x;
      in >> x;
      return mismatch_double(gen.random(), hex_double(x));
    }
    if (op == "uniform") {
      std::string a, b, x;
      in >> a >> b >> x;
      return mismatch_double(gen.uniform(hex_double(a), hex_double(b)), hex_double(x));
    }
    if (op == "randint") {
      std::int64_t a = 0, b = 0, x = 0;
      in >> a >> b >> x;
      return mismatch_int(gen.randint_closed(a, b), x);
    }
    if (op == "shuffle") {
      std::size_t n = 0;
      in >> n;
      std::vector<int> items(n), want(n);
      for (std::size_t i = 0; i < n; ++i) items[i] = static_cast<int>(i);
      for (auto& w : want) in >> w;
      if (!in) return "short shuffle line";
      gen.shuffle(items);
      if (items == want) return {};
      std::string got = "got";
      for (int v : items) got += " " + std::to_string(v);
      return got;
    }
    return "unknown call '" + op + "'";
  });
}

std::vector<std::uint32_t> first_outputs(hm::EntropyGenerator& gen, int n) {
  std::vector<std::uint32_t> out;
  for (int i = 0; i < n; ++i) out.push_back(static_cast<std::uint32_t>(gen.randint_closed(0, 0xffffffffll)));
  return out;
}

TEST(EntropyGeneratorSeeding, DecimalAndIntegerSeedsGiveTheSameStream) {
  struct Case {
    const char* decimal;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"0", 0},
      {"000", 0},
      {"7", 7},
      {"007", 7},
      {"4294967295", 4294967295ull},
      {"4294967296", 4294967296ull},
      {"18446744073709551615", 18446744073709551615ull},
  };
  for (const Case& c : cases) {
    hm::EntropyGenerator by_text, by_value;
    by_text.seed_decimal(c.decimal);
    by_value.seed(c.value);
    EXPECT_EQ(first_outputs(by_text, 8), first_outputs(by_value, 8)) << "seed " << c.decimal;
  }
}

TEST(EntropyGeneratorSeeding, DistinctSeedsGiveDistinctStreams) {
  // Word order matters: 1 and 2^32 have the same words in opposite order;
  // 2^64 differs from 0 only in a third word.
  const char* seeds[] = {"0", "1", "4294967296", "18446744073709551616"};
  std::vector<std::vector<std::uint32_t>> streams;
  for (const char* s : seeds) {
    hm::EntropyGenerator gen;
    gen.seed_decimal(s);
    streams.push_back(first_outputs(gen, 4));
  }
  for (std::size_t i = 0; i < streams.size(); ++i) {
    for (std::size_t j = i + 1; j < streams.size(); ++j) {
      EXPECT_NE(streams[i], streams[j]) << seeds[i] << " vs " << seeds[j];
    }
  }
}

TEST(EntropyGeneratorSeeding, RejectsTextThatIsNotAWholeNumber) {
  for (const char* text : {"", "-1", "12a", "+1", " 1", "1 ", "1.0", "0x10"}) {
    hm::EntropyGenerator gen;
    EXPECT_THROW(gen.seed_decimal(text), std::invalid_argument) << "'" << text << "'";
  }
}

TEST(EntropyGeneratorDraws, BelowOneStillConsumesAnOutput) {
  hm::EntropyGenerator gen;
  gen.seed(3);
  std::uint64_t before = gen.outputs();
  EXPECT_EQ(gen.randint_closed(5, 5), 5);
  EXPECT_EQ(gen.outputs(), before + 1);
}

// A draw run gives the draws below() gives, and when its outputs run out in
// the middle of a draw, below() after the run is closed finishes that draw
// exactly.
TEST(EntropyGeneratorDraws, DrawRunsGiveTheDrawsOfBelow) {
  hm::EntropyGenerator reference;
  hm::EntropyGenerator runs;
  reference.seed(31);
  runs.seed(31);
  std::mt19937 choices(5);
  int ran_out = 0;
  for (int round = 0; round < 3000; ++round) {
    SCOPED_TRACE(round);
    bool interrupted = false;
    std::uint64_t n = 1;
    {
      hm::EntropyGenerator::ScopedRun run(runs);
      for (int draw = static_cast<int>(choices() % 120); draw > 0 && !interrupted; --draw) {
        // Mostly the visit lists' small ranges, with some that reject often or
        // take every bit of an output.
        n = round % 9 == 0 ? 0xffffffffu : (round % 4 == 0 ? 1 + choices() % 3 : 1 + choices() % 64);
        std::uint64_t k = 0;
        if (run.draws().below(n, k)) {
          ASSERT_EQ(k, reference.below(n));
        } else {
          interrupted = true;
        }
      }
    }
    if (interrupted) {
      ++ran_out;
      ASSERT_EQ(runs.below(n), reference.below(n));
    }
    ASSERT_EQ(runs.outputs(), reference.outputs());
    if (round % 3 == 0) {
      ASSERT_EQ(runs.below(1000), reference.below(1000));
    }
  }
  EXPECT_GT(ran_out, 10);  // the case of a run used up mid-draw was met
  for (int i = 0; i < 2000; ++i) ASSERT_EQ(runs.random(), reference.random());
}

// While draws are recorded a run is empty, so every draw goes through below()
// and is counted; closing it draws nothing.
TEST(EntropyGeneratorDraws, RunsOpenedWhileRecordingAreEmpty) {
  hm::EntropyGenerator gen;
  gen.seed(8);
  hm::DrawRecord record;
  gen.record_into(&record);
  const std::uint64_t before = gen.outputs();
  {
    hm::EntropyGenerator::ScopedRun run(gen);
    std::uint64_t k = 0;
    EXPECT_FALSE(run.draws().below(5, k));
  }
  EXPECT_EQ(gen.outputs(), before);
  gen.below(5);
  gen.record_into(nullptr);
  ASSERT_GT(record.below_calls.size(), 5u);
  EXPECT_EQ(record.below_calls[5], 1u);
}

// Reading a draw ahead gives the draw below() makes there and moves past the
// outputs it takes, from every start in the block and into the next one; a
// draw whose outputs lie beyond what can be read ahead is refused.
TEST(EntropyGeneratorDraws, PeekBelowReadsTheDrawsBelowMakes) {
  const std::uint64_t ranges[] = {1, 2, 3, 5, 64, 65, 1000, 0x80000001u, 0xffffffffu};
  hm::EntropyGenerator gen;
  gen.seed(77);
  for (int i = 0; i < 400; ++i) gen.below(3);  // start part way into a block
  std::size_t ahead = 0;
  std::vector<std::uint64_t> read;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0;; ++i) {
    std::uint64_t k = 0;
    if (!gen.peek_below(ahead, ranges[i % std::size(ranges)], k)) {
      EXPECT_EQ(ahead, hm::EntropyGenerator::kPeekLimit);
      EXPECT_GT(read.size(), 200u);
      break;
    }
    read.push_back(k);
    ends.push_back(ahead);
  }
  const std::uint64_t start = gen.outputs();
  for (std::size_t i = 0; i < read.size(); ++i) {
    ASSERT_EQ(gen.below(ranges[i % std::size(ranges)]), read[i]) << "draw " << i;
    ASSERT_EQ(gen.outputs() - start, ends[i]) << "draw " << i;
  }
}

// The shuffle takes its draws from runs of the stream; it must give the
// order, and leave the stream where, the swaps drawn one at a time with
// below() would, for lists that end runs mid-draw and span several blocks,
// and count its draws when they are recorded.
TEST(EntropyGeneratorDraws, ShuffleEqualsSwapsDrawnOneAtATime) {
  for (std::size_t size : {0u, 1u, 2u, 3u, 700u, 5000u}) {
    for (bool record : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (record ? " items, draws recorded" : " items"));
      hm::EntropyGenerator shuffled;
      hm::EntropyGenerator reference;
      shuffled.seed(size + 1);
      reference.seed(size + 1);
      shuffled.below(7);  // start off the block's first output
      reference.below(7);
      hm::DrawRecord draws;
      if (record) shuffled.record_into(&draws);
      std::vector<std::uint32_t> items(size);
      std::vector<std::uint32_t> want(size);
      for (std::size_t i = 0; i < size; ++i) items[i] = want[i] = static_cast<std::uint32_t>(i);
      shuffled.shuffle(items);
      for (std::size_t i = size; i-- > 1;) std::swap(want[i], want[static_cast<std::size_t>(reference.below(i + 1))]);
      shuffled.record_into(nullptr);
      ASSERT_EQ(items, want);
      EXPECT_EQ(shuffled.outputs(), reference.outputs());
      EXPECT_EQ(shuffled.below(1000), reference.below(1000));
      if (record) {
        std::uint64_t counted = 0;
        for (std::uint64_t calls : draws.below_calls) counted += calls;
        EXPECT_EQ(counted, size > 1 ? size - 1 : 0);
      }
    }
  }
}

TEST(ModelGeneratorDraws, ReseedingDropsTheCachedNormal) {
  hm::ModelGenerator gen;
  gen.seed(11);
  double first = gen.normal(0.0, 1.0);
  gen.seed(11);  // a cached second value exists now and must be dropped
  EXPECT_EQ(bits_of(gen.normal(0.0, 1.0)), bits_of(first));
}

TEST(ModelGeneratorDraws, NormalPairUsesTheCacheForTheSecondDraw) {
  hm::ModelGenerator gen;
  gen.seed(11);
  gen.normal(0.0, 1.0);
  std::uint64_t after_first = gen.outputs();
  gen.normal(0.0, 1.0);
  EXPECT_EQ(gen.outputs(), after_first);
}

TEST(ModelGeneratorDraws, SingleValueRangeDrawsNothing) {
  hm::ModelGenerator gen;
  gen.seed(2);
  std::uint64_t before = gen.outputs();
  EXPECT_EQ(gen.randint_half_open(-4, -3), -4);
  EXPECT_EQ(gen.outputs(), before);
}

TEST(Mt19937Core, MatchesStandardEngine) {
  // The standard requires the 10000th output of a default-seeded mt19937 to
  // be 4123659995; the other seeds compare whole prefixes with std::mt19937.
  hm::Mt19937 core;
  std::uint32_t last = 0;
  for (int i = 0; i < 10000; ++i) last = core.next();
  EXPECT_EQ(last, 4123659995u);

  for (std::uint32_t seed : {0u, 1u, 42u, 4294967295u}) {
    hm::Mt19937 ours;
    ours.seed(seed);
    std::mt19937 theirs(seed);
    for (int i = 0; i < 2000; ++i) {
      ASSERT_EQ(ours.next(), theirs()) << "seed " << seed << " output " << i;
    }
  }
}

}  // namespace
