// The rule variants in Python: the variants= argument of MacroModel and the
// household_model.variants() table.
#include "economy/variant_table.hpp"
#include "py_model.hpp"

namespace hm::python {

VariantSet variant_selection(py::handle value, const std::string& what) {
  if (PyUnicode_Check(value.ptr()) || (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr()))) {
    throw py::type_error(what + ": variants must be a list of names, got " +
                         std::string(Py_TYPE(value.ptr())->tp_name));
  }
  std::vector<std::string> names;
  for (py::handle name : value) {
    if (!PyUnicode_Check(name.ptr())) {
      throw py::type_error(what + ": a variant name must be text, got " + std::string(Py_TYPE(name.ptr())->tp_name));
    }
    names.push_back(name.cast<std::string>());
  }
  try {
    return variant_set(names);
  } catch (const VariantError& error) {
    throw VariantError(what + ": " + error.what());  // household_model.VariantError, a ValueError
  }
}

void bind_variants(py::module_& m) {
  m.def(
      "variants",
      [] {
        py::list rows;
        for (const VariantInfo& info : variant_table()) {
          py::dict row;
          row["name"] = info.name;
          row["meaning"] = info.meaning;
          row["replaces"] = info.replaces;
          row["makes_live"] = info.makes_live;
          row["draws"] = info.draws;
          rows.append(row);
        }
        return rows;
      },
      "The rule variants MacroModel(variants=[...]) and sweep files accept: one dict per\n"
      "variant with its name, meaning, the rules it replaces, the fields it makes live and\n"
      "the draws it makes (docs/model.md states each as equations).");
}

}  // namespace hm::python
