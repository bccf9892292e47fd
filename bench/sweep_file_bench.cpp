// Costs of reading a sweep file of many explicit design points: parse_sweep()
// on a points sweep, and the look for a sensitivity design that a file
// naming "design" gets first, and the design values of every point. Both should grow linearly with the points
// (Complexity reports the fit); each case reports the time per file.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "sweep/analysis/sweep_summary.hpp"
#include "sweep/design/sensitivity_sweep.hpp"
#include "sweep/design/sweep_file.hpp"

namespace {

// A sweep of `points` explicit points, each with its own theta and delta.
std::string points_sweep(std::int64_t points, bool with_design) {
  std::string text = R"({"steps": 12, "replicates": 1, "base": {"init_households": 40, "init_firms": 8},)";
  if (with_design) text += R"( "design": {"kind": "saltelli", "ranges": {"theta": [0.01, 0.2]}, "n": 4},)";
  text += R"( "points": [)";
  for (std::int64_t i = 0; i < points; ++i) {
    if (i) text += ", ";
    text += R"({"theta": 0.)" + std::to_string(100000 + i) + R"(, "delta": 0.01})";
  }
  return text + "]}";
}

void BM_ParsePointsSweep(benchmark::State& state) {
  const std::string text = points_sweep(state.range(0), false);
  for (auto _ : state) benchmark::DoNotOptimize(hm::parse_sweep(text));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParsePointsSweep)->RangeMultiplier(2)->Range(25'000, 200'000)->Unit(benchmark::kMillisecond)->Complexity();

// The design columns and values of every point, as the summaries and the
// baseline take them (once per table).
void BM_SummaryShapeOfPoints(benchmark::State& state) {
  const hm::Sweep sweep = hm::parse_sweep(points_sweep(state.range(0), false));
  for (auto _ : state) benchmark::DoNotOptimize(hm::summary_shape(sweep));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_SummaryShapeOfPoints)
    ->RangeMultiplier(2)
    ->Range(25'000, 200'000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

// A file with both "design" and "points": read whole, then refused.
void BM_ReadDesignFile(benchmark::State& state) {
  const std::string text = points_sweep(state.range(0), true);
  for (auto _ : state) {
    std::string copy = text;
    try {
      hm::expand_sensitivity_design(copy);
    } catch (const hm::SweepError&) {
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ReadDesignFile)->RangeMultiplier(2)->Range(25'000, 200'000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
