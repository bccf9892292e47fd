/*
 * Describes the members of a household and a firm in two constant tables, one row per member, and
 * answers questions about them from those rows. A row carries the pointer to its member, so
 * generic code can read or write the member by name, and the texts from which the documentation
 * table is printed. Compile-time checks tie the tables to the structs, so adding a member without
 * its row stops the build. Parameter copies are not listed separately: rows whose name and kind
 * match a parameter are collected once, on first use, and each later copy walks that list. Lookups
 * hand out pointers and spans into the tables themselves, which are never modified.
 */
#include "economy/agent_fields.hpp"

#include <algorithm>
#include <iterator>

#include "economy/parameters.hpp"
#include "toolkit/field_count.hpp"

namespace hm {
namespace {

using K = AgentFieldKind;
using H = HouseholdFields;
using F = FirmFields;

// Counts are whole numbers from 0 (a growing counter's room for more months
// is checked before each month); a household's c, drawn once from
// kMinMonthlyConsumption to kMaxMonthlyConsumption, is at most the latter,
// the bound that room rests on (kMaxMoneyConsumptionPlan under the
// money_consumption variant, which the loader checks against the run's
// variants). A firm's money, its buffer, its inventory
// band and its marginal cost are never below 0. Wages, prices and household
// money are only finite: their first values are drawn from normal
// distributions, so a large model can start with one below 0 and the rules
// keep its sign (a firm whose price is not positive sells nothing), and a
// household's dividend and average price follow them.
constexpr HouseholdField kHouseholdFields[] = {
    {.name = "w",
     .kind = K::real,
     .real = &H::w,
     .state_key = "w",
     .kind_text = "real",
     .unit = "money per month",
     .meaning = "reservation wage; never changes",
     .initial = "N(1, 0.2), model generator"},
    {.name = "m",
     .kind = K::real,
     .real = &H::m,
     .state_key = "m",
     .kind_text = "real",
     .unit = "money",
     .meaning = "money (savings): falls with purchases, rises with wages and dividends",
     .initial = "N(1, 0.2), model generator"},
    {.name = "c",
     .kind = K::whole,
     .whole = &H::c,
     .state_key = "c",
     .whole_most = kMaxMoneyConsumptionPlan,
     .kind_text = "64-bit whole",
     .unit = "units per month",
     .meaning = "planned consumption; daily demand is `c / 21` in whole-number division; never changes",
     .initial = "uniform whole number in [21, 104], model generator"},
    {.name = "num_typeA",
     .kind = K::whole,
     .whole = &H::num_typeA,
     .kind_text = "64-bit whole",
     .unit = "suppliers",
     .meaning = "copy of the parameter; read by no rule",
     .initial = "`num_typeA`"},
    {.name = "dividend",
     .kind = K::real,
     .real = &H::dividend,
     .state_key = "dividend",
     .kind_text = "real",
     .unit = "money",
     .meaning = "dividend of the latest settlement",
     .initial = "0"},
    {.name = "employed",
     .kind = K::flag,
     .flag = &H::employed,
     .state_key = "employed",
     .kind_text = "bool",
     .unit = "–",
     .meaning = "true exactly when `connections_typeB` holds a firm",
     .initial = "true"},
    {.name = "P",
     .kind = K::real,
     .real = &H::P,
     .state_key = "P",
     .kind_text = "real",
     .unit = "money per unit",
     .meaning = "mean price of its suppliers at the latest month-start; read by no rule (the shopping window uses it "
                "only for a guess that changes no result)",
     .initial = "0"},
    {.name = "alpha",
     .kind = K::real,
     .real = &H::alpha,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter; read by no rule",
     .initial = "`alpha`"},
    {.name = "connections_typeA",
     .kind = K::links,
     .links = AgentLinks::typeA,
     .state_key = "typeA",
     .kind_text = "list of firm indices",
     .unit = "firms",
     .meaning = "suppliers, in link order; slot k goes with the household's k-th constraint cell",
     .initial = "S distinct firms, model generator"},
    {.name = "connections_typeB",
     .kind = K::links,
     .links = AgentLinks::typeB,
     .state_key = "typeB",
     .kind_text = "list of at most one firm index",
     .unit = "firm",
     .meaning = "employer",
     .initial = "one firm, below(F) from the entropy stream"},
};

constexpr FirmField kFirmFields[] = {
    {.name = "w",
     .kind = K::real,
     .real = &F::w,
     .state_key = "w",
     .kind_text = "real",
     .unit = "money per worker per month",
     .meaning = "wage it offers and pays",
     .initial = "N(1, 0.2), model generator"},
    {.name = "m",
     .kind = K::real,
     .real = &F::m,
     .state_key = "m",
     .real_least = 0.0,
     .kind_text = "real",
     .unit = "money",
     .meaning = "money: rises with sales, falls with wages; the dividends set it to 0",
     .initial = "0"},
    {.name = "m_buffer",
     .kind = K::real,
     .real = &F::m_buffer,
     .state_key = "m_buffer",
     .real_least = 0.0,
     .kind_text = "real",
     .unit = "money",
     .meaning = "reserve the wage payment may draw on; nothing adds to it, so it stays 0",
     .initial = "0"},
    {.name = "inv",
     .kind = K::whole,
     .whole = &F::inv,
     .state_key = "inv",
     .kind_text = "64-bit whole",
     .unit = "units",
     .meaning = "stock",
     .initial = "0"},
    {.name = "inv_min",
     .kind = K::real,
     .real = &F::inv_min,
     .state_key = "inv_min",
     .real_least = 0.0,
     .kind_text = "real",
     .unit = "units",
     .meaning = "lower edge of the inventory band, trunc(`Phi_min` × d)",
     .initial = "0.9 L, L uniform whole number in [0, 9], model generator"},
    {.name = "inv_max",
     .kind = K::real,
     .real = &F::inv_max,
     .state_key = "inv_max",
     .real_least = 0.0,
     .kind_text = "real",
     .unit = "units",
     .meaning = "upper edge of the inventory band, trunc(`Phi_max` × d)",
     .initial = "1.1 L (the same L)"},
    {.name = "d",
     .kind = K::whole,
     .whole = &F::d,
     .state_key = "d",
     .kind_text = "64-bit whole",
     .unit = "units",
     .meaning = "demand seen since construction: at every visit, the units the visitor still wanted that day; never "
                "reset (monthly_demand: reset at each month-start)",
     .initial = "0"},
    {.name = "mc",
     .kind = K::real,
     .real = &F::mc,
     .state_key = "mc",
     .real_least = 0.0,
     .kind_text = "real",
     .unit = "money per unit",
     .meaning = "marginal cost; no rule of the specified model sets it, so it stays 0 (unit_labour_cost: "
                "w / (21 × `lambda_`) at every month-start)",
     .initial = "0"},
    {.name = "p",
     .kind = K::real,
     .real = &F::p,
     .state_key = "p",
     .kind_text = "real",
     .unit = "money per unit",
     .meaning = "price",
     .initial = "N(0.1, 0.02), model generator"},
    {.name = "p_min",
     .kind = K::real,
     .real = &F::p_min,
     .state_key = "p_min",
     .kind_text = "real",
     .unit = "money per unit",
     .meaning = "lower edge of the price band, trunc(`phi_min` × mc) (unit_labour_cost: `phi_min` × mc, a real)",
     .initial = "0.9 p"},
    {.name = "p_max",
     .kind = K::real,
     .real = &F::p_max,
     .state_key = "p_max",
     .kind_text = "real",
     .unit = "money per unit",
     .meaning = "upper edge of the price band, trunc(`phi_max` × mc) (unit_labour_cost: `phi_max` × mc, a real)",
     .initial = "1.1 p"},
    {.name = "delta",
     .kind = K::real,
     .real = &F::delta,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter (bound of the wage change)",
     .initial = "`delta`"},
    {.name = "Phi_min",
     .kind = K::real,
     .real = &F::Phi_min,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter",
     .initial = "`Phi_min`"},
    {.name = "Phi_max",
     .kind = K::real,
     .real = &F::Phi_max,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter",
     .initial = "`Phi_max`"},
    {.name = "phi_min",
     .kind = K::real,
     .real = &F::phi_min,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter",
     .initial = "`phi_min`"},
    {.name = "phi_max",
     .kind = K::real,
     .real = &F::phi_max,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter",
     .initial = "`phi_max`"},
    {.name = "theta",
     .kind = K::real,
     .real = &F::theta,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter (price-move probability and bound)",
     .initial = "`theta`"},
    {.name = "lambda_",
     .kind = K::whole,
     .whole = &F::lambda_,
     .kind_text = "64-bit whole",
     .unit = "units per worker per day",
     .meaning = "copy of the parameter",
     .initial = "`lambda_`"},
    {.name = "gamma",
     .kind = K::whole,
     .whole = &F::gamma,
     .kind_text = "64-bit whole",
     .unit = "months",
     .meaning = "copy of the parameter",
     .initial = "`gamma`"},
    {.name = "Theta",
     .kind = K::real,
     .real = &F::Theta,
     .kind_text = "real",
     .unit = "–",
     .meaning = "copy of the parameter; read by no rule",
     .initial = "`Theta`"},
    {.name = "open_position",
     .kind = K::whole,
     .whole = &F::open_position,
     .state_key = "open_position",
     .kind_text = "64-bit whole",
     .unit = "positions",
     .meaning = "month-starts that found the stock below the band; never lowered in the specified model "
                "(closing_vacancies: a hire closes one); above 0 the firm hires",
     .initial = "0"},
    {.name = "to_fire",
     .kind = K::whole,
     .whole = &F::to_fire,
     .state_key = "to_fire",
     .kind_text = "64-bit whole",
     .unit = "workers",
     .meaning = "firing quota: month-starts that found the stock above the band; never lowered (closing_vacancies: "
                "a dismissal uses one); the labour market "
                "dismisses up to this many every month",
     .initial = "0"},
    {.name = "num_months_with_open_positions",
     .kind = K::whole,
     .whole = &F::num_months_with_open_positions,
     .state_key = "num_months_with_open_positions",
     .kind_text = "64-bit whole",
     .unit = "months",
     .meaning = "month-starts that found `open_position` already above 0 (closing_vacancies: consecutive "
                "month-starts with a position open, 0 when none is)",
     .initial = "0"},
    {.name = "daily_produces",
     .kind = K::whole,
     .whole = &F::daily_produces,
     .state_key = "daily_produces",
     .kind_text = "64-bit whole",
     .unit = "units per day",
     .meaning = "the latest day's output, `lambda_` × workers",
     .initial = "0"},
    {.name = "num_months_without_open_positions",
     .kind = K::whole,
     .whole = &F::num_months_without_open_positions,
     .kind_text = "64-bit whole",
     .unit = "months",
     .meaning = "consecutive month-starts without an open position; live only under the vacancy_wages variant, "
                "which saves it beside the firms",
     .initial = "0"},
    {.name = "connections_typeA",
     .kind = K::links,
     .links = AgentLinks::typeA,
     .state_key = "typeA",
     .kind_text = "list of household ids",
     .unit = "households",
     .meaning = "customers, in link order",
     .initial = "the households that drew it as a supplier, in id order"},
    {.name = "connections_typeB",
     .kind = K::links,
     .links = AgentLinks::typeB,
     .state_key = "typeB",
     .kind_text = "list of household ids",
     .unit = "households",
     .meaning = "workers, in the order they joined",
     .initial = "the households whose employer draw gave it, in id order"},
};

// Every row names a distinct member through the pointer its kind needs, and
// no two rows share a name or a member; with one row per member of the
// struct, the table covers the record exactly.
template <class Fields, std::size_t N>
constexpr bool covers_each_member_once(const AgentField<Fields> (&table)[N]) {
  // Runs in constant evaluation, so a failed check is a build error and costs nothing at run time.
  // The work is quadratic in the rows, which is small here: 27 firm rows make 351 pairs.
  for (std::size_t a = 0; a < N; ++a) {
    const AgentField<Fields>& x = table[a];
    // Each comparison asks that a pointer is set exactly when the kind calls for it. A row of kind
    // whole that sets only .whole passes all four; if it also set .real, the first would compare
    // false with true and the row would fail. A row that forgets its pointer fails in the same
    // way. Code that switches on the kind can therefore use the matching pointer without testing
    // it for null.
    const bool one_pointer =
        (x.kind == K::real) == (x.real != nullptr) && (x.kind == K::whole) == (x.whole != nullptr) &&
        (x.kind == K::flag) == (x.flag != nullptr) && (x.kind == K::links) == (x.links != AgentLinks::none);
    if (!one_pointer) return false;
    // Looking only at earlier rows meets each pair once and never compares a row with itself,
    // which would always count as a duplicate.
    for (std::size_t b = 0; b < a; ++b) {
      const AgentField<Fields>& y = table[b];
      // The string_view makes this a comparison of characters. Two plain C strings would be
      // compared by address, which says nothing about equal text.
      if (std::string_view(x.name) == y.name) return false;
      // Rows of different kinds have passed the pointer check with different pointers set, so they
      // cannot name the same member.
      if (x.kind != y.kind) continue;
      // The null tests matter: two rows of kind whole both have a null .real, and without the test
      // in front those nulls would compare equal and reject the table. Link rows have no member
      // pointer, so their AgentLinks value is compared, and only when the kind is links, since
      // other rows all hold none.
      if ((x.real && x.real == y.real) || (x.whole && x.whole == y.whole) || (x.flag && x.flag == y.flag) ||
          (x.kind == K::links && x.links == y.links)) {
        return false;
      }
    }
  }
  return true;
}

// The count and the distinctness check below are both needed. The count alone would accept a table
// that names one member twice and leaves another out; distinctness alone would accept a table with
// a row missing.
static_assert(field_count<HouseholdFields>() == std::size(kHouseholdFields),
              "every member of HouseholdFields needs its row in kHouseholdFields (and no more)");
static_assert(field_count<FirmFields>() == std::size(kFirmFields),
              "every member of FirmFields needs its row in kFirmFields (and no more)");
static_assert(covers_each_member_once(kHouseholdFields), "kHouseholdFields names a member twice or by the wrong kind");
static_assert(covers_each_member_once(kFirmFields), "kFirmFields names a member twice or by the wrong kind");

// Builds one five-column table as text. The caller passes the id's meaning and first value because
// they differ between the two agents, while the rest comes from the rows. Cell texts go in
// unescaped, so a row's text must hold no vertical bar or line break, or the columns would shift.
template <class Fields>
std::string markdown_table(const char* heading, std::span<const AgentField<Fields>> table, const char* id_meaning,
                           const char* id_initial) {
  std::string text =
      std::string("| ") + heading + " | Kind | Unit | Meaning | Initial value |\n|---|---|---|---|---|\n";
  // The id and the model pointer have no row in either field table, so these two lines are written
  // by hand and stay first, ahead of the table's own order.
  text += std::string("| `unique_id` | 32-bit whole | id | ") + id_meaning + " | " + id_initial + " |\n";
  text += "| `model` | pointer | – | the model that owns it; not state | the model |\n";
  for (const AgentField<Fields>& field : table) {
    // Starting from a std::string makes each + a string concatenation; two bare C strings cannot
    // be added. The five cells must keep the order of the header above.
    text += std::string("| `") + field.name + "` | " + field.kind_text + " | " + field.unit + " | " + field.meaning +
            " | " + field.initial + " |\n";
  }
  return text;
}

// Linear search by exact, case-sensitive name; returns null when no row has it. The result points
// into the caller's table, not to a copy, so it stays valid as long as that table does. Names are
// unique by the compile-time check, so the first match is the only one.
template <class Fields>
const AgentField<Fields>* find_field(std::span<const AgentField<Fields>> table, std::string_view name) {
  const auto found =
      std::find_if(table.begin(), table.end(), [&](const AgentField<Fields>& field) { return field.name == name; });
  return found == table.end() ? nullptr : &*found;
}

// One parameter copy: the agent's member and the parameter's.
template <class Fields>
struct ParameterCopy {
  // Neither pointer owns anything. The lists of these pairs are kept until the program ends, so
  // both the row and the parameter entry must live as long and must not move.
  const AgentField<Fields>* field;
  const ParameterInfo* parameter;
};

// The rows named as parameters of their kind, found once from the two tables.
template <class Fields>
std::vector<ParameterCopy<Fields>> parameter_copies(std::span<const AgentField<Fields>> table) {
  std::vector<ParameterCopy<Fields>> copies;
  for (const AgentField<Fields>& field : table) {
    // The shared name is the only link between a field and its parameter. Renaming one side alone
    // drops the copy here without an error, and the field then keeps whatever value it had.
    const ParameterInfo* info = find_parameter(field.name);
    if (info == nullptr) continue;
    // A field that shares a parameter's name but not its kind is skipped, not converted. Flag and
    // link fields can never match, so the list holds real and whole rows only, which copy_into
    // relies on.
    const bool same_kind = (field.kind == K::real && info->kind == ParameterKind::real) ||
                           (field.kind == K::whole && info->kind == ParameterKind::whole);
    if (same_kind) copies.push_back(ParameterCopy<Fields>{&field, info});
  }
  return copies;
}

// Assigns only the listed members and leaves the others as they are, so it can run before or after
// the rest of the record is filled in, as long as nothing else writes the copied members.
template <class Fields>
void copy_into(const std::vector<ParameterCopy<Fields>>& copies, const Parameters& params, Fields& fields) {
  for (const ParameterCopy<Fields>& copy : copies) {
    if (copy.field->kind == K::real) {
      fields.*(copy.field->real) = params.*(copy.parameter->real);
    } else {
      // Every entry that is not real is whole, because parameter_copies admits no other kind.
      // Admitting a further kind there needs a branch here, or this would go through a null member
      // pointer.
      fields.*(copy.field->whole) = params.*(copy.parameter->whole);
    }
  }
}

// The list is built on the first call and reused afterwards, so setting up many agents does not
// repeat the name search for each one. Initialisation of a local static is thread-safe, and doing
// it on first use avoids depending on the order in which globals of other source files are set up.
const std::vector<ParameterCopy<HouseholdFields>>& household_copies() {
  static const auto copies = parameter_copies(std::span<const HouseholdField>(kHouseholdFields));
  return copies;
}

const std::vector<ParameterCopy<FirmFields>>& firm_copies() {
  static const auto copies = parameter_copies(std::span<const FirmField>(kFirmFields));
  return copies;
}

// The views refer to the string literals in the tables, so they remain valid after the returned
// vector is gone. They come in row order.
template <class Fields>
std::vector<std::string_view> copy_names(const std::vector<ParameterCopy<Fields>>& copies) {
  std::vector<std::string_view> names;
  for (const ParameterCopy<Fields>& copy : copies) names.emplace_back(copy.field->name);
  return names;
}

}  // namespace

// The overload is chosen by the record's type, and each uses its own cached list, so a firm never
// receives a household's copies.
void copy_parameters(const Parameters& params, HouseholdFields& fields) {
  copy_into(household_copies(), params, fields);
}
void copy_parameters(const Parameters& params, FirmFields& fields) { copy_into(firm_copies(), params, fields); }
// Reports what the matching actually found, not a hand-kept list, so a caller can compare it with
// the names it expects and notice a copy lost through a rename.
std::vector<std::string_view> household_parameter_copies() { return copy_names(household_copies()); }
std::vector<std::string_view> firm_parameter_copies() { return copy_names(firm_copies()); }

// The span covers an array with static storage, so callers may keep it, and pointers to its rows,
// for the whole run.
std::span<const HouseholdField> household_field_table() { return kHouseholdFields; }
std::span<const FirmField> firm_field_table() { return kFirmFields; }

// Returns null for an unknown name, so the caller must test the result before using it. The
// parameter copies are found too, since they are ordinary rows.
const HouseholdField* find_household_field(std::string_view name) { return find_field(household_field_table(), name); }
const FirmField* find_firm_field(std::string_view name) { return find_field(firm_field_table(), name); }

std::string agent_fields_markdown() {
  // Each table ends with a line break, so the extra one between them leaves a blank line; without
  // it Markdown would read the second header as one more row of the first table. Firm ids continue
  // after the household ids: with H = 1000, the firm at position 0 has id 1000 and the one at
  // position 5 has 1005.
  return markdown_table("Household field", household_field_table(), "household id: its position in the household list",
                        "i = 0 .. H − 1") +
         "\n" +
         markdown_table("Firm field", firm_field_table(), "firm id: H + its position j in the firm list",
                        "H + j, j = 0 .. F − 1");
}

}  // namespace hm
