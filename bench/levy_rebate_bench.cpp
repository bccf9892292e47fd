// Cost of a levy with an equal rebate and of a money-rank selection, on the
// money of households after a few months of the economy (copied each
// iteration, so every levy sees the same money), beside one month of it.
// Arguments: households, firms; levy on all (rank 0) or the richest tenth (rank 1).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "economy/levy_rebate.hpp"
#include "economy/model.hpp"
#include "economy/money_rank.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace {

void BM_LevyRebate(benchmark::State& state) {
  hm::NullSink quiet;
  auto streams = std::make_shared<hm::RunStreams>();
  streams->seed_entropy(1);
  streams->set_lines(&quiet);
  hm::Parameters params;
  params.init_households = state.range(0);
  params.init_firms = state.range(1);
  hm::MacroModel model(params, streams);
  for (int i = 0; i < 3; ++i) model.step();
  const hm::MoneyRank rank = state.range(2) == 0 ? hm::MoneyRank::all : hm::MoneyRank::top;
  std::vector<hm::Household> households;
  for (auto _ : state) {
    state.PauseTiming();
    households = model.Household_list;
    state.ResumeTiming();
    const auto levied = hm::households_by_money_rank(households, rank, 0.1);
    benchmark::DoNotOptimize(hm::levy_with_equal_rebate(households, levied, 0.5));
  }
  state.counters["households_per_s"] =
      benchmark::Counter(static_cast<double>(state.range(0)), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_LevyRebate)
    ->Args({10000, 100, 0})
    ->Args({10000, 100, 1})
    ->Args({1000000, 10000, 0})
    ->Args({1000000, 10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
