// Interventions: a run's schedule of policy changes and shocks, each applied
// at the start of a given month of the run, before the month-start rules (the
// first thing MacroModel::step() does after counting the month). Owns the
// action table (names, the operations each allows, their limits and why),
// the one text form of an intervention and its checks; the model applies a
// schedule (MacroModel::apply_interventions_due).
//
// Text form, one intervention:  MONTH:ACTION, where ACTION is one of
//   NAME=VALUE                   set parameter NAME from that month on
//   TARGET+=AMOUNT               add AMOUNT to every TARGET
//   TARGET*=FACTOR               multiply every TARGET by FACTOR
//   household_money_levy=SHARE   collect SHARE (0 to 1) of every household's
//                                money above 0 and pay the total back in
//                                equal parts to all households
// with TARGET one of the actions in intervention_actions(): household_money,
// employed_household_money, unemployed_household_money, firm_money (+= and
// *=), firm_price, firm_wage (*= only). household_money and
// household_money_levy may name only the households of a money rank:
// household_money@top0.1*=0.9 (the tenth with the most money),
// household_money_levy@top0.1=0.2 (a levy on the richest tenth, rebated to
// all), household_money@bottom0.5+=1 (economy/money_rank.hpp: the share
// SHARE in (0, 1], ties by id). MONTH counts the months the run steps
// from 1, as the series rows do; a resumed run goes on counting.
// intervention_kinds() is the same as a table, for --help and pages.
// Invariants: an Intervention that passed check_schedule() applies without
// error and draws from neither random stream; intervention_text() gives the
// canonical form (numbers as number text), which parse_intervention() reads
// back to the same value, so the text is what identities, reproduce commands
// and checkpoints record.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "economy/money_rank.hpp"
#include "economy/parameters.hpp"
#include "toolkit/error.hpp"

namespace hm {

enum class InterventionOperation { set, add, multiply, levy };

// What an action changes: a parameter, or one field of a group of agents.
enum class InterventionTarget {
  parameter,
  household_money,
  employed_household_money,
  unemployed_household_money,
  firm_money,
  firm_price,
  firm_wage,
  household_money_levy  // a levy on household money with an equal rebate (economy/levy_rebate.hpp)
};

struct Intervention {
  std::int64_t month = 1;  // applied at the start of this month of the run (1-based)
  InterventionTarget target = InterventionTarget::parameter;
  InterventionOperation operation = InterventionOperation::set;
  std::string parameter;  // target parameter: its name
  std::string value;      // target parameter: its value as parameter_text() writes it
  double amount = 0;      // other targets: the amount added, the factor or the levy's share
  // household_money and household_money_levy: the households acted on, by
  // money rank at the moment the intervention applies (all, or the share
  // rank_share, in (0, 1), at the top or the bottom).
  MoneyRank rank = MoneyRank::all;
  double rank_share = 1;
};

// One entry of the action table (the agent-field targets).
struct InterventionAction {
  const char* name;
  InterventionTarget target;
  bool adds;         // TARGET+=AMOUNT allowed
  double add_least;  // limits of AMOUNT, both included
  double add_most;
  double factor_least;  // limits of FACTOR, both included
  double factor_most;
  bool factor_positive;  // FACTOR must also be above 0
  const char* meaning;
  const char* reason;  // why the limits are where they are
};

std::span<const InterventionAction> intervention_actions();

// One kind of intervention as people and pages list it: every action of
// intervention_actions(), the parameter set and the levy, in that order.
struct InterventionKind {
  std::string name;                    // "parameter" for NAME=VALUE, else the action's name
  std::string form;                    // the text form, e.g. "MONTH:household_money_levy=SHARE"
  std::vector<std::string> operators;  // those it takes: "=", "+=", "*="
  bool money_rank = false;             // takes @topSHARE / @bottomSHARE after the name
  std::string meaning;
  std::string limits;  // of the value, and why
};
const std::vector<InterventionKind>& intervention_kinds();
// What NAME@topS and NAME@bottomS mean, for the kinds with money_rank.
std::string_view money_rank_meaning();

// An intervention that cannot be used; the message names it and the problem in one line.
class InterventionError : public Error {
 public:
  explicit InterventionError(const std::string& message) : Error(ErrorKind::parameter, message) {}
};

// Reads "MONTH:ACTION". Checks the form, the names, the operation and the
// action's own limits (a parameter value is checked against the others by
// check_schedule). Throws InterventionError.
Intervention parse_intervention(std::string_view text);
// Reads "ACTION" for the given month.
Intervention parse_intervention_action(std::string_view action, std::int64_t month);

// The canonical text "MONTH:ACTION", and the action alone.
std::string intervention_text(const Intervention& intervention);
std::string intervention_action_text(const Intervention& intervention);
// The schedule's texts joined by ';' (empty for none): a one-column form.
std::string schedule_text(std::span<const Intervention> schedule);

// The schedule in the order it applies: by month, those of one month in the
// order given.
std::vector<Intervention> ordered_schedule(std::vector<Intervention> schedule);

// Checks a schedule against the parameters the run is built with: every
// parameter set, applied in month order, must leave a parameter set within
// the model's limits (the same messages as --set). Throws InterventionError
// naming the intervention.
void check_schedule(const Parameters& built, std::span<const Intervention> schedule);

// The parameters in force in `month` (after that month's interventions):
// `built` with every parameter set of months up to `month` applied in order.
Parameters parameters_in_force(const Parameters& built, std::span<const Intervention> schedule, std::int64_t month);

// The action table and the parameter rules as text, for --help and the docs.
std::string interventions_help();

}  // namespace hm
