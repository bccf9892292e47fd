// Cost of recording measures: one month of the economy with every measure
// recorded (measures:1) or none (measures:0), and, with them, the time of the
// measures' own work alone (the opening and closing of the month's trade and
// the collection after the month: gathering and sorting six fields) and its
// share of a month. The daily shopping is the same either way; the flows are
// counted in both.
#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>

#include "economy/measure_table.hpp"
#include "economy/model.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace {

double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void BM_StepMeasures(benchmark::State& state) {
  hm::NullSink quiet;
  auto streams = std::make_shared<hm::RunStreams>();
  streams->seed_entropy(1);
  streams->set_lines(&quiet);
  hm::Parameters params;
  params.init_households = state.range(0);
  params.init_firms = state.range(1);
  hm::MacroModel model(params, streams);
  const bool measured = state.range(2) != 0;
  if (measured) model.record_measures(hm::select_measures("all"));
  for (int i = 0; i < 2; ++i) model.step();  // past the first month's special case

  double step_seconds = 0;
  for (auto _ : state) {
    const double start = thread_seconds();
    model.step();
    step_seconds += thread_seconds() - start;
  }
  const double per_step = step_seconds / static_cast<double>(state.iterations());
  state.counters["step_ms"] = per_step * 1e3;
  if (measured) {
    // The measures' own work once more, on the month just stepped (best of three).
    hm::MeasureRecorder& recorder = *model.measures();
    double best = 1e30;
    for (int i = 0; i < 3; ++i) {
      const double start = thread_seconds();
      recorder.open_trade(model);
      recorder.close_trade(model);
      recorder.collect(model);
      best = std::min(best, thread_seconds() - start);
    }
    state.counters["measures_ms"] = best * 1e3;
    state.counters["measures_share"] = best / per_step;
  }
}

BENCHMARK(BM_StepMeasures)
    ->ArgNames({"households", "firms", "measures"})
    ->ArgsProduct({{1000}, {100}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepMeasures)
    ->ArgNames({"households", "firms", "measures"})
    ->ArgsProduct({{100000}, {10000}, {0, 1}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StepMeasures)
    ->ArgNames({"households", "firms", "measures"})
    ->ArgsProduct({{1000000}, {100000}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
