/*
 * Runs one simulation, and on request a baseline twin beside it, on a single model thread that
 * other threads steer. Building, resetting, intervening and single steps are queued as tasks for
 * that thread while their callers wait on a future; starting, stopping and reading take the mutex
 * and act on the calling thread. The model thread holds the mutex through each task and month and
 * gives it up only while it waits, so a command sees the run between months. Each month goes to
 * the feed as one row with fresh texts, each change of state as a numbered snapshot. launch() must
 * come before other commands.
 */
#include "dashboard/model_runner.hpp"

#include <cmath>
#include <exception>
#include <utility>

#include "dashboard/message_text.hpp"
#include "economy/interventions.hpp"
#include "economy/measure_recorder.hpp"
#include "economy/measure_table.hpp"
#include "economy/result_guard.hpp"
#include "economy/rule_sets.hpp"
#include "economy/variant_table.hpp"
#include "observe/run_identity.hpp"
#include "observe/run_spec.hpp"
#include "observe/series_csv.hpp"

namespace hm::dashboard {
namespace {

using Clock = std::chrono::steady_clock;

// The exception being handled, as a function that throws a new one of the
// same type and message: the caller's thread raises its own copy, so no
// exception object is shared between the model thread and the caller.
std::function<void()> raiser_of_current_exception() {
  // The bare rethrow needs an exception in flight, so this may be called only from inside a catch
  // block. Handlers are tried in order: the specific types come first so that each keeps its type,
  // and the wide ones catch the rest.
  try {
    throw;
  } catch (const CommandError& e) {
    return [m = std::string(e.what())] { throw CommandError(m); };
  } catch (const RunnerStopped& e) {
    return [m = std::string(e.what())] { throw RunnerStopped(m); };
  } catch (const InterventionError& e) {
    return [m = std::string(e.what())] { throw InterventionError(m); };
  } catch (const ParameterError& e) {
    return [m = std::string(e.what())] { throw ParameterError(m); };
  } catch (const VariantError& e) {
    return [m = std::string(e.what())] { throw VariantError(m); };
  } catch (const RuleSetError& e) {
    return [m = std::string(e.what())] { throw RuleSetError(m); };
  } catch (const Error& e) {
    return [k = e.kind(), m = std::string(e.what())] { throw Error(k, m); };
  } catch (const std::exception& e) {
    return [m = std::string(e.what())] { throw Error(ErrorKind::internal, m); };
  } catch (...) {
    return [] { throw Error(ErrorKind::internal, "the model thread failed"); };
  }
}

// The NAME=VALUE of every parameter of `params` that differs from its default,
// in table order, then of each variant's own parameter that one of its
// variants reads and that differs from its default.
std::vector<std::string> non_default_settings(const Parameters& params) {
  const Parameters defaults;
  std::vector<std::string> settings;
  for (const ParameterInfo& info : parameter_table()) {
    // Values are compared as text, so a difference that parameter_text does not show is not
    // listed.
    const std::string value = parameter_text(params, info);
    if (value != parameter_text(defaults, info)) settings.push_back(std::string(info.name) + "=" + value);
  }
  for (const ParameterInfo* info : recorded_variant_parameters(params)) {
    const std::string value = parameter_text(params, *info);
    if (value != parameter_text(defaults, *info)) settings.push_back(std::string(info->name) + "=" + value);
  }
  return settings;
}

// The memory one block of months takes: the feed's copy of the published
// series, and the model's own series at up to twice their length (a vector
// grows by doubling).
std::size_t block_bytes(std::size_t published_columns) {
  // With 30 published columns and 30 model labels this counts 30 + 2 * 30 = 90 doubles for each
  // month of the block, 720 bytes a month where a double takes 8.
  return (published_columns + 2 * MacroModel::kSeriesLabels.size()) * kBlockRows * sizeof(double);
}

}  // namespace

ModelClass macro_model_class() {
  return [](const Parameters& params, std::shared_ptr<RunStreams> streams) {
    RunSpec spec;
    spec.params = params;
    return build_model(spec, std::move(streams));
  };
}

// Starts from the defaults, so parameters not named keep them. One unknown name, or one that is
// not a whole number, refuses the whole set. The values themselves are not checked here;
// build_model does that with check_parameters.
Parameters parameters_from_values(const ParameterValues& values) {
  Parameters params;
  for (const auto& [name, value] : values) {
    const ParameterInfo* info = find_parameter(name);
    if (info == nullptr || info->kind != ParameterKind::whole) {
      throw ParameterError("\"" + name + "\" is not a whole-number model parameter");
    }
    params.*(info->whole) = value;
  }
  return params;
}

ModelRunner::CommandLock::CommandLock(ModelRunner& runner) : runner_(runner) {
  // The count goes up before the mutex is asked for. A run without a set pace never waits between
  // months, so it would keep the mutex from month to month; seeing the count above zero makes the
  // model thread wait and so release it.
  runner_.commands_waiting_.fetch_add(1);
  lock_ = std::unique_lock(runner_.mutex_);
  runner_.commands_waiting_.fetch_sub(1);
}

ModelRunner::CommandLock::~CommandLock() {
  // Unlocked before notifying so that the woken model thread can take the mutex at once. The
  // notification is needed: that thread may be waiting for the count to fall to zero, for a task
  // or for running_.
  lock_.unlock();
  runner_.wake_.notify_all();
}

ModelRunner::ModelRunner(ModelClass model_class, std::vector<std::string> labels, std::span<const PagePlace> places,
                         SeriesFeed& feed, LineSink& output, std::shared_ptr<RunStreams> program_streams)
    : model_class_(std::move(model_class)), labels_(std::move(labels)), places_(places), feed_(feed), output_(output),
      program_streams_(program_streams ? std::move(program_streams) : std::make_shared<RunStreams>()) {}

ModelRunner::~ModelRunner() { shutdown(); }

// launched_ is set under the mutex so that only one call starts a thread, and before the first
// build because check_live requires it. If that build throws, the thread stays up without a model
// and a later reset can still build one.
void ModelRunner::launch(const ParameterValues& initial) {
  {
    std::lock_guard lock(mutex_);
    if (launched_) throw CommandError("the model runner is already running");
    launched_ = true;
  }
  thread_ = std::thread([this] { model_thread_main(); });
  run_on_model_thread([this, initial] { build_model(parameters_from_values(initial), false, false, {}); });
}

// May be called again, as the destructor does: the second call finds no thread to join, no model
// and nothing reserved.
void ModelRunner::shutdown() {
  {
    std::lock_guard lock(mutex_);
    quitting_ = true;
    running_ = false;
  }
  wake_.notify_all();
  // Joined without the mutex, which the model thread must hold to see quitting_ and leave its
  // loop. The models go only afterwards, when no thread steps them.
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  model_.reset();
  twin_.reset();
  release_memory();
}

void ModelRunner::check_live() const {
  if (!launched_ || quitting_) throw RunnerStopped("the model is not being run (the server is stopping)");
}

// The caller holds the mutex. Works without a model too, giving month 0 and no interventions.
RunState ModelRunner::state_locked() const {
  RunState state;
  state.run = run_;
  state.households = households_;
  state.entropy_seed = entropy_seed_;
  state.month = model_ ? model_->step_count : 0;
  state.running = running_;
  state.months_per_second = months_per_second_;
  state.until = until_;
  state.sequence = state_sequence_;
  state.note = note_;
  state.settings = settings_;
  state.variants = variant_names_;
  if (model_) {
    for (const Intervention& intervention : model_->interventions())
      state.interventions.push_back(intervention_text(intervention));
  }
  state.presented = presented_;
  state.compare = twin_ != nullptr;
  state.measure_columns = measure_columns();
  return state;
}

void ModelRunner::publish_state() {
  // Raised before the snapshot is taken, so each one sent carries a higher number than the last.
  // States merely returned to a caller repeat the current number.
  ++state_sequence_;
  feed_.set_state(state_locked());
}

std::vector<std::string> ModelRunner::render_texts() const {
  std::vector<std::string> rendered;
  rendered.reserve(places_.size());
  for (const PagePlace& place : places_) rendered.push_back(render_place(place, *model_));
  return rendered;
}

// Runs on the model thread with the mutex held. The new models and their columns are made in
// locals first, so a refusal or a throw while they are built leaves the current run in place.
void ModelRunner::build_model(const Parameters& params, bool compare, bool measures, const std::string& entropy_seed) {
  check_parameters(params);  // refused before a seed is drawn, so a refusal changes nothing
  if (const std::string problem = variant_combination_problem(params.variants); !problem.empty())
    throw VariantError(problem);
  // The seed asked for, or a fresh 64-bit seed from the program's stream;
  // the run and its twin get streams of their own on the same seed.
  std::uint64_t drawn = 0;
  if (entropy_seed.empty()) {
    program_streams_->ensure_entropy_seeded();
    EntropyGenerator& program = program_streams_->entropy;
    const auto high = static_cast<std::uint64_t>(program.randint_closed(0, 0xffffffffLL));
    const auto low = static_cast<std::uint64_t>(program.randint_closed(0, 0xffffffffLL));
    // Two 32-bit draws make one 64-bit seed: high 1 and low 5 give 4294967301.
    drawn = (high << 32) | low;
  }
  // Each call makes a separate stream object on the same seed. With one object shared, the run and
  // the twin would take draws from each other and drift apart.
  const auto fresh_streams = [&entropy_seed, drawn] {
    auto streams = std::make_shared<RunStreams>();
    if (entropy_seed.empty()) {
      streams->seed_entropy(drawn);
    } else {
      streams->seed_entropy_decimal(entropy_seed);
    }
    return streams;
  };
  std::shared_ptr<RunStreams> streams = fresh_streams();
  streams->set_lines(&output_);
  std::unique_ptr<MacroModel> model = model_class_(params, streams);
  if (measures) {
    std::vector<std::size_t> every(measure_table().size());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    model->record_measures(std::move(every));  // reads the model only: the run is the same without
  }
  // These point at the series vectors themselves, not their elements, so they stay good as the
  // series grow and when the owning pointer is moved. They die with their model and must be
  // replaced together with it.
  std::vector<const std::vector<double>*> columns;
  for (const auto& label : labels_) columns.push_back(&model->datacollector.series(label));
  std::unique_ptr<MacroModel> twin;
  std::vector<const std::vector<double>*> twin_columns;
  // The twin has the same parameters and seed, but intervene() schedules on model_ alone, so the
  // twin shows the run as it would be without interventions.
  if (compare) {
    std::shared_ptr<RunStreams> twin_streams = fresh_streams();
    twin_streams->set_lines(&twin_output_);
    twin = model_class_(params, twin_streams);
    for (const auto& label : labels_) twin_columns.push_back(&twin->datacollector.series(label));
  }
  model_.reset();  // the old models' memory goes before it is counted as free
  twin_.reset();
  release_memory();
  model_ = std::move(model);
  columns_ = std::move(columns);
  twin_ = std::move(twin);
  twin_columns_ = std::move(twin_columns);
  settings_ = non_default_settings(params);
  variant_names_ = variant_names(params.variants);
  households_ = model_->num_households;
  entropy_seed_ = streams->entropy_seed();
  ++run_;
  // A new run starts paused and with no target month. The pace and presented_ are not touched and
  // carry over.
  running_ = false;
  until_.reset();
  note_.clear();
  failed_ = false;
  ++state_sequence_;
  // The width is the run's columns, then the twin's, then the measures, in the order
  // step_and_publish fills a row: 8 labels with a twin and 5 measures make 21.
  feed_.begin_run(state_locked(), render_texts(), columns_.size() + twin_columns_.size() + measure_columns());
}

// Memory is reserved a block ahead, at months 0, kBlockRows, 2 * kBlockRows and so on; other
// months are already paid for. A refusal pauses the run without setting failed_, so the same month
// can be tried again once memory is free.
bool ModelRunner::reserve_month_memory() {
  if (!budget_ || model_->step_count % static_cast<std::int64_t>(kBlockRows) != 0) return true;
  // The measures: the feed's copy and the recorder's rows at up to twice their length.
  const std::size_t bytes =
      block_bytes(columns_.size()) * (twin_ ? 2 : 1) + 3 * measure_columns() * kBlockRows * sizeof(double);
  if (budget_->reserve(bytes)) {
    reserved_ += bytes;
    return true;
  }
  running_ = false;
  until_.reset();
  note_ = "The run stopped at month " + std::to_string(model_->step_count) + ": the runs on this server use all " +
          std::to_string(budget_->limit() >> 20) + " MiB they may have (HM_RUN_MEMORY_MIB). Reset to start a " +
          "new run, or close another tab.";
  publish_state();
  return false;
}

// Clearing the count keeps a second call from giving the same bytes back twice.
void ModelRunner::release_memory() {
  if (budget_ && reserved_ > 0) budget_->release(reserved_);
  reserved_ = 0;
}

// Needs the mutex, a model and the month's memory reserved. The feed is touched only at the end,
// so a month that throws in either model publishes no row.
void ModelRunner::step_and_publish() {
  // The twin shares nothing with the run (its own agents, streams and output),
  // so its month is stepped on a thread of its own meanwhile: on a machine
  // with a core to spare, the baseline costs the run next to no time.
  std::future<void> twin_month;
  if (twin_) {
    twin_month = std::async(std::launch::async, [twin = twin_.get()] {
      twin->step();
      check_latest_indicators(*twin);
    });
  }
  model_->step();
  check_latest_indicators(*model_);
  // Waits for the twin and rethrows here what its month threw. If the run's own step throws first,
  // the future's destructor still waits, so the twin's thread never outlives this call.
  if (twin_month.valid()) twin_month.get();
  // With 2 labels, a twin and 1 measure the row is run a, run b, twin a, twin b, measure.
  std::vector<double> row(columns_.size() + twin_columns_.size());
  for (std::size_t i = 0; i < columns_.size(); ++i) row[i] = columns_[i]->back();
  for (std::size_t i = 0; i < twin_columns_.size(); ++i) row[columns_.size() + i] = twin_columns_[i]->back();
  if (const MeasureRecorder* recorded = model_->measures(); recorded != nullptr && recorded->length() > 0) {
    const auto latest = recorded->row(recorded->length() - 1);
    row.insert(row.end(), latest.begin(), latest.end());
  }
  feed_.append_row(row);
  feed_.set_texts(render_texts());
}

// Each pass does at most one thing, a task, a wait or a month, then starts over, so quitting and
// queued tasks are looked at again before the next month.
void ModelRunner::model_thread_main() {
  std::unique_lock lock(mutex_);
  for (;;) {
    // A command waiting for the mutex goes before the next month.
    wake_.wait(lock, [&] { return commands_waiting_.load() == 0 || quitting_; });
    if (quitting_) break;

    if (!tasks_.empty()) {
      Task task = std::move(tasks_.front());
      tasks_.pop_front();
      TaskOutcome outcome;
      try {
        // The work runs with the mutex held, so it must not take a CommandLock or call
        // run_on_model_thread, which would block forever. The state is read under the same hold,
        // so the caller gets what its own work left.
        task.work();
        outcome.state = state_locked();
      } catch (...) {
        outcome.raise = raiser_of_current_exception();
      }
      task.done->set_value(std::move(outcome));
      output_.flush();
      continue;
    }

    if (!running_) {
      wake_.wait(lock, [&] { return quitting_ || running_ || !tasks_.empty(); });
      continue;
    }

    const auto now = Clock::now();
    if (months_per_second_ && now < next_due_) {
      wake_.wait_until(lock, next_due_,
                       [&] { return quitting_ || !running_ || !tasks_.empty() || commands_waiting_.load() > 0; });
      continue;
    }

    if (model_->step_count >= month_cap_) {
      running_ = false;
      until_.reset();
      note_ = month_cap_note();
      publish_state();
      continue;
    }
    if (!reserve_month_memory()) continue;
    try {
      step_and_publish();
    } catch (const std::exception& error) {
      stop_after_failure(error);
      output_.flush();
      continue;
    }
    output_.flush();
    if (months_per_second_) {
      const auto period =
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / *months_per_second_));
      // Counted from the last due time, not from now, so small delays do not add up: at 4 months
      // per second a month due at 1000 ms and begun at 1010 is followed by one due at 1250.
      next_due_ += period;
      if (next_due_ < now) next_due_ = now;  // fell behind: do not race to catch up
    }
    if (until_ && model_->step_count >= *until_) {
      running_ = false;
      until_.reset();
      publish_state();
    }
  }

  // Tasks still queued are answered too, or their callers would get a broken promise instead of
  // RunnerStopped. The mutex is held from the quitting_ test to here, and check_live refuses
  // newcomers.
  for (Task& task : tasks_) {
    task.done->set_value(TaskOutcome{{}, [] { throw RunnerStopped("the server is stopping"); }});
  }
  tasks_.clear();
}

RunState ModelRunner::run_on_model_thread(std::function<void()> work) {
  auto done = std::make_shared<std::promise<TaskOutcome>>();
  std::future<TaskOutcome> result = done->get_future();
  {
    // The lock ends with this block, before the wait on the result; holding it longer would keep
    // the model thread from ever reaching the task.
    CommandLock guard(*this);
    check_live();
    tasks_.push_back(Task{std::move(work), std::move(done)});
  }
  TaskOutcome outcome = result.get();
  if (outcome.raise) outcome.raise();
  return std::move(outcome.state);
}

// The names are resolved on the calling thread, so a bad one throws before anything is queued.
RunState ModelRunner::reset(const ParameterValues& values) { return reset(parameters_from_values(values)); }

std::size_t ModelRunner::measure_columns() const {
  return model_ && model_->measures() != nullptr ? model_->measures()->selected().size() : 0;
}

RunState ModelRunner::reset(const Parameters& params, bool compare, bool measures, const std::string& entropy_seed) {
  return run_on_model_thread(
      [this, params, compare, measures, entropy_seed] { build_model(params, compare, measures, entropy_seed); });
}

RunState ModelRunner::intervene(const std::string& action, std::optional<std::int64_t> month) {
  return run_on_model_thread([this, action, month] {
    if (!model_) throw RunnerStopped("no model has been built");
    if (failed_) throw CommandError("cannot add an intervention: " + note_);
    if (model_->step_count >= month_cap_) throw CommandError("cannot add an intervention: " + month_cap_note());
    // Without a month given, the next one is meant: at month 12 the action is set for month 13.
    const std::int64_t at = month.value_or(model_->step_count + 1);
    const std::vector<Intervention> added{parse_intervention_action(action, at)};
    // A shock for the next month meets the prices and wages as they stand, so
    // one that would leave them unusable is refused here, the run untouched,
    // instead of stopping the run when that month begins.
    if (at == model_->step_count + 1) model_->check_next_month_shocks(added);
    model_->schedule_interventions(added);
    publish_state();
  });
}

RunState ModelRunner::set_presented(bool presented) {
  CommandLock guard(*this);
  check_live();
  if (presented_ != presented) {
    presented_ = presented;
    publish_state();
  }
  return state_locked();
}

// A running simulation is paused first and stays paused even if the step is then refused. The new
// month reaches the feed as a row, not as a new snapshot.
RunState ModelRunner::step() {
  return run_on_model_thread([this] {
    if (!model_) throw RunnerStopped("no model has been built");
    if (running_) {
      running_ = false;
      until_.reset();
      publish_state();
    }
    if (failed_) throw CommandError(note_);
    if (model_->step_count >= month_cap_) throw CommandError(month_cap_note());
    if (!reserve_month_memory()) throw CommandError(note_);
    try {
      step_and_publish();
    } catch (const std::exception& error) {
      stop_after_failure(error);
      throw CommandError(note_);
    }
  });
}

RunState ModelRunner::start(std::optional<double> months_per_second, std::optional<std::int64_t> until) {
  // Written as a negated range so that NaN, which fails both comparisons, is refused as well. The
  // lower bound also keeps the period at no more than a million seconds.
  if (months_per_second && !(*months_per_second >= kMinMonthsPerSecond && *months_per_second <= kMaxMonthsPerSecond)) {
    throw CommandError("months per second must be from 0.000001 to 1000000");
  }
  // Every check comes before the first change, so a refused start leaves a running simulation as
  // it was. A start during a run just changes its pace and target.
  CommandLock guard(*this);
  check_live();
  if (!model_) throw RunnerStopped("no model has been built");
  if (until && *until <= model_->step_count) {
    throw CommandError("cannot run until month " + std::to_string(*until) + ": the run is already at month " +
                       std::to_string(model_->step_count));
  }
  if (failed_) throw CommandError(note_);
  if (model_->step_count >= month_cap_) throw CommandError(month_cap_note());
  if (until && *until > month_cap_) {
    throw CommandError("cannot run until month " + std::to_string(*until) + ": a run ends at month " +
                       std::to_string(month_cap_));
  }
  // Must read the old running_ and pace, so it stands before they are overwritten. A run already
  // paced keeps its due time, so repeating the call does not bring a month forward.
  if (!running_ || !months_per_second_) next_due_ = Clock::now();
  running_ = true;
  months_per_second_ = months_per_second;
  until_ = until;
  publish_state();
  return state_locked();
}

// failed_ makes start, step and intervene refuse with this note until build_model clears it.
void ModelRunner::stop_after_failure(const std::exception& error) {
  running_ = false;
  until_.reset();
  failed_ = true;
  note_ = "The run stopped at month " + std::to_string(model_->step_count) + ": " +
          excerpt_for_message(error.what(), 300) + ". Reset to start a new run.";
  publish_state();
}

std::string ModelRunner::month_cap_note() const {
  return "The run stopped at month " + std::to_string(month_cap_) + ": a run holds at most " +
         std::to_string(month_cap_) + " months. Reset to start a new run.";
}

RunState ModelRunner::stop() {
  CommandLock guard(*this);
  check_live();
  if (running_) {
    running_ = false;
    until_.reset();
    publish_state();
  }
  return state_locked();
}

// Leaves out check_live, so it still answers after shutdown, with month 0 since the model is gone.
RunState ModelRunner::state() {
  CommandLock guard(*this);
  return state_locked();
}

std::string ModelRunner::series_csv() {
  CommandLock guard(*this);
  check_live();
  if (!model_) throw RunnerStopped("no model has been built");
  // Qualified because the member function of the same name hides the free one. The mutex keeps
  // months from being added while the text is made.
  return hm::series_csv(*model_);
}

// `read` runs on the calling thread with the mutex held: the run stands still until it returns,
// and it must not call back into the runner.
std::string ModelRunner::read_model(const std::function<std::string(const MacroModel&)>& read) {
  CommandLock guard(*this);
  check_live();
  if (!model_) throw RunnerStopped("no model has been built");
  return read(*model_);
}

std::string ModelRunner::identity_json() {
  CommandLock guard(*this);
  check_live();
  if (!model_) throw RunnerStopped("no model has been built");
  return run_identity_json(run_identity(*model_));
}

}  // namespace hm::dashboard
