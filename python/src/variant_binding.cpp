// The rule variants in Python: the variants= argument of MacroModel and the
// household_model.variants() table.
#include "economy/rule_sets.hpp"
#include "economy/variant_table.hpp"
#include "py_model.hpp"

namespace hm::python {

// Accepts a list or a tuple only. A lone string is refused instead of being walked letter by
// letter, where "abc" would turn into the names "a", "b" and "c"; sets and generators are refused
// too. The text in what starts each message, so the user sees which argument was wrong.
VariantSet variant_selection(py::handle value, const std::string& what) {
  if (PyUnicode_Check(value.ptr()) || (!PyList_Check(value.ptr()) && !PyTuple_Check(value.ptr()))) {
    throw py::type_error(what + ": variants must be a list of names, got " +
                         std::string(Py_TYPE(value.ptr())->tp_name));
  }
  std::vector<std::string> names;
  for (py::handle name : value) {
    // Tested before the cast so that a number or None in the list gives a TypeError naming its
    // type.
    if (!PyUnicode_Check(name.ptr())) {
      throw py::type_error(what + ": a variant name must be text, got " + std::string(Py_TYPE(name.ptr())->tp_name));
    }
    names.push_back(name.cast<std::string>());
  }
  try {
    // Whether the names are acceptable is decided by variant_set, which also receives an empty
    // list. Only VariantError is reworded; other exceptions pass through unchanged.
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
  m.def(
      "rule_sets",
      [] {
        py::list rows;
        for (const RuleSetInfo& info : rule_set_table()) {
          py::dict row;
          row["name"] = info.name;
          row["meaning"] = info.meaning;
          py::list variants;
          for (Variant v : info.variants) variants.append(variant_info(v).name);
          row["variants"] = variants;
          py::dict settings;
          // Starts from default parameters and applies the rule set, so the values reported are
          // those apply_rule_set really leaves, not a second reading of the table.
          Parameters expanded;
          apply_rule_set(expanded, info);
          for (const RuleSetting& setting : info.settings) {
            // The result is dereferenced at once, so each setting in a rule set must name a known
            // parameter.
            const ParameterInfo& parameter = *find_parameter(setting.parameter);
            if (parameter.kind == ParameterKind::whole) {
              // whole and real are pointers to members of Parameters; kind says which one to
              // follow, and so whether Python gets an int or a float.
              settings[setting.parameter] = expanded.*(parameter.whole);
            } else {
              settings[setting.parameter] = expanded.*(parameter.real);
            }
          }
          row["parameters"] = settings;
          rows.append(row);
        }
        return rows;
      },
      "The rule sets MacroModel(rules=NAME) and sweep files accept: one dict per rule set\n"
      "with its name, meaning, variants (names) and the parameter values it sets. A\n"
      "keyword given beside rules= overrides the rule set's value; variants= adds variants.");
}

}  // namespace hm::python
