// What the Python module shares between its files: ModelBox, the Python
// object behind household_model.MacroModel, and the binders of each part.
// A ModelBox owns one MacroModel for the life of the Python object and of
// every view taken from it (views hold the box by shared_ptr). While step()
// runs with the GIL released, `stepping` is true and every other use of the
// model raises RuntimeError (export_data, which also releases the GIL,
// marks the box the same way); the flag is only read and written with the GIL
// held, so no Python thread can read the model while it changes.
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "economy/model.hpp"

namespace hm::python {

namespace py = pybind11;

struct ModelBox {
  std::unique_ptr<MacroModel> model;
  bool stepping = false;
  bool quiet = false;  // discard the price-change lines written while stepping

  // The model, unless another thread is stepping it.
  MacroModel& idle() {
    if (stepping) throw std::runtime_error("the model is busy in another thread (step or export_data); wait for it to return");
    return *model;
  }
};

// Writes text to Python's sys.stdout (nothing when sys.stdout is None).
void write_to_python_stdout(const std::string& text);

// The 20 constructor parameters from positional and keyword arguments.
// Throws TypeError naming an unknown or repeated name or a value of the
// wrong type, ValueError (ParameterError) naming a value outside the limits.
Parameters parameters_from_python(const py::args& args, const py::kwargs& kwargs);
// The parameters as a dict, in constructor order.
py::dict parameters_to_python(const Parameters& params);

void bind_parameters(py::module_& m);
void bind_model(py::module_& m);
void bind_agent_views(py::module_& m);
void bind_sweep(py::module_& m);

}  // namespace hm::python
