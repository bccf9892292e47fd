// Costs of the toolkit's hot paths: generator draws, number text and exact
// accumulation, CSV lines. Each case reports time per single operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "toolkit/csv_fields.hpp"
#include "toolkit/entropy_generator.hpp"
#include "toolkit/exact_mean.hpp"
#include "toolkit/model_generator.hpp"
#include "toolkit/mt19937.hpp"
#include "toolkit/number_text.hpp"

namespace {

// A varied set of doubles: whole numbers, short and long fractions, tiny and
// huge magnitudes, both signs, so that text writing and accumulation see
// every layout and every accumulator limb.
std::vector<double> varied_doubles(std::size_t n) {
  hm::ModelGenerator gen;
  gen.seed(12345);
  std::vector<double> values;
  values.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (i % 6) {
      case 0:
        values.push_back(static_cast<double>(gen.randint_half_open(-100000, 100000)));
        break;
      case 1:
        values.push_back(gen.randint_half_open(0, 10000) / 100.0);
        break;
      case 2:
        values.push_back(gen.normal(0.0, 1000.0));
        break;
      case 3:
        values.push_back(gen.uniform(0.0, 1e-6));
        break;
      case 4:
        values.push_back(gen.normal(0.0, 1.0) * 1e200);
        break;
      default:
        values.push_back(gen.uniform(-1.0, 1.0));
        break;
    }
  }
  return values;
}

void BM_Mt19937Output(benchmark::State& state) {
  hm::Mt19937 core;
  for (auto _ : state) benchmark::DoNotOptimize(core.next());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Mt19937Output);

void BM_ModelNormal(benchmark::State& state) {
  hm::ModelGenerator gen;
  gen.seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(gen.normal(0.0, 1.0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModelNormal);

void BM_ModelRandint0To10(benchmark::State& state) {
  hm::ModelGenerator gen;
  gen.seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(gen.randint_half_open(0, 10));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ModelRandint0To10);

void BM_EntropyRandint0To99(benchmark::State& state) {
  hm::EntropyGenerator gen;
  gen.seed(1);
  for (auto _ : state) benchmark::DoNotOptimize(gen.randint_closed(0, 99));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EntropyRandint0To99);

void BM_NumberText(benchmark::State& state) {
  const std::vector<double> values = varied_doubles(1024);
  char buf[hm::kNumberTextMax];
  std::size_t i = 0;
  for (auto _ : state) {
    char* end = hm::write_number_text(buf, values[i]);
    benchmark::DoNotOptimize(end);
    benchmark::ClobberMemory();
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NumberText);

void BM_ExactSumAdd(benchmark::State& state) {
  const std::vector<double> values = varied_doubles(1024);
  hm::ExactSum sum;
  std::size_t i = 0;
  for (auto _ : state) {
    sum.add(values[i]);
    benchmark::DoNotOptimize(sum);
    i = (i + 1) & 1023;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ExactSumAdd);

void BM_ExactMeanOf1024(benchmark::State& state) {
  // The whole mean of a block, so the per-call division cost is visible too.
  const std::vector<double> values = varied_doubles(1024);
  for (auto _ : state) benchmark::DoNotOptimize(hm::exact_mean(values));
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_ExactMeanOf1024);

// A series.csv line: run, replicate, two design values, step and 24 numbers.
std::string series_like_line() {
  std::string line = "12,3,0.05,\"a, b\",120";
  const std::vector<double> values = varied_doubles(24);
  char buf[hm::kNumberTextMax];
  for (const double value : values) {
    line.push_back(',');
    line.append(buf, hm::write_number_text(buf, value));
  }
  return line;
}

// The table scanner's check of every line it reads back.
void BM_CsvFieldCount(benchmark::State& state) {
  const std::string line = series_like_line();
  for (auto _ : state) benchmark::DoNotOptimize(hm::csv_field_count(line));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_CsvFieldCount);

// A split of the leading fields, the rest kept (as a folder's extension does).
void BM_SplitCsvLeadingFields(benchmark::State& state) {
  const std::string line = series_like_line();
  std::vector<std::string_view> fields;
  for (auto _ : state) {
    hm::split_csv_fields(line, fields, 5);
    benchmark::DoNotOptimize(fields.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK(BM_SplitCsvLeadingFields);

}  // namespace
