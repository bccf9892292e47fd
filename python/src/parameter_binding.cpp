// Constructor parameters from Python values, and the module's tables of
// parameter names and series labels.
#include <cmath>
#include <string>
#include <vector>

#include "economy/model.hpp"
#include "py_model.hpp"

namespace hm::python {
namespace {

std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

void set_from_python(Parameters& params, const ParameterInfo& info, py::handle value) {
  const std::string name = info.name;
  const bool whole = info.kind == ParameterKind::whole;
  const char* wanted = whole ? "an int" : "a number";
  if (PyBool_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    throw py::type_error("parameter " + name + " must be " + wanted + ", got " + type_name(value));
  }
  if (whole) {
    if (!PyIndex_Check(value.ptr())) {
      throw py::type_error("parameter " + name + " must be an int, got " + type_name(value));
    }
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    if (overflow != 0) {
      throw py::value_error("parameter " + name + " is out of range, got " + std::string(py::repr(number)));
    }
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    params.*(info.whole) = v;
    return;
  }
  const bool numeric = PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                       py::hasattr(value, "__float__");
  if (!numeric) throw py::type_error("parameter " + name + " must be a number, got " + type_name(value));
  const double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw py::value_error("parameter " + name + " is out of range for a real number, got " +
                          std::string(py::repr(value)));
  }
  if (!std::isfinite(v)) {
    throw py::value_error("parameter " + name + " must be a finite number, got " + std::string(py::repr(value)));
  }
  params.*(info.real) = v;
}

}  // namespace

Parameters parameters_from_python(const py::args& args, const py::kwargs& kwargs) {
  const auto table = parameter_table();
  if (args.size() > table.size()) {
    throw py::type_error("MacroModel() takes at most " + std::to_string(table.size()) + " parameters (" +
                         std::to_string(args.size()) + " given)");
  }
  Parameters params;
  std::vector<bool> given(table.size(), false);
  for (std::size_t i = 0; i < args.size(); ++i) {
    set_from_python(params, table[i], args[i]);
    given[i] = true;
  }
  for (const auto& [key, value] : kwargs) {
    const std::string name = py::str(key);
    const ParameterInfo* info = find_parameter(name);
    if (!info) throw py::type_error("MacroModel() got an unexpected keyword argument '" + name + "'");
    const auto index = static_cast<std::size_t>(info - table.data());
    if (given[index]) throw py::type_error("MacroModel() got multiple values for argument '" + name + "'");
    set_from_python(params, *info, value);
    given[index] = true;
  }
  check_parameters(params);
  return params;
}

py::dict parameters_to_python(const Parameters& params) {
  py::dict out;
  for (const auto& info : parameter_table()) {
    if (info.kind == ParameterKind::whole) {
      out[info.name] = params.*(info.whole);
    } else {
      out[info.name] = params.*(info.real);
    }
  }
  return out;
}

void bind_parameters(py::module_& m) {
  py::list names;
  for (const auto& info : parameter_table()) names.append(info.name);
  m.attr("PARAMETER_NAMES") = py::tuple(names);
  py::list labels;
  for (const char* label : MacroModel::kSeriesLabels) labels.append(label);
  m.attr("SERIES_LABELS") = py::tuple(labels);

  m.def(
      "parameter_defaults", [] { return parameters_to_python(Parameters{}); },
      "The 20 constructor parameters and their defaults, in constructor order.");
}

}  // namespace hm::python
