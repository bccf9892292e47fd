/*
 * Carries one planned run from seeds to results on the calling thread. The streams get their
 * entropy seed and line sink before the model is built on them, and the series are read once after
 * the last step.
 */
#include "sweep/sweep_run.hpp"

#include <chrono>
#include <memory>

#include "economy/model.hpp"
#include "economy/result_guard.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {

std::optional<RunResult> execute_run(const PlannedRun& run, std::int64_t steps, const std::vector<std::string>& labels,
                                     const std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  auto streams = std::make_shared<RunStreams>();
  streams->seed_entropy(run.entropy_seed);
  NullSink discard;  // a sweep keeps no price-change lines
  streams->set_lines(&discard);
  auto model = std::make_unique<MacroModel>(run.params, streams);
  for (std::int64_t i = 0; i < steps; ++i) {
    // Asked before each step, so a stop waits for one step at most; an empty result means
    // abandoned, not failed.
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    model->step();
    check_latest_indicators(*model);
  }
  RunResult result;
  result.series.reserve(labels.size());
  // Label order is kept because the table's columns rely on it.
  for (const auto& label : labels) result.series.push_back(model->datacollector.series(label));
  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace hm
