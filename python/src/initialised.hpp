// Initialised<T>: the object a bound method is called on, checked to hold a
// constructed T. An object of a bound class can exist without one: made by
// T.__new__(T) without __init__, or unpickled from a pickle that never calls
// __setstate__. pybind11 would hand such an object's methods uninitialised
// memory; a method whose first parameter is Initialised<T> raises TypeError
// naming the class instead, before its body runs. Every method and property
// of the module's classes takes its object this way; __repr__ says "not
// initialised" instead of raising.
//
// refuse_pickling() gives a class that cannot be pickled (a view, an
// iterator, a folder session) a __reduce_ex__ and __reduce__ that raise
// TypeError for every protocol: Python's own reduction for protocols 0 and 1
// would build a bare base object, which pybind11 cannot do (it aborts).
#pragma once

#include <pybind11/pybind11.h>

#include <memory>
#include <string>

namespace hm::python {

namespace py = pybind11;

// The T held by `object` when it is an instance of T's bound class with its
// T constructed; nullptr otherwise.
template <class T>
T* initialised_value(py::handle object) {
  const py::detail::type_info* info = py::detail::get_type_info(typeid(T));
  if (!info || !object || !PyObject_TypeCheck(object.ptr(), info->type)) return nullptr;
  auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
  py::detail::value_and_holder held = instance->get_value_and_holder(info, false);
  if (!held || !held.holder_constructed()) return nullptr;
  return held.template value_ptr<T>();
}

// The one-line TypeError for an object of a bound class made without its constructor.
inline py::type_error not_initialised_error(py::handle object) {
  return py::type_error(std::string(Py_TYPE(object.ptr())->tp_name) +
                        " object is not initialised: it was made without its constructor (by __new__, or "
                        "unpickled from a pickle that does not hold one)");
}

template <class T>
class Initialised {
 public:
  Initialised() = default;
  Initialised(T* value, py::handle object) : value_(value), object_(object) {}
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  // The Python object itself.
  py::handle object() const { return object_; }
  // The object's shared holder (for classes held by std::shared_ptr).
  std::shared_ptr<T> shared() const { return py::reinterpret_borrow<py::object>(object_).cast<std::shared_ptr<T>>(); }

 private:
  T* value_ = nullptr;
  py::handle object_;
};

// A __repr__ that gives describe(T&) for an initialised object and says so
// for one that is not (repr never raises for it: debuggers and error reports call it).
template <class T, class Describe>
auto repr_or_not_initialised(Describe describe) {
  return [describe](py::handle self) -> std::string {
    if (T* value = initialised_value<T>(self)) return describe(*value);
    return "<household_model." + py::type::of(self).attr("__name__").cast<std::string>() + " (not initialised)>";
  };
}

// Raises TypeError, for every pickle protocol, naming the class and `advice`.
template <class Class>
void refuse_pickling(Class& cls, const std::string& advice) {
  auto refuse = [advice](py::handle self, const py::args&) -> py::object {
    throw py::type_error("cannot pickle '" + std::string(Py_TYPE(self.ptr())->tp_name) + "' object: " + advice);
  };
  cls.def("__reduce_ex__", refuse);
  cls.def("__reduce__", refuse);
}

}  // namespace hm::python

namespace pybind11::detail {

// Loads an Initialised<T> from an instance of T's class; raises TypeError for
// one whose T was never constructed. Arguments of other types do not match.
template <class T>
class type_caster<hm::python::Initialised<T>> {
 public:
  static constexpr auto name = type_caster_base<T>::name;

  bool load(handle source, bool) {
    const type_info* info = get_type_info(typeid(T));
    if (!info || !source || !PyObject_TypeCheck(source.ptr(), info->type)) return false;
    T* held = hm::python::initialised_value<T>(source);
    if (!held) throw hm::python::not_initialised_error(source);
    value_ = hm::python::Initialised<T>(held, source);
    return true;
  }

  template <class>
  using cast_op_type = hm::python::Initialised<T>;
  operator hm::python::Initialised<T>() const { return value_; }

 private:
  hm::python::Initialised<T> value_;
};

}  // namespace pybind11::detail
