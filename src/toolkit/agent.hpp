// Agent and Model: the toolkit's base classes. An Agent keeps its unique_id
// and a non-owning back-reference to the model that owns it; the model base
// carries nothing of its own and exists so that agents can name their owner.
#pragma once

#include <cstdint>

namespace hm {

class Model {
 public:
  Model() = default;
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

 protected:
  ~Model() = default;
};

class Agent {
 public:
  Agent(std::uint32_t id, Model* owner) : unique_id(id), model(owner) {}

  std::uint32_t unique_id;
  Model* model;  // not owned; outlives the agent
};

}  // namespace hm
