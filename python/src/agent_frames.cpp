// MacroModel.households_frame() and firms_frame(): every agent record of a
// model as one pandas DataFrame, one row per agent (indexed by unique_id) and
// one column per field of the record, in the order of its agent-field table
// (economy/agent_fields.hpp), the links last. Numeric
// and flag fields are built here as NumPy arrays in one pass over the
// records; links (connections_typeA, connections_typeB) are object columns of
// lists of agent ids, firm ids from num_households on, as the agent views
// give them, each id's int made once.
#include <pybind11/numpy.h>

#include <cstdint>
#include <vector>

#include "economy/agent_fields.hpp"
#include "economy/model.hpp"
#include "py_model.hpp"

namespace hm::python {
namespace {

// One column of a field read from every record.
template <class T, class Record, class Get>
py::array_t<T> column(const std::vector<Record>& records, Get get) {
  py::array_t<T> out(static_cast<py::ssize_t>(records.size()));
  T* data = out.mutable_data();
  for (std::size_t i = 0; i < records.size(); ++i) data[i] = static_cast<T>(get(records[i]));
  return out;
}

// The Python ints for the ids first .. first + count - 1, made once and shared
// by every list that holds them (a household id or a firm id appears in many).
class IdObjects {
 public:
  IdObjects(std::int64_t first, std::size_t count) : first_(first), ids_(count) {}
  PyObject* get(std::int64_t id) {
    py::object& slot = ids_[static_cast<std::size_t>(id - first_)];
    if (!slot) slot = py::reinterpret_steal<py::object>(PyLong_FromLongLong(id));
    if (!slot) throw py::error_already_set();
    return slot.inc_ref().ptr();
  }

 private:
  std::int64_t first_;
  std::vector<py::object> ids_;
};

// An object column holding one list of ids per record; `offset` turns the
// stored links (firm indices or household ids) into agent ids.
template <class Record, class Get>
py::array link_column(const std::vector<Record>& records, Get get, std::int64_t offset, IdObjects& ids) {
  py::array out(py::dtype("O"), std::vector<py::ssize_t>{static_cast<py::ssize_t>(records.size())});
  auto** data = static_cast<PyObject**>(out.mutable_data());
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& links = get(records[i]);
    PyObject* list = PyList_New(static_cast<py::ssize_t>(links.size()));
    if (!list) throw py::error_already_set();
    py::ssize_t k = 0;
    for (const auto link : links) PyList_SET_ITEM(list, k++, ids.get(static_cast<std::int64_t>(link) + offset));
    Py_XDECREF(data[i]);
    data[i] = list;
  }
  return out;
}

// Holds Python's cyclic garbage collector off while the link columns are
// built: their many new lists would otherwise set off collections that scan
// every one of them again, for nothing (lists of ints hold no cycles).
class CollectorPause {
 public:
  CollectorPause() : gc_(py::module_::import("gc")), was_enabled_(gc_.attr("isenabled")().cast<bool>()) {
    if (was_enabled_) gc_.attr("disable")();
  }
  ~CollectorPause() {
    if (was_enabled_) gc_.attr("enable")();
  }
  CollectorPause(const CollectorPause&) = delete;
  CollectorPause& operator=(const CollectorPause&) = delete;

 private:
  py::module_ gc_;
  bool was_enabled_;
};

py::module_ import_pandas(const char* what) {
  try {
    return py::module_::import("pandas");
  } catch (py::error_already_set& error) {
    if (!error.matches(PyExc_ImportError)) throw;
    throw py::import_error(std::string(what) + " needs pandas (Debian: apt-get install python3-pandas)");
  }
}

template <class Record>
py::object frame(const py::module_& pandas, const std::vector<Record>& records, const py::dict& columns) {
  py::object index = pandas.attr("Index")(column<std::int64_t>(records, [](const Record& r) { return r.unique_id; }),
                                          py::arg("name") = "unique_id");
  return pandas.attr("DataFrame")(columns, py::arg("index") = index);
}

// One column per scalar row of the agent's field table, in table order:
// float64 for reals, int64 for whole numbers, bool for flags.
template <class Record, class Fields>
void scalar_columns(py::dict& columns, const std::vector<Record>& records, std::span<const AgentField<Fields>> table) {
  for (const AgentField<Fields>& field : table) {
    switch (field.kind) {
      case AgentFieldKind::real:
        columns[field.name] =
            column<double>(records, [m = field.real](const Record& r) { return static_cast<const Fields&>(r).*m; });
        break;
      case AgentFieldKind::whole:
        columns[field.name] = column<std::int64_t>(
            records, [m = field.whole](const Record& r) { return static_cast<const Fields&>(r).*m; });
        break;
      case AgentFieldKind::flag:
        columns[field.name] =
            column<bool>(records, [m = field.flag](const Record& r) { return static_cast<const Fields&>(r).*m; });
        break;
      case AgentFieldKind::links:
        break;  // object columns, made below
    }
  }
}

py::object households_frame(ModelBox& box) {
  py::module_ pandas = import_pandas("households_frame()");
  const MacroModel& model = box.idle();
  const auto& h = model.Household_list;
  py::dict c;
  scalar_columns(c, h, household_field_table());
  CollectorPause pause;
  IdObjects firm_ids(model.num_households, model.Firm_list.size());
  c["connections_typeA"] = link_column(
      h, [](const Household& r) -> const auto& { return r.connections_typeA; }, model.num_households, firm_ids);
  c["connections_typeB"] = link_column(
      h, [](const Household& r) -> const auto& { return r.connections_typeB; }, model.num_households, firm_ids);
  return frame(pandas, h, c);
}

py::object firms_frame(ModelBox& box) {
  py::module_ pandas = import_pandas("firms_frame()");
  const MacroModel& model = box.idle();
  const auto& f = model.Firm_list;
  py::dict c;
  scalar_columns(c, f, firm_field_table());
  CollectorPause pause;
  IdObjects household_ids(0, model.Household_list.size());
  c["connections_typeA"] = link_column(
      f, [](const Firm& r) -> const auto& { return r.connections_typeA; }, 0, household_ids);
  c["connections_typeB"] = link_column(
      f, [](const Firm& r) -> const auto& { return r.connections_typeB; }, 0, household_ids);
  return frame(pandas, f, c);
}

}  // namespace

void bind_agent_frames(py::module_& m) {
  py::class_<ModelBox, std::shared_ptr<ModelBox>> model =
      py::reinterpret_borrow<py::class_<ModelBox, std::shared_ptr<ModelBox>>>(m.attr("MacroModel"));
  model.def(
      "households_frame", [](Initialised<ModelBox> box) { return households_frame(*box); },
      "The households as a pandas DataFrame: one row per household, indexed by unique_id,\n"
      "one column per field of the record (w, m, c, num_typeA, dividend, employed, P, alpha,\n"
      "connections_typeA, connections_typeB). Links are lists of firm ids, in link order.\n"
      "A snapshot: later steps do not change it.");
  model.def(
      "firms_frame", [](Initialised<ModelBox> box) { return firms_frame(*box); },
      "The firms as a pandas DataFrame: one row per firm, indexed by unique_id (from\n"
      "num_households on), one column per field of the record in constructor order, then\n"
      "connections_typeA (customers) and connections_typeB (workers) as lists of household\n"
      "ids, in link order. A snapshot: later steps do not change it.");
}

}  // namespace hm::python
