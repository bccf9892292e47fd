// Firm and Household: the two agent records, plain data with public fields.
// Links are 32-bit indices: a household's lists hold firm indices (positions
// in Firm_list, firm id minus the number of households), a firm's lists hold
// household ids (positions in Household_list). Invariants kept by the model's
// phases: links are mirrored on both sides; a household has exactly num_typeA
// distinct suppliers and at most one employer, with `employed` true exactly
// when it has one; new links are appended and a removal keeps the order of
// the others, so list order is part of the state. A firm's lists are
// LinkLists, so that a removal costs O(1) however many customers it has. A
// Firm carries its own month-start rules and its daily production; a
// Household has no behaviour. Each record's fields are a plain struct
// (HouseholdFields, FirmFields) that construction fills by name.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "economy/link_list.hpp"
#include "economy/variant_table.hpp"
#include "toolkit/agent.hpp"
#include "toolkit/small_list.hpp"

namespace hm {

using FirmIndex = std::uint32_t;
using HouseholdId = std::uint32_t;

// A household's planned consumption c is drawn once, when the model is built,
// from these bounds (both included), and no rule changes it.
inline constexpr std::int64_t kMinMonthlyConsumption = 21;
inline constexpr std::int64_t kMaxMonthlyConsumption = 104;
// Under the money_consumption variant c moves every month-start, a whole
// number of units a day from 1 to 2^30 (so that a day's demand fits the
// 32-bit constraint cells), times 21.
inline constexpr std::int64_t kMaxMoneyConsumptionPlan = (std::int64_t{1} << 30) * 21;

// A household's fields, as plain data so that a household is built from named
// fields and economy/agent_fields.hpp can check at compile time that its
// table lists every one. Laid out so that what a day's shopping reads (money,
// suppliers, planned consumption) is the first cache line of the record, the
// only one a shopper's turn then brings in (a test checks the offsets).
struct HouseholdFields {
  double m = 0.0;                             // money (savings)
  SmallList<FirmIndex, 7> connections_typeA;  // suppliers, in link order
  std::int64_t c = 0;                         // planned consumption per month, units
  double w = 0.0;                             // reservation wage
  std::int64_t num_typeA = 0;                 // copy of the model parameter; read by no rule
  double dividend = 0.0;                      // dividend of the latest month-end
  double P = 0.0;                             // average supplier price at the latest month-start
  double alpha = 0.0;
  SmallList<FirmIndex, 1> connections_typeB;  // employer: empty or one firm
  bool employed = false;
};

class alignas(64) Household : public Agent, public HouseholdFields {
 public:
  Household(std::uint32_t unique_id, Model* model, HouseholdFields fields)
      : Agent(unique_id, model), HouseholdFields(std::move(fields)) {}
};

// What a firm's month-start labour rule found and did, for the month's counts.
enum class BandOutcome : std::uint8_t { within, below, below_price_rise, above, above_price_cut };

// A firm's fields, as plain data (see HouseholdFields). What a day's
// shopping touches comes first, in one cache line.
struct FirmFields {
  double p = 0.0;        // price per unit
  double m = 0.0;        // money
  std::int64_t inv = 0;  // units in stock
  std::int64_t d = 0;    // demand seen since construction (monthly_demand: since the month-start)
  double w = 0.0;        // wage per worker per month
  double m_buffer = 0.0;
  double inv_min = 0.0;  // inventory band (whole numbers after the first month-start)
  double inv_max = 0.0;
  double mc = 0.0;
  double p_min = 0.0;
  double p_max = 0.0;
  double delta = 0.0;
  double Phi_min = 0.0;
  double Phi_max = 0.0;
  double phi_min = 0.0;
  double phi_max = 0.0;
  double theta = 0.0;
  std::int64_t lambda_ = 0;
  std::int64_t gamma = 0;
  double Theta = 0.0;
  std::int64_t open_position = 0;
  std::int64_t to_fire = 0;
  std::int64_t num_months_with_open_positions = 0;
  std::int64_t daily_produces = 0;
  // Consecutive month-starts without an open position; read and written only
  // under the vacancy_wages variant (saved beside the firms then), 0 otherwise.
  std::int64_t num_months_without_open_positions = 0;
  LinkList connections_typeA;  // customers, in link order
  LinkList connections_typeB;  // workers, in the order they joined
};

class alignas(64) Firm : public Agent, public FirmFields {
 public:
  Firm(std::uint32_t unique_id, Model* model, FirmFields fields)
      : Agent(unique_id, model), FirmFields(std::move(fields)) {}

  // Month-start rules; each looks at this firm's own fields only.
  void new_wage();                         // one model-generator draw
  void update_inv_range();                 // band from accumulated demand
  void update_price_range();               // band from mc
  BandOutcome update_demand_for_labour();  // positions, quota, wage, maybe a price move
  void increase_price();                   // one entropy draw; writes a price line
  void decrease_price();                   // one entropy draw; writes a price line
  // Steps 3 to 5 of the labour-demand review: the stock against its band, a
  // position or a unit of quota, maybe a price move.
  BandOutcome review_stock_band();
  // The same with the gate of a price move given (theta in the specified rule).
  BandOutcome review_stock_band(double gate);
  // A price line ("increase price: P") for the current price.
  void write_current_price_line(std::string_view prefix) const;

  // The rule variants' versions (economy/variant_table.hpp), each defined in
  // firm_rules_<variant>.cpp beside the rule it replaces.
  void update_price_range_from_unit_labour_cost();  // unit_labour_cost
  void update_inv_range_from_monthly_demand();      // monthly_demand
  // The labour-demand review with closing_vacancies and vacancy_wages as the
  // set says; the specified review when it holds neither.
  BandOutcome update_demand_for_labour(VariantSet variants);
  void count_consecutive_open_months();  // closing_vacancies
  void close_position_on_hire();         // closing_vacancies
  void use_firing_quota();               // closing_vacancies
  void move_wage_with_vacancies();       // vacancy_wages; a model-generator draw when the wage moves
  // The gate of a price move: Theta under gated_price_moves, theta otherwise.
  double price_move_gate(VariantSet variants) const;
  // prices_find_band: a price outside its band moves towards it (two entropy
  // draws when the price is outside, one when the gate is not passed);
  // returns +1 for a rise, -1 for a cut, 0 for none.
  int move_price_towards_band(double gate);
  // Daily production: lambda_ units per worker.
  void produce();
};

}  // namespace hm
