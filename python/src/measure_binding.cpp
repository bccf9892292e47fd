// The measure table for Python (household_model.measures() is built from
// _measure_rows) and the reading of a `measures=` argument, shared by
// MacroModel and the sweep helpers: a list of exact names or "all", in any
// order, checked against economy/measure_table.hpp.
#include <pybind11/stl.h>

#include <string>
#include <vector>

#include "economy/measure_table.hpp"
#include "py_model.hpp"
#include "toolkit/error.hpp"

namespace hm::python {

// Both accepted forms end as one string for select_measures(): the text "all" as it is, or the
// names of a list or tuple joined with commas, so ["b", "a"] is passed on as "b,a". `what` is the
// prefix of the messages raised here, naming the call the user made.
std::vector<std::size_t> measure_selection(py::handle value, const std::string& what) {
  std::string list;
  if (PyUnicode_Check(value.ptr())) {
    list = value.cast<std::string>();
    if (list != "all") {
      throw py::value_error(what + ": measures must be \"all\" or a list of names, got the text '" + list + "'");
    }
  } else {
    if (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr())) {
      throw py::type_error(what + ": measures must be \"all\" or a list of names, got " +
                           std::string(Py_TYPE(value.ptr())->tp_name));
    }
    for (py::handle name : value) {
      if (!PyUnicode_Check(name.ptr())) {
        throw py::type_error(what + ": a measure name must be text, got " + std::string(Py_TYPE(name.ptr())->tp_name));
      }
      const std::string text = name.cast<std::string>();
      // The comma is the joiner below, so a name such as "a,b" would reach select_measures() as
      // two names and no longer be reported as the one text the user gave.
      if (text.find(',') != std::string::npos) {
        throw py::value_error(what + ": measure names hold no comma, got '" + text + "'");
      }
      list += (list.empty() ? "" : ",") + text;
    }
    // An empty list or tuple selects no measures; it is answered here and does not reach
    // select_measures() as empty text.
    if (list.empty()) return {};
  }
  try {
    return select_measures(list);
  } catch (const Error& error) {
    // The error text carries a hint about a command-line option. Python callers get the module's
    // own function named in its place; a message without that hint passes through unchanged.
    std::string message = error.what();
    const std::string tail = "; --list-measures lists them";
    if (const auto at = message.find(tail); at != std::string::npos) {
      message.replace(at, tail.size(), "; household_model.measures() lists them");
    }
    throw py::value_error(what + ": " + message);
  }
}

void bind_measures(py::module_& m) {
  m.def(
      "_measure_rows",
      [] {
        py::list rows;
        for (const MeasureInfo& info : measure_table()) {
          py::dict row;
          row["name"] = info.name;
          row["meaning"] = info.meaning;
          row["formula"] = info.formula;
          rows.append(row);
        }
        return rows;
      },
      "The measure table as a list of dicts, in column order.");
  m.def(
      "_select_measures",
      [](py::handle value) {
        std::vector<std::string> names;
        // measure_selection() gives positions in measure_table(), which are turned back into names
        // here.
        for (const std::size_t position : measure_selection(value, "measures")) {
          names.push_back(measure_table()[position].name);
        }
        return names;
      },
      py::arg("measures"), "The names a measures= argument selects, in column order.");
}

}  // namespace hm::python
