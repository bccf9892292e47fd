// The calling thread's shared streams and household_model.seed_entropy.
#include <string>

#include "py_model.hpp"

namespace hm::python {

// Keeps one ThreadStreams per thread and stores a checked entropy seed in it for a later model.
// seed_entropy turns its argument into decimal text, tries that text on a throwaway RunStreams and
// only then records it for the calling thread.
ThreadStreams& thread_streams() {
  thread_local ThreadStreams streams;
  return streams;
}

std::string whole_number_text(py::handle value, const std::string& what) {
  // A Python bool is an int subclass and passes PyIndex_Check, so True is refused by its own test
  // first.
  if (PyBool_Check(value.ptr()) || !PyIndex_Check(value.ptr())) {
    throw py::type_error(what + " needs an int, got " + std::string(Py_TYPE(value.ptr())->tp_name));
  }
  // PyNumber_Index gives a new reference, or null with a Python error set. Stealing it avoids a
  // leak, and the null test passes that error on.
  py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  if (number < py::int_(0)) {
    throw py::value_error(what + " needs a whole number >= 0, got " + std::string(py::repr(number)));
  }
  return py::str(number).cast<std::string>();
}

void bind_streams(py::module_& m) {
  m.def(
      "seed_entropy",
      [](py::object n) {
        const std::string decimal = whole_number_text(n, "seed_entropy()");
        RunStreams check;
        check.seed_entropy_decimal(decimal);  // refuses what is no seed before anything changes
        thread_streams().next_entropy_seed = decimal;
      },
      py::arg("n"),
      "Seeds the entropy stream of the next model the calling thread builds without an\n"
      "entropy_seed, with the whole number n >= 0 (of any size), exactly as household-run\n"
      "--entropy-seed n does; that model takes the seed, and later ones are seeded from system\n"
      "entropy again. Call it before building the model: the initial employers are drawn from\n"
      "this stream. MacroModel(..., entropy_seed=n) gives the seed to one model directly; with\n"
      "streams=\"thread\", the next model reseeds the thread's shared streams with n instead.");
}

}  // namespace hm::python
