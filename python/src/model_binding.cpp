// household_model.MacroModel: build, step (with the GIL released), the
// indicator series and the measures chosen at construction, export and the savings listing, the run's identity, and
// saving, loading and pickling its exact state.
#include <pybind11/stl.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <string>

#include "economy/indicators.hpp"
#include "economy/interventions.hpp"
#include "economy/measure_table.hpp"
#include "economy/model.hpp"
#include "economy/result_guard.hpp"
#include "economy/rule_sets.hpp"
#include "observe/atomic_file.hpp"
#include "observe/network_export.hpp"
#include "observe/run_identity.hpp"
#include "observe/run_spec.hpp"
#include "observe/savings.hpp"
#include "observe/state_json.hpp"
#include "py_model.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/output_sink.hpp"

namespace hm::python {
namespace {

// Marks the box as stepping for the life of this object; made and destroyed with the GIL held.
class SteppingMark {
 public:
  // idle() runs before the flag is set. If it throws, the constructor has not finished, so the
  // destructor does not run and a flag set by another mark stays as it was.
  explicit SteppingMark(ModelBox& box) : box_(box) {
    box_.idle();
    box_.stepping = true;
  }
  ~SteppingMark() { box_.stepping = false; }
  // A copy would clear the flag in its own destructor while the first mark's work is still going
  // on.
  SteppingMark(const SteppingMark&) = delete;
  SteppingMark& operator=(const SteppingMark&) = delete;

 private:
  // Held by reference, so the box has to outlive the mark.
  ModelBox& box_;
};

// The file system's bytes for a path, as Python's own file functions take it
// (os.fsencode: a name read by os.listdir keeps its undecodable bytes as
// surrogates). A path no file name can be raises ValueError naming it, as
// open() does: one with a NUL (the C library would end the name there and use
// another file) or a lone surrogate the file system's encoding cannot take.
std::string path_text(py::handle path, const char* what = "export_data()") {
  const py::module_ os = py::module_::import("os");
  py::object text = os.attr("fspath")(path);
  if (!PyUnicode_Check(text.ptr())) throw py::type_error(std::string(what) + " needs a text path, got bytes");
  const std::string shown = one_line_text(std::string(py::repr(text)));
  py::object bytes;
  try {
    bytes = os.attr("fsencode")(text);
  } catch (const py::error_already_set& error) {
    if (!error.matches(PyExc_UnicodeEncodeError)) throw;
    throw py::value_error(std::string(what) + " path " + shown +
                          " holds a lone surrogate that the file system's encoding cannot write as a name");
  }
  std::string name = bytes.cast<std::string>();
  if (name.find('\0') != std::string::npos) {
    throw py::value_error(std::string(what) + " path " + shown + " holds a NUL character, which no file name holds");
  }
  return name;
}

// A Python text as UTF-8; one holding a lone surrogate (which no UTF-8 text
// holds) raises ValueError naming `what`, rather than pybind11's cast error.
std::string utf8_text(py::handle value, const std::string& what) {
  if (!PyUnicode_Check(value.ptr())) throw py::type_error(what + " must be text, got " + std::string(py::repr(value)));
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(value.ptr(), &size);
  if (data == nullptr) {
    PyErr_Clear();
    throw py::value_error(what + " " + std::string(py::repr(value)) +
                          " holds a lone surrogate (such as '\\udc80'), which is not a character of any text");
  }
  return std::string(data, static_cast<std::size_t>(size));
}

// The interventions a Python list of texts "MONTH:ACTION" names.
std::vector<Intervention> interventions_from_python(py::handle value) {
  if (PyUnicode_Check(value.ptr()) || !py::isinstance<py::iterable>(value)) {
    throw py::type_error("MacroModel() interventions must be a list of texts such as '120:theta=0.5'");
  }
  std::vector<Intervention> out;
  for (py::handle item : value) {
    if (!PyUnicode_Check(item.ptr())) {
      throw py::type_error("MacroModel() interventions holds " + std::string(py::repr(item)) +
                           ", which is not text such as '120:theta=0.5'");
    }
    out.push_back(parse_intervention(utf8_text(item, "MacroModel() interventions")));
  }
  return out;
}

// The parameters as the read-only mapping of household_model._parameter_view.
py::object parameter_view(const py::dict& values) {
  // The import runs at the call (a lookup in sys.modules after the first one), so that module need
  // not be importable yet when the bindings are registered.
  return py::module_::import("household_model._parameter_view").attr("ParameterView")(values);
}

// A box holding the model a state text describes, on streams of its own.
std::shared_ptr<ModelBox> box_from_state(const std::string& text) {
  auto box = std::make_shared<ModelBox>();
  py::gil_scoped_release release;
  RunSpec spec;
  spec.resume = RunSpec::Resume{"the state", text, false};
  box->model = build_model(spec, std::make_shared<RunStreams>());
  return box;
}

// One month: the step with the GIL released, the indicator check, then the
// month's price-change lines to sys.stdout.
void step_once(ModelBox& box) {
  // The sinks are declared outside the block because `lines` is read after it, and because the
  // streams write to one of them until ScopedLines ends.
  StringSink lines;
  NullSink discard;
  {
    // The order of these four declarations matters, as they end in reverse: the sink is detached,
    // the streams lock let go, the GIL taken back, and the flag cleared last with the GIL held.
    // Letting go of the lock before asking for the GIL avoids a deadlock with a thread that waits
    // for this lock while holding the GIL, as get_household_savings() does.
    SteppingMark mark(box);
    py::gil_scoped_release release;
    std::lock_guard lock(*box.streams_lock);
    // The cast gives both branches the type LineSink&; without it the two unrelated sink classes
    // would have no common type for the conditional.
    ScopedLines sink(box.model->streams(), box.quiet ? static_cast<LineSink&>(discard) : lines);
    box.model->step();
    // If this or step() throws, the write below is skipped and the month's lines are dropped with
    // `lines`.
    check_latest_indicators(*box.model);
  }
  // Written after the block, since sys.stdout may be a Python object whose write() runs any code,
  // including calls on this same model. By then the GIL is held again, and the flag and the lock
  // are gone.
  write_to_python_stdout(lines.text);
}

// `months` steps; a pending signal (Ctrl-C) raises between two months.
void step_months(ModelBox& box, std::int64_t months) {
  for (std::int64_t i = 0; i < months; ++i) {
    step_once(box);
    // PyErr_CheckSignals() runs the Python signal handlers, which a long loop in C++ would
    // otherwise hold up until it returned. It is asked after the last month too, so a Ctrl-C
    // during that month raises here instead of the call returning normally.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
  }
}

// A month count from Python: an int (not a bool), or a float with a whole value.
std::int64_t month_count(py::handle value, const char* what) {
  // bool is a subclass of int and would pass PyIndex_Check, so it is refused first. PyIndex_Check
  // rather than an exact int test also admits types with __index__, such as NumPy integers.
  if (PyBool_Check(value.ptr()) || !(PyIndex_Check(value.ptr()) || PyFloat_Check(value.ptr()))) {
    throw py::type_error(std::string(what) + " needs a whole number of months, got " + Py_TYPE(value.ptr())->tp_name);
  }
  if (PyFloat_Check(value.ptr())) {
    const double v = PyFloat_AsDouble(value.ptr());
    // 12.0 is taken as 12, while 12.5, nan and inf are refused. The bound lies below 2^53, up to
    // which a double holds whole numbers exactly, so the cast to 64 bits neither overflows nor
    // rounds.
    if (!std::isfinite(v) || v != std::trunc(v) || std::fabs(v) > 9.0e15) {
      throw py::value_error(std::string(what) + " needs a whole number of months, got " + std::string(py::repr(value)));
    }
    return static_cast<std::int64_t>(v);
  }
  int overflow = 0;
  // PyNumber_Index returns a new reference, which reinterpret_steal takes over without adding
  // another; null means that __index__ raised.
  py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  // -1 is both the error value and a valid result, so it counts as a failure only with a Python
  // error pending. A real -1 is returned, and run() checks the sign itself.
  if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
  // A number too large for 64 bits, such as 2**70, sets `overflow` without raising a Python error,
  // so it needs this test of its own.
  if (overflow != 0) {
    throw py::value_error(std::string(what) + ": " + std::string(py::repr(value)) + " months is out of range");
  }
  return v;
}

// Copies the values, so changing the list in Python does not touch the model's series.
py::list as_list(const std::vector<double>& values) {
  py::list out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return out;
}

// One column per recorded measure, `months` long: months before the
// recorder's first row are NaN, as series_csv leaves them empty (a model
// records from month 1, so there are none unless it was given measures late).
void add_measure_columns(py::dict& columns, const MeasureRecorder& recorder, std::size_t months) {
  const std::size_t width = recorder.selected().size();
  // With 12 months and 5 recorded rows, `missing` is 7: rows 0 to 6 become NaN, row 7 takes
  // recorder row 0 and row 11 takes recorder row 4. The comparison comes first because the counts
  // are unsigned and a negative difference would wrap to a huge number.
  const std::size_t missing = months > recorder.length() ? months - recorder.length() : 0;
  for (std::size_t i = 0; i < width; ++i) {
    py::list column(months);
    for (std::size_t row = 0; row < months; ++row) {
      column[row] = row < missing ? std::nan("") : recorder.row(row - missing)[i];
    }
    // `i` is the column within the recorder's rows, while selected()[i] is the measure's position
    // in the whole table; the name has to be looked up by the second.
    columns[measure_table()[recorder.selected()[i]].name.c_str()] = column;
  }
}

// The reporters= dict: text names (none an indicator or a recorded measure)
// and callables. Raises TypeError or ValueError naming the one at fault.
std::vector<std::pair<std::string, py::object>> reporters_from_python(py::handle value, const MacroModel& model) {
  if (!PyDict_Check(value.ptr())) {
    throw py::type_error("run() reporters must be a dict of name -> function of the model, got " +
                         std::string(Py_TYPE(value.ptr())->tp_name));
  }
  std::vector<std::pair<std::string, py::object>> named;
  for (const auto& [key, function] : py::reinterpret_borrow<py::dict>(value)) {
    if (!PyUnicode_Check(key.ptr()))
      throw py::type_error("run() reporters: a name must be text, got " + std::string(py::repr(key)));
    const std::string name = key.cast<std::string>();
    if (name.empty() || name.find_first_of(",\"\n\r") != std::string::npos) {
      throw py::value_error("run() reporters: the name '" + one_line_text(name) +
                            "' cannot be a column (empty, or with a comma, a quote or a line break)");
    }
    bool taken = find_indicator(name) != nullptr;
    if (const MeasureRecorder* recorder = model.measures()) {
      for (const std::size_t position : recorder->selected()) taken = taken || measure_table()[position].name == name;
    }
    if (taken)
      throw py::value_error("run() reporters: '" + one_line_text(name) + "' is already a column of the series");
    if (!PyCallable_Check(function.ptr())) {
      throw py::type_error("run() reporters: '" + one_line_text(name) + "' must be a function of the model, got " +
                           std::string(Py_TYPE(function.ptr())->tp_name));
    }
    named.emplace_back(name, py::reinterpret_borrow<py::object>(function));
  }
  return named;
}

// Calls each reporter on the model after a month and keeps its number.
void record_reporters(ModelBox& box, const std::vector<std::pair<std::string, py::object>>& named, py::handle self) {
  const std::int64_t month = box.model->step_count;
  for (const auto& [name, function] : named) {
    py::object result = function(self);
    if (PyBool_Check(result.ptr()) ||
        !(PyFloat_Check(result.ptr()) || PyIndex_Check(result.ptr()) || py::hasattr(result, "__float__"))) {
      throw py::type_error("reporter '" + one_line_text(name) + "' must return a number, got " +
                           std::string(Py_TYPE(result.ptr())->tp_name) + " at month " + std::to_string(month));
    }
    const double number = result.cast<double>();
    auto column = std::find_if(box.reporters.begin(), box.reporters.end(),
                               [&name](const ReporterColumn& c) { return c.name == name; });
    if (column == box.reporters.end()) {
      box.reporters.push_back(ReporterColumn{name, month, {}});
      column = box.reporters.end() - 1;
    }
    // Months it was not given (run without it in between) are NaN.
    const auto at = static_cast<std::size_t>(month - column->first_month);
    if (column->values.size() < at) column->values.resize(at, std::nan(""));
    column->values.push_back(number);
  }
}

// One column per reporter, `months` long: NaN where it gave no value.
void add_reporter_columns(py::dict& columns, const ModelBox& box, std::size_t months) {
  for (const ReporterColumn& reporter : box.reporters) {
    py::list column(months);
    for (std::size_t row = 0; row < months; ++row) {
      const auto month = static_cast<std::int64_t>(row) + 1;
      const std::int64_t at = month - reporter.first_month;
      column[row] = at >= 0 && at < static_cast<std::int64_t>(reporter.values.size())
                        ? reporter.values[static_cast<std::size_t>(at)]
                        : std::nan("");
    }
    columns[reporter.name.c_str()] = column;
  }
}

}  // namespace

// Must be called with the GIL held. sys.stdout is looked up at each call, so a redirection such as
// contextlib.redirect_stdout takes effect. Empty text makes no write() call, and a sys.stdout of
// None, as in a Python without a console, drops the text quietly.
void write_to_python_stdout(const std::string& text) {
  if (text.empty()) return;
  py::object out = py::module_::import("sys").attr("stdout");
  if (out.is_none()) return;
  out.attr("write")(text);
}

void bind_model(py::module_& m) {
  static const std::string doc = model_doc();
  py::class_<ModelBox, std::shared_ptr<ModelBox>> model(m, "MacroModel", doc.c_str());
  model.def(py::init([](const py::args& args, py::kwargs kwargs) {
    bool thread = false;
    if (kwargs.contains("streams")) {
      py::object value = kwargs["streams"];
      PyDict_DelItemString(kwargs.ptr(), "streams");
      const bool text = PyUnicode_Check(value.ptr());
      const std::string name = text ? value.cast<std::string>() : std::string();
      if (!text || (name != "own" && name != "thread")) {
        throw py::value_error(
            "MacroModel() streams must be \"own\" (the default: streams of its own) or \"thread\" "
            "(the streams its thread's models share), got " +
            std::string(py::repr(value)));
      }
      thread = name == "thread";
    }
    std::optional<std::string> entropy_seed;
    if (kwargs.contains("entropy_seed")) {
      py::object value = kwargs["entropy_seed"];
      PyDict_DelItemString(kwargs.ptr(), "entropy_seed");
      if (!value.is_none()) entropy_seed = whole_number_text(value, "MacroModel() entropy_seed");
    }
    std::vector<std::size_t> measures;
    if (kwargs.contains("measures")) {
      py::object value = kwargs["measures"];
      PyDict_DelItemString(kwargs.ptr(), "measures");
      if (!value.is_none()) measures = measure_selection(value, "MacroModel()");
    }
    std::vector<Intervention> interventions;
    if (kwargs.contains("interventions")) {
      py::object value = kwargs["interventions"];
      PyDict_DelItemString(kwargs.ptr(), "interventions");
      if (!value.is_none()) interventions = interventions_from_python(value);
    }
    Parameters base;
    if (kwargs.contains("rules")) {
      py::object value = kwargs["rules"];
      PyDict_DelItemString(kwargs.ptr(), "rules");
      if (!value.is_none()) {
        if (!py::isinstance<py::str>(value)) {
          throw py::type_error("MacroModel(): rules must be the name of a rule set, got " +
                               std::string(py::str(value.get_type().attr("__name__"))));
        }
        try {
          apply_rule_set(base, rule_set(value.cast<std::string>()));
        } catch (const RuleSetError& error) {
          throw py::value_error(std::string("MacroModel(): ") + error.what());
        }
      }
    }
    if (kwargs.contains("variants")) {
      py::object value = kwargs["variants"];
      PyDict_DelItemString(kwargs.ptr(), "variants");
      if (!value.is_none()) {
        const VariantSet named = variant_selection(value, "MacroModel()");
        for (const auto& info : variant_table()) {
          if (named.has(info.variant)) base.variants.add(info.variant);
        }
      }
    }
    RunSpec spec;
    spec.params = parameters_from_python(args, kwargs, base);
    spec.interventions = std::move(interventions);
    spec.measures = std::move(measures);
    check_schedule(spec.params, spec.interventions);
    if (thread && entropy_seed) {
      throw py::value_error(
          "MacroModel() takes entropy_seed= or streams=\"thread\", not both: a model on its thread's shared streams "
          "draws from wherever they stand (hm.seed_entropy(n) reseeds them for the next such model)");
    }
    auto box = std::make_shared<ModelBox>();
    std::shared_ptr<RunStreams> streams;
    ThreadStreams& shared = thread_streams();
    const bool own_seed = entropy_seed.has_value();
    if (thread) {
      streams = shared.streams;
      box->streams_lock = shared.lock;
      box->shared_streams = true;
      spec.entropy_seed = shared.next_entropy_seed;  // reseeds the shared streams when seed_entropy() left a seed
    } else {
      // Streams of its own, seeded as household-run seeds a run: by the seed
      // given, else from system entropy when the model is built.
      streams = std::make_shared<RunStreams>();
      spec.entropy_seed = entropy_seed ? entropy_seed : shared.next_entropy_seed;
    }
    if (!own_seed) shared.next_entropy_seed.reset();  // the seed seed_entropy() left is this model's
    py::gil_scoped_release release;
    std::lock_guard lock(*box->streams_lock);
    box->model = build_model(spec, std::move(streams));
    return box;
  }));

  model.def(
      "step", [](Initialised<ModelBox> box) { step_once(*box); },
      "Advances the model by one month and records one value of each series. The GIL is\n"
      "released meanwhile. The month's price-change lines go to sys.stdout after the step\n"
      "(unless quiet is set).");

  model.def(
      "run",
      [](Initialised<ModelBox> box, py::handle months, py::object reporters) {
        const std::int64_t n = month_count(months, "run()");
        if (n < 0) throw py::value_error("run() needs a number of months >= 0, got " + std::to_string(n));
        if (reporters.is_none()) {
          step_months(*box, n);
          return box.shared();
        }
        const std::vector<std::pair<std::string, py::object>> named = reporters_from_python(reporters, box->idle());
        py::object self = py::reinterpret_borrow<py::object>(box.object());
        for (std::int64_t i = 0; i < n; ++i) {
          step_once(*box);
          record_reporters(*box, named, self);
          if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        }
        return box.shared();
      },
      py::arg("months"), py::kw_only(), py::arg("reporters") = py::none(),
      "Advances the model by `months` months (a whole number >= 0), one step() each, and\n"
      "returns the model, so calls chain: model.run(12).series_frame(). Ctrl-C stops it\n"
      "between two months, with the months made so far kept.\n"
      "reporters: a dict of name -> function of the model returning a number, called after\n"
      "each month; series_frame() has each one's values as a column after the indicators and\n"
      "the measures (NaN for months before its first), and run_identity names them under\n"
      "'reporters'. A reporter only reads the model: the run is the same with or without.");

  model.def(
      "run_until",
      [](Initialised<ModelBox> box, py::handle month) {
        const std::int64_t target = month_count(month, "run_until()");
        const std::int64_t now = box->idle().step_count;
        if (target < now) {
          throw py::value_error("run_until(" + std::to_string(target) + "): month " + std::to_string(target) +
                                " has passed; the model is at month " + std::to_string(now));
        }
        step_months(*box, target - now);
        return box.shared();
      },
      py::arg("month"),
      "Steps until step_count reaches `month` and returns the model (nothing to do when it\n"
      "is there already). A month that has passed raises ValueError naming both months.");

  model.def_property_readonly("step_count", [](Initialised<ModelBox> box) { return box->idle().step_count; });
  model.def_property_readonly("current_day", [](Initialised<ModelBox> box) { return box->idle().current_day; });
  model.def_property_readonly("total_production",
                              [](Initialised<ModelBox> box) { return box->idle().total_production; });
  model.def_property_readonly("num_households", [](Initialised<ModelBox> box) { return box->idle().num_households; });
  model.def_property_readonly("num_firms", [](Initialised<ModelBox> box) { return box->idle().num_firms; });
  model.def_property_readonly("num_typeA", [](Initialised<ModelBox> box) { return box->idle().num_typeA; });
  model.def_property_readonly(
      "parameters",
      [](Initialised<ModelBox> box) { return parameter_view(parameters_to_python(box->idle().parameters_in_force())); },
      "The 20 parameters the rules read now, name -> value in constructor order: those the\n"
      "model was built with, changed by the interventions applied so far (run_identity keeps\n"
      "the ones it was built with). Read-only: assigning raises TypeError; set_parameter()\n"
      "changes one from the next month on.");

  model.def(
      "set_parameter",
      [](Initialised<ModelBox> box, py::handle name_object, py::handle value) {
        MacroModel& macro = box->idle();
        const std::string name = utf8_text(name_object, "set_parameter() name");
        const std::string text = parameter_value_text(name, value);
        macro.schedule_interventions({parse_intervention_action(name + "=" + text, macro.step_count + 1)});
      },
      py::arg("name"), py::arg("value"),
      "Sets parameter `name` to `value` from the next month on (the next step() applies it\n"
      "before the month-start rules): an intervention, recorded in run_identity and in the\n"
      "saved state, so that the reproduce command and a loaded state make the same run.\n"
      "seed, init_households, init_firms and num_typeA, fixed when the model is built, and a\n"
      "parameter no rule reads raise ValueError; so does a value outside the limits.");

  model.def(
      "apply",
      [](Initialised<ModelBox> box, py::handle action) {
        MacroModel& macro = box->idle();
        macro.schedule_interventions(
            {parse_intervention_action(utf8_text(action, "apply() action"), macro.step_count + 1)});
      },
      py::arg("action"),
      "Applies an action at the start of the next month, recorded like set_parameter():\n"
      "'NAME=VALUE', 'household_money+=1', 'household_money*=0.9' (likewise\n"
      "employed_household_money, unemployed_household_money, firm_money),\n"
      "'firm_price*=1.1', 'firm_wage*=0.95', 'household_money_levy=0.1' (a tenth of every\n"
      "household's money collected and paid back equally to all), and with a money rank\n"
      "'household_money_levy@top0.1=0.5' or 'household_money@bottom0.5+=1'\n"
      "(household_model.intervention_kinds() lists them). A bad action raises ValueError\n"
      "naming it.");

  model.def_property_readonly(
      "interventions",
      [](Initialised<ModelBox> box) {
        py::list texts;
        for (const Intervention& intervention : box->idle().interventions()) {
          texts.append(intervention_text(intervention));
        }
        return texts;
      },
      "The run's interventions as texts 'MONTH:ACTION', in the order they apply (those given\n"
      "to MacroModel(interventions=...), set_parameter() and apply()).");
  model.def_property(
      "quiet", [](Initialised<ModelBox> box) { return box->quiet; },
      [](Initialised<ModelBox> box, bool quiet) { box->quiet = quiet; },
      "When true, step() discards the firms' price-change lines instead of writing them to sys.stdout.");

  model.def(
      "series",
      [](Initialised<ModelBox> box, std::optional<std::string> label) -> py::object {
        const MacroModel& macro = box->idle();
        if (label) {
          if (find_indicator(*label)) return as_list(macro.datacollector.series(*label));
          throw py::key_error(unknown_indicator_message(one_line_text(*label)) +
                              "; the labels are in household_model.SERIES_LABELS");
        }
        py::dict all;
        for (const char* known : MacroModel::kSeriesLabels) all[known] = as_list(macro.datacollector.series(known));
        return all;
      },
      py::arg("label") = py::none(), series_doc().c_str());

  model.def(
      "series_frame",
      [](Initialised<ModelBox> box) {
        const MacroModel& macro = box->idle();
        py::module_ pandas;
        try {
          pandas = py::module_::import("pandas");
        } catch (py::error_already_set& error) {
          if (!error.matches(PyExc_ImportError)) throw;
          throw py::import_error("series_frame() needs pandas (Debian: apt-get install python3-pandas)");
        }
        py::dict columns;
        for (const char* label : MacroModel::kSeriesLabels) columns[label] = as_list(macro.datacollector.series(label));
        if (const MeasureRecorder* recorder = macro.measures())
          add_measure_columns(columns, *recorder, macro.datacollector.length());
        add_reporter_columns(columns, *box, macro.datacollector.length());
        const auto steps = static_cast<long long>(macro.datacollector.length());
        py::object index = pandas.attr("RangeIndex")(1, steps + 1, py::arg("name") = "step");
        return pandas.attr("DataFrame")(columns, py::arg("index") = index);
      },
      "The sixteen series as a pandas DataFrame, one row per step, indexed by step (from 1),\n"
      "then the measures the model records (MacroModel(measures=...)), one column each in\n"
      "the order of household_model.measures(), then the values of the reporters given to\n"
      "run(reporters=...), in order of first use.");

  model.def(
      "measures",
      [](Initialised<ModelBox> box) {
        const MacroModel& macro = box->idle();
        py::dict values;
        const MeasureRecorder* recorder = macro.measures();
        if (recorder == nullptr || recorder->length() == 0) return values;
        const std::span<const double> row = recorder->row(recorder->length() - 1);
        for (std::size_t i = 0; i < row.size(); ++i)
          values[measure_table()[recorder->selected()[i]].name.c_str()] = row[i];
        return values;
      },
      "The measures of the latest month as a dict, name -> value, in the order of\n"
      "household_model.measures(); empty before the first month and for a model that\n"
      "records none. MacroModel(measures=[...] or \"all\") chooses them.");

  model.def_property_readonly(
      "measure_names",
      [](Initialised<ModelBox> box) {
        py::list names;
        if (const MeasureRecorder* recorder = box->idle().measures()) {
          for (const std::size_t position : recorder->selected()) names.append(measure_table()[position].name);
        }
        return names;
      },
      "The names of the measures this model records, in column order (a loaded or\n"
      "unpickled model keeps its saved list).");

  model.def(
      "export_data",
      [](Initialised<ModelBox> box, py::object path) {
        const std::string target = path_text(path);
        SteppingMark mark(*box);
        py::gil_scoped_release release;
        export_data(*box->model, target);
      },
      py::arg("path"),
      "Writes the network workbook (.xlsx): supplier links, employment links and household\n"
      "money. A path that cannot be written raises OSError naming it.");

  model.def(
      "get_household_savings",
      [](Initialised<ModelBox> box) {
        StringSink lines;
        {
          MacroModel& macro = box->idle();
          std::lock_guard lock(*box->streams_lock);
          ScopedLines sink(macro.streams(), lines);
          get_household_savings(macro);
        }
        write_to_python_stdout(lines.text);
      },
      "Writes one line 'Household <id>: Savings = <money>' per household to sys.stdout.");

  model.def_property_readonly(
      "variants",
      [](Initialised<ModelBox> box) {
        py::list names;
        for (const std::string& name : variant_names(box->idle().parameters().variants)) names.append(name);
        return names;
      },
      "The rule variants this model runs (names in table order; empty: the rules as\n"
      "specified). A loaded or unpickled model keeps its variants.");

  model.def_property_readonly(
      "run_identity",
      [](Initialised<ModelBox> box) {
        RunIdentity identity = run_identity(box->idle());
        identity.shared_streams = box->shared_streams;
        py::object dict = py::module_::import("json").attr("loads")(run_identity_json(identity));
        if (!box->reporters.empty()) {
          // The reproduce command remakes the run; the reporters' columns also need these functions.
          py::list names;
          for (const ReporterColumn& column : box->reporters) names.append(column.name);
          dict["reporters"] = names;
        }
        return dict;
      },
      "What makes this run: a dict of 'program', 'version', 'month', 'parameters' (all 20),\n"
      "'variants' (only with rule variants), 'entropy_seed' (decimal text), 'entropy_drawn' (outputs drawn from the "
      "entropy stream\n"
      "before the model was built: 0 for a model with streams of its own), 'shared_streams' (only for\n"
      "a model built with streams=\"thread\") and 'reproduce' (the household-run command that makes the\n"
      "same run up to this month, or None for a model on its thread's shared streams, whose draws other\n"
      "models change).");

  model.def(
      "save_state",
      [](Initialised<ModelBox> box, py::object path) {
        const std::string target = path_text(path, "save_state()");
        SteppingMark mark(*box);
        py::gil_scoped_release release;
        std::lock_guard lock(*box->streams_lock);
        write_state_file(*box->model, target);
      },
      py::arg("path"),
      "Writes the model's exact state (agents, links, both random streams, the series so far\n"
      "and the run identity) as JSON, atomically: MacroModel.load_state(path) continues the\n"
      "run exactly, and so does `household-run --resume path`.");

  model.def_static(
      "load_state",
      [](py::object path, bool accept_edited_state) {
        const std::string source = path_text(path, "load_state()");
        auto box = std::make_shared<ModelBox>();
        py::gil_scoped_release release;
        RunSpec spec;
        spec.resume = RunSpec::Resume{source, std::nullopt, accept_edited_state};
        box->model = build_model(spec, std::make_shared<RunStreams>());
        return box;
      },
      py::arg("path"), py::kw_only(), py::arg("accept_edited_state") = false,
      "A model from a state file written by save_state() or household-run --state, with\n"
      "streams of its own: stepping it continues the saved run exactly. A file that is not\n"
      "such a state, is cut short or was edited inconsistently raises ValueError naming the\n"
      "problem; so does one whose content does not match its digest (changed without\n"
      "re-sealing: the digest shows that, not a forgery) or, with HM_CHECKPOINT_KEY_FILE set,\n"
      "whose HMAC-SHA256 signature does not verify with that key, unless\n"
      "accept_edited_state=True: the model's run_identity then records 'unverified_state' and\n"
      "its 'reproduce' is None. To change a run, use set_parameter() or apply() instead.");

  // Pickling: the state is the model's exact state text and `quiet`. Every
  // protocol reduces to copyreg.__newobj__(cls) followed by __setstate__, the
  // form protocols 2 and above always used, so pickles made before still load.
  model.def(py::pickle(
      [](Initialised<ModelBox> box) {
        MacroModel& macro = box->idle();
        std::string text;
        {
          py::gil_scoped_release release;
          std::lock_guard lock(*box->streams_lock);
          text = state_json(macro);
        }
        return py::make_tuple(py::bytes(text), box->quiet);
      },
      [](const py::tuple& saved) {
        if (saved.size() != 2 || !PyBytes_Check(saved[0].ptr()) || !PyBool_Check(saved[1].ptr())) {
          throw py::type_error("not a pickled household_model.MacroModel: its state is (bytes, bool)");
        }
        auto box = box_from_state(saved[0].cast<std::string>());
        box->quiet = saved[1].cast<bool>();
        return box;
      }));
  const auto reduce = [](Initialised<ModelBox> box, const py::args&) {
    py::object self = py::reinterpret_borrow<py::object>(box.object());
    py::object newobj = py::module_::import("copyreg").attr("__newobj__");
    return py::make_tuple(newobj, py::make_tuple(py::type::of(self)), self.attr("__getstate__")());
  };
  // __init__ and __setstate__ build a model into an object made without one
  // (by __new__, or by unpickling); on a live model pybind11 would let them
  // do nothing. They raise TypeError there instead.
  for (const char* builder : {"__init__", "__setstate__"}) {
    py::object original = model.attr(builder);
    const std::string name = builder;
    model.attr(builder) = py::cpp_function(
        [original, name](py::handle self, const py::args& args, const py::kwargs& kwargs) {
          if (initialised_value<ModelBox>(self) != nullptr) {
            throw py::type_error("MacroModel." + name +
                                 "() on a model that is already built changes nothing; make a new MacroModel (or "
                                 "copy.deepcopy / load_state) instead");
          }
          original(self, *args, **kwargs);
        },
        // Named otherwise: pybind11 treats a function named __init__ as a
        // constructor and skips it on a built object, which is the silence this replaces.
        py::name((std::string("checked") + builder).c_str()), py::is_method(model));
  }
  model.def("__reduce_ex__", reduce);
  model.def("__reduce__", reduce);

  model.def("__repr__", repr_or_not_initialised<ModelBox>([](const ModelBox& box) {
              if (box.stepping) return std::string("<household_model.MacroModel (stepping)>");
              const MacroModel& macro = *box.model;
              return "<household_model.MacroModel households=" + std::to_string(macro.num_households) +
                     " firms=" + std::to_string(macro.num_firms) + " step_count=" + std::to_string(macro.step_count) +
                     ">";
            }));
}

}  // namespace hm::python
