// household_model._core: the compiled part of the household_model package.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "economy/interventions.hpp"
#include "economy/result_guard.hpp"
#include "economy/variant_table.hpp"
#include "observe/atomic_file.hpp"
#include "observe/state_json.hpp"
#include "py_model.hpp"
#include "sweep/design/sweep_file.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "toolkit/error.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/regular_file.hpp"

#ifndef HM_VERSION
#define HM_VERSION "unknown"
#endif

PYBIND11_MODULE(_core, m) {
  namespace py = pybind11;
  m.doc() = "The compiled core of household_model; use the household_model package.";
  m.attr("__version__") = HM_VERSION;
  // Parameter, sweep-file and state-file errors are ValueErrors, file errors OSErrors.
  // Their messages echo values from outside (names, paths, file text), so
  // control characters in them are escaped: every message stays one line.
  static auto& parameter_error = py::register_exception<hm::ParameterError>(m, "ParameterError", PyExc_ValueError);
  static auto& sweep_error = py::register_exception<hm::SweepError>(m, "SweepError", PyExc_ValueError);
  static auto& file_error = py::register_exception<hm::FileError>(m, "FileError", PyExc_OSError);
  static auto& state_error = py::register_exception<hm::StateError>(m, "StateError", PyExc_ValueError);
  static auto& folder_error = py::register_exception<hm::SweepFolderError>(m, "SweepFolderError", PyExc_OSError);
  // An intervention or a rule variant that cannot be used: ValueErrors too.
  static auto& intervention_error =
      py::register_exception<hm::InterventionError>(m, "InterventionError", PyExc_ValueError);
  static auto& variant_error = py::register_exception<hm::VariantError>(m, "VariantError", PyExc_ValueError);
  // A run whose indicators left the finite numbers: a RuntimeError.
  static auto& result_error = py::register_exception<hm::ResultError>(m, "ResultError", PyExc_RuntimeError);
  // Registered last, so tried first; other exceptions pass on to the translators above.
  py::register_exception_translator([](std::exception_ptr raised) {
    const auto set = [](py::handle type, const char* message) {
      PyErr_SetString(type.ptr(), hm::one_line_text(message).c_str());
    };
    try {
      if (raised) std::rethrow_exception(raised);
    } catch (const hm::ParameterError& error) {
      set(parameter_error, error.what());
    } catch (const hm::SweepError& error) {
      set(sweep_error, error.what());
    } catch (const hm::FileError& error) {
      set(file_error, error.what());
    } catch (const hm::StateError& error) {
      set(state_error, error.what());
    } catch (const hm::SweepFolderError& error) {
      set(folder_error, error.what());
    } catch (const hm::ResultError& error) {
      set(result_error, error.what());
    } catch (const hm::InterventionError& error) {
      set(intervention_error, error.what());
    } catch (const hm::VariantError& error) {
      set(variant_error, error.what());
    } catch (const hm::Error& error) {
      // Any other error of the engine, by its kind.
      switch (error.kind()) {
        case hm::ErrorKind::file:
          set(PyExc_OSError, error.what());
          break;
        case hm::ErrorKind::unavailable:
        case hm::ErrorKind::internal:
          set(PyExc_RuntimeError, error.what());
          break;
        default:
          set(PyExc_ValueError, error.what());
          break;
      }
    }
  });
  m.def(
      "one_line_text", [](const std::string& text) { return hm::one_line_text(text); }, py::arg("text"),
      "Text as one line in a message: control characters escaped (the programs' own escaper).");
  m.def(
      "one_line_field", [](const std::string& text) { return hm::one_line_field(text); }, py::arg("text"),
      "A message as runs.csv keeps it on one line: backslashes too escaped.");
  m.def(
      "not_regular_file", [](const std::string& path) { return hm::not_regular_file(path); }, py::arg("path"),
      "\"'PATH' is a named pipe, not a regular file\" (a folder, a socket, a device), asked without\n"
      "opening the path (so a pipe never blocks), or None for a regular file or a path that cannot be\n"
      "examined (the open that follows names why).");
  hm::python::bind_parameters(m);
  hm::python::bind_streams(m);
  hm::python::bind_model(m);
  hm::python::bind_agent_views(m);
  hm::python::bind_agent_frames(m);
  hm::python::bind_sweep(m);
  hm::python::bind_sweep_folder(m);
  hm::python::bind_summary(m);
  hm::python::bind_measures(m);
  hm::python::bind_variants(m);
  hm::python::bind_intervention_kinds(m);
}
