// RunStreams: the random streams and the line sink of one run. A model is
// given its streams when it is built and draws only from them, so two models
// on one thread keep their streams apart and a program decides who shares
// what. The model generator is reseeded by every model built on these
// streams; the entropy stream is seeded once (explicitly, or from system
// entropy when a model is first built on unseeded streams) and carries over
// between the models built on it, one after another.
// Invariant: entropy_seed() is the decimal seed of the entropy stream, or
// empty while it is unseeded; a stream seeded from system entropy records the
// seed it drew, so any run can be made again.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "toolkit/entropy_generator.hpp"
#include "toolkit/model_generator.hpp"
#include "toolkit/output_sink.hpp"

namespace hm {

class RunStreams {
 public:
  RunStreams() = default;
  RunStreams(const RunStreams&) = delete;
  RunStreams& operator=(const RunStreams&) = delete;

  ModelGenerator model;
  EntropyGenerator entropy;

  void seed_entropy(std::uint64_t seed);
  // Throws std::invalid_argument naming the text unless it is a decimal whole number >= 0.
  void seed_entropy_decimal(std::string_view decimal);
  // Seeds the entropy stream from system entropy (a 128-bit seed) unless it is already seeded.
  void ensure_entropy_seeded();
  bool entropy_seeded() const { return !entropy_seed_.empty(); }
  const std::string& entropy_seed() const { return entropy_seed_; }
  // 32-bit outputs drawn from the entropy stream since it was seeded.
  std::uint64_t entropy_drawn() const { return entropy.outputs() - outputs_at_seed_; }
  // Records the seed of an entropy stream whose state was restored from a saved
  // run, and how many outputs had been drawn from it since that seed.
  void set_entropy_origin(std::string decimal, std::uint64_t drawn) {
    entropy_seed_ = std::move(decimal);
    outputs_at_seed_ = entropy.outputs() - drawn;
  }

  // Where the run's standard-output lines go (price changes, the savings listing).
  LineSink& lines() const { return *lines_; }
  // `sink` is not owned and must outlive its use; nullptr restores standard output.
  void set_lines(LineSink* sink);

 private:
  std::string entropy_seed_;
  std::uint64_t outputs_at_seed_ = 0;
  LineSink* lines_ = &standard_output_sink();
};

// Installs a line sink on `streams` for the lifetime of this object and restores the previous one.
class ScopedLines {
 public:
  ScopedLines(RunStreams& streams, LineSink& sink) : streams_(streams), previous_(&streams.lines()) {
    streams.set_lines(&sink);
  }
  ~ScopedLines() { streams_.set_lines(previous_); }
  ScopedLines(const ScopedLines&) = delete;
  ScopedLines& operator=(const ScopedLines&) = delete;

 private:
  RunStreams& streams_;
  LineSink* previous_;
};

}  // namespace hm
