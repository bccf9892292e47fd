// Read-only live views of a model's agents: Household_list and Firm_list are
// sequences of Household and Firm views whose attributes carry the records'
// field names (one per row of economy/agent_fields.hpp's tables) and show
// the model's current values; links are given as agent
// ids (firm ids from num_households on, household ids from 0). A view keeps
// its model alive; attributes cannot be set. Views, lists and their iterators
// cannot be pickled (pickle the model).
#include <cstdint>
#include <string>

#include "economy/agent_fields.hpp"
#include "economy/model.hpp"
#include "py_model.hpp"
#include "toolkit/number_text.hpp"

namespace hm::python {
namespace {

// Holds a position and not a pointer to the record, so every read looks the record up again in the
// model's current list. The shared_ptr makes the view a co-owner of the box.
struct HouseholdView {
  std::shared_ptr<ModelBox> box;
  std::size_t index;
  // The index is not checked here: views are made by ListView::at, which has already compared it
  // with the list's size. The result is a reference into the model's own list, so callers read
  // from it at once and do not store it.
  const Household& get() const { return box->idle().Household_list[index]; }
};

struct FirmView {
  std::shared_ptr<ModelBox> box;
  std::size_t index;
  const Firm& get() const { return box->idle().Firm_list[index]; }
};

// A list view stores no agents and no length, only the box. Views are made one at a time when
// asked for, and copying a list copies just the shared_ptr.
template <class View>
struct ListView {
  std::shared_ptr<ModelBox> box;
  std::size_t size() const {
    const MacroModel& model = box->idle();
    // The choice is made at compile time, and any View other than HouseholdView counts firms.
    if constexpr (std::is_same_v<View, HouseholdView>) {
      return model.Household_list.size();
    } else {
      return model.Firm_list.size();
    }
  }
  View at(std::ptrdiff_t i) const {
    const auto n = static_cast<std::ptrdiff_t>(size());
    // Negative positions count from the end, as in Python. With 10 agents, -1 becomes 9, while -11
    // becomes -1 and fails the range test below.
    if (i < 0) i += n;
    if (i < 0 || i >= n) throw py::index_error("agent index out of range");
    return View{box, static_cast<std::size_t>(i)};
  }
};

// Carries its own copy of the list view, so a loop keeps the model alive even after Python has
// dropped the list it came from.
template <class View>
struct ListIterator {
  ListView<View> list;
  std::size_t next = 0;
};

// Household links hold firm indices; Python sees firm ids.
template <class Links>
py::list firm_ids(const MacroModel& model, const Links& links) {
  py::list out;
  // The offset is added in 64 bits. With 1000 households, stored index 3 becomes firm id 1003.
  for (const auto index : links) out.append(static_cast<std::int64_t>(model.num_households) + index);
  return out;
}

// Household ids start at 0, so the stored links need no offset, unlike those in firm_ids.
template <class Links>
py::list household_ids(const Links& links) {
  py::list out;
  for (const auto id : links) out.append(static_cast<std::int64_t>(id));
  return out;
}

template <class View>
void bind_list(py::module_& m, const char* name, const char* item) {
  using List = ListView<View>;
  using Iterator = ListIterator<View>;
  const std::string iterator_name = std::string(name) + "Iterator";
  // The iterator class is registered before the list class, so that the signature pybind11 writes
  // for the list's __iter__ can show its Python name.
  py::class_<Iterator> iterator(m, iterator_name.c_str());
  iterator.def("__iter__", [](Initialised<Iterator> it) { return py::reinterpret_borrow<py::object>(it.object()); })
      .def("__next__", [](Initialised<Iterator> it) {
        // The size is read afresh on each call. At the end the position stays put, so an exhausted
        // iterator goes on raising StopIteration.
        if (it->next >= it->list.size()) throw py::stop_iteration();
        return it->list.at(static_cast<std::ptrdiff_t>(it->next++));
      });
  refuse_pickling(iterator, "iterate over the model's list again instead");
  const std::string doc = std::string("Read-only sequence of the model's ") + item + " views, in id order.";
  py::class_<List> list_class(m, name, doc.c_str());
  list_class.def("__len__", [](Initialised<List> list) { return list->size(); })
      .def("__getitem__", [](Initialised<List> list, std::ptrdiff_t i) { return list->at(i); })
      .def("__getitem__",
           [](Initialised<List> list, const py::slice& slice) {
             // pybind11 tries overloads in order: a slice does not convert to the integer of the
             // first __getitem__, so it arrives here.
             std::size_t start = 0, stop = 0, step = 0, length = 0;
             // compute() clips the bounds to the list's size and fails with a Python error already
             // set, for instance on a step of zero.
             if (!slice.compute(list->size(), &start, &stop, &step, &length)) throw py::error_already_set();
             py::list out;
             // A negative step is held in an unsigned variable and relies on wraparound. For
             // [::-1] over 5 agents, start is 4 and step is the largest size_t, so k = 1 gives 3,
             // and so on down to 0.
             for (std::size_t k = 0; k < length; ++k)
               out.append(list->at(static_cast<std::ptrdiff_t>(start + k * step)));
             return out;
           })
      .def("__iter__",
           [](Initialised<List> list) {
             return Iterator{*list, 0};
           })
      .def("__repr__", repr_or_not_initialised<List>([name](const List& list) {
             // The lambda keeps the pointer and not a copy of the text, so name must outlive the
             // class; the callers pass string literals.
             return "<household_model." + std::string(name) + " of " + std::to_string(list.size()) + ">";
           }));
  refuse_pickling(list_class, "pickle the model instead");
}

// Two views are equal when they share the same box and index, whatever the records hold: household
// 5 of two models differs even if all values match. The __hash__ functions mix the same two
// values, so equal views hash alike; change both together.
template <class View>
bool same_agent(const View& a, const py::object& other) {
  if (!py::isinstance<View>(other)) return false;
  // An object can pass the isinstance test and still hold no view, if its __init__ never ran. That
  // raises an error instead of comparing as unequal.
  const View* b = initialised_value<View>(other);
  if (!b) throw not_initialised_error(other);
  return a.box == b->box && a.index == b->index;
}

// One read-only attribute per scalar row of the agent's field table: reals as
// float, whole numbers as int, flags as bool.
template <class View, class Fields>
void bind_scalar_fields(py::class_<View>& view, std::span<const AgentField<Fields>> table) {
  // Each getter captures its member pointer by value, so it does not refer back to the loop
  // variable. The cast to Fields is there because the table's pointers are to members of that
  // type, not of the whole record.
  for (const AgentField<Fields>& field : table) {
    switch (field.kind) {
      case AgentFieldKind::real:
        view.def_property_readonly(field.name, [member = field.real](Initialised<View> v) {
          return static_cast<const Fields&>(v->get()).*member;
        });
        break;
      case AgentFieldKind::whole:
        view.def_property_readonly(field.name, [member = field.whole](Initialised<View> v) {
          return static_cast<const Fields&>(v->get()).*member;
        });
        break;
      case AgentFieldKind::flag:
        view.def_property_readonly(field.name, [member = field.flag](Initialised<View> v) {
          return static_cast<const Fields&>(v->get()).*member;
        });
        break;
      case AgentFieldKind::links:
        break;  // bound with their docstrings below, as lists of agent ids
    }
  }
}

}  // namespace

void bind_agent_views(py::module_& m) {
  // No constructor is bound, so Python code gets views only from the lists and their iterators.
  py::class_<HouseholdView> household(m, "Household", "Read-only live view of one household of a model.");
  household.def_property_readonly("unique_id", [](Initialised<HouseholdView> v) { return v->get().unique_id; })
      .def_property_readonly(
          "connections_typeA",
          [](Initialised<HouseholdView> v) { return firm_ids(v->box->idle(), v->get().connections_typeA); },
          "Ids of the household's supplier firms, in link order.")
      .def_property_readonly(
          "connections_typeB",
          [](Initialised<HouseholdView> v) { return firm_ids(v->box->idle(), v->get().connections_typeB); },
          "Id of the household's employer, as a list of zero or one firm id.")
      .def("__eq__", [](Initialised<HouseholdView> v, const py::object& other) { return same_agent(*v, other); })
      .def("__hash__", [](Initialised<HouseholdView> v) { return std::hash<const void*>()(v->box.get()) ^ v->index; })
      .def("__repr__", repr_or_not_initialised<HouseholdView>([](const HouseholdView& v) {
             const Household& h = v.get();
             return "<Household " + std::to_string(h.unique_id) + " m=" + number_text(h.m) +
                    " employed=" + (h.employed ? "True" : "False") + ">";
           }));

  py::class_<FirmView> firm(m, "Firm", "Read-only live view of one firm of a model.");
  firm.def_property_readonly("unique_id", [](Initialised<FirmView> v) { return v->get().unique_id; })
      .def_property_readonly(
          "connections_typeA", [](Initialised<FirmView> v) { return household_ids(v->get().connections_typeA); },
          "Ids of the households that buy from this firm, in link order.")
      .def_property_readonly(
          "connections_typeB", [](Initialised<FirmView> v) { return household_ids(v->get().connections_typeB); },
          "Ids of the firm's workers, in the order they joined.")
      .def("__eq__", [](Initialised<FirmView> v, const py::object& other) { return same_agent(*v, other); })
      .def("__hash__", [](Initialised<FirmView> v) { return std::hash<const void*>()(v->box.get()) ^ v->index; })
      .def("__repr__", repr_or_not_initialised<FirmView>([](const FirmView& v) {
             const Firm& f = v.get();
             return "<Firm " + std::to_string(f.unique_id) + " p=" + number_text(f.p) + " w=" + number_text(f.w) +
                    " workers=" + std::to_string(f.connections_typeB.size()) + ">";
           }));

  bind_scalar_fields(household, household_field_table());
  bind_scalar_fields(firm, firm_field_table());
  refuse_pickling(household, "pickle the model instead");
  refuse_pickling(firm, "pickle the model instead");

  // Bound after Household and Firm, so that the signatures of the list methods name those Python
  // classes.
  bind_list<HouseholdView>(m, "HouseholdList", "household");
  bind_list<FirmView>(m, "FirmList", "firm");

  // MacroModel must already be bound in the module when this runs. The existing class is borrowed
  // and extended, since registering ModelBox a second time would fail.
  py::class_<ModelBox, std::shared_ptr<ModelBox>> model =
      py::reinterpret_borrow<py::class_<ModelBox, std::shared_ptr<ModelBox>>>(m.attr("MacroModel"));
  model.def_property_readonly(
      "Household_list",
      [](Initialised<ModelBox> box) {
        // The result is dropped: the call makes idle() run when the attribute is read, not only
        // once the list is used.
        box->idle();
        return ListView<HouseholdView>{box.shared()};
      },
      "The households, a read-only sequence indexed by household id.");
  model.def_property_readonly(
      "Firm_list",
      [](Initialised<ModelBox> box) {
        box->idle();
        // Each read of the attribute builds a new list object that shares ownership of the box.
        return ListView<FirmView>{box.shared()};
      },
      "The firms, a read-only sequence indexed by firm id minus num_households.");
}

}  // namespace hm::python
