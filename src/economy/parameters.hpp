// Parameters: the model's 20 constructor parameters with their defaults, and
// the one table that describes them: name, kind, limits, meaning, the rules
// that read each one and why its limits are where they are. Everything that
// sets, checks, lists or documents a parameter goes through this table
// (setting by name from text, check_parameters, the runner's help, the Python
// package, sweep files, the dashboard's slider check, docs/model.md).
// A Parameters value is plain data; check_parameters() is what refuses a set
// outside the limits. The limits keep every value the rules handle soundly and
// refuse those for which a rule would make a negative or meaningless quantity.
// Beside the 20 parameters a Parameters value carries the run's rule variants
// (economy/variant_table.hpp), empty by default, and the variants' own
// parameters (variant_parameter_table()); neither is in the table of 20.
// alpha, Psi_quant and Theta, read by no specified rule, are read by the
// money_consumption, gated_quantity_rewiring and gated_price_moves variants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "economy/variant_table.hpp"
#include "toolkit/error.hpp"

namespace hm {

// One line per field; the table below (parameter_table()) holds each one's
// limits, the rules that read it and why, as `household-run --list-parameters` prints.
struct Parameters {
  std::int64_t seed = 1;                // model generator seed: endowments, first supplier links, wage draws
  std::int64_t init_households = 1000;  // number of households
  std::int64_t init_firms = 100;        // number of firms
  std::int64_t num_typeA = 7;           // supplier firms per household (typeA links)
  double delta = 0.019;                 // bound of the monthly relative wage change (new_wage)
  double phi_max = 1.0;                 // upper edge of the price band, as a factor on marginal cost
  double phi_min = 0.25;                // lower edge of the price band, as a factor on marginal cost
  double theta = 0.02;                  // chance a firm outside its band moves its price, and the move's bound
  double Phi_max = 1.15;                // upper edge of the inventory band, as a factor on demand
  double Phi_min = 1.025;               // lower edge of the inventory band, as a factor on demand
  double alpha = 0.9;                   // stored in every household; no rule reads it
  double Psi_price = 0.25;              // chance a household considers a cheaper supplier at month start
  double Psi_quant = 0.25;              // accepted and ignored (quantity rewiring has no gate)
  double xi = 0.01;                     // least relative price advantage for switching supplier
  std::int64_t beta = 50;               // firms an unemployed household tries at month start
  double pi = 0.1;                      // chance a content employed household looks for a better job
  std::int64_t n = 7;                   // most suppliers a household visits in one day
  std::int64_t gamma = 24;              // open-position months after which a firm raises its wage 10%
  std::int64_t lambda_ = 3;             // units produced per worker per day
  double Theta = 0.75;                  // stored in every firm; no rule reads it
  VariantSet variants;                  // rule variants the run uses; empty: the rules as specified
  // The variants' own parameters (variant_parameter_table()): each is read
  // only by one variant and recorded only when that variant is on.
  double reserve_share = 0.1;  // firm_reserve: the reserve a firm keeps, as a share of its wage bill
  double wage_cut = 0.02;      // adaptive_reservation_wages: monthly cut of an unemployed reservation wage
  double start_money = 1.5;    // steady_start: starting money as a multiple of the employer's wage
  double spend_share = 0.1;    // income_consumption: share of money spent each month beyond income
  double indexation = 1.0;     // indexed_wages: share of the latest price inflation passed to wages
};

// How many of Parameters' members are the variants' own parameters
// (variant_parameter_table(); parameters.cpp asserts it).
inline constexpr std::size_t kVariantParameterCount = 5;

// A parameter set or a parameter text that cannot be used; the message begins
// "parameter NAME " (or names the unknown name) and gives the value and range.
class ParameterError : public Error {
 public:
  explicit ParameterError(const std::string& message) : Error(ErrorKind::parameter, message) {}
};

enum class ParameterKind { whole, real };

struct ParameterInfo {
  const char* name;
  ParameterKind kind;
  std::int64_t Parameters::*whole = nullptr;  // set when kind is whole
  double Parameters::*real = nullptr;         // set when kind is real
  // Own limits, both included: whole parameters use the whole pair, real ones
  // the real pair. Reals must also be finite.
  std::int64_t whole_least = std::numeric_limits<std::int64_t>::min();
  std::int64_t whole_most = std::numeric_limits<std::int64_t>::max();
  double real_least = std::numeric_limits<double>::lowest();
  double real_most = std::numeric_limits<double>::max();
  // Limits against another parameter (nullptr: none).
  const char* at_most = nullptr;       // value <= that parameter's value
  const char* greater_than = nullptr;  // value > that parameter's value
  const char* sum_with = nullptr;      // value + that parameter's value <= sum_most
  std::int64_t sum_most = 0;
  const char* meaning = "";       // one line
  const char* read_by = nullptr;  // the rules that read it; nullptr: no rule reads it
  const char* reason = "";        // why the limits are where they are
};

// The 20 parameters in constructor order.
std::span<const ParameterInfo> parameter_table();

// A variant's own parameter: a row like the 20, read by one variant only. A
// run records it (identity, checkpoint, a sweep point's text) only when that
// variant is on, so every output of a run without it is what it was before
// the parameter existed. All are reals.
struct VariantParameter {
  ParameterInfo info;
  Variant variant;  // the variant that reads it
};
std::span<const VariantParameter> variant_parameter_table();
// The variant parameters that the run's variants read, in table order.
std::vector<const ParameterInfo*> recorded_variant_parameters(const Parameters& params);
// nullptr when no parameter has exactly this name (names are case-sensitive);
// finds the 20 and the variant parameters.
const ParameterInfo* find_parameter(std::string_view name);
// "unknown parameter 'NAME'", with the closest known names when there are any;
// NAME in its one-line form (toolkit/one_line_text), as every text from
// outside is shown in this file's messages.
std::string unknown_parameter_message(std::string_view name);

// Sets the parameter `name` from `text`: whole numbers in plain decimal (an
// optional sign), reals as finite decimal numbers. Only the text is checked
// here; check_parameters() checks the limits. Throws ParameterError, whose
// message shows the whole text in its one-line form: a NUL or a control
// character inside it is an escape, so the message is never cut short.
void set_parameter(Parameters& params, std::string_view name, std::string_view text);
// The value of a parameter as text (reals as number text).
std::string parameter_text(const Parameters& params, const ParameterInfo& info);

// The limits as text: "0 to 1", "at least 1, below init_firms", "any finite number".
std::string parameter_range_text(const ParameterInfo& info);

// Throws ParameterError naming the first parameter outside its limits (own
// limits first, in table order, then the limits against other parameters),
// with its value and range.
void check_parameters(const Parameters& params);

// Empty for a parameter some rule reads; otherwise a one-line warning that
// setting it has no effect on the economy, pointing to the parameter whose
// name differs only in case, if there is one.
std::string unread_parameter_warning(const ParameterInfo& info);
// The same, empty also when one of `variants` reads the parameter (alpha,
// Psi_quant and Theta are read by a variant each); for a variant's own
// parameter (variant_parameter_table()), a warning when its variant is not
// among `variants`.
std::string unread_parameter_warning(const ParameterInfo& info, VariantSet variants);

}  // namespace hm
