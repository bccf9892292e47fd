// The action table, the text form and the checks of interventions, and the
// model's side: keeping the schedule and applying what is due at a month's
// start. Applying reads and writes agent fields and the parameters in force
// only; it draws nothing.
#include "economy/interventions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "economy/agent_fields.hpp"
#include "economy/model.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

// Money moved by one action: far beyond any economy the model makes (money
// of order 1 per agent), small enough that sums over billions of agents stay
// finite.
constexpr double kMostAmount = 1e9;
// A factor applied once: far beyond any policy, small enough that it cannot
// turn a finite value infinite in a few applications.
constexpr double kMostFactor = 1000;

constexpr const char* kMoneyReason =
    "amounts and factors are bounded so that the money stays finite; a factor is not negative, which would "
    "turn savings into debts";

constexpr InterventionAction kActions[] = {
    {"household_money", InterventionTarget::household_money, true, -kMostAmount, kMostAmount, 0, kMostFactor, false,
     "every household's money m: a transfer (+=) or a levy on wealth (*= below 1)", kMoneyReason},
    {"employed_household_money", InterventionTarget::employed_household_money, true, -kMostAmount, kMostAmount, 0,
     kMostFactor, false, "the money m of every household employed at the month's start", kMoneyReason},
    {"unemployed_household_money", InterventionTarget::unemployed_household_money, true, -kMostAmount, kMostAmount, 0,
     kMostFactor, false, "the money m of every household unemployed at the month's start", kMoneyReason},
    {"firm_money", InterventionTarget::firm_money, true, 0, kMostAmount, 0, kMostFactor, false, "every firm's money m",
     "a firm's money is never below 0, so an amount added is not negative (a levy is *=)"},
    {"firm_price", InterventionTarget::firm_price, false, 0, 0, 0, kMostFactor, true, "every firm's price p (*= only)",
     "a factor above 0 keeps each price's sign; bounded so that prices stay finite"},
    {"firm_wage", InterventionTarget::firm_wage, false, 0, 0, 0, kMostFactor, true, "every firm's wage w (*= only)",
     "a factor above 0 keeps each wage's sign; bounded so that wages stay finite"},
};

// Parameters fixed when the model is built, and why a run cannot change them.
struct ConstructionOnly {
  const char* name;
  const char* why;
};
constexpr ConstructionOnly kConstructionOnly[] = {
    {"seed", "the model generator is seeded once, when the model is built"},
    {"init_households", "the households are made once, when the model is built"},
    {"init_firms", "the firms are made once, when the model is built"},
    {"num_typeA", "every household's supplier list is sized once, when the model is built"},
};

[[noreturn]] void refuse(std::string_view text, const std::string& problem) {
  throw InterventionError("intervention '" + std::string(text) + "': " + problem);
}

const InterventionAction* find_action(std::string_view name) {
  for (const auto& action : kActions) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

const InterventionAction& action_of(InterventionTarget target) {
  for (const auto& action : kActions) {
    if (action.target == target) return action;
  }
  throw InterventionError("intervention of an unknown kind");
}

std::string limit_text(double x) {
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<long long>(x));
  return number_text(x);
}

// Refuses a parameter that a run cannot change, or that no rule reads.
void check_settable(std::string_view text, const ParameterInfo& info) {
  for (const auto& fixed : kConstructionOnly) {
    if (info.name == std::string_view(fixed.name)) {
      refuse(text, std::string("parameter ") + info.name + " cannot change during a run: " + fixed.why);
    }
  }
  if (!info.read_by) {
    refuse(text, unread_parameter_warning(info) + ", so changing it during a run would change nothing");
  }
}

double number_of(std::string_view text, std::string_view value, const char* what) {
  const char* first = value.data();
  const char* last = value.data() + value.size();
  if (!value.empty() && value.front() == '+') ++first;
  double x = 0;
  auto [ptr, ec] = std::from_chars(first, last, x);
  if (value.empty() || first == last || ec != std::errc() || ptr != last || !std::isfinite(x)) {
    refuse(text, std::string("the ") + what + " must be a finite number, got '" + std::string(value) + "'");
  }
  return x;
}

std::vector<std::string_view> known_names() {
  std::vector<std::string_view> names;
  for (const auto& info : parameter_table()) names.emplace_back(info.name);
  for (const auto& action : kActions) names.emplace_back(action.name);
  return names;
}

}  // namespace

std::span<const InterventionAction> intervention_actions() { return kActions; }

namespace {

// Reads `action` for `month`; errors name the intervention as `text`.
Intervention parse_action(std::string_view text, std::string_view action, std::int64_t month) {
  if (month < 1) refuse(text, "the month must be a whole number >= 1 (the first month the run steps is 1)");
  Intervention out;
  out.month = month;
  const std::size_t eq = action.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    refuse(text, "expected NAME=VALUE, TARGET+=AMOUNT or TARGET*=FACTOR");
  }
  const char op = action[eq - 1];
  const bool shock = op == '+' || op == '*';
  const std::string_view name = action.substr(0, shock ? eq - 1 : eq);
  const std::string_view value = action.substr(eq + 1);
  const ParameterInfo* parameter = find_parameter(name);
  const InterventionAction* table = find_action(name);
  if (parameter == nullptr && table == nullptr) {
    refuse(text, "unknown parameter or action '" + std::string(name) + "'" + did_you_mean(name, known_names()));
  }
  if (parameter != nullptr) {
    if (shock) refuse(text, "a parameter is set with " + std::string(name) + "=VALUE");
    check_settable(text, *parameter);
    Parameters scratch;
    try {
      set_parameter(scratch, name, value);
    } catch (const ParameterError& error) {
      refuse(text, error.what());
    }
    out.target = InterventionTarget::parameter;
    out.operation = InterventionOperation::set;
    out.parameter = parameter->name;
    out.value = parameter_text(scratch, *parameter);
    return out;
  }
  const std::string n(name);
  if (!shock) {
    refuse(text, table->adds ? n + " is an action, not a parameter: give " + n + "+=AMOUNT or " + n + "*=FACTOR"
                             : n + " is an action, not a parameter: give " + n + "*=FACTOR");
  }
  out.target = table->target;
  if (op == '+') {
    if (!table->adds) refuse(text, n + " takes only *=FACTOR");
    out.operation = InterventionOperation::add;
    out.amount = number_of(text, value, "amount");
    if (out.amount < table->add_least || out.amount > table->add_most) {
      refuse(text, "the amount added to " + n + " must be from " + limit_text(table->add_least) + " to " +
                       limit_text(table->add_most) + ", got " + number_text(out.amount));
    }
  } else {
    out.operation = InterventionOperation::multiply;
    out.amount = number_of(text, value, "factor");
    const bool low = table->factor_positive ? !(out.amount > 0) : out.amount < table->factor_least;
    if (low || out.amount > table->factor_most) {
      refuse(text, "the factor on " + n + " must be " +
                       (table->factor_positive ? "above 0" : "from " + limit_text(table->factor_least)) +
                       (table->factor_positive ? " and at most " : " to ") + limit_text(table->factor_most) + ", got " +
                       number_text(out.amount));
    }
  }
  return out;
}

}  // namespace

Intervention parse_intervention_action(std::string_view action, std::int64_t month) {
  return parse_action(std::to_string(month) + ":" + std::string(action), action, month);
}

Intervention parse_intervention(std::string_view text) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    refuse(text, "expected MONTH:ACTION, as in 120:theta=0.5 or 120:household_money+=1");
  }
  const std::string_view month_text = text.substr(0, colon);
  const std::optional<std::int64_t> month = read_decimal_whole(month_text);
  if (!month || *month < 1) {
    refuse(text, "the month must be a whole number >= 1 (the first month the run steps is 1), got '" +
                     std::string(month_text) + "'");
  }
  return parse_action(text, text.substr(colon + 1), *month);
}

std::string intervention_action_text(const Intervention& intervention) {
  switch (intervention.operation) {
    case InterventionOperation::set:
      return intervention.parameter + "=" + intervention.value;
    case InterventionOperation::add:
      return std::string(action_of(intervention.target).name) + "+=" + number_text(intervention.amount);
    case InterventionOperation::multiply:
      break;
  }
  return std::string(action_of(intervention.target).name) + "*=" + number_text(intervention.amount);
}

std::string intervention_text(const Intervention& intervention) {
  return std::to_string(intervention.month) + ":" + intervention_action_text(intervention);
}

std::string schedule_text(std::span<const Intervention> schedule) {
  std::string text;
  for (const Intervention& intervention : schedule) {
    if (!text.empty()) text += ';';
    text += intervention_text(intervention);
  }
  return text;
}

std::vector<Intervention> ordered_schedule(std::vector<Intervention> schedule) {
  std::stable_sort(schedule.begin(), schedule.end(),
                   [](const Intervention& a, const Intervention& b) { return a.month < b.month; });
  return schedule;
}

void check_schedule(const Parameters& built, std::span<const Intervention> schedule) {
  const std::vector<Intervention> ordered = ordered_schedule({schedule.begin(), schedule.end()});
  Parameters params = built;
  for (const Intervention& intervention : ordered) {
    const std::string text = intervention_text(intervention);
    if (intervention.month < 1) refuse(text, "the month must be a whole number >= 1");
    if (intervention.target != InterventionTarget::parameter) continue;
    const ParameterInfo* info = find_parameter(intervention.parameter);
    if (info == nullptr) refuse(text, unknown_parameter_message(intervention.parameter));
    check_settable(text, *info);
    try {
      set_parameter(params, intervention.parameter, intervention.value);
      check_parameters(params);
    } catch (const ParameterError& error) {
      refuse(text, std::string(error.what()) + " (from month " + std::to_string(intervention.month) + " on)");
    }
  }
}

Parameters parameters_in_force(const Parameters& built, std::span<const Intervention> schedule, std::int64_t month) {
  Parameters params = built;
  for (const Intervention& intervention : ordered_schedule({schedule.begin(), schedule.end()})) {
    if (intervention.month > month) break;
    if (intervention.target == InterventionTarget::parameter) {
      set_parameter(params, intervention.parameter, intervention.value);
    }
  }
  return params;
}

std::string interventions_help() {
  std::string text =
      "    MONTH:NAME=VALUE    set parameter NAME from month MONTH on (not seed, init_households,\n"
      "                        init_firms or num_typeA, fixed when the model is built)\n";
  for (const auto& action : kActions) {
    text += std::string("    MONTH:") + action.name + (action.adds ? "+=X or *=X" : "*=X") + "\n";
    text += std::string(24, ' ') + action.meaning + "\n";
  }
  return text;
}

// The model's side.

void MacroModel::use_parameters(const Parameters& params) {
  in_force_ = params;
  Psi_price = params.Psi_price;
  xi = params.xi;
  pi = params.pi;
  beta = params.beta;
  n = params.n;
  // Every agent's copies of the parameters (agent_fields.hpp); a copy of a
  // parameter no intervention sets (num_typeA) keeps its value.
  for (Household& household : Household_list) copy_parameters(params, household);
  for (Firm& firm : Firm_list) copy_parameters(params, firm);
}

void MacroModel::schedule_interventions(const std::vector<Intervention>& added) {
  for (const Intervention& intervention : added) {
    if (intervention.month <= step_count) {
      refuse(intervention_text(intervention), "month " + std::to_string(intervention.month) +
                                                  " has already been run (the run is at month " +
                                                  std::to_string(step_count) + "); give a later month");
    }
  }
  std::vector<Intervention> all = interventions_;
  all.insert(all.end(), added.begin(), added.end());
  check_schedule(params_, all);
  interventions_ = ordered_schedule(std::move(all));
}

void MacroModel::restore_interventions(const std::vector<Intervention>& schedule) {
  check_schedule(params_, schedule);
  interventions_ = ordered_schedule(schedule);
  use_parameters(hm::parameters_in_force(params_, interventions_, step_count));
}

void MacroModel::apply_interventions_due() {
  for (const Intervention& intervention : interventions_) {
    if (intervention.month != step_count) continue;
    const double x = intervention.amount;
    const bool add = intervention.operation == InterventionOperation::add;
    const auto change = [&](double& field) { field = add ? field + x : field * x; };
    switch (intervention.target) {
      case InterventionTarget::parameter: {
        Parameters params = in_force_;
        set_parameter(params, intervention.parameter, intervention.value);
        use_parameters(params);
        break;
      }
      case InterventionTarget::household_money:
        for (Household& household : Household_list) change(household.m);
        break;
      case InterventionTarget::employed_household_money:
        for (Household& household : Household_list) {
          if (household.employed) change(household.m);
        }
        break;
      case InterventionTarget::unemployed_household_money:
        for (Household& household : Household_list) {
          if (!household.employed) change(household.m);
        }
        break;
      case InterventionTarget::firm_money:
        for (Firm& firm : Firm_list) change(firm.m);
        break;
      case InterventionTarget::firm_price:
        for (Firm& firm : Firm_list) change(firm.p);
        break;
      case InterventionTarget::firm_wage:
        for (Firm& firm : Firm_list) change(firm.w);
        break;
    }
  }
}

}  // namespace hm
