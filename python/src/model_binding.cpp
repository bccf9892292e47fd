// household_model.MacroModel: build, step (with the GIL released), the
// indicator series, export and the savings listing.
#include <pybind11/stl.h>

#include <optional>
#include <string>

#include "economy/model.hpp"
#include "py_model.hpp"
#include "toolkit/output_sink.hpp"

namespace hm::python {
namespace {

// Marks the box as stepping for the life of this object; made and destroyed with the GIL held.
class SteppingMark {
 public:
  explicit SteppingMark(ModelBox& box) : box_(box) {
    box_.idle();
    box_.stepping = true;
  }
  ~SteppingMark() { box_.stepping = false; }
  SteppingMark(const SteppingMark&) = delete;
  SteppingMark& operator=(const SteppingMark&) = delete;

 private:
  ModelBox& box_;
};

std::string path_text(py::handle path) {
  py::object text = py::module_::import("os").attr("fspath")(path);
  if (!PyUnicode_Check(text.ptr())) throw py::type_error("export_data() needs a text path, got bytes");
  return text.cast<std::string>();
}

py::list as_list(const std::vector<double>& values) {
  py::list out(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) out[i] = values[i];
  return out;
}

const char* kModelDoc = R"(One economy of households and firms, advanced one month per step().

MacroModel(seed=1, init_households=1000, init_firms=100, num_typeA=7, delta=0.019,
           phi_max=1.0, phi_min=0.25, theta=0.02, Phi_max=1.15, Phi_min=1.025,
           alpha=0.9, Psi_price=0.25, Psi_quant=0.25, xi=0.01, beta=50, pi=0.1,
           n=7, gamma=24, lambda_=3, Theta=0.75)

Parameters may be given by name or, in this order, by position. An unknown or
repeated name, or a value of the wrong type, raises TypeError; a value outside
the model's limits raises ValueError; both name the parameter.

Random draws come from the calling thread's two generators: building a model
reseeds the thread's model generator with `seed`, and the initial employers and
the monthly decisions draw from the thread's entropy generator (seed it first
with household_model.seed_entropy for a reproducible run). Build and step a
model on one thread; models on different threads never share a generator.
)";

}  // namespace

void write_to_python_stdout(const std::string& text) {
  if (text.empty()) return;
  py::object out = py::module_::import("sys").attr("stdout");
  if (out.is_none()) return;
  out.attr("write")(text);
}

void bind_model(py::module_& m) {
  py::class_<ModelBox, std::shared_ptr<ModelBox>> model(m, "MacroModel", kModelDoc);
  model.def(py::init([](const py::args& args, const py::kwargs& kwargs) {
    const Parameters params = parameters_from_python(args, kwargs);
    auto box = std::make_shared<ModelBox>();
    py::gil_scoped_release release;
    box->model = std::make_unique<MacroModel>(params);
    return box;
  }));

  model.def(
      "step",
      [](ModelBox& box) {
        StringSink lines;
        NullSink discard;
        {
          SteppingMark mark(box);
          py::gil_scoped_release release;
          ScopedOutputSink sink(box.quiet ? static_cast<LineSink&>(discard) : lines);
          box.model->step();
        }
        write_to_python_stdout(lines.text);
      },
      "Advances the model by one month and records one value of each series. The GIL is\n"
      "released meanwhile. The month's price-change lines go to sys.stdout after the step\n"
      "(unless quiet is set).");

  model.def_property_readonly("step_count", [](ModelBox& box) { return box.idle().step_count; });
  model.def_property_readonly("current_day", [](ModelBox& box) { return box.idle().current_day; });
  model.def_property_readonly("total_production", [](ModelBox& box) { return box.idle().total_production; });
  model.def_property_readonly("num_households", [](ModelBox& box) { return box.idle().num_households; });
  model.def_property_readonly("num_firms", [](ModelBox& box) { return box.idle().num_firms; });
  model.def_property_readonly("num_typeA", [](ModelBox& box) { return box.idle().num_typeA; });
  model.def_property_readonly(
      "parameters", [](ModelBox& box) { return parameters_to_python(box.idle().parameters()); },
      "The 20 parameters the model was built with, as a dict in constructor order.");
  model.def_property(
      "quiet", [](const ModelBox& box) { return box.quiet; }, [](ModelBox& box, bool quiet) { box.quiet = quiet; },
      "When true, step() discards the firms' price-change lines instead of writing them to sys.stdout.");

  model.def(
      "series",
      [](ModelBox& box, std::optional<std::string> label) -> py::object {
        const MacroModel& macro = box.idle();
        if (label) {
          for (const char* known : MacroModel::kSeriesLabels) {
            if (*label == known) return as_list(macro.datacollector.series(*label));
          }
          throw py::key_error("no series labelled '" + *label + "'; the labels are in household_model.SERIES_LABELS");
        }
        py::dict all;
        for (const char* known : MacroModel::kSeriesLabels) all[known] = as_list(macro.datacollector.series(known));
        return all;
      },
      py::arg("label") = py::none(),
      "The series with this label as a list (one value per step so far), or, without a\n"
      "label, a dict of all sixteen series in collection order. Unknown label: KeyError.");

  model.def(
      "series_frame",
      [](ModelBox& box) {
        const MacroModel& macro = box.idle();
        py::module_ pandas;
        try {
          pandas = py::module_::import("pandas");
        } catch (py::error_already_set& error) {
          if (!error.matches(PyExc_ImportError)) throw;
          throw py::import_error("series_frame() needs pandas (Debian: apt-get install python3-pandas)");
        }
        py::dict columns;
        for (const char* label : MacroModel::kSeriesLabels) columns[label] = as_list(macro.datacollector.series(label));
        const auto steps = static_cast<long long>(macro.datacollector.length());
        py::object index = pandas.attr("RangeIndex")(1, steps + 1, py::arg("name") = "step");
        return pandas.attr("DataFrame")(columns, py::arg("index") = index);
      },
      "The sixteen series as a pandas DataFrame, one row per step, indexed by step (from 1).");

  model.def(
      "export_data",
      [](ModelBox& box, py::object path) {
        const std::string target = path_text(path);
        SteppingMark mark(box);
        py::gil_scoped_release release;
        box.model->export_data(target);
      },
      py::arg("path"),
      "Writes the network workbook (.xlsx): supplier links, employment links and household\n"
      "money. A path that cannot be written raises OSError naming it.");

  model.def(
      "get_household_savings",
      [](ModelBox& box) {
        StringSink lines;
        {
          ScopedOutputSink sink(lines);
          box.idle().get_household_savings();
        }
        write_to_python_stdout(lines.text);
      },
      "Writes one line 'Household <id>: Savings = <money>' per household to sys.stdout.");

  model.def("__repr__", [](ModelBox& box) {
    if (box.stepping) return std::string("<household_model.MacroModel (stepping)>");
    const MacroModel& macro = *box.model;
    return "<household_model.MacroModel households=" + std::to_string(macro.num_households) +
           " firms=" + std::to_string(macro.num_firms) + " step_count=" + std::to_string(macro.step_count) + ">";
  });
}

}  // namespace hm::python
