// Cost of one month of the economy, at sizes from the dashboard's default to
// a million households, beside its draw floor: the time to make exactly the
// generator calls the month made (same kinds, same counts, same ranges) with
// no model work. A month can never be cheaper than its draws.
// Reported per step: time, generator outputs, heap allocations, the floor and
// the ratio step / floor, the cost per household, and the goods market's
// time and share of a month. The third argument runs the day's shopping with
// the shopping window (1) or with the plain loop (0).
// Beside it, the pick floor: a month of the days' shopping order alone (the
// shuffle, the pick draws, the order-statistic set), with no visits. In a large
// model the first read of each picked household is a cache miss the draws make
// unavoidable: which household shops next is known only once the one before it
// has made its visits.
// BM_StepRules: the month under each rule set, side by side.
#include <benchmark/benchmark.h>

// The allocation counter replaces the global operator new with malloc and
// operator delete with free, a pair the compiler cannot see through.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <numeric>
#include <vector>

#include "economy/model.hpp"
#include "economy/rule_sets.hpp"
#include "toolkit/huge_pages.hpp"
#include "toolkit/order_statistic_set.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/run_streams.hpp"

namespace {

std::atomic<std::uint64_t> g_allocations{0};

}  // namespace

void* operator new(std::size_t size) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Thread CPU time: the figures then hold on a machine that is busy with other work.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Replays the recorded draws on fresh generators and returns the seconds taken.
double replay_seconds(const hm::DrawRecord& record, std::uint64_t model_uniforms) {
  hm::EntropyGenerator entropy;
  entropy.seed(12345);
  hm::ModelGenerator model;
  model.seed(12345);
  double sink = 0;
  std::uint64_t whole = 0;
  const double start = cpu_seconds();
  for (std::uint64_t i = 0; i < record.random_calls; ++i) sink += entropy.random();
  for (std::uint64_t n = 1; n < record.below_calls.size(); ++n) {
    for (std::uint64_t c = record.below_calls[n]; c > 0; --c) whole += entropy.below(n);
  }
  for (std::uint64_t n : record.large_below) whole += entropy.below(n);
  for (std::uint64_t i = 0; i < model_uniforms; ++i) sink += model.random();
  const double seconds = cpu_seconds() - start;
  benchmark::DoNotOptimize(sink);
  benchmark::DoNotOptimize(whole);
  return seconds;
}

// A model of the given size two months in (past the first month's special
// case), built and stepped with its output lines discarded.
struct SteadyModel {
  SteadyModel(std::int64_t households, std::int64_t firms) {
    streams->seed_entropy(1);
    streams->set_lines(&quiet);
    params.init_households = households;
    params.init_firms = firms;
    model = std::make_unique<hm::MacroModel>(params, streams);
    for (int i = 0; i < 2; ++i) model->step();
  }
  hm::NullSink quiet;
  std::shared_ptr<hm::RunStreams> streams = std::make_shared<hm::RunStreams>();
  hm::Parameters params;
  std::unique_ptr<hm::MacroModel> model;
};

// One month phase by phase, as the calendar runs it, with the goods market
// timed alone. Returns the month's seconds; adds the goods market's to `goods`.
double timed_month(hm::MacroModel& model, double& goods) {
  const double start = cpu_seconds();
  model.step_count += 1;
  model.schedule.step();
  for (model.current_day = 1; model.current_day <= hm::MacroModel::kDaysPerMonth; ++model.current_day) {
    if (model.current_day == 1) model.beginning_month_events();
    const double shopping = cpu_seconds();
    model.good_market_daily_events();
    goods += cpu_seconds() - shopping;
    for (auto& firm : model.Firm_list) firm.produce();
    model.quantity_produced();
    if (model.current_day == hm::MacroModel::kDaysPerMonth) model.end_month_events();
  }
  model.datacollector.collect(model);
  return cpu_seconds() - start;
}

void BM_Step(benchmark::State& state) {
  SteadyModel steady(state.range(0), state.range(1));
  const hm::Parameters& params = steady.params;
  hm::MacroModel* model = steady.model.get();
  model->shopping_window_use =
      state.range(2) ? hm::MacroModel::ShoppingWindowUse::kAlways : hm::MacroModel::ShoppingWindowUse::kNever;

  hm::EntropyGenerator& entropy = steady.streams->entropy;
  hm::ModelGenerator& model_rng = steady.streams->model;
  const std::uint64_t outputs_before = entropy.outputs() + model_rng.outputs();
  const std::uint64_t allocations_before = g_allocations.load();
  double step_seconds = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    model->step();
    step_seconds += cpu_seconds() - start;
  }
  const auto steps = static_cast<double>(state.iterations());
  const double outputs = static_cast<double>(entropy.outputs() + model_rng.outputs() - outputs_before);
  const double allocations = static_cast<double>(g_allocations.load() - allocations_before);

  // One more month, recording its draws, then the best of three replays.
  hm::DrawRecord record;
  record.below_calls.reserve(static_cast<std::size_t>(std::max(params.init_households, params.init_firms)) + 2);
  const std::uint64_t model_uniforms_before = model_rng.random_calls();
  entropy.record_into(&record);
  model->step();
  entropy.record_into(nullptr);
  const std::uint64_t model_uniforms = model_rng.random_calls() - model_uniforms_before;
  double floor = replay_seconds(record, model_uniforms);
  for (int i = 0; i < 2; ++i) floor = std::min(floor, replay_seconds(record, model_uniforms));

  // Allocations of the daily loop alone (shopping, production), in steady state.
  const std::uint64_t daily_before = g_allocations.load();
  for (int day = 0; day < hm::MacroModel::kDaysPerMonth; ++day) model->daily_events();
  state.counters["daily_allocs"] = static_cast<double>(g_allocations.load() - daily_before);

  // The goods market's share, from one more month run phase by phase.
  double goods_seconds = 0;
  const double month_seconds = timed_month(*model, goods_seconds);
  state.counters["goods_ms"] = goods_seconds * 1e3;
  state.counters["goods_share"] = goods_seconds / month_seconds;

  const double per_step = step_seconds / steps;
  state.counters["step_ms"] = per_step * 1e3;
  state.counters["floor_ms"] = floor * 1e3;
  state.counters["ratio"] = per_step / floor;
  state.counters["outputs"] = outputs / steps;
  state.counters["allocs"] = allocations / steps;
  state.counters["ns_per_household"] = per_step * 1e9 / static_cast<double>(params.init_households);
}

BENCHMARK(BM_Step)
    ->ArgNames({"households", "firms", "window"})
    ->ArgsProduct({{1000}, {100}, {0, 1}})
    ->ArgsProduct({{3000}, {300}, {0, 1}})
    ->ArgsProduct({{10000}, {1000}, {0, 1}})
    ->ArgsProduct({{20000}, {2000}, {0, 1}})
    ->ArgsProduct({{30000}, {3000}, {0, 1}})
    ->ArgsProduct({{100000}, {10000}, {0, 1}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Step)
    ->ArgNames({"households", "firms", "window"})
    ->ArgsProduct({{1000000}, {100000}, {0, 1}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

// A month under each rule set side by side (economy/rule_sets.hpp; 0 is
// specified, 1 adaptive), on the plain loop, two months in or 600 (where
// the specified economy has run down and adaptive's is stationary): the
// variants' added month-start and month-end work beside the specified month.
void BM_StepRules(benchmark::State& state) {
  auto streams = std::make_shared<hm::RunStreams>();
  hm::NullSink quiet;
  streams->seed_entropy(1);
  streams->set_lines(&quiet);
  hm::Parameters params;
  const hm::RuleSetInfo& rules = hm::rule_set_table()[static_cast<std::size_t>(state.range(2))];
  hm::apply_rule_set(params, rules);
  params.init_households = state.range(0);
  params.init_firms = state.range(1);
  hm::MacroModel model(params, streams);
  model.shopping_window_use = hm::MacroModel::ShoppingWindowUse::kNever;
  for (std::int64_t i = 0; i < state.range(3); ++i) model.step();
  double step_seconds = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    model.step();
    step_seconds += cpu_seconds() - start;
  }
  state.SetLabel(rules.name);
  state.counters["step_ms"] = step_seconds / static_cast<double>(state.iterations()) * 1e3;
}

BENCHMARK(BM_StepRules)
    ->ArgNames({"households", "firms", "rules", "months"})
    ->ArgsProduct({{1000}, {100}, {0, 1}, {2, 600}})
    ->ArgsProduct({{10000}, {1000}, {0, 1}, {2}})
    ->Unit(benchmark::kMillisecond);

// One month of shopping orders over the model's households: each day a
// shuffled order, then every household picked once at a random remaining
// position, and no visits. `read` says what each pick reads, as the visits
// would first do: 0 nothing, 1 the household's money in its record, 2 the
// same money from a packed array of its own (the least any record layout
// could cost).
enum PickRead : std::int64_t { kReadNothing = 0, kReadRecord = 1, kReadPacked = 2 };

void BM_PickFloor(benchmark::State& state) {
  SteadyModel steady(state.range(0), state.range(1));
  const auto read = static_cast<PickRead>(state.range(2));
  const auto& households = steady.model->Household_list;
  const std::size_t H = households.size();
  // On huge pages, as the model's own large arrays are.
  std::vector<double> packed_money;
  hm::reserve_on_huge_pages(packed_money, H);
  for (std::size_t i = 0; i < H; ++i) packed_money.push_back(households[i].m);
  hm::EntropyGenerator entropy;
  entropy.seed(12345);
  std::vector<hm::HouseholdId> order;
  hm::reserve_on_huge_pages(order, H);
  order.resize(H);
  hm::OrderStatisticSet remaining_positions;
  double sum = 0;
  double month_seconds = 0;
  for (auto _ : state) {
    const double start = cpu_seconds();
    for (int day = 0; day < hm::MacroModel::kDaysPerMonth; ++day) {
      std::iota(order.begin(), order.end(), hm::HouseholdId{0});
      entropy.shuffle(order);
      remaining_positions.fill(H);
      for (std::size_t remaining = H; remaining > 0; --remaining) {
        auto j = static_cast<std::size_t>(entropy.randint_closed(0, static_cast<std::int64_t>(remaining) - 1));
        const std::size_t position = remaining_positions.find_kth(j);
        remaining_positions.remove(position);
        const hm::HouseholdId id = order[position];
        // The sum makes the next pick wait for this read, as a visit would.
        switch (read) {
          case kReadNothing:
            sum += static_cast<double>(id);
            break;
          case kReadRecord:
            sum += households[id].m > 0 ? 0.0 : 1.0;
            break;
          case kReadPacked:
            sum += packed_money[id] > 0 ? 0.0 : 1.0;
            break;
        }
      }
    }
    month_seconds += cpu_seconds() - start;
  }
  benchmark::DoNotOptimize(sum);
  const double per_month = month_seconds / static_cast<double>(state.iterations());
  state.counters["month_ms"] = per_month * 1e3;
  state.counters["ns_per_household"] = per_month * 1e9 / static_cast<double>(H);
}

BENCHMARK(BM_PickFloor)
    ->ArgNames({"households", "firms", "read"})
    ->ArgsProduct({{1000}, {100}, {kReadNothing, kReadRecord, kReadPacked}})
    ->ArgsProduct({{100000}, {10000}, {kReadNothing, kReadRecord, kReadPacked}})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickFloor)
    ->ArgNames({"households", "firms", "read"})
    ->ArgsProduct({{1000000}, {100000}, {kReadNothing, kReadRecord, kReadPacked}})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
