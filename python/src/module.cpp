// household_model._core: the compiled part of the household_model package.
#include <pybind11/pybind11.h>

#include "economy/result_guard.hpp"
#include "observe/atomic_file.hpp"
#include "observe/state_json.hpp"
#include "py_model.hpp"
#include "sweep/sweep_folder.hpp"
#include "sweep/sweep_file.hpp"

#ifndef HM_VERSION
#define HM_VERSION "unknown"
#endif

PYBIND11_MODULE(_core, m) {
  namespace py = pybind11;
  m.doc() = "The compiled core of household_model; use the household_model package.";
  m.attr("__version__") = HM_VERSION;
  // Parameter and sweep-file errors are ValueErrors, file errors OSErrors.
  py::register_exception<hm::ParameterError>(m, "ParameterError", PyExc_ValueError);
  py::register_exception<hm::SweepError>(m, "SweepError", PyExc_ValueError);
  py::register_exception<hm::FileError>(m, "FileError", PyExc_OSError);
  py::register_exception<hm::StateError>(m, "StateError", PyExc_ValueError);
  py::register_exception<hm::SweepFolderError>(m, "SweepFolderError", PyExc_OSError);
  // A run whose indicators left the finite numbers: a RuntimeError.
  py::register_exception<hm::ResultError>(m, "ResultError", PyExc_RuntimeError);
  hm::python::bind_parameters(m);
  hm::python::bind_streams(m);
  hm::python::bind_model(m);
  hm::python::bind_agent_views(m);
  hm::python::bind_sweep(m);
}
