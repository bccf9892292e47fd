// RandomActivation: the activation schedule. Holds non-owning pointers to
// the registered agents in registration order. A tick advances its own step
// and time counters only: it reads no agent, changes no model state and draws
// from neither generator, because no agent has an action of its own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "toolkit/agent.hpp"

namespace hm {

class RandomActivation {
 public:
  explicit RandomActivation(Model* model) : model_(model) {}

  // Registers `agent` after those already registered. REQUIRES: agent outlives the schedule.
  void add(Agent* agent) { agents_.push_back(agent); }
  void reserve(std::size_t count) { agents_.reserve(count); }

  void step() {
    ++steps;
    ++time;
  }

  std::span<Agent* const> agents() const { return agents_; }
  Model* model() const { return model_; }

  std::uint64_t steps = 0;
  std::uint64_t time = 0;

 private:
  Model* model_;
  std::vector<Agent*> agents_;
};

}  // namespace hm
