// What the Python module shares between its files: ModelBox, the Python
// object behind household_model.MacroModel, and the binders of each part.
// A ModelBox owns one MacroModel for the life of the Python object and of
// every view taken from it (views hold the box by shared_ptr). While step()
// runs with the GIL released, `stepping` is true and every other use of the
// model raises RuntimeError (export_data, which also releases the GIL,
// marks the box the same way); the flag is only read and written with the GIL
// held, so no Python thread can read the model while it changes.
// A model has streams of its own (seeded by its entropy_seed, by the seed
// seed_entropy() left for the thread's next model, or from system entropy,
// as household-run seeds a run), unless it is built with streams="thread":
// it then draws from its building thread's shared streams (ThreadStreams), as
// every such model of that thread does; `streams_lock` is that sharing's
// lock, held while a step draws, so that models sharing streams never draw at
// once even from different threads. A loaded model has streams of its own.
// Every bound method takes its object as an Initialised<T> (initialised.hpp),
// so a MacroModel made without its constructor raises TypeError instead of
// reaching a box that was never built.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "economy/model.hpp"
#include "initialised.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm::python {

namespace py = pybind11;

// The streams that a thread's models built with streams="thread" share, and
// their lock; and the entropy seed seed_entropy() gave for the next model the
// thread builds without one of its own (consumed by that model).
struct ThreadStreams {
  std::shared_ptr<RunStreams> streams = std::make_shared<RunStreams>();
  std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
  std::optional<std::string> next_entropy_seed;
};
ThreadStreams& thread_streams();

// The values a user-defined reporter (MacroModel.run(reporters=...)) gave,
// one a month from month first_month on.
struct ReporterColumn {
  std::string name;
  std::int64_t first_month = 1;
  std::vector<double> values;
};

struct ModelBox {
  std::unique_ptr<MacroModel> model;
  std::vector<ReporterColumn> reporters;  // in order of first use; not part of the saved state
  std::shared_ptr<std::mutex> streams_lock = std::make_shared<std::mutex>();
  bool stepping = false;
  bool quiet = false;           // discard the price-change lines written while stepping
  bool shared_streams = false;  // on its thread's streams (streams="thread"): no command remakes it

  // The model, unless another thread is stepping it.
  MacroModel& idle() {
    if (!model) throw std::runtime_error("the model is not initialised");
    if (stepping)
      throw std::runtime_error("the model is busy in another thread (step or export_data); wait for it to return");
    return *model;
  }
};

// Writes text to Python's sys.stdout (nothing when sys.stdout is None).
void write_to_python_stdout(const std::string& text);

// The 20 constructor parameters from positional and keyword arguments.
// Throws TypeError naming an unknown or repeated name or a value of the
// wrong type, ValueError (ParameterError) naming a value outside the limits;
// warns (UserWarning) for each given parameter that no rule reads.
// Starts from `base` (a rule set's expansion, or the defaults) and warns for
// a given parameter that neither the rules nor base.variants read.
Parameters parameters_from_python(const py::args& args, const py::kwargs& kwargs, const Parameters& base = {});
// The parameters as a dict, in constructor order.
py::dict parameters_to_python(const Parameters& params);
// A Python value for parameter `name` as parameter text (its kind and
// finiteness checked; its limits are checked with the others').
std::string parameter_value_text(const std::string& name, py::handle value);
// MacroModel's and series()'s docstrings, with the parameter and indicator tables.
std::string model_doc();
std::string series_doc();

// The sweep that a description's text gives, parsed once for many calls with
// the same text (workers make many runs of one sweep). Throws SweepError.
std::shared_ptr<const Sweep> parsed_sweep(const std::string& text);
// Run `run` of `sweep` as planned; ValueError unless 1 <= run <= total_runs().
PlannedRun planned_run(const Sweep& sweep, std::int64_t run);

void bind_parameters(py::module_& m);
void bind_model(py::module_& m);
void bind_agent_views(py::module_& m);
void bind_sweep(py::module_& m);
void bind_streams(py::module_& m);
void bind_agent_frames(py::module_& m);
void bind_sweep_folder(py::module_& m);
void bind_summary(py::module_& m);
void bind_measures(py::module_& m);
void bind_variants(py::module_& m);
void bind_intervention_kinds(py::module_& m);
// The set a variants= argument names (a list or tuple of names). Raises
// TypeError for a value of the wrong type, ValueError for an unknown or
// repeated name; `what` starts the message.
VariantSet variant_selection(py::handle value, const std::string& what);

// The table positions a `measures=` argument selects ("all" or a list or
// tuple of exact names; empty for an empty list), ascending. Throws
// ValueError naming an unknown name with the closest known ones, a repeat,
// or a text other than "all"; TypeError for anything else. `what` starts
// the message.
std::vector<std::size_t> measure_selection(py::handle value, const std::string& what);

// The decimal text of a Python int >= 0 (not bool). Throws TypeError or
// ValueError naming `what`.
std::string whole_number_text(py::handle value, const std::string& what);

}  // namespace hm::python
