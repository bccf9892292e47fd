// Constructor parameters from Python values, the module's tables of
// parameters and indicators, and the docstrings built from them.
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "economy/model.hpp"
#include "economy/reference_text.hpp"
#include "py_model.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/one_line_text.hpp"

namespace hm::python {
namespace {

// Gives the type's C-level name, such as "str", for the TypeErrors: a value of the wrong type is
// reported by its type, while the ParameterErrors below show the value's repr.
std::string type_name(py::handle value) { return Py_TYPE(value.ptr())->tp_name; }

// A whole number from an int-like object, or from a float-like one whose value
// is a whole number (200.0, numpy.float64(200)); 200.5 is refused.
std::int64_t whole_from_python(const ParameterInfo& info, py::handle value) {
  // Only the type and the 64-bit fit are settled here. The parameter's own least and most appear
  // in the messages but are not compared, so the caller still has to run check_parameters.
  const std::string name = info.name;
  // Tried before the float path so that an int never passes through a double, which would round
  // 2^53 + 1 to 2^53. Bools have __index__ too, but set_from_python has refused them by now.
  if (PyIndex_Check(value.ptr())) {
    // PyNumber_Index returns a new reference, which reinterpret_steal takes over, or null with a
    // Python error set when __index__ itself raises.
    py::object number = py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr()));
    if (!number) throw py::error_already_set();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
    // On overflow the call returns -1 and sets the flag without raising a Python error, so the
    // flag has to be read before the -1 test below: 2**63 gives overflow 1 and would otherwise
    // come back as -1.
    if (overflow != 0) {
      throw ParameterError("parameter " + name + " must be " + parameter_range_text(info) + ", got " +
                           std::string(py::repr(number)));
    }
    // -1 is also an ordinary value, so it counts as a failure only with a Python error pending.
    if (v == -1 && PyErr_Occurred()) throw py::error_already_set();
    return v;
  }
  // A type with neither __index__ nor __float__ is a TypeError; from here on, only the value can
  // be wrong.
  if (!PyFloat_Check(value.ptr()) && !py::hasattr(value, "__float__")) {
    throw py::type_error("parameter " + name + " must be an int, got " + type_name(value));
  }
  const double v = PyFloat_AsDouble(value.ptr());
  if (v == -1.0 && PyErr_Occurred()) throw py::error_already_set();
  // The finite test is needed beside the trunc test, because trunc(inf) equals inf and would pass
  // as whole. 200.0 equals its trunc and goes on; 200.5 becomes 200 and is refused.
  if (!std::isfinite(v) || v != std::trunc(v)) {
    throw ParameterError("parameter " + name + " must be a whole number (" + parameter_range_text(info) + "), got " +
                         std::string(py::repr(value)));
  }
  // -2^63 is exact; 2^63 and above do not fit.
  if (v < -9223372036854775808.0 || v >= 9223372036854775808.0) {
    throw ParameterError("parameter " + name + " must be " + parameter_range_text(info) + ", got " +
                         std::string(py::repr(value)));
  }
  // Exact by now: the value is whole and within 64 bits. Casting a double outside that range would
  // be undefined behaviour, so the checks above must stay ahead of the cast.
  return static_cast<std::int64_t>(v);
}

// Writes one field of params through the row's member pointer, chosen by its kind. A wrong type
// raises TypeError and an unusable value ParameterError, both before the assignment, so params is
// unchanged on failure. Limits are left to check_parameters, since some of them link several
// parameters.
void set_from_python(Parameters& params, const ParameterInfo& info, py::handle value) {
  const std::string name = info.name;
  const bool whole = info.kind == ParameterKind::whole;
  const char* wanted = whole ? "a whole number" : "a number";
  // Has to come before the numeric tests: bool is a subclass of int, so True would otherwise be
  // stored as 1.
  if (PyBool_Check(value.ptr()) || PyUnicode_Check(value.ptr()) || PyBytes_Check(value.ptr())) {
    throw py::type_error("parameter " + name + " must be " + wanted + ", got " + type_name(value));
  }
  if (whole) {
    params.*(info.whole) = whole_from_python(info, value);
    return;
  }
  // Objects with only __index__ are accepted as well, since PyFloat_AsDouble falls back on it when
  // there is no __float__.
  const bool numeric = PyFloat_Check(value.ptr()) || PyLong_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                       py::hasattr(value, "__float__");
  if (!numeric) throw py::type_error("parameter " + name + " must be a number, got " + type_name(value));
  const double v = PyFloat_AsDouble(value.ptr());
  // An int too large for a double, such as 10**400, ends here with an OverflowError pending. It is
  // cleared first, because py::repr below must not run with an error set and the ParameterError
  // takes its place.
  if (v == -1.0 && PyErr_Occurred()) {
    PyErr_Clear();
    throw ParameterError("parameter " + name + " is out of range for a real number, got " +
                         std::string(py::repr(value)));
  }
  // NaN compares false with every limit, so it is stopped here along with the infinities instead
  // of relying on a later range comparison.
  if (!std::isfinite(v)) {
    throw ParameterError("parameter " + name + " must be a finite number (" + parameter_range_text(info) + "), got " +
                         std::string(py::repr(value)));
  }
  params.*(info.real) = v;
}

// Python's warning for a parameter that no rule reads, or a variant's own
// parameter without its variant; raises if warnings are errors.
void warn_if_unread(const ParameterInfo& info, VariantSet variants) {
  // An empty text means there is nothing to warn about for this parameter with these variants.
  const std::string warning = unread_parameter_warning(info, variants);
  if (warning.empty()) return;
  // Stack level 1 points the warning at the Python line that called in, as C++ code has no Python
  // frame. A nonzero result means the warning was turned into an exception, which is already set
  // and only needs passing on.
  if (PyErr_WarnEx(PyExc_UserWarning, warning.c_str(), 1) != 0) throw py::error_already_set();
}

// Reads the default out of a fresh Parameters, so the struct's initial values are the single
// source, and keeps the kind: int for a whole parameter, float for a real one.
py::object default_object(const ParameterInfo& info) {
  const Parameters defaults;
  if (info.kind == ParameterKind::whole) return py::int_(defaults.*(info.whole));
  return py::float_(defaults.*(info.real));
}

}  // namespace

// Sends the value through a scratch Parameters so that the text shows what would be stored: for a
// whole parameter, 200 and 200.0 give the same text. An unknown name is a ParameterError here, not
// the constructor's TypeError.
std::string parameter_value_text(const std::string& name, py::handle value) {
  const ParameterInfo* info = find_parameter(name);
  if (!info) throw ParameterError(unknown_parameter_message(one_line_text(name)));
  Parameters scratch;
  set_from_python(scratch, *info, value);
  return parameter_text(scratch, *info);
}

// Lays positional values, then keywords, over a copy of base, checks the finished set once and
// only then warns. Parameters not given keep base's values, and base itself is not changed.
Parameters parameters_from_python(const py::args& args, const py::kwargs& kwargs, const Parameters& base) {
  const auto table = parameter_table();
  // Keeps table[i] and given[i] in range in the loop below; with 20 rows, a 21st positional value
  // is refused here.
  if (args.size() > table.size()) {
    throw py::type_error("MacroModel() takes at most " + std::to_string(table.size()) + " parameters (" +
                         std::to_string(args.size()) + " given)");
  }
  Parameters params = base;
  // Marks table rows by index, to catch a parameter given twice and to know later which ones to
  // warn about. Variants' own parameters have no row in this table, so they get a list of their
  // own.
  std::vector<bool> given(table.size(), false);
  std::vector<const ParameterInfo*> given_variant_parameters;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Position i means row i, so the table's order is part of the call signature: moving a row
    // would change what existing positional calls set.
    set_from_python(params, table[i], args[i]);
    given[i] = true;
  }
  for (const auto& [key, value] : kwargs) {
    const std::string name = py::str(key);
    const ParameterInfo* info = find_parameter(name);
    if (!info) {
      // Collected only once a name has failed, from both tables, so that the suggestion can also
      // be a variant's own parameter.
      std::vector<std::string_view> names;
      for (const auto& known : table) names.emplace_back(known.name);
      for (const auto& row : variant_parameter_table()) names.emplace_back(row.info.name);
      throw py::type_error("MacroModel() got an unexpected keyword argument '" + one_line_text(name) + "'" +
                           did_you_mean(name, names));
    }
    // Tells the two tables apart by address: a row outside parameter_table()'s storage belongs to
    // a variant. This relies on find_parameter returning pointers into that same storage, not to
    // copies.
    if (info < table.data() || info >= table.data() + table.size()) {
      // A variant's own parameter, given by keyword only.
      if (std::find(given_variant_parameters.begin(), given_variant_parameters.end(), info) !=
          given_variant_parameters.end()) {
        throw py::type_error("MacroModel() got multiple values for argument '" + name + "'");
      }
      set_from_python(params, *info, value);
      given_variant_parameters.push_back(info);
      continue;
    }
    // The distance from the first row is the row's index, so a pointer to the fourth row gives 3,
    // the same slot a fourth positional value marks.
    const auto index = static_cast<std::size_t>(info - table.data());
    // Catches a parameter given both by position and by name, with the wording Python uses for its
    // own functions.
    if (given[index]) throw py::type_error("MacroModel() got multiple values for argument '" + name + "'");
    set_from_python(params, *info, value);
    given[index] = true;
  }
  // Runs after all values are in, because some limits hold between parameters: checking inside the
  // loops could refuse a valid pair halfway, depending on the order of the keywords.
  check_parameters(params);
  // Only parameters the caller gave are warned about, not those left to base, and only once the
  // set has passed its check. The loops above set single numeric fields, so the variants used here
  // are those base came with.
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (given[i]) warn_if_unread(table[i], params.variants);
  }
  for (const ParameterInfo* info : given_variant_parameters) warn_if_unread(*info, params.variants);
  return params;
}

// Builds the class docstring: a signature wrapped from the parameter table, fixed prose, then the
// table's help text. New table rows show up by themselves; the keyword-only arguments are written
// by hand and need editing here.
std::string model_doc() {
  std::string signature = "MacroModel(";
  std::size_t line_start = 0;
  for (const auto& info : parameter_table()) {
    std::string item = std::string(info.name) + "=" + parameter_default_text(info) + ", ";
    // Measures the current line with the item's trailing ", " included: 78 characters plus an item
    // of 10 make 88 and stay, 80 plus 10 make 90 and wrap.
    if (signature.size() - line_start + item.size() > 88) {
      while (signature.ends_with(' ')) signature.pop_back();
      signature += "\n           ";
      // The text just added is a newline and 11 spaces, so stepping back 11 lands right after the
      // newline and the indent counts towards the width. 11 is also the length of "MacroModel(",
      // which lines the names up.
      line_start = signature.size() - 11;
    }
    signature += item;
  }
  // Follows straight on the last item's ", ", so the loop needs no special case for its last row.
  signature += "*, entropy_seed=None,\n           streams=\"own\", measures=None, interventions=None)";
  return "One economy of households and firms, advanced one month per step().\n\n" + signature +
         "\n\n"
         "Parameters may be given by name or, in this order, by position. A whole-number\n"
         "parameter also takes a float with a whole value (200.0). An unknown or repeated\n"
         "name, or a value of the wrong type, raises TypeError; a value outside its range\n"
         "raises ValueError (ParameterError); both name the parameter. Setting a parameter\n"
         "that no rule reads gives a UserWarning. household_model.parameters() has the\n"
         "table below with the rules that read each parameter and why the limits are there.\n\n" +
         parameters_help() +
         "\n"
         "Every model has random streams of its own, seeded as household-run seeds a run, so\n"
         "models stepped together never change each other's runs and each one's run_identity\n"
         "'reproduce' command remakes it. entropy_seed (keyword only, a whole number >= 0 of\n"
         "any size) seeds its entropy stream, so two models built with the same seed and\n"
         "entropy_seed are identical whatever else ran before, exactly the run\n"
         "`household-run --entropy-seed N` makes; without it the seed is the one\n"
         "household_model.seed_entropy(n) left for the thread's next model, else one drawn\n"
         "from system entropy (and recorded in run_identity).\n"
         "streams=\"thread\" (keyword only) makes the model draw from the streams its thread's\n"
         "models built so share, as earlier versions did by default: models built one after\n"
         "another, or stepped together, then change each other's runs, and run_identity's\n"
         "'reproduce' is None.\n\n"
         "measures (keyword only): \"all\" or a list of names from household_model.measures(),\n"
         "recorded after every month beside the indicators (series_frame() columns after the\n"
         "sixteen, measures() for the latest month), as `household-run --measures`; they\n"
         "change nothing in the run. An unknown name raises ValueError naming the closest.\n\n"
         "interventions (keyword only): a list of texts 'MONTH:ACTION', as household-run --at:\n"
         "'120:theta=0.5' sets a parameter from month 120 on, '120:household_money+=1' and\n"
         "'120:firm_price*=1.1' are shocks at that month's start (model.apply() lists them).\n"
         "set_parameter(name, value) and apply(action) add one for the next month. All are\n"
         "recorded in run_identity, whose reproduce command repeats them.\n\n"
         "variants (keyword only): a list of rule-variant names from household_model.variants(),\n"
         "each replacing some of the firms' rules, as `household-run --variant`; the model's\n"
         "variants property reads them back. An unknown or repeated name raises ValueError.\n"
         "A variant's own parameters (reserve_share, wage_cut, start_money, spend_share) are\n"
         "keywords too.\n\n"
         "rules (keyword only): the name of a rule set from household_model.rule_sets(), as\n"
         "`household-run --rules`: its variants and parameter values; a parameter keyword\n"
         "overrides its value and variants= adds variants to it.\n\n"
         "save_state(path) / MacroModel.load_state(path), and pickling (any protocol, and\n"
         "copy.copy / copy.deepcopy), keep the model's exact state: a loaded or unpickled\n"
         "model continues its run exactly, with its measures.\n\n"
         "step() raises ResultError, naming the month and the indicator, when an indicator\n"
         "becomes NaN or infinite: the economy has left the range its rules handle.\n";
}

// The list comes from indicators_help(), but the word "sixteen" is fixed text, here and in
// model_doc(), and has to follow any change in the number of series.
std::string series_doc() {
  return "The series with this label as a list (one value per step so far), or, without a\n"
         "label, a dict of all sixteen series in collection order. An unknown label raises\n"
         "KeyError naming the closest labels. household_model.indicators() describes each:\n\n" +
         indicators_help();
}

py::dict parameters_to_python(const Parameters& params) {
  // Keys keep their insertion order, so the dict lists the constructor's parameters in table order
  // and the variants' own after them. The latter are read through the real member without a look
  // at the kind, so each must be a real parameter.
  py::dict out;
  for (const auto& info : parameter_table()) {
    if (info.kind == ParameterKind::whole) {
      out[info.name] = params.*(info.whole);
    } else {
      out[info.name] = params.*(info.real);
    }
  }
  // The variants' own parameters, when a variant of the set reads them.
  for (const ParameterInfo* info : recorded_variant_parameters(params)) out[info->name] = params.*(info->real);
  return out;
}

void bind_parameters(py::module_& m) {
  py::list names;
  for (const auto& info : parameter_table()) names.append(info.name);
  // The name lists are built once, when the module is loaded, and published as tuples so that
  // Python code cannot alter them in place.
  m.attr("PARAMETER_NAMES") = py::tuple(names);
  py::list variant_names;
  for (const auto& row : variant_parameter_table()) variant_names.append(row.info.name);
  m.attr("VARIANT_PARAMETER_NAMES") = py::tuple(variant_names);
  py::list labels;
  for (const char* label : MacroModel::kSeriesLabels) labels.append(label);
  m.attr("SERIES_LABELS") = py::tuple(labels);

  m.def(
      "parameter_defaults", [] { return parameters_to_python(Parameters{}); },
      "The 20 constructor parameters and their defaults, in constructor order.");

  m.def(
      "_parameter_rows",
      [] {
        // Built anew on each call, so a caller may change the rows without touching the table.
        py::list rows;
        for (const auto& info : parameter_table()) {
          py::dict row;
          row["name"] = info.name;
          row["kind"] = info.kind == ParameterKind::whole ? "whole" : "real";
          row["default"] = default_object(info);
          row["range"] = parameter_range_text(info);
          row["meaning"] = info.meaning;
          // read_by is null for some rows or may become so, and a null must reach Python as None.
          // Both branches are cast to py::object because the conditional needs one common type.
          row["read_by"] = info.read_by ? py::object(py::str(info.read_by)) : py::object(py::none());
          // Holds the reason for the limits, not the limits themselves; those are in "range" as
          // text and in _parameter_limits as numbers.
          row["limits"] = info.reason;
          rows.append(row);
        }
        return rows;
      },
      "The parameter table as a list of dicts, in constructor order.");

  m.def(
      "_parameter_limits",
      [] {
        py::dict limits;
        for (const auto& info : parameter_table()) {
          const bool whole = info.kind == ParameterKind::whole;
          py::object least = py::none(), most = py::none();
          if (whole) {
            // The table writes an open side as the type's own extreme, which is turned into None
            // here: a row with least 1 and most INT64_MAX gives ("whole", 1, None, text).
            if (info.whole_least != std::numeric_limits<std::int64_t>::min()) least = py::int_(info.whole_least);
            if (info.whole_most != std::numeric_limits<std::int64_t>::max()) most = py::int_(info.whole_most);
          } else {
            // lowest() is the most negative double; min() would be the smallest positive normal
            // one and would not match an open side.
            if (info.real_least != std::numeric_limits<double>::lowest()) least = py::float_(info.real_least);
            if (info.real_most != std::numeric_limits<double>::max()) most = py::float_(info.real_most);
          }
          limits[info.name] = py::make_tuple(whole ? "whole" : "real", least, most, parameter_range_text(info));
        }
        return limits;
      },
      "Each parameter's kind and own limits: name -> (kind, least or None, most or None, range text).");
  // What a whole-number parameter holds where the table leaves a side open.
  m.attr("_WHOLE_LIMITS") =
      py::make_tuple(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());

  m.def(
      "_check_parameters",
      [](const py::dict& values) {
        // Starts from the defaults, not from a model's values, and gives no unread-parameter
        // warnings. An unknown name is a ParameterError, though a value of the wrong type still
        // raises TypeError.
        Parameters params;
        for (const auto& [key, value] : values) {
          const std::string name = py::str(key);
          const ParameterInfo* info = find_parameter(name);
          if (!info) throw ParameterError(unknown_parameter_message(one_line_text(name)));
          set_from_python(params, *info, value);
        }
        // One check after the loop, as in parameters_from_python, so the dict's order cannot
        // decide whether linked values pass.
        check_parameters(params);
      },
      py::arg("values"),
      "Checks parameters (name -> value, the others at their defaults) against every limit,\n"
      "those between parameters included; raises ParameterError naming the first one outside.");

  m.def(
      "_indicator_rows",
      [] {
        py::list rows;
        for (const auto& info : indicator_table()) {
          py::dict row;
          row["label"] = info.label;
          row["population"] = population_text(info.population);
          row["field"] = info.field;
          row["statistic"] = statistic_text(info.statistic);
          row["meaning"] = info.meaning;
          row["properties"] = info.properties;
          // The range the rules keep the series in (-inf / inf where unbounded).
          row["lowest"] = info.lowest;
          row["highest"] = info.highest;
          rows.append(row);
        }
        return rows;
      },
      "The indicator table as a list of dicts, in collection order.");
}

}  // namespace hm::python
