// ModelRunner: the current model of one dashboard run and the thread that
// runs it. Construction, stepping and rendering all happen on the runner's own
// "model thread" (a paired baseline's month is stepped meanwhile on a thread
// of its own, and joined before the month is published). Each run gets streams of its own whose entropy stream is
// seeded with a seed drawn from the program's entropy stream, so every run is
// different and every run can be made again from its seed. After every step the runner
// publishes the new row of every charted series, the run state and the
// rendered text elements to a SeriesFeed, which the page streams read.
//
// Commands come from any thread. reset() and step() are carried out by the
// model thread and return once done; start() and stop() change the run state
// directly. stop() returns with the month the run stopped at: no month is
// begun after it returns. A month that throws stops the run for good with a
// note in the run state (the month and the reason), shown on every page;
// step() and start() then refuse with that note until reset().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dashboard/page_elements.hpp"
#include "dashboard/run_limits.hpp"
#include "dashboard/series_feed.hpp"
#include "economy/model.hpp"
#include "toolkit/error.hpp"
#include "toolkit/output_sink.hpp"

namespace hm::dashboard {

// Builds a model from a full parameter set on the given streams (the "model class").
using ModelClass = std::function<std::unique_ptr<MacroModel>(const Parameters&, std::shared_ptr<RunStreams>)>;
ModelClass macro_model_class();

// The paced speeds a run takes, in months per second: the slowest is a month
// in about eleven and a half days, and the period of every speed in between
// fits the clock's duration type.
inline constexpr double kMinMonthsPerSecond = 1e-6;
inline constexpr double kMaxMonthsPerSecond = 1e6;

// The months one run may hold: a run stops there with a note in its state, and
// only a new model goes further. Bounds the memory a run's series take.
inline constexpr std::int64_t kDefaultMonthCap = 1'000'000;

// A command that cannot be carried out as asked (the model is untouched).
class CommandError : public Error {
 public:
  explicit CommandError(const std::string& message) : Error(ErrorKind::state, message) {}
};

// A command that came after shutdown() began.
class RunnerStopped : public Error {
 public:
  explicit RunnerStopped(const std::string& message) : Error(ErrorKind::unavailable, message) {}
};

class ModelRunner {
 public:
  // `labels`: the series published to the feed, in column order. `places`: the
  // page, whose text places are rendered for the feed (a static table that
  // outlives the runner). `output`: the runs' output sink (price-change
  // lines); not owned. `program_streams`: where each run's entropy seed is
  // drawn from (used on the model thread only; nullptr: streams of the
  // runner's own, seeded from system entropy).
  ModelRunner(ModelClass model_class, std::vector<std::string> labels, std::span<const PagePlace> places,
              SeriesFeed& feed, LineSink& output, std::shared_ptr<RunStreams> program_streams = nullptr);
  ~ModelRunner();  // shutdown()
  ModelRunner(const ModelRunner&) = delete;
  ModelRunner& operator=(const ModelRunner&) = delete;

  // The months a run may hold (kDefaultMonthCap unless set). REQUIRES: before launch().
  void set_month_cap(std::int64_t months) { month_cap_ = months; }
  // Starts the model thread and builds the first model from `initial`.
  void launch(const ParameterValues& initial);
  // Stops the run and the model thread; later commands throw CommandError.
  void shutdown();

  // A new model from `values` (every other parameter keeps its default); the run stops.
  RunState reset(const ParameterValues& values);
  // A new model from a whole parameter set (variants included); the run stops.
  // Throws ParameterError or VariantError, changing nothing, for a set the model refuses.
  // With `compare`, a twin built with the same parameters on the same seed
  // (common random numbers) is stepped beside it without the run's
  // interventions, and each published row carries the twin's values after
  // the run's own (the paired baseline).
  // With `measures`, the run records every measure of the measure table
  // and publishes them after its own columns and its baseline's.
  // With `entropy_seed` (decimal digits, as household-run --entropy-seed
  // takes them) the run and its baseline are seeded with it; empty, the seed
  // is drawn from the program's stream.
  RunState reset(const Parameters& params, bool compare = false, bool measures = false,
                 const std::string& entropy_seed = {});
  // Schedules the intervention `action` (economy/interventions.hpp, without
  // its month) for `month`, or, when empty, for the next month the run steps.
  // Throws InterventionError, changing nothing, for a text the engine refuses,
  // a month already run or a schedule check_schedule() refuses, and, for the
  // next month, a price or wage shock that would leave a firm's price or wage
  // not a positive normal number. Throws CommandError on a stopped run.
  RunState intervene(const std::string& action, std::optional<std::int64_t> month);
  // Marks the run as followed by other pages (shown in its state).
  RunState set_presented(bool presented);
  // Where the run's series memory is drawn from: a block of months' worth
  // before the month that needs it; a run that cannot have it stops with a
  // note. nullptr: no budget. REQUIRES: before launch().
  void set_memory_budget(std::shared_ptr<MemoryBudget> budget) { budget_ = std::move(budget); }
  // One month. A continuous run is stopped first. Throws CommandError at the month cap.
  RunState step();
  // Runs continuously, `months_per_second` (empty: as fast as possible), until
  // month `until` when given. Throws CommandError when the speed is outside
  // [kMinMonthsPerSecond, kMaxMonthsPerSecond], when `until` is not after the
  // current month or beyond the month cap, or when the run is at the cap.
  // While running, changes the speed and the target month.
  RunState start(std::optional<double> months_per_second, std::optional<std::int64_t> until);
  RunState stop();
  RunState state();
  // What `read` makes of the current model, read under the runner's lock
  // between months. `read` must only read the model.
  std::string read_model(const std::function<std::string(const MacroModel&)>& read);
  // The current series as CSV (step column and the sixteen labels).
  std::string series_csv();
  // The current run's identity as JSON (observe/run_identity.hpp), at the current month.
  std::string identity_json();

 private:
  // Holds mutex_ for a command from outside the model thread. While any such
  // lock is wanted the model thread does not begin another month, so a command
  // waits for at most the month in progress.
  class CommandLock {
   public:
    explicit CommandLock(ModelRunner& runner);
    ~CommandLock();
    std::unique_lock<std::mutex>& lock() { return lock_; }

   private:
    ModelRunner& runner_;
    std::unique_lock<std::mutex> lock_;
  };

  void model_thread_main();
  // Queues `task` for the model thread and waits for it. REQUIRES: not on the model thread.
  RunState run_on_model_thread(std::function<void()> task);
  // On the model thread, mutex_ held.
  void build_model(const Parameters& params, bool compare, bool measures, const std::string& entropy_seed);
  // Takes the memory for the month about to be stepped; false (with a note
  // and the run stopped) when the budget has none left. mutex_ held.
  bool reserve_month_memory();
  void release_memory();                          // gives back everything this run holds
  std::size_t measure_columns() const;            // of the current model; mutex_ held
  void step_and_publish();                        // on the model thread, mutex_ held
  void publish_state();                           // mutex_ held
  std::vector<std::string> render_texts() const;  // mutex_ held
  RunState state_locked() const;                  // mutex_ held
  void check_live() const;                        // mutex_ held; throws RunnerStopped
  std::string month_cap_note() const;
  // A month that threw (a non-finite indicator, memory running out): the run
  // stops for good with a note naming the month and the reason, which every
  // page shows; only Reset goes on. On the model thread, mutex_ held.
  void stop_after_failure(const std::exception& error);

  const ModelClass model_class_;
  const std::vector<std::string> labels_;
  const std::span<const PagePlace> places_;
  SeriesFeed& feed_;
  LineSink& output_;
  const std::shared_ptr<RunStreams> program_streams_;

  // mutex_ guards the current model (model_, its series pointers), the run
  // state (run_, running_, months_per_second_, until_, next_due_, state_sequence_), the task
  // queue and the lifecycle flags. Every read or change of the model happens
  // under it; the model thread holds it while building a model or stepping one
  // month, and lets go between months.
  mutable std::mutex mutex_;
  std::condition_variable wake_;  // tasks, run-state changes, waiting commands, shutdown
  std::atomic<int> commands_waiting_{0};
  std::unique_ptr<MacroModel> model_;
  std::vector<const std::vector<double>*> columns_;  // the model's series, in labels_ order
  std::unique_ptr<MacroModel> twin_;                 // the paired baseline, when the run compares
  std::vector<const std::vector<double>*> twin_columns_;
  NullSink twin_output_;  // the twin's output lines are not the run's
  std::uint64_t run_ = 0;
  std::uint64_t state_sequence_ = 0;  // RunState::sequence
  std::int64_t households_ = 0;
  std::string entropy_seed_;  // the current run's
  bool running_ = false;
  std::optional<double> months_per_second_;
  std::optional<std::int64_t> until_;
  std::chrono::steady_clock::time_point next_due_{};
  std::int64_t month_cap_ = kDefaultMonthCap;
  std::string note_;                   // RunState::note
  std::vector<std::string> settings_;  // RunState::settings and variants of the current model
  std::vector<std::string> variant_names_;
  bool presented_ = false;
  std::shared_ptr<MemoryBudget> budget_;
  std::size_t reserved_ = 0;  // bytes this run holds of budget_
  bool failed_ = false;       // a month of this run threw: no further month
  // What a task gives its caller: the run's state, or the error it raised,
  // carried as a function that raises a fresh copy on the caller's thread, so
  // that no exception object is shared between the two threads.
  struct TaskOutcome {
    RunState state;
    std::function<void()> raise;  // empty when the task succeeded
  };
  struct Task {
    std::function<void()> work;
    std::shared_ptr<std::promise<TaskOutcome>> done;
  };
  std::deque<Task> tasks_;
  bool launched_ = false;
  bool quitting_ = false;
  std::thread thread_;
};

// `values` applied to the default parameter set. Throws ParameterError when a
// name is not a whole-number constructor parameter.
Parameters parameters_from_values(const ParameterValues& values);

}  // namespace hm::dashboard
