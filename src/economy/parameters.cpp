/*
 * Describes every numeric model parameter as a row of constant data and does the reading, printing
 * and checking of values from those rows. A value arriving as text goes through set_parameter,
 * which finds the row by name, parses the text by the row's kind and writes through the row's
 * member pointer. check_parameters must then run on the finished set, because setting tests no
 * limits and some limits tie two parameters together. The range texts and warnings are built from
 * the same rows, so a changed limit shows up in the messages without further edits. The two tables
 * are the only shared state, and compile-time assertions tie their sizes to the Parameters struct.
 */
#include "economy/parameters.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "toolkit/closest_name.hpp"
#include "toolkit/field_count.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

constexpr auto kWhole = ParameterKind::whole;
constexpr auto kReal = ParameterKind::real;

// Agent ids and list positions are 32-bit, so the whole population must fit.
constexpr std::int64_t kMaxAgents = 4294967295;
// Stock and demand counters are 64-bit: with at most kMaxAgents workers a
// day's output lambda_ x workers fits when lambda_ does not pass this.
constexpr std::int64_t kMaxLambda = 2147483647;
// Accumulated demand stays below 2^63; a band factor up to this keeps its
// product with that demand finite (1e289 x 2^63 < 1.8e308).
constexpr double kMaxBandFactor = 1e289;

// Designated initializers must follow the member order of ParameterInfo, and a field left out
// keeps its default: the widest limits, no related parameter, no reader. So xi, with no limits
// given, takes any finite number, and alpha, with no read_by, counts as read by no rule. A name in
// at_most, greater_than or sum_with must be that of a row of the same kind, because the checks
// read the other value through the pointer for this row's kind. Row order also decides which of
// several bad values is reported first.
constexpr ParameterInfo kTable[] = {
    {.name = "seed",
     .kind = kWhole,
     .whole = &Parameters::seed,
     .whole_least = 0,
     .whole_most = 4294967295,
     .meaning = "seed of the model generator, which makes the household and firm endowments, the initial "
                "supplier links and every month-start wage draw; the entropy stream makes all other draws, so "
                "changing only the entropy seed leaves these the same",
     .read_by = "construction",
     .reason = "the model generator takes a 32-bit seed"},
    {.name = "init_households",
     .kind = kWhole,
     .whole = &Parameters::init_households,
     .whole_least = 1,
     .sum_with = "init_firms",
     .sum_most = kMaxAgents,
     .meaning = "number of households",
     .read_by = "construction",
     .reason = "the indicators average over households, so at least one; agent ids are 32-bit, so households "
               "and firms together at most 4294967295"},
    {.name = "init_firms",
     .kind = kWhole,
     .whole = &Parameters::init_firms,
     .whole_least = 2,
     .greater_than = "num_typeA",
     .meaning = "number of firms",
     .read_by = "construction",
     .reason = "construction and supplier rewiring look for a firm that is not yet one of a household's "
               "num_typeA suppliers, so more firms than num_typeA"},
    {.name = "num_typeA",
     .kind = kWhole,
     .whole = &Parameters::num_typeA,
     .whole_least = 1,
     .meaning = "number of supplier firms per household",
     .read_by = "construction, update_type_a_price, update_households_average_prices",
     .reason = "update_type_a_price draws one of a household's suppliers and update_households_average_prices "
               "divides by num_typeA, so at least 1"},
    {.name = "delta",
     .kind = kReal,
     .real = &Parameters::delta,
     .real_least = 0,
     .real_most = 1,
     .meaning = "bound of the random relative wage change per month: new_wage multiplies a wage by 1 + u, "
                "u uniform in [-delta, delta)",
     .read_by = "new_wage",
     .reason = "a bound, so not negative; above 1, 1 + u can be negative and new_wage turns wages negative, "
               "after which they grow without bound"},
    {.name = "phi_max",
     .kind = kReal,
     .real = &Parameters::phi_max,
     .real_least = 0,
     .meaning = "factor on a firm's marginal cost mc giving the upper edge of its price band",
     .read_by = "update_price_range",
     .reason = "a negative factor gives a negative price edge"},
    {.name = "phi_min",
     .kind = kReal,
     .real = &Parameters::phi_min,
     .real_least = 0,
     .at_most = "phi_max",
     .meaning = "factor on a firm's marginal cost mc giving the lower edge of its price band",
     .read_by = "update_price_range",
     .reason = "a negative factor gives a negative price edge; above phi_max the lower edge lies above the "
               "upper one"},
    {.name = "theta",
     .kind = kReal,
     .real = &Parameters::theta,
     .real_least = 0,
     .real_most = 1,
     .meaning = "probability that a firm whose stock is outside its band moves its price, and bound of the "
                "relative size of the move",
     .read_by = "update_demand_for_labour, increase_price, decrease_price",
     .reason = "a probability; above 1, decrease_price can multiply a price by a negative factor"},
    {.name = "Phi_max",
     .kind = kReal,
     .real = &Parameters::Phi_max,
     .real_least = 0,
     .real_most = kMaxBandFactor,
     .meaning = "factor on a firm's accumulated demand d giving the upper edge of its inventory band",
     .read_by = "update_inv_range",
     .reason = "a negative factor gives a negative inventory edge; above 1e289 its product with the "
               "accumulated demand (below 2^63) can be infinite"},
    {.name = "Phi_min",
     .kind = kReal,
     .real = &Parameters::Phi_min,
     .real_least = 0,
     .real_most = kMaxBandFactor,
     .at_most = "Phi_max",
     .meaning = "factor on a firm's accumulated demand d giving the lower edge of its inventory band",
     .read_by = "update_inv_range",
     .reason = "as Phi_max; above Phi_max the lower edge lies above the upper one"},
    {.name = "alpha",
     .kind = kReal,
     .real = &Parameters::alpha,
     .meaning = "stored in every household",
     .reason = "read by no rule, so any finite value"},
    {.name = "Psi_price",
     .kind = kReal,
     .real = &Parameters::Psi_price,
     .real_least = 0,
     .real_most = 1,
     .meaning = "probability that a household considers a cheaper supplier at a month-start",
     .read_by = "update_type_a_price",
     .reason = "a probability"},
    {.name = "Psi_quant",
     .kind = kReal,
     .real = &Parameters::Psi_quant,
     .meaning = "accepted and ignored: the quantity-based supplier rewiring has no probability gate",
     .reason = "read by no rule, so any finite value"},
    {.name = "xi",
     .kind = kReal,
     .real = &Parameters::xi,
     .meaning = "least relative price advantage (old - new) / old for which a household switches to a cheaper "
                "supplier",
     .read_by = "update_type_a_price",
     .reason = "any finite value is sound: below 0 households also switch to dearer suppliers, above 1 they "
               "never switch"},
    {.name = "beta",
     .kind = kWhole,
     .whole = &Parameters::beta,
     .whole_least = 0,
     .meaning = "number of firms an unemployed household tries at one month-start",
     .read_by = "update_type_b",
     .reason = "a number of draws"},
    {.name = "pi",
     .kind = kReal,
     .real = &Parameters::pi,
     .real_least = 0,
     .real_most = 1,
     .meaning = "probability that an employed household paid at least its reservation wage looks for a "
                "better-paid job at a month-start",
     .read_by = "update_type_b",
     .reason = "a probability"},
    {.name = "n",
     .kind = kWhole,
     .whole = &Parameters::n,
     .whole_least = 0,
     .meaning = "most suppliers a household visits in one day",
     .read_by = "good_market_daily_events",
     .reason = "a number of visits"},
    {.name = "gamma",
     .kind = kWhole,
     .whole = &Parameters::gamma,
     .meaning = "value of a firm's open-position month counter at which it raises its wage by 10%",
     .read_by = "update_demand_for_labour",
     .reason = "any whole number is sound: the counter starts at 0 and only rises, so with a negative gamma "
               "the rise never happens"},
    {.name = "lambda_",
     .kind = kWhole,
     .whole = &Parameters::lambda_,
     .whole_least = 0,
     .whole_most = kMaxLambda,
     .meaning = "units produced per worker per day",
     .read_by = "produce",
     .reason = "below 0 production takes stock below 0; above 2147483647, lambda_ x workers (up to "
               "4294967295 of them) can overflow the 64-bit stock count"},
    {.name = "Theta",
     .kind = kReal,
     .real = &Parameters::Theta,
     .meaning = "stored in every firm",
     .reason = "read by no rule, so any finite value"},
};

// These rows use own limits only. The checks against other parameters walk kTable alone, so an
// at_most or sum_with given here would not be enforced. The own limits hold even while the row's
// variant is off, so a start_money of -1 is refused in a run without steady_start. Adding a row
// also means raising kVariantParameterCount and adding the member to Parameters, or the build
// stops.
constexpr VariantParameter kVariantTable[] = {
    {.info = {.name = "reserve_share",
              .kind = kReal,
              .real = &Parameters::reserve_share,
              .real_least = 0,
              .real_most = 12,
              .meaning = "the reserve m_buffer a firm keeps before dividends, as a share of its month's wage bill "
                         "(w x workers)",
              .read_by = "firms_pay_profits (firm_reserve)",
              .reason = "a share, so not negative; at most a year of wages, beyond which the reserve holds the "
                        "economy's money away from households"},
     .variant = Variant::firm_reserve},
    {.info = {.name = "wage_cut",
              .kind = kReal,
              .real = &Parameters::wage_cut,
              .real_least = 0,
              .real_most = 1,
              .meaning = "share by which an unemployed household lowers its reservation wage each month",
              .read_by = "update_type_b (adaptive_reservation_wages)",
              .reason = "a share of the wage; above 1 the reservation wage turns negative"},
     .variant = Variant::adaptive_reservation_wages},
    {.info = {.name = "start_money",
              .kind = kReal,
              .real = &Parameters::start_money,
              .real_least = 0,
              .real_most = 1e6,
              .meaning = "a household's starting money as a multiple of its employer's wage (times its money draw)",
              .read_by = "construction (steady_start)",
              .reason = "money is not negative; a million months of wages is far beyond any use and keeps the "
                        "totals finite"},
     .variant = Variant::steady_start},
    {.info = {.name = "spend_share",
              .kind = kReal,
              .real = &Parameters::spend_share,
              .real_least = 0,
              .real_most = 1,
              .meaning = "share of its money a household spends in a month beyond its income",
              .read_by = "the month-start consumption plan (income_consumption)",
              .reason = "a share of money: 0 spends income alone, 1 all of it"},
     .variant = Variant::income_consumption},
    {.info = {.name = "indexation",
              .kind = kReal,
              .real = &Parameters::indexation,
              .real_least = 0,
              .real_most = 2,
              .meaning = "share of the latest monthly price inflation that every firm passes to its wage",
              .read_by = "the month-start wage review (indexed_wages)",
              .reason = "0 leaves wages alone, 1 indexes them fully; above 2 a price move would turn into a "
                        "larger and larger wage move"},
     .variant = Variant::indexed_wages},
};

// Being noreturn lets callers use a value right after the test that refused its absence. The
// reason continues the sentence "parameter NAME ...", so it starts with words such as "must be" or
// "plus".
[[noreturn]] void refuse(std::string_view name, const std::string& reason) {
  throw ParameterError("parameter " + std::string(name) + " " + reason);
}

// A limit as people write it: whole numbers without a fractional part.
std::string limit_text(double x) {
  // The bound of 1e15 comes before the cast because converting a double beyond the range of long
  // long is undefined. So 1e6 prints as 1000000 and 0 as 0 without decimals, while 1e289, also a
  // whole value, goes to number_text.
  if (x == std::trunc(x) && std::fabs(x) < 1e15) return std::to_string(static_cast<long long>(x));
  return number_text(x);
}

// Limits equal to the extremes of the type mean "no limit", matching the defaults in
// ParameterInfo, and are left out of the text. The unlimited case is tested first, otherwise gamma
// would read "at least" the lowest 64-bit number. As it stands, beta gives "at least 0" and seed
// "0 to 4294967295". check_parameters looks for " to " and for the opening "any finite" in this
// result, so a change of wording here must be carried over there.
std::string own_range_text(const ParameterInfo& info) {
  if (info.kind == ParameterKind::whole) {
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    constexpr auto highest = std::numeric_limits<std::int64_t>::max();
    if (info.whole_least == lowest && info.whole_most == highest) return "any whole number";
    if (info.whole_most == highest) return "at least " + std::to_string(info.whole_least);
    if (info.whole_least == lowest) return "at most " + std::to_string(info.whole_most);
    return std::to_string(info.whole_least) + " to " + std::to_string(info.whole_most);
  }
  // For double the most negative value is lowest(); min() is the smallest positive normal number
  // and would not match the default limit.
  constexpr double lowest = std::numeric_limits<double>::lowest();
  constexpr double highest = std::numeric_limits<double>::max();
  if (info.real_least == lowest && info.real_most == highest) return "any finite number";
  if (info.real_most == highest) return "at least " + limit_text(info.real_least);
  if (info.real_least == lowest) return "at most " + limit_text(info.real_most);
  return limit_text(info.real_least) + " to " + limit_text(info.real_most);
}

// Tests the row's own limits only, both ends included. A real without limits, such as xi, still
// fails here when it is NaN or infinite, since set_parameter is not the only way a value can get
// into the plain struct.
bool within_own_limits(const Parameters& params, const ParameterInfo& info) {
  if (info.kind == ParameterKind::whole) {
    const std::int64_t v = params.*(info.whole);
    return info.whole_least <= v && v <= info.whole_most;
  }
  const double v = params.*(info.real);
  return std::isfinite(v) && info.real_least <= v && v <= info.real_most;
}

// The parameter that another one's limit names (the table names only its own
// parameters, each of the same kind as the one whose limit it is).
const ParameterInfo& related(const char* name) { return *find_parameter(name); }

// True when the two names have the same letters, ignoring case.
bool same_but_for_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF, which a plain char can hold.
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// With one row per member of Parameters, each naming a distinct member
// through the pointer its kind needs, the table covers the struct exactly: a
// parameter added to the struct and not to the table stops the build.
constexpr bool covers_each_parameter_once() {
  // Compares each row with the rows before it, so every pair is looked at once. Together with the
  // row count asserted below, distinct members mean that none is left out: a member named twice
  // would otherwise hide a missing one while the count still agreed.
  for (std::size_t a = 0; a < std::size(kTable); ++a) {
    const ParameterInfo& x = kTable[a];
    // Each comparison demands that a pointer is set exactly when the kind calls for it. A whole
    // row with no whole pointer fails, and so does a whole row that also sets the real one.
    if ((x.kind == ParameterKind::whole) != (x.whole != nullptr) ||
        (x.kind == ParameterKind::real) != (x.real != nullptr)) {
      return false;
    }
    for (std::size_t b = 0; b < a; ++b) {
      const ParameterInfo& y = kTable[b];
      // The null tests come first because two real rows both have a null whole pointer, which
      // would otherwise count as the same member.
      if ((x.whole && x.whole == y.whole) || (x.real && x.real == y.real)) return false;
    }
  }
  return true;
}
// Every member but `variants` (the run's rule variants, not a number) and the
// variants' own parameters is a row of the table.
static_assert(field_count<Parameters>() == std::size(kTable) + 1 + std::size(kVariantTable),
              "every member of Parameters needs its row in the parameter table (and no more)");
static_assert(covers_each_parameter_once(), "the parameter table names a member twice or by the wrong kind");
static_assert(std::size(kVariantTable) == kVariantParameterCount, "kVariantParameterCount counts the variant table");

}  // namespace

// The span looks into an array that lives as long as the program, so callers may keep it or
// pointers to its rows. Other functions here recognise a row by its address, so pass on a
// reference to the row itself and not a copy.
std::span<const ParameterInfo> parameter_table() { return kTable; }

std::span<const VariantParameter> variant_parameter_table() { return kVariantTable; }

// The pointers lead into the static table and stay valid after the call. The loop variable has to
// remain a reference for that: taking the address of a copy would leave dangling pointers. With no
// variant on, the result is empty.
std::vector<const ParameterInfo*> recorded_variant_parameters(const Parameters& params) {
  std::vector<const ParameterInfo*> out;
  for (const auto& row : kVariantTable) {
    if (params.variants.has(row.variant)) out.push_back(&row.info);
  }
  return out;
}

// Compares whole names exactly, so "Theta" and "theta" find different rows. The scan is linear
// over the two small tables, and the row's address is returned, which the identity comparisons in
// the warning and range functions depend on.
const ParameterInfo* find_parameter(std::string_view name) {
  for (const auto& info : kTable) {
    if (name == info.name) return &info;
  }
  for (const auto& row : kVariantTable) {
    if (name == row.info.name) return &row.info;
  }
  return nullptr;
}

// Variant parameters are offered as suggestions too, whether or not their variant is on, because
// this function does not know the run's variants.
std::string unknown_parameter_message(std::string_view name) {
  std::vector<std::string_view> names;
  for (const auto& info : kTable) names.emplace_back(info.name);
  for (const auto& row : kVariantTable) names.emplace_back(row.info.name);
  return "unknown parameter '" + one_line_text(name) + "'" + did_you_mean(name, names);
}

// The member is written only after the text has parsed, so a throw leaves params as it was. A
// readable value outside its limits is stored: "2" for theta is accepted here and refused later by
// check_parameters. This lets a caller set phi_min and phi_max in either order, even if they
// conflict for a moment.
void set_parameter(Parameters& params, std::string_view name, std::string_view text) {
  const ParameterInfo* info = find_parameter(name);
  if (!info) throw ParameterError(unknown_parameter_message(name));
  if (info->kind == ParameterKind::whole) {
    const std::optional<std::int64_t> value = read_whole(text, true);
    if (!value) {
      refuse(name, "must be a whole number (" + parameter_range_text(*info) + "), got '" + one_line_text(text) + "'" +
                       beyond_64_bits_words(text, true));
    }
    params.*(info->whole) = *value;
  } else {
    double value = 0;
    // Parsing goes into a local so that a failed read cannot disturb params. When the text is no
    // number at all, the message already says so with "must be a finite number"; for the other
    // problems a clause with the particular cause is added.
    if (const RealTextProblem problem = read_real_text(text, value); problem != RealTextProblem::none) {
      refuse(name, "must be a finite number (" + parameter_range_text(*info) + "), got '" + one_line_text(text) + "'" +
                       (problem == RealTextProblem::not_number ? "" : ", which " + real_text_problem_words(problem)));
    }
    params.*(info->real) = value;
  }
}

std::string parameter_text(const Parameters& params, const ParameterInfo& info) {
  if (info.kind == ParameterKind::whole) return std::to_string(params.*(info.whole));
  return number_text(params.*(info.real));
}

// Joins the row's own range with its limits against others, including those written in another
// parameter's row. For init_firms this gives "at least 2, above num_typeA; init_households +
// init_firms at most 4294967295", where the last part comes from the row of init_households.
std::string parameter_range_text(const ParameterInfo& info) {
  std::string text = own_range_text(info);
  if (info.at_most) text += ", not above " + std::string(info.at_most);
  if (info.greater_than) text += ", above " + std::string(info.greater_than);
  // The same limits seen from the other side.
  for (const auto& other : kTable) {
    // Only phi_min carries the at_most for its pair, so this reversed reading is what makes
    // phi_max say "at least 0, not below phi_min". In the same way num_typeA gets "below
    // init_firms" from the greater_than in the row of init_firms.
    if (other.at_most && info.name == std::string_view(other.at_most)) text += ", not below " + std::string(other.name);
    if (other.greater_than && info.name == std::string_view(other.greater_than)) {
      text += ", below " + std::string(other.name);
    }
  }
  for (const auto& other : kTable) {
    if (!other.sum_with) continue;
    // The sum is shown for both of its parameters: the row that holds it is recognised by address,
    // the other one by name.
    if (&other == &info || info.name == std::string_view(other.sum_with)) {
      text += "; " + std::string(other.name) + " + " + other.sum_with + " at most " + std::to_string(other.sum_most);
    }
  }
  return text;
}

// Works in passes and throws at the first problem. All own limits are tested before any relation,
// because the relations rely on them: comparisons need values that are not NaN, and the sum needs
// values that are not negative.
void check_parameters(const Parameters& params) {
  std::vector<const ParameterInfo*> checked;
  for (const auto& info : kTable) checked.push_back(&info);
  for (const auto& row : kVariantTable) checked.push_back(&row.info);
  for (const ParameterInfo* row : checked) {
    const ParameterInfo& info = *row;
    if (within_own_limits(params, info)) continue;
    const std::string range = own_range_text(info);
    // Fits the range text into a sentence. "0 to 1" becomes "must be from 0 to 1", "at least 0"
    // needs only "must be", and "any finite number" becomes "must be a finite number", which is
    // the case of a NaN in xi.
    std::string wanted = "must be " + range;
    if (range.find(" to ") != std::string::npos) wanted = "must be from " + range;
    if (range.starts_with("any finite")) wanted = "must be a finite number";
    refuse(info.name, wanted + ", got " + parameter_text(params, info));
  }
  for (const auto& info : kTable) {
    // Related parameters are of the same kind, so comparing as doubles or as
    // whole numbers is exact in each case.
    if (info.at_most) {
      const ParameterInfo& other = related(info.at_most);
      // Equality passes here, so phi_min may equal phi_max and the price band shrinks to a single
      // value.
      const bool ok = info.kind == ParameterKind::whole ? params.*(info.whole) <= params.*(other.whole)
                                                        : params.*(info.real) <= params.*(other.real);
      if (!ok) {
        refuse(info.name, "must be at most " + std::string(other.name) + " (" + parameter_text(params, other) +
                              "), got " + parameter_text(params, info));
      }
    }
    if (info.greater_than) {
      const ParameterInfo& other = related(info.greater_than);
      // Strict, unlike the limit above: with num_typeA at 7, init_firms at 7 is refused and 8 is
      // the least that passes, which leaves a firm that is not yet among a household's suppliers.
      const bool ok = info.kind == ParameterKind::whole ? params.*(info.whole) > params.*(other.whole)
                                                        : params.*(info.real) > params.*(other.real);
      if (!ok) {
        refuse(info.name, "must be greater than " + std::string(other.name) + " (" + parameter_text(params, other) +
                              "), got " + parameter_text(params, info));
      }
    }
    if (info.sum_with) {
      // Both are whole and at least 0 here (own limits first), so the sum is
      // compared without overflowing.
      const ParameterInfo& other = related(info.sum_with);
      const std::int64_t a = params.*(info.whole);
      const std::int64_t b = params.*(other.whole);
      // For 4294967200 households and 100 firms the right side is 4294967195, so the set is
      // refused. If b is close to the 64-bit maximum the right side is a large negative number
      // that still fits, whereas a + b could overflow.
      if (a > info.sum_most - b) {
        refuse(info.name, "plus " + std::string(other.name) + " must be at most " + std::to_string(info.sum_most) +
                              ", got " + std::to_string(a) + " + " + std::to_string(b));
      }
    }
  }
  // Comes last, so a bad number is reported before a bad combination of variants. The text is
  // thrown as it is, without the "parameter NAME" opening, because the problem belongs to no
  // single parameter.
  if (std::string problem = variant_combination_problem(params.variants); !problem.empty()) {
    throw ParameterError(problem);
  }
}

// Tries three cases in turn: a parameter of the 20 that a variant in use reads, then a variant's
// own parameter, then the plain overload for all others. An empty result means there is nothing to
// warn about.
std::string unread_parameter_warning(const ParameterInfo& info, VariantSet variants) {
  struct ReadUnder {
    std::string_view name;
    Variant variant;
  };
  // Ties the parameters without read_by to the variants that do read them. A row added to kTable
  // without read_by, but used by some variant, needs an entry here, or the warning appears even
  // while that variant is on.
  static constexpr ReadUnder kReadUnder[] = {{"alpha", Variant::money_consumption},
                                             {"Psi_quant", Variant::gated_quantity_rewiring},
                                             {"Theta", Variant::gated_price_moves}};
  for (const ReadUnder& row : kReadUnder) {
    if (row.name == info.name && variants.has(row.variant)) return {};
  }
  // A variant's own parameter is read by its variant alone, and recorded only
  // when that variant is on: without it, setting the value changes nothing.
  for (const VariantParameter& row : kVariantTable) {
    // Rows are matched by address, so info must refer to the table's own row, as find_parameter
    // returns it. A copy would match none, reach the plain overload and, having read_by set,
    // produce no warning.
    if (&row.info != &info) continue;
    if (variants.has(row.variant)) return {};
    return std::string(info.name) + " is read only by the variant " + variant_info(row.variant).name +
           ", which this run does not use, so it changes nothing";
  }
  return unread_parameter_warning(info);
}

// Knows nothing of the run's variants and goes by read_by alone, so it also returns empty for a
// variant's own parameter. The overload above covers that case.
std::string unread_parameter_warning(const ParameterInfo& info) {
  if (info.read_by) return {};
  std::string text = std::string(info.name) + " is read by no rule: setting it has no effect on the economy";
  for (const auto& other : kTable) {
    // The parameter whose name differs from this one in case alone.
    if (&other != &info && same_but_for_case(other.name, info.name)) {
      text += " (did you mean " + std::string(other.name) + "? Names are case-sensitive)";
    }
  }
  return text;
}

}  // namespace hm
