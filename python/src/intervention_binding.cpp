// The table of intervention kinds in Python: household_model.intervention_kinds().
#include "economy/interventions.hpp"
#include "py_model.hpp"

namespace hm::python {

void bind_intervention_kinds(py::module_& m) {
  m.def(
      "intervention_kinds",
      [] {
        py::list rows;
        for (const InterventionKind& kind : intervention_kinds()) {
          py::dict row;
          row["name"] = kind.name;
          row["form"] = kind.form;
          py::list operators;
          for (const std::string& op : kind.operators) operators.append(op);
          row["operators"] = operators;
          row["money_rank"] = kind.money_rank;
          row["meaning"] = kind.meaning;
          row["limits"] = kind.limits;
          rows.append(row);
        }
        return rows;
      },
      "The kinds of intervention MacroModel(interventions=[...]), apply(), household-run --at\n"
      "and sweep files accept: one dict per kind with its name, text form, the operators it\n"
      "takes, whether it takes a money rank (NAME@topS or NAME@bottomS, as\n"
      "household_money_levy@top0.1=0.2), its meaning and the limits of its value.");
}

}  // namespace hm::python
