// Cost of the joint bands beside effects.csv: one scenario against its
// baseline, `pairs` pairs of `months` months and 16 series, with the 1999
// bootstrap resamples household-sweep draws (the bands of the effect and of
// the cumulative effect, and the test over the window, all from them).
#include <benchmark/benchmark.h>

#include <cmath>
#include <span>

#include "sweep/analysis/effect_bands.hpp"

namespace {

void BM_EffectBands(benchmark::State& state) {
  const auto pairs = static_cast<std::int64_t>(state.range(0));
  const auto months = static_cast<std::int64_t>(state.range(1));
  hm::SummaryShape shape;
  shape.columns = {hm::DesignFactor::of_parameter(*hm::find_parameter("theta"))};
  hm::FactorValue a;
  a.number.real = 0.02;
  hm::FactorValue b;
  b.number.real = 0.1;
  shape.points = {{a}, {b}};
  shape.steps = months;
  for (int s = 0; s < 16; ++s) shape.series.push_back("series " + std::to_string(s));
  hm::SummaryBuilder builder(shape);
  std::vector<double> row(16);
  for (std::int64_t point = 0; point < 2; ++point) {
    for (std::int64_t r = 1; r <= pairs; ++r) {
      for (std::int64_t step = 1; step <= months; ++step) {
        for (std::size_t s = 0; s < row.size(); ++s) {
          row[s] = std::sin(static_cast<double>(point * 7 + r * 13 + step * 3 + static_cast<std::int64_t>(s)));
        }
        builder.add_row(point * pairs + r, static_cast<std::size_t>(point), step, row);
      }
    }
  }
  const auto replicate_of = [pairs](std::int64_t run) { return (run - 1) % pairs + 1; };
  const auto from = [](std::size_t) { return std::int64_t{1}; };
  for (auto _ : state) {
    const hm::EffectBands bands = hm::effect_bands(builder, 0, replicate_of, from, {1, hm::kEffectBandDraws});
    benchmark::DoNotOptimize(bands.critical.data());
  }
  state.counters["pairs"] = static_cast<double>(pairs);
  state.counters["months"] = static_cast<double>(months);
}
BENCHMARK(BM_EffectBands)->Args({20, 60})->Args({20, 180})->Args({100, 180})->Unit(benchmark::kMillisecond);

}  // namespace
