#include "runner/headless_run.hpp"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "economy/counter_room.hpp"
#include "economy/measure_table.hpp"
#include "economy/measure_text.hpp"
#include "economy/model.hpp"
#include "economy/reference_text.hpp"
#include "economy/result_guard.hpp"
#include "economy/rule_sets.hpp"
#include "observe/atomic_file.hpp"
#include "observe/checkpoint_key.hpp"
#include "observe/network_export.hpp"
#include "observe/run_identity.hpp"
#include "observe/run_spec.hpp"
#include "observe/savings.hpp"
#include "observe/state_json.hpp"
#include "runner/run_options.hpp"
#include "runner/run_outputs.hpp"
#include "toolkit/error.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/output_sink.hpp"
#include "toolkit/program_path.hpp"
#include "toolkit/run_streams.hpp"
#include "toolkit/shell_words.hpp"

namespace hm {
namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Shows steps done, speed and time left on a terminal, once the run has lasted
// two seconds, at most a few times a second.
class Progress {
 public:
  explicit Progress(std::int64_t total) : total_(total), enabled_(::isatty(STDERR_FILENO) == 1) {}

  void update(std::int64_t done) {
    if (!enabled_) return;
    const double elapsed = seconds_since(start_);
    if (elapsed < 2.0 || elapsed - last_shown_ < 0.25) return;
    last_shown_ = elapsed;
    const double rate = static_cast<double>(done) / elapsed;
    const double left = rate > 0 ? static_cast<double>(total_ - done) / rate : 0.0;
    std::fprintf(stderr, "\r%lld/%lld steps, %s steps/s, %.0f s left   ", static_cast<long long>(done),
                 static_cast<long long>(total_), rate_text(rate).c_str(), left);
    shown_ = true;
  }

  void finish() {
    if (shown_) std::fputs("\n", stderr);
  }

 private:
  std::int64_t total_;
  bool enabled_;
  bool shown_ = false;
  double last_shown_ = 0.0;
  Clock::time_point start_ = Clock::now();
};

double peak_memory_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB on Linux
}

}  // namespace

std::string rate_text(double per_second) {
  if (!(per_second > 0) || !std::isfinite(per_second)) return "0";
  const int magnitude = static_cast<int>(std::floor(std::log10(per_second)));
  const int decimals = std::clamp(2 - magnitude, 0, 9);
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, per_second);
  return text;
}

namespace {

// The signal that asked the run to stop (SIGINT or SIGTERM), 0 while none has.
volatile std::sig_atomic_t stop_signal = 0;

void note_stop_signal(int signal) { stop_signal = signal; }

// Lets the month in progress finish when SIGINT or SIGTERM arrives, for the
// duration of the run; the default handling comes back afterwards.
class StopSignals {
 public:
  StopSignals() {
    stop_signal = 0;
    struct sigaction action {};
    action.sa_handler = note_stop_signal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, &previous_int_);
    ::sigaction(SIGTERM, &action, &previous_term_);
  }
  ~StopSignals() {
    ::sigaction(SIGINT, &previous_int_, nullptr);
    ::sigaction(SIGTERM, &previous_term_, nullptr);
  }
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

 private:
  struct sigaction previous_int_ {};
  struct sigaction previous_term_ {};
};

void write_checkpoint(const MacroModel& model, const std::string& path) { write_state_file(model, path); }

// --at given with --resume: added to the state's schedule, each for a month
// the state has not run yet.
void schedule_resumed_interventions(MacroModel& model, const std::vector<Intervention>& added) {
  try {
    model.schedule_interventions(added);
  } catch (const InterventionError& error) {
    throw UsageError(std::string("--at: ") + error.what());
  }
}

// A resumed run records its checkpoint's measures: the saved series has their
// columns for the months so far. --measures with --resume must name the same.
void check_resumed_measures(const MacroModel& model, const std::vector<std::size_t>& asked) {
  const MeasureRecorder* saved = model.measures();
  if (saved != nullptr && saved->selected() == asked) return;
  std::string saved_text;
  if (saved != nullptr && saved->selected().size() == measure_table().size()) {
    saved_text = "all";
  } else if (saved != nullptr) {
    for (const std::size_t position : saved->selected()) {
      saved_text += (saved_text.empty() ? "" : ",") + measure_table()[position].name;
    }
  }
  throw UsageError(
      saved == nullptr
          ? "--measures cannot go with --resume here: the state file records no measures, and a resumed run keeps "
            "the measures of its state file"
          : "--measures differs from the measures the state file records (" + saved_text +
                "); a resumed run keeps them: leave out --measures");
}

// Writes the outputs asked for after the run (or after the months done, when
// it was stopped), in the order of the output table, then the savings listing.
// One that cannot be written does not stop the others: each failure is added
// to `failed` ("--option: reason").
void write_outputs(const RunOptions& options, MacroModel& model, std::size_t first_row, AgentPanel* panel,
                   std::vector<std::string>& failed) {
  const OutputWork work{options, model, first_row, panel};
  for (const OutputOption& output : output_options()) {
    if (!(options.*(output.path))) continue;
    try {
      output.write(work);
    } catch (const FileError& error) {
      failed.push_back(std::string(output.option) + ": " + error.what());
    }
  }
  if (options.savings) get_household_savings(model);
}

// Prints what --help, --version and the listings ask for; a write that fails
// (a full disk, a closed pipe) is a FileError.
void print_information(const RunOptions& options) {
  std::string text;
  if (options.version) text += std::string("household-run ") + program_version() + "\n";
  if (options.help) text += run_usage();
  if (options.list_parameters) text += parameters_listing();
  if (options.list_parameters && options.list_indicators) text += "\n";
  if (options.list_indicators) text += indicators_listing();
  if ((options.list_parameters || options.list_indicators) && options.list_measures) text += "\n";
  if (options.list_measures) text += measures_listing();
  if ((options.list_parameters || options.list_indicators || options.list_measures) && options.list_variants) {
    text += "\n";
  }
  if (options.list_variants) text += variants_listing();
  if ((options.list_parameters || options.list_indicators || options.list_measures || options.list_variants) &&
      options.list_rules) {
    text += "\n";
  }
  if (options.list_rules) text += rule_sets_listing();
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
    throw FileError(std::string("cannot write standard output") + (errno ? ": " : "") +
                    (errno ? std::strerror(errno) : ""));
  }
}

int run_main(std::span<const std::string> args, const std::string& program) {
  RunOptions options;
  options = parse_run_options(args);
  for (const auto& warning : options.warnings) {
    std::fprintf(stderr, "household-run: warning: %s\n", one_line_text(warning).c_str());
  }
  if (options.help || options.version || options.list_parameters || options.list_indicators || options.list_measures ||
      options.list_variants || options.list_rules) {
    print_information(options);
    return 0;
  }

  // A checkpoint key that cannot serve is refused before anything runs, not
  // when the state is written after the last month.
  if (options.state_path || options.resume_path) checkpoint_key();

  static char stdout_buffer[1 << 16];
  std::setvbuf(stdout, stdout_buffer, _IOFBF, sizeof(stdout_buffer));
  // From here on a stop signal ends the run after the month in progress (or
  // before the first month, if it comes while the model is being built).
  StopSignals signals;
  auto streams = std::make_shared<RunStreams>();
  NullSink null_sink;
  if (options.quiet) streams->set_lines(&null_sink);

  std::unique_ptr<MacroModel> model;
  try {
    if (options.resume_path) {
      RunSpec spec;
      spec.resume = RunSpec::Resume{*options.resume_path, std::nullopt, options.accept_edited_state};
      model = build_model(spec, streams);
      schedule_resumed_interventions(*model, options.interventions);
      if (options.export_path) {
        check_workbook_request(*options.export_path, model->num_households, model->num_typeA);
      }
    } else {
      RunSpec spec;
      spec.params = options.params;
      spec.interventions = options.interventions;
      spec.entropy_seed = options.entropy_seed;
      if (options.measures) spec.measures = *options.measures;
      model = build_model(spec, streams);
    }
  } catch (const StateError& error) {
    throw StateError("cannot resume from " + shell_word(*options.resume_path) + ": " + error.what());
  } catch (const FileError& error) {
    // The workbook cannot hold the resumed model: refused before any month, like the option itself.
    throw UsageError(std::string("--export: ") + error.what());
  }

  if (options.resume_path && options.measures) check_resumed_measures(*model, *options.measures);

  // An intervention given for a month after the last one this run makes would never apply.
  const std::int64_t last_month = model->step_count + options.steps;
  for (const Intervention& intervention : options.interventions) {
    if (intervention.month <= last_month) continue;
    throw UsageError("intervention '" + intervention_text(intervention) + "' is for month " +
                     std::to_string(intervention.month) + ", after the run's last month " + std::to_string(last_month) +
                     (model->step_count > 0 ? " (the state's " + std::to_string(model->step_count) +
                                                  " months and --steps " + std::to_string(options.steps) + ")"
                                            : " (--steps " + std::to_string(options.steps) + ")"));
  }

  // Counters near their limit (possible only in an edited checkpoint) are
  // refused before the first month rather than at the month that would pass them.
  if (const std::string problem = counter_room_problem(*model, options.steps); !problem.empty()) {
    if (options.resume_path) {
      throw StateError("cannot resume from " + shell_word(*options.resume_path) + " for " +
                       std::to_string(options.steps) + " months: " + problem);
    }
    throw UsageError("--steps " + std::to_string(options.steps) + ": " + problem);
  }

  const std::int64_t first_month = model->step_count;
  const auto first_row = options.series_from_start ? std::size_t{0} : static_cast<std::size_t>(first_month);
  {
    RunIdentity planned = run_identity(*model);
    planned.month = first_month + options.steps;
    const std::string command = reproduce_command(planned, program);
    const std::string why_not = reproduce_unavailable_reason(planned);
    std::fprintf(stderr, "household-run: run: %s%s%s%s\n", run_identity_summary(planned).c_str(),
                 first_month > 0 ? (", resumed at month " + std::to_string(first_month)).c_str() : "",
                 command.empty() ? (why_not.empty() ? "" : "; ") : "; remake with: ",
                 one_line_text(command.empty() ? why_not : command).c_str());
  }

  // A month that leaves the rules' range (ResultError) ends the run here with
  // nothing more written. An output that cannot be written (FileError) is
  // named at the end, after every other output asked for is written; the
  // status is then 1.
  int status = 0;
  {
    const auto start = Clock::now();
    // The panel's files are open from here; an error that ends the run removes them.
    std::unique_ptr<AgentPanel> panel;
    if (options.panel_dir) panel = std::make_unique<AgentPanel>(*options.panel_dir, options.panel, 1);
    // Outputs that could not be written; the run goes on and writes the others.
    std::vector<std::string> failed;
    Progress progress(options.steps);
    std::int64_t done = 0;
    // A month's shock refused as it comes (a price it would round to 0): the
    // months done are kept and written, and the run ends with the refusal.
    std::string refused;
    for (; done < options.steps && stop_signal == 0; ++done) {
      try {
        model->step();
      } catch (const InterventionError& error) {
        refused = error.what();
        break;
      }
      check_latest_indicators(*model);
      if (panel) {
        try {
          panel->record(*model);
        } catch (const FileError& error) {
          // A full disk or a file size limit: the panel is given up (its files
          // are left as they were), every other output is still written.
          failed.push_back(std::string("--panel: ") + error.what());
          panel.reset();
        }
      }
      progress.update(done + 1);
      if (options.checkpoint_every > 0 && (done + 1) % options.checkpoint_every == 0 && done + 1 < options.steps) {
        try {
          write_checkpoint(*model, *options.state_path);
        } catch (const FileError& error) {
          std::fprintf(stderr, "household-run: warning: --checkpoint-every: %s; the run goes on\n",
                       one_line_text(error.what()).c_str());
        }
      }
      if (standard_output_sink().failed()) break;
    }
    progress.finish();
    const double wall = seconds_since(start);
    const bool stopped = stop_signal != 0 && done < options.steps;
    if (!standard_output_sink().failed()) {
      // --quiet silences the run's price lines only; a savings listing asked for is printed.
      streams->set_lines(nullptr);
      write_outputs(options, *model, first_row, panel.get(), failed);
    }
    if (stopped) {
      status = 128 + stop_signal;
      std::string how_to_continue;
      if (options.state_path) {
        const std::vector<std::string> words = {program, "--resume", *options.state_path, "--steps",
                                                std::to_string(options.steps - done)};
        how_to_continue =
            "; checkpoint written to " + shell_word(*options.state_path) + "; continue with: " + shell_command(words);
      }
      std::fprintf(stderr,
                   "household-run: stopped by %s at month %lld; every output asked for is written for the "
                   "months done%s\n",
                   stop_signal == SIGINT ? "SIGINT" : "SIGTERM", static_cast<long long>(model->step_count),
                   one_line_text(how_to_continue).c_str());
    }

    if (!refused.empty()) {
      std::fprintf(stderr, "household-run: %s; every output asked for is written for the %lld month%s done\n",
                   one_line_text(refused).c_str(), static_cast<long long>(done), done == 1 ? "" : "s");
      status = exit_status(ErrorKind::parameter);
    }
    if (!failed.empty()) {
      std::string list;
      for (const std::string& failure : failed) list += (list.empty() ? "" : "; ") + failure;
      std::fprintf(stderr, "household-run: %s; every other output asked for is written\n", one_line_text(list).c_str());
      if (status == 0) status = exit_status(ErrorKind::file);
    }
    errno = 0;
    if (std::fflush(stdout) != 0 || standard_output_sink().failed()) {
      std::fprintf(stderr, "household-run: cannot write standard output%s%s; the run's lines are incomplete\n",
                   errno ? ": " : "", errno ? std::strerror(errno) : "");
      return 1;
    }
    if (options.timing) {
      const auto months = static_cast<double>(model->step_count - first_month);
      const double rate = wall > 0 ? months / wall : 0.0;
      std::fprintf(stderr, "household-run: %lld steps in %.3f s, %s steps/s, peak memory %.1f MiB\n",
                   static_cast<long long>(model->step_count - first_month), wall, rate_text(rate).c_str(),
                   peak_memory_mib());
    }
  }
  return status;
}

}  // namespace

int household_run_main(std::span<const std::string> args, std::string_view invoked_as) {
  // Whatever goes wrong ends the program with one line and a status, never
  // with an uncaught exception.
  try {
    return run_main(args, program_to_paste(invoked_as, kRunProgramName));
  } catch (const Error& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "household-run: %s\n", one_line_text(error.what()).c_str());
    return exit_status(error.kind());
  } catch (const std::bad_alloc&) {
    std::fflush(stdout);
    std::fprintf(stderr, "household-run: out of memory for this model size\n");
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "household-run: %s\n", one_line_text(error.what()).c_str());
  } catch (...) {
    std::fflush(stdout);
    std::fprintf(stderr, "household-run: stopped by an unexpected error\n");
  }
  return 1;
}

}  // namespace hm
