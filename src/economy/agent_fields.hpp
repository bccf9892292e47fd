// The agent-field tables: one row per field of a household (HouseholdFields)
// and of a firm (FirmFields), with its name, kind, the member it reads, its
// unit, meaning and initial value, whether the state file saves it (and under
// which key) and the range a saved state may hold. The state file's writer
// and loader, Python's agent views and frames, the agent panels and the
// agent-fields block of docs/model.md all read these tables, in this order
// (the order of the fields as the model builds them: scalars first, then the
// two link lists). Invariant, checked when this library is built: each table
// has exactly one row per member of its struct, so a field added to an agent
// and not to its table stops the build.
#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "economy/agents.hpp"
#include "economy/parameters.hpp"

namespace hm {

enum class AgentFieldKind : std::uint8_t { real, whole, flag, links };

// Which of an agent's two link lists a links row stands for.
enum class AgentLinks : std::uint8_t { none, typeA, typeB };

template <class Fields>
struct AgentField {
  const char* name;  // the member's name, as Python and the panels show it
  AgentFieldKind kind;
  double Fields::*real = nullptr;         // set when kind is real
  std::int64_t Fields::*whole = nullptr;  // set when kind is whole
  bool Fields::*flag = nullptr;           // set when kind is flag
  AgentLinks links = AgentLinks::none;    // set when kind is links
  const char* state_key = nullptr;        // its key in the state file; nullptr: not saved (a parameter's copy)
  // The range a saved state may hold, both ends included: reals from
  // real_least (and finite), whole numbers from whole_least to whole_most.
  double real_least = -std::numeric_limits<double>::infinity();
  std::int64_t whole_least = 0;
  std::int64_t whole_most = std::numeric_limits<std::int64_t>::max();
  const char* kind_text = "";  // the C++ type's meaning, for people
  const char* unit = "";
  const char* meaning = "";
  const char* initial = "";  // what construction sets
};

using HouseholdField = AgentField<HouseholdFields>;
using FirmField = AgentField<FirmFields>;

std::span<const HouseholdField> household_field_table();
std::span<const FirmField> firm_field_table();

// True for the rows that hold one number or flag (every kind but links).
template <class Fields>
constexpr bool is_scalar(const AgentField<Fields>& field) {
  return field.kind != AgentFieldKind::links;
}

// A scalar field's value as a double (a flag as 0 or 1).
template <class Fields>
double field_value(const Fields& record, const AgentField<Fields>& field) {
  switch (field.kind) {
    case AgentFieldKind::real:
      return record.*(field.real);
    case AgentFieldKind::whole:
      return static_cast<double>(record.*(field.whole));
    case AgentFieldKind::flag:
      return record.*(field.flag) ? 1.0 : 0.0;
    case AgentFieldKind::links:
      break;
  }
  return 0.0;
}

// The parameters an agent keeps a copy of: every row named as a parameter of
// the parameter table (parameters.hpp), of the same kind. copy_parameters()
// sets each such field from `params`: at construction, and whenever the
// parameters in force change (an intervention). Adding a copy is adding its
// row (and member); nothing else lists them.
void copy_parameters(const Parameters& params, HouseholdFields& fields);
void copy_parameters(const Parameters& params, FirmFields& fields);
// The names of the fields copy_parameters() sets, in table order.
std::vector<std::string_view> household_parameter_copies();
std::vector<std::string_view> firm_parameter_copies();

// The row named `name`, or nullptr.
const HouseholdField* find_household_field(std::string_view name);
const FirmField* find_firm_field(std::string_view name);

// The agent-fields block of docs/model.md: one Markdown table per agent,
// the inherited unique_id and model first, then the table's rows.
std::string agent_fields_markdown();

}  // namespace hm
