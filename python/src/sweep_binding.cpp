// The sweep for Python: checking a sweep description, its plan (one entry per
// run with its design values and seeds), and making one run, the task that
// household_model.sweep hands to an executor. A run made here is made exactly
// as household-sweep makes it (same plan, same seeding, same model).
#include <pybind11/stl.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>

#include "economy/indicators.hpp"
#include "economy/measure_table.hpp"
#include "economy/model.hpp"
#include "observe/run_spec.hpp"
#include "py_model.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/sensitivity_sweep.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/run/sweep_run.hpp"

namespace hm::python {

// Keeps only the most recent description, keyed by its exact text, so repeated calls for runs of
// one sweep parse it once; a text that differs by a single space is parsed again. The one mutex
// covers the comparison, the parse and the replacement. The caller gets a shared_ptr, so its sweep
// stays alive after another text has taken the place in the cache.
std::shared_ptr<const Sweep> parsed_sweep(const std::string& text) {
  static std::mutex mutex;
  static std::string last_text;
  static std::shared_ptr<const Sweep> last;
  std::lock_guard lock(mutex);
  // The test of last matters on the first call: an empty text would equal the still empty
  // last_text and a null pointer would be returned.
  if (!last || text != last_text) {
    // The parse comes before either assignment, so a description that makes parse_sweep throw
    // leaves the previous sweep and its text in place.
    last = std::make_shared<const Sweep>(parse_sweep(text));
    last_text = text;
  }
  return last;
}

// Guards every run number that comes from Python, here and in the sweep folder's binding. Runs
// count from 1 and the last is included: in a sweep of 12 runs, 1 and 12 are planned while 0 and
// 13 raise ValueError.
PlannedRun planned_run(const Sweep& sweep, std::int64_t run) {
  if (run < 1 || run > sweep.total_runs()) {
    throw py::value_error("run must be from 1 to " + std::to_string(sweep.total_runs()) + ", got " +
                          std::to_string(run));
  }
  return plan_run(sweep, run);
}

namespace {

// The factor, not the value, decides the Python type, and only the matching member of the value is
// read. The text test comes first, so parameter() is dereferenced only for factors that are not
// text.
py::object value_object(const DesignFactor& factor, const FactorValue& value) {
  if (factor.is_text()) return py::str(value.text);
  if (factor.parameter()->kind == ParameterKind::whole) return py::int_(value.number.whole);
  return py::float_(value.number.real);
}

}  // namespace

void bind_sweep(py::module_& m) {
  m.def(
      "canonical_sweep", [](const std::string& text) { return canonical_sweep_json(*parsed_sweep(text)); },
      py::arg("text"),
      "Checks a sweep description (JSON text) and returns its canonical form; ValueError names the field at fault.");

  m.def(
      "expand_sweep_design",
      [](std::string text) {
        // text is this call's own copy, taken by value so that the expansion can rewrite it. The
        // release sits in an inner block because the str and tuple made afterwards need the GIL
        // again.
        std::optional<SensitivityRequest> request;
        {
          py::gil_scoped_release release;
          request = expand_sensitivity_design(text);
        }
        return py::make_tuple(text, request ? py::object(py::str(request->json)) : py::object(py::none()));
      },
      py::arg("text"),
      "(text, request): a sweep description with \"design\" (a sensitivity design) has it replaced by the\n"
      "design's points, as household-sweep does before any run, with the request (design, analysis, outcomes)\n"
      "as JSON text; any other comes back as it is, with None. ValueError names the field at fault.");

  m.def(
      "write_sweep_design",
      [](const std::string& dir, const std::string& request) { write_sensitivity_request(dir, {request}); },
      py::arg("dir"), py::arg("request"), "Writes DIR/design.json, as household-sweep does for a sensitivity design.");

  m.def(
      "analyse_sweep_design",
      [](const std::string& dir) {
        py::gil_scoped_release release;
        // A folder without a stored request is left alone and raises nothing, so the call can
        // follow any sweep.
        if (has_sensitivity_request(dir)) analyse_sensitivity(dir);
      },
      py::arg("dir"),
      "Writes DIR/sensitivity.csv when DIR holds a sensitivity design (DIR/design.json), as household-sweep\n"
      "does once every run is done.");

  // The lambda returns the warnings by value, so they are copied before the temporary pointer to
  // the sweep goes away.
  m.def(
      "sweep_warnings", [](const std::string& text) { return parsed_sweep(text)->warnings; }, py::arg("text"),
      "One line for each parameter the sweep description names that no rule reads.");

  m.def(
      "sweep_plan",
      [](const std::string& text) {
        const auto sweep = parsed_sweep(text);
        py::dict plan;
        plan["steps"] = sweep->steps;
        plan["replicates"] = sweep->replicates;
        plan["total_runs"] = sweep->total_runs();
        // Fetched once and handed to each plan_run below. The columns, their kinds and every run's
        // values all follow this one order, so index c means the same factor throughout.
        const auto design_columns = sweep->design_columns();
        py::list columns, kinds;
        for (const DesignFactor& factor : design_columns) {
          columns.append(factor.name());
          // The three words mirror the types value_object makes: "text" comes with str, "whole"
          // with int and "real" with float. A change to one choice needs the same change in the
          // other.
          kinds.append(factor.is_text() ? "text" : factor.parameter()->kind == ParameterKind::whole ? "whole" : "real");
        }
        plan["columns"] = columns;
        plan["column_kinds"] = kinds;
        plan["series"] = sweep->columns();  // the kept series, then the measures
        py::list runs;
        // The loop stays within 1 to total_runs(), so it calls plan_run directly instead of going
        // through the range check of planned_run.
        for (std::int64_t run = 1; run <= sweep->total_runs(); ++run) {
          const PlannedRun planned = plan_run(*sweep, run, design_columns);
          py::list values;
          for (std::size_t c = 0; c < design_columns.size(); ++c) {
            values.append(value_object(design_columns[c], planned.design_values[c]));
          }
          py::dict entry;
          entry["run"] = planned.run;
          entry["replicate"] = planned.replicate;
          entry["values"] = values;
          entry["parameters"] = parameters_to_python(planned.params);
          entry["entropy_seed"] = py::int_(planned.entropy_seed);
          // The key is absent, not empty, when the sweep has no interventions, so a reader has to
          // test for it.
          if (sweep->has_interventions()) entry["interventions"] = schedule_text(planned.interventions);
          entry["variants"] = variant_set_text(planned.params.variants);
          runs.append(entry);
        }
        plan["runs"] = runs;
        return plan;
      },
      py::arg("text"),
      "The runs of a sweep: number, replicate, design values (one per design column), all 20 parameters, the\n"
      "entropy seed and the rule variants (names joined by '+', or 'none').");

  m.def(
      "sweep_run_model",
      [](const std::string& text, std::int64_t run) {
        const auto sweep = parsed_sweep(text);
        const PlannedRun planned = planned_run(*sweep, run);
        RunSpec spec;
        spec.params = planned.params;
        spec.interventions = planned.interventions;
        spec.entropy_seed = std::to_string(planned.entropy_seed);
        // The kept columns mix indicator labels with measure names. Indicators are skipped, and
        // each remaining label is turned into its position in the measure table, which is what the
        // spec holds.
        for (const std::string& label : sweep->columns()) {
          if (find_indicator(label)) continue;
          for (std::size_t position = 0; position < measure_table().size(); ++position) {
            if (measure_table()[position].name == label) spec.measures.push_back(position);
          }
        }
        // Puts the positions in table order whatever order the sweep lists its columns in: labels
        // found at 7 and then 2 become 2, 7.
        std::sort(spec.measures.begin(), spec.measures.end());
        auto box = std::make_shared<ModelBox>();
        box->quiet = true;  // a sweep keeps no price-change lines
        // Declared after box, so it is destroyed first: the GIL is held again before box is
        // converted for Python, or dropped if build_model throws.
        py::gil_scoped_release release;
        box->model = build_model(spec, std::make_shared<RunStreams>());
        return box;
      },
      py::arg("text"), py::arg("run"),
      "The model of run `run` of the sweep, built as household-sweep builds it and not yet stepped (quiet):\n"
      "for runs whose reporters are Python functions.");

  m.def(
      "sweep_run",
      [](const std::string& text, std::int64_t run) {
        const auto sweep = parsed_sweep(text);
        const PlannedRun planned = planned_run(*sweep, run);
        // Lives outside the inner block so that the result can be turned into Python objects once
        // the GIL is back. A failing run throws out of the block, which also takes the GIL back,
        // and reaches Python as an exception; sweep_run_outcome returns the failure as a value
        // instead.
        std::optional<RunResult> result;
        {
          py::gil_scoped_release release;
          result = execute_run(planned, sweep->steps, sweep->columns());
        }
        return py::make_tuple(result->series, result->wall_seconds);
      },
      py::arg("text"), py::arg("run"),
      "Makes run `run` of the sweep on the calling thread (GIL released) and returns\n"
      "(series, wall_seconds): one list of values per kept series label.");
}

}  // namespace hm::python
