// RandomActivation: the activation schedule. Holds non-owning references to
// the registered agents in registration order. A tick advances its own step
// and time counters only: it reads no agent, changes no model state and draws
// from neither generator, because no agent has an action of its own.
// Agents registered one after another from one array (each the same number of
// bytes after the one before) are kept as one run (first agent, stride,
// count), so a model that registers its agent lists in order keeps a few
// words here instead of a pointer per agent (80 MB at ten million agents).
// Invariant: the runs, in order, list the registered agents in registration
// order; size() is the sum of their counts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/agent.hpp"

namespace hm {

class RandomActivation {
 public:
  explicit RandomActivation(Model* model) : model_(model) {}

  // Registers `agent` after those already registered. REQUIRES: agent outlives the schedule.
  void add(Agent* agent) {
    const auto at = reinterpret_cast<std::uintptr_t>(agent);
    ++size_;
    if (!runs_.empty()) {
      Run& last = runs_.back();
      if (last.count == 1) {
        last.stride = at - last.first;
        last.count = 2;
        return;
      }
      if (at == last.first + last.count * last.stride) {
        ++last.count;
        return;
      }
    }
    runs_.push_back(Run{at, 0, 1});
  }

  void step() {
    ++steps;
    ++time;
  }

  // How many agents are registered, and the i-th of them. REQUIRES: i < size().
  std::size_t size() const { return size_; }
  Agent* agent(std::size_t i) const {
    for (const Run& run : runs_) {
      if (i < run.count) return reinterpret_cast<Agent*>(run.first + i * run.stride);
      i -= run.count;
    }
    return nullptr;
  }
  // How many runs hold them (one per stretch registered from one array, in order).
  std::size_t runs() const { return runs_.size(); }
  Model* model() const { return model_; }

  std::uint64_t steps = 0;
  std::uint64_t time = 0;

 private:
  // Agents at first, first + stride, ..., first + (count - 1) * stride, with
  // addresses as unsigned numbers (wrapping, so a stride may step backwards).
  struct Run {
    std::uintptr_t first;
    std::uintptr_t stride;
    std::size_t count;
  };

  Model* model_;
  std::vector<Run> runs_;
  std::size_t size_ = 0;
};

}  // namespace hm
