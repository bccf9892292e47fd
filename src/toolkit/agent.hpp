// Agent and Model: the toolkit's base classes. An Agent keeps its unique_id
// and a non-owning back-reference to the model that owns it. The model base
// holds the run's random streams and line sink (shared with whoever else the
// program lets use them), so that every agent draws from its own model's
// streams and never from a global.
// Invariant: a model's streams are set at construction and never change.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "toolkit/run_streams.hpp"

namespace hm {

class Model {
 public:
  // REQUIRES: streams is not null.
  explicit Model(std::shared_ptr<RunStreams> streams) : streams_(std::move(streams)) {}
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  RunStreams& streams() const { return *streams_; }
  const std::shared_ptr<RunStreams>& shared_streams() const { return streams_; }

 protected:
  ~Model() = default;

 private:
  std::shared_ptr<RunStreams> streams_;
};

class Agent {
 public:
  Agent(std::uint32_t id, Model* owner) : unique_id(id), model(owner) {}

  std::uint32_t unique_id;
  Model* model;  // not owned; outlives the agent
};

}  // namespace hm
