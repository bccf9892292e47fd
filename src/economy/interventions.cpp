// The action table, the text form and the checks of interventions, and the
// model's side: keeping the schedule and applying what is due at a month's
// start. Applying reads and writes agent fields and the parameters in force
// only; it draws nothing.
#include "economy/interventions.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "economy/agent_fields.hpp"
#include "economy/levy_rebate.hpp"
#include "economy/model.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/one_line_text.hpp"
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

// Shared by the three household money rows below, and printed after their limits in the help.
constexpr const char* kMoneyReason =
    "amounts and factors are bounded so that the money stays finite; a factor is not negative, which would "
    "turn savings into debts";

// Parsing, canonical text and help all read these rows, and their order is the order
// intervention_kinds() lists them in. Where adds is false the two add limits are fillers, since
// parsing refuses += before reading them. A new row also needs a target and a case in
// MacroModel::apply_interventions_due().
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

// The levy with an equal rebate: not an action of the table above, since it
// takes one operator of its own (=SHARE) and keeps the total it moves.
constexpr const char* kLevyName = "household_money_levy";
constexpr const char* kLevyMeaning =
    "collect SHARE of every household's money above 0 and pay the total back in equal parts to all "
    "households: money moves between households, the total is kept";
constexpr const char* kLevyLimits =
    "SHARE from 0 to 1 (0.1: a tenth of each household's money); a household with no money pays nothing";
// The targets that may name households by money rank.
constexpr const char* kRankedNames = "household_money and household_money_levy";
constexpr const char* kRankMeaning =
    "For NAME household_money or household_money_levy, NAME@topS or NAME@bottomS acts on the share S "
    "(above 0, at most 1) of households with the most or the least money at that moment instead of all of "
    "them: S times their number, rounded to the nearest whole number (halves up), at least one; among equal "
    "money the lower id ranks first, at the top as at the bottom. For example household_money@top0.1*=0.9, "
    "household_money@bottom0.5+=1, and household_money_levy@top0.1=0.2, a levy on the richest tenth rebated "
    "to all";

// Parameters fixed when the model is built, and why a run cannot change them.
struct ConstructionOnly {
  const char* name;
  // Completes the refusal "parameter NAME cannot change during a run: ...", so it is worded as a
  // clause without a full stop.
  const char* why;
};
// check_settable() refuses these names both when one intervention is parsed and when a whole
// schedule is checked; intervention_kinds() names them in the help for parameter sets.
constexpr ConstructionOnly kConstructionOnly[] = {
    {"seed", "the model generator is seeded once, when the model is built"},
    {"init_households", "the households are made once, when the model is built"},
    {"init_firms", "the firms are made once, when the model is built"},
    {"num_typeA", "every household's supplier list is sized once, when the model is built"},
};

// The text is shown with control characters escaped: a NUL in it would otherwise end the message.
[[noreturn]] void refuse(std::string_view text, const std::string& problem) {
  // Does not return, so callers go on after a failed test as if it had passed, with no else
  // branch.
  throw InterventionError("intervention '" + one_line_text(text) + "': " + problem);
}

// Exact match on the name. Gives nullptr for a parameter's name and also for the levy, which has
// no row, so parse_action() tests for the levy before it calls this.
const InterventionAction* find_action(std::string_view name) {
  for (const auto& action : kActions) {
    if (name == action.name) return &action;
  }
  return nullptr;
}

// The reverse lookup, used to write an intervention as text. The parameter and levy targets have
// no row and end in the throw, so intervention_action_text() must handle those two operations
// before it gets here.
const InterventionAction& action_of(InterventionTarget target) {
  for (const auto& action : kActions) {
    if (action.target == target) return action;
  }
  throw InterventionError("intervention of an unknown kind");
}

std::string limit_text(double x) {
  // Whole limits are written digit by digit, so 1e9 reads 1000000000 in messages. The size test
  // comes before the cast because converting a double outside the range of long long is undefined.
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<long long>(x));
  return number_text(x);
}

// Refuses a parameter that a run cannot change, or that no rule reads.
void check_settable(std::string_view text, const ParameterInfo& info) {
  for (const auto& fixed : kConstructionOnly) {
    // The string_view makes this compare characters; two plain const char* would compare
    // addresses.
    if (info.name == std::string_view(fixed.name)) {
      refuse(text, std::string("parameter ") + info.name + " cannot change during a run: " + fixed.why);
    }
  }
  // A parameter with no read_by is one that no rule reads. It is refused here rather than accepted
  // without effect.
  if (!info.read_by) {
    refuse(text, unread_parameter_warning(info) + ", so changing it during a run would change nothing");
  }
}

// `text` is the whole intervention, for the head of the message, `value` the part being read, and
// `what` names that part to the user. The range is left to the caller, since each number has its
// own limits.
double number_of(std::string_view text, std::string_view value, const char* what) {
  double x = 0;
  const RealTextProblem problem = read_real_text(value, x);
  if (problem != RealTextProblem::none) {
    refuse(text, std::string("the ") + what + " must be a finite number, got '" + one_line_text(value) + "', which " +
                     real_text_problem_words(problem));
  }
  return x;
}

// Candidates for the "did you mean" hint: parameters, table actions and the levy together, because
// one misspelt name could be meant as any of the three.
std::vector<std::string_view> known_names() {
  std::vector<std::string_view> names;
  for (const auto& info : parameter_table()) names.emplace_back(info.name);
  for (const auto& action : kActions) names.emplace_back(action.name);
  names.emplace_back(kLevyName);
  return names;
}

// Reads the text after '@' ("top0.1", "bottom0.5") into the intervention's rank.
void read_money_rank(std::string_view text, std::string_view selector, Intervention& out) {
  std::string_view share;
  // The digits follow the word directly: "top0.1" leaves "0.1" after 3 characters, "bottom0.5"
  // leaves "0.5" after 6. A bare "top" leaves an empty share for number_of() to judge.
  if (selector.starts_with("top")) {
    out.rank = MoneyRank::top;
    share = selector.substr(3);
  } else if (selector.starts_with("bottom")) {
    out.rank = MoneyRank::bottom;
    share = selector.substr(6);
  } else {
    refuse(text, "after '@' give top or bottom and a share of households, as in household_money@top0.1*=0.9, got '@" +
                     std::string(selector) + "'");
  }
  out.rank_share = number_of(text, share, "share of households after @top or @bottom");
  // 0 is refused and 1 is accepted. Written as a negated > so that a value that compares false
  // with everything would be refused too.
  if (!(out.rank_share > 0) || out.rank_share > 1) {
    const bool top = out.rank == MoneyRank::top;
    refuse(text, std::string("the share of households after @") + (top ? "top" : "bottom") +
                     " must be above 0 and at most 1, got " + number_text(out.rank_share) +
                     " (0.1: the tenth with the " + (top ? "most" : "least") + " money)");
  }
  // This also settles the canonical text: household_money@top1*=0.9 is kept with rank all and is
  // written back as household_money*=0.9, so two spellings of the same action give one text.
  if (out.rank_share == 1) out.rank = MoneyRank::all;  // every household, from either end
}

// Reads the levy "household_money_levy[@RANK]=SHARE"; `ranked` when a selector was given.
Intervention read_levy(std::string_view text, bool shock, std::string_view value, std::int64_t month, bool ranked,
                       std::string_view selector) {
  // `shock` means the operator was += or *=. Only a plain = carries a share, so
  // household_money_levy*=0.1 stops here.
  if (shock) {
    refuse(text, std::string(kLevyName) + " takes only =SHARE, the share of each household's money collected " +
                     "(0 to 1), as in " + kLevyName + "=0.1");
  }
  Intervention out;
  out.month = month;
  out.target = InterventionTarget::household_money_levy;
  out.operation = InterventionOperation::levy;
  // Without the added zero, "-0" would pass the range test below and keep its sign into the
  // canonical text, giving two texts for one levy.
  out.amount = number_of(text, value, "share levied") + 0.0;  // + 0.0: -0 reads as 0
  if (out.amount < 0 || out.amount > 1) {
    refuse(text, std::string("the share levied by ") + kLevyName + " must be from 0 to 1, got " +
                     number_text(out.amount) + " (0.1 collects a tenth of each household's money)");
  }
  // Without a selector the default rank, all households, stays in place.
  if (ranked) read_money_rank(text, selector, out);
  return out;
}

// The "@..." part that goes between the name and the operator, empty when all households are
// meant. It is the inverse of read_money_rank(): top with 0.1 gives "@top0.1".
std::string rank_text(const Intervention& intervention) {
  switch (intervention.rank) {
    case MoneyRank::all:
      return "";
    case MoneyRank::top:
      return "@top" + number_text(intervention.rank_share);
    case MoneyRank::bottom:
      break;
  }
  return "@bottom" + number_text(intervention.rank_share);
}

}  // namespace

// A view of the constant table, valid for the whole run of the program.
std::span<const InterventionAction> intervention_actions() { return kActions; }

namespace {

// Reads `action` for `month`; errors name the intervention as `text`.
Intervention parse_action(std::string_view text, std::string_view action, std::int64_t month) {
  // Needed for parse_intervention_action(), which passes its month on untested;
  // parse_intervention() has already refused a month below 1 with the user's own spelling of it.
  if (month < 1) refuse(text, "the month must be a whole number >= 1 (the first month the run steps is 1)");
  Intervention out;
  out.month = month;
  // The first '=' splits the action, so a later one would belong to the value. Refusing position 0
  // rejects an empty name and also makes the read of the character before the '=' valid.
  const std::size_t eq = action.find('=');
  if (eq == std::string_view::npos || eq == 0) {
    refuse(text, "expected NAME=VALUE, TARGET+=AMOUNT or TARGET*=FACTOR");
  }
  const char op = action[eq - 1];
  const bool shock = op == '+' || op == '*';
  // In "household_money+=1" the '=' is at 16 and the '+' at 15, so the name is the first 15
  // characters and the value "1". In "theta=0.5" the character before '=' is 'a', no operator, so
  // the name is all 5 characters before it.
  std::string_view name = action.substr(0, shock ? eq - 1 : eq);
  const std::string_view value = action.substr(eq + 1);
  // NAME@topS / NAME@bottomS: the households of a money rank.
  const std::size_t at = name.find('@');
  const bool ranked = at != std::string_view::npos;
  const std::string_view selector = ranked ? name.substr(at + 1) : std::string_view();
  if (ranked) name = name.substr(0, at);
  // Must come before the lookups: the levy is in neither table and would be reported as an unknown
  // name.
  if (name == kLevyName) return read_levy(text, shock, value, month, ranked, selector);
  const ParameterInfo* parameter = find_parameter(name);
  const InterventionAction* table = find_action(name);
  if (parameter == nullptr && table == nullptr) {
    refuse(text, "unknown parameter or action '" + one_line_text(name) + "'" + did_you_mean(name, known_names()));
  }
  // A name found in both tables would be taken as a parameter.
  if (parameter != nullptr) {
    if (shock) refuse(text, "a parameter is set with " + std::string(name) + "=VALUE");
    if (ranked) {
      refuse(text, "a parameter takes no @top or @bottom: they name households, for " + std::string(kRankedNames));
    }
    check_settable(text, *parameter);
    // A default parameter set serves to test this one value and to get its canonical spelling.
    // Limits that tie parameters together depend on the run and its other interventions, so
    // check_schedule() tests them later.
    Parameters scratch;
    try {
      set_parameter(scratch, name, value);
    } catch (const ParameterError& error) {
      refuse(text, error.what());
    }
    out.target = InterventionTarget::parameter;
    out.operation = InterventionOperation::set;
    out.parameter = parameter->name;
    // Stores the text written back from the parsed value, not what the user typed, so equal values
    // spelt differently give the same intervention text.
    out.value = parameter_text(scratch, *parameter);
    return out;
  }
  const std::string n(name);
  // From here on the name is a table action, and those take no plain '='. The hint offers += only
  // where the row allows it.
  if (!shock) {
    refuse(text, table->adds ? n + " is an action, not a parameter: give " + n + "+=AMOUNT or " + n + "*=FACTOR"
                             : n + " is an action, not a parameter: give " + n + "*=FACTOR");
  }
  out.target = table->target;
  if (ranked) {
    // Of the table rows only household_money takes a rank; the levy, which also does, has returned
    // already. The employed and unemployed groups are refused although they are households too.
    if (table->target != InterventionTarget::household_money) {
      refuse(text, n + " takes no @top or @bottom: households are named by money rank for " + kRankedNames);
    }
    read_money_rank(text, selector, out);
  }
  // The plain '=' is refused above, so the operator is '+' here or '*' in the else branch.
  if (op == '+') {
    if (!table->adds) refuse(text, n + " takes only *=FACTOR");
    out.operation = InterventionOperation::add;
    out.amount = number_of(text, value, "amount");
    // Both ends are allowed. For firm_money the least amount is 0, so firm_money+=-1 is refused
    // while household_money+=-1 passes.
    if (out.amount < table->add_least || out.amount > table->add_most) {
      refuse(text, "the amount added to " + n + " must be from " + limit_text(table->add_least) + " to " +
                       limit_text(table->add_most) + ", got " + number_text(out.amount));
    }
  } else {
    out.operation = InterventionOperation::multiply;
    out.amount = number_of(text, value, "factor");
    // Two kinds of lower limit: prices and wages need a factor strictly above 0, while money may
    // be multiplied by 0, which empties it. The upper limit is included for both.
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
  // Puts the month in front so that errors read the same as for a full text. The joined string
  // lives until the call returns, which is long enough because an Intervention holds its own
  // strings.
  return parse_action(std::to_string(month) + ":" + std::string(action), action, month);
}

Intervention parse_intervention(std::string_view text) {
  // Only the first ':' separates the month; whatever follows it goes to the action unchanged.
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

// Chooses by operation first, since a parameter set and a levy have no row for action_of() to
// find. The rank goes between name and operator, the order parse_action() splits them in.
std::string intervention_action_text(const Intervention& intervention) {
  switch (intervention.operation) {
    case InterventionOperation::set:
      return intervention.parameter + "=" + intervention.value;
    case InterventionOperation::add:
      return action_of(intervention.target).name + rank_text(intervention) + "+=" + number_text(intervention.amount);
    case InterventionOperation::levy:
      return kLevyName + rank_text(intervention) + "=" + number_text(intervention.amount);
    case InterventionOperation::multiply:
      break;
  }
  return action_of(intervention.target).name + rank_text(intervention) + "*=" + number_text(intervention.amount);
}

std::string intervention_text(const Intervention& intervention) {
  return std::to_string(intervention.month) + ":" + intervention_action_text(intervention);
}

std::string schedule_text(std::span<const Intervention> schedule) {
  std::string text;
  for (const Intervention& intervention : schedule) {
    // The separator goes in front of each text but the first, so nothing trails and an empty
    // schedule gives an empty string.
    if (!text.empty()) text += ';';
    text += intervention_text(intervention);
  }
  return text;
}

std::vector<Intervention> ordered_schedule(std::vector<Intervention> schedule) {
  // The sort must be stable because the order within a month changes results: for a household with
  // money 2, +=1 then *=0.5 gives 1.5, and the reverse gives 2.
  std::stable_sort(schedule.begin(), schedule.end(),
                   [](const Intervention& a, const Intervention& b) { return a.month < b.month; });
  return schedule;
}

void check_schedule(const Parameters& built, std::span<const Intervention> schedule) {
  const std::vector<Intervention> ordered = ordered_schedule({schedule.begin(), schedule.end()});
  // Carries over from month to month, so a set is judged against the sets of earlier months as
  // well as the parameters the run was built with.
  Parameters params = built;
  // A month's parameter sets apply together, so they are checked together,
  // after the last of them: phi_min=6 then phi_max=9 is as good as the reverse.
  std::string month_texts;
  for (std::size_t i = 0; i < ordered.size(); ++i) {
    const Intervention& intervention = ordered[i];
    const std::string text = intervention_text(intervention);
    if (intervention.month < 1) refuse(text, "the month must be a whole number >= 1");
    if (intervention.target == InterventionTarget::parameter) {
      // Repeats the parser's checks on name and settability, because an Intervention is a plain
      // struct that can be filled in without being parsed.
      const ParameterInfo* info = find_parameter(intervention.parameter);
      if (info == nullptr) refuse(text, unknown_parameter_message(intervention.parameter));
      check_settable(text, *info);
      try {
        set_parameter(params, intervention.parameter, intervention.value);
      } catch (const ParameterError& error) {
        refuse(text, error.what());
      }
      // The joiner closes one quote and opens the next; the message adds the outer pair. Two sets
      // in month 12 read: interventions '12:phi_min=6' and '12:phi_max=9'. The same joiner decides
      // below between singular and plural.
      month_texts += (month_texts.empty() ? "" : "' and '") + text;
    }
    // Relies on the list being sorted by month. The size test comes first so that the last entry
    // does not look past the end.
    const bool month_ends = i + 1 == ordered.size() || ordered[i + 1].month != intervention.month;
    // A month with only agent shocks leaves the parameters as they were, so there is nothing new
    // to check.
    if (!month_ends || month_texts.empty()) continue;
    try {
      check_parameters(params);
    } catch (const ParameterError& error) {
      throw InterventionError(
          (month_texts.find("' and '") == std::string::npos ? "intervention '" : "interventions '") + month_texts +
          "': " + error.what() + " (from month " + std::to_string(intervention.month) + " on)");
    }
    // Starts the next month with no names, so an error there does not blame sets that were already
    // accepted.
    month_texts.clear();
  }
}

Parameters parameters_in_force(const Parameters& built, std::span<const Intervention> schedule, std::int64_t month) {
  Parameters params = built;
  for (const Intervention& intervention : ordered_schedule({schedule.begin(), schedule.end()})) {
    // The copy is in month order, so the first later month ends the search. Sets of `month` itself
    // still count.
    if (intervention.month > month) break;
    if (intervention.target == InterventionTarget::parameter) {
      // Later sets overwrite earlier ones, so the last set of a parameter up to `month` wins;
      // agent shocks are passed over.
      set_parameter(params, intervention.parameter, intervention.value);
    }
  }
  return params;
}

std::string_view money_rank_meaning() { return kRankMeaning; }

const std::vector<InterventionKind>& intervention_kinds() {
  // Built on the first call and kept, so the reference handed out stays valid and later calls cost
  // nothing. The order is the parameter set, the table actions in row order, then the levy.
  static const std::vector<InterventionKind> kinds = [] {
    std::vector<InterventionKind> out;
    std::string fixed;
    for (const auto& parameter : kConstructionOnly) fixed += std::string(fixed.empty() ? "" : ", ") + parameter.name;
    // The parameters no rule reads are refused too: changing them would change nothing.
    std::string unread;
    for (const ParameterInfo& info : parameter_table()) {
      if (info.read_by) continue;
      unread += std::string(unread.empty() ? "" : ", ") + info.name;
    }
    out.push_back({"parameter",
                   "MONTH:NAME=VALUE",
                   {"="},
                   false,
                   "set parameter NAME from month MONTH on (any parameter a rule reads; not " + fixed +
                       ", fixed when the model is built" +
                       (unread.empty() ? "" : ", nor " + unread + ", which no rule reads") + ")",
                   "the parameter's own range (--list-parameters), checked against the parameters then in force"});
    for (const auto& action : kActions) {
      // Mirrors the test in parse_action(); if another target is to take a rank, both must change,
      // or the help and the parser disagree.
      const bool ranks = action.target == InterventionTarget::household_money;
      InterventionKind kind{action.name, "", {}, ranks, action.meaning, ""};
      const std::string factor_limits =
          std::string("factor X ") + (action.factor_positive ? "above 0" : "from " + limit_text(action.factor_least)) +
          (action.factor_positive ? " and at most " : " to ") + limit_text(action.factor_most);
      if (action.adds) {
        kind.form = std::string("MONTH:") + action.name + "+=X or *=X";
        kind.operators = {"+=", "*="};
        kind.limits = "amount X from " + limit_text(action.add_least) + " to " + limit_text(action.add_most) + "; " +
                      factor_limits + ": " + action.reason;
      } else {
        kind.form = std::string("MONTH:") + action.name + "*=X";
        kind.operators = {"*="};
        kind.limits = factor_limits + ": " + action.reason;
      }
      out.push_back(std::move(kind));
    }
    out.push_back({kLevyName, std::string("MONTH:") + kLevyName + "=SHARE", {"="}, true, kLevyMeaning, kLevyLimits});
    // Runs after every kind is in the list, so the rank note reaches household_money and the levy
    // from one place.
    for (InterventionKind& kind : out) {
      if (kind.money_rank) {
        kind.meaning += "; " + kind.name + "@topS or " + kind.name +
                        "@bottomS: only the share S of households with the most or the least money";
      }
    }
    return out;
  }();
  return kinds;
}

namespace {

// `words` in lines of at most 100 columns, each indented by 24 spaces.
std::string help_lines(std::string_view words) {
  constexpr std::size_t kIndent = 24;
  constexpr std::size_t kWidth = 100;
  std::string text;
  std::size_t column = 0;
  while (!words.empty()) {
    // find() gives npos at the last word; the min turns that into the remaining length. The second
    // min keeps remove_prefix() from going past the end when no space follows.
    const std::size_t end = std::min(words.find(' '), words.size());
    const std::string_view word = words.substr(0, end);
    words.remove_prefix(std::min(end + 1, words.size()));
    // The 1 is the space before the word. At column 95 a word of 4 ends exactly at 100 and stays;
    // one of 5 starts a new line. A word too long for any line is not split: it gets its own line
    // and runs over.
    if (column > 0 && column + 1 + word.size() > kWidth) {
      text += '\n';
      column = 0;
    }
    if (column == 0) {
      text += std::string(kIndent, ' ');
      column = kIndent;
    } else {
      text += ' ';
      ++column;
    }
    text += word;
    column += word.size();
  }
  return text + "\n";
}

}  // namespace

std::string interventions_help() {
  std::string text;
  for (const InterventionKind& kind : intervention_kinds()) {
    text += "    " + kind.form + "\n" + help_lines(kind.meaning);
  }
  return text + "    MONTH:NAME@topS..., MONTH:NAME@bottomS...\n" + help_lines(kRankMeaning);
}

// The model's side.

void MacroModel::use_parameters(const Parameters& params) {
  // The values are held in three places: the whole set in in_force_, the model's own copies, and
  // the copies in each agent. All are renewed together here, so that no rule reads an old value
  // after a change.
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
    // The current month counts as run, since its interventions apply at its start: at step_count
    // 12, month 12 is refused and 13 accepted.
    if (intervention.month <= step_count) {
      refuse(intervention_text(intervention), "month " + std::to_string(intervention.month) +
                                                  " has already been run (the run is at month " +
                                                  std::to_string(step_count) + "); give a later month");
    }
  }
  std::vector<Intervention> all = interventions_;
  // New entries go after the existing ones, and the stable sort keeps that order within a month,
  // so an added set of the same parameter in the same month wins.
  all.insert(all.end(), added.begin(), added.end());
  // Checks old and new together against the parameters the model was built with, not those now in
  // force, because the schedule is replayed from its start. A refusal throws before interventions_
  // is touched, so the old schedule stays.
  check_schedule(params_, all);
  interventions_ = ordered_schedule(std::move(all));
}

// Unlike schedule_interventions(), this replaces the schedule and accepts months already run.
void MacroModel::restore_interventions(const std::vector<Intervention>& schedule) {
  check_schedule(params_, schedule);
  interventions_ = ordered_schedule(schedule);
  // Brings back the parameter sets of months up to step_count. Shocks to money, prices and wages
  // from those months are not applied again, as that would count them twice.
  use_parameters(hm::parameters_in_force(params_, interventions_, step_count));
}

namespace {

// Refuses, before anything changes, the month's shocks to prices or wages
// that would leave one that is not a positive normal number (0, a subnormal,
// or infinity: a factor "above 0" can still round a price to 0). The shocks
// of one month compound in order, as they apply.
void check_prices_and_wages_due(const std::vector<Intervention>& schedule, const std::vector<Firm>& firms,
                                std::int64_t month) {
  for (const bool wages : {false, true}) {
    const InterventionTarget target = wages ? InterventionTarget::firm_wage : InterventionTarget::firm_price;
    // Most months have no such shock, so the walk over all firms is skipped unless one is due.
    const bool any = std::any_of(schedule.begin(), schedule.end(),
                                 [&](const Intervention& i) { return i.month == month && i.target == target; });
    if (!any) continue;
    for (const Firm& firm : firms) {
      // Works on a copy of the price or wage, following the month's factors one after another, so
      // the firm itself is unchanged if the check throws.
      double value = wages ? firm.w : firm.p;
      for (const Intervention& intervention : schedule) {
        if (intervention.month != month || intervention.target != target) continue;
        const double before = value;
        value *= intervention.amount;
        // isnormal() is false for 0, subnormals, infinity and NaN. A price of 1e-306 times 0.001
        // gives 1e-309, below the least normal double of about 2.2e-308, and is refused although
        // the factor is above 0.
        if (std::isnormal(value) && value > 0) continue;
        refuse(intervention_text(intervention),
               "it would leave firm " + std::to_string(firm.unique_id) + "'s " + (wages ? "wage" : "price") + " at " +
                   number_text(value) + " (" + number_text(before) + " * " + number_text(intervention.amount) +
                   "), not a positive normal number; refused before month " + std::to_string(month) + " runs");
      }
    }
  }
}

}  // namespace

void MacroModel::check_next_month_shocks(const std::vector<Intervention>& added) const {
  std::vector<Intervention> all = interventions_;
  all.insert(all.end(), added.begin(), added.end());
  // Looks one month ahead because step_count still names the last month run. Nothing is stored, so
  // a caller can test additions before scheduling them.
  check_prices_and_wages_due(ordered_schedule(std::move(all)), Firm_list, step_count + 1);
}

void MacroModel::apply_interventions_due() {
  // Here step_count already names the month being started. The check covers all of the month's
  // price and wage shocks before the loop applies the first intervention, so a refusal does not
  // leave the month half applied.
  check_prices_and_wages_due(interventions_, Firm_list, step_count);
  for (const Intervention& intervention : interventions_) {
    // An exact match: the schedule keeps its past entries, and they must not apply a second time.
    if (intervention.month != step_count) continue;
    const double x = intervention.amount;
    const bool add = intervention.operation == InterventionOperation::add;
    // Any operation other than add multiplies, which suits the agent-field targets; the parameter
    // and levy cases do not use it.
    const auto change = [&](double& field) { field = add ? field + x : field * x; };
    switch (intervention.target) {
      case InterventionTarget::parameter: {
        // Starts from the parameters in force, so this set adds to earlier ones. Limits between
        // parameters are not tested at this point, since a month's sets may pass through a mixed
        // state that only the last of them completes.
        Parameters params = in_force_;
        set_parameter(params, intervention.parameter, intervention.value);
        use_parameters(params);
        break;
      }
      case InterventionTarget::household_money:
        if (intervention.rank == MoneyRank::all) {
          for (Household& household : Household_list) change(household.m);
        } else {
          // The ranking is worked out once, before the loop changes any money, so the changes
          // cannot alter who is chosen. A later ranked shock in the same month ranks again, on the
          // money as it then stands.
          for (const std::size_t i :
               households_by_money_rank(Household_list, intervention.rank, intervention.rank_share)) {
            change(Household_list[i].m);
          }
        }
        break;
      case InterventionTarget::household_money_levy:
        // Here x is the share levied. The rank picks who pays; the full household list is passed
        // as well because the rebate goes to all.
        levy_with_equal_rebate(Household_list,
                               households_by_money_rank(Household_list, intervention.rank, intervention.rank_share), x);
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
