/*
 * Carries out one planned run from start to end: turns the plan into a model specification, steps
 * the model month by month, then copies out one series per requested label, in the order of
 * `labels`. Labels are looked up twice, before the model is built to choose which measures it
 * records, and after the last month to find where each one was recorded.
 */
#include "sweep/run/sweep_run.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>

#include "economy/indicators.hpp"
#include "economy/measure_table.hpp"
#include "economy/model.hpp"
#include "economy/result_guard.hpp"
#include "observe/agent_panel.hpp"
#include "observe/run_spec.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

std::size_t measure_position(const std::string& name) {
  const std::span<const MeasureInfo> table = measure_table();
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i].name == name) return i;
  }
  throw std::invalid_argument("\"" + name + "\" is neither an indicator nor a measure");
}

}  // namespace

std::optional<RunResult> execute_run(const PlannedRun& run, std::int64_t steps, const std::vector<std::string>& labels,
                                     const std::atomic<bool>* cancel) {
  const auto start = std::chrono::steady_clock::now();
  auto streams = std::make_shared<RunStreams>();
  NullSink discard;  // a sweep keeps no price-change lines
  streams->set_lines(&discard);
  RunSpec spec;
  spec.params = run.params;
  spec.interventions = run.interventions;
  spec.entropy_seed = std::to_string(run.entropy_seed);
  // Labels that are not indicators are measures (the sweep file checked every name).
  for (const auto& label : labels) {
    if (!find_indicator(label)) spec.measures.push_back(measure_position(label));
  }
  // The recorder's columns are read back by place in this sorted list, so it must not change after
  // the model is built.
  std::sort(spec.measures.begin(), spec.measures.end());
  const std::vector<std::size_t>& measures = spec.measures;
  auto model = build_model(spec, streams);
  // Committed only once every month is done: a run abandoned or failed leaves no panel.
  std::optional<AgentPanel> panel;
  if (!run.panel_dir.empty()) panel.emplace(run.panel_dir, run.panel, run.run);
  for (std::int64_t i = 0; i < steps; ++i) {
    // Looked at before each month, so a cancel waits for at most the month in progress; one that
    // arrives during the last month goes unseen and the run returns its result. Relaxed order is
    // enough because the flag publishes no other data.
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    model->step();
    // Throws before the month reaches the panel, and so before commit() can be called.
    check_latest_indicators(*model);
    if (panel) panel->record(*model);
  }
  if (panel) panel->commit(*model);
  RunResult result;
  result.series.reserve(labels.size());
  for (const auto& label : labels) {
    if (find_indicator(label)) {
      result.series.push_back(model->datacollector.series(label));
      continue;
    }
    const MeasureRecorder& recorder = *model->measures();
    // For example, labels at table positions 7 and 3 are sorted to 3, 7, so the label at 7 reads
    // column 1 whatever its place in `labels`.
    const auto column = static_cast<std::size_t>(std::find(measures.begin(), measures.end(), measure_position(label)) -
                                                 measures.begin());
    std::vector<double> values(recorder.length());
    for (std::size_t row = 0; row < values.size(); ++row) values[row] = recorder.row(row)[column];
    result.series.push_back(std::move(values));
  }
  result.wall_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return result;
}

}  // namespace hm
