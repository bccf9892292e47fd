// Firm and Household: the two agent records, plain data with public fields.
// Links are 32-bit indices: a household's lists hold firm indices (positions
// in Firm_list, firm id minus the number of households), a firm's lists hold
// household ids (positions in Household_list). Invariants kept by the model's
// phases: links are mirrored on both sides; a household has exactly num_typeA
// distinct suppliers and at most one employer, with `employed` true exactly
// when it has one; new links are appended and a removal keeps the order of
// the others, so list order is part of the state. A firm's lists are
// LinkLists, so that a removal costs O(1) however many customers it has. A Firm carries its own month-start rules and
// its daily production; a Household has no behaviour.
#pragma once

#include <cstdint>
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

// Fields are laid out so that what a day's shopping reads (money, suppliers,
// planned consumption) shares the first cache lines of the record.
class alignas(64) Household : public Agent {
 public:
  Household(std::uint32_t unique_id, Model* model, double w, double m, std::int64_t c, std::int64_t num_typeA,
            double dividend, bool employed, double P, double alpha)
      : Agent(unique_id, model), m(m), c(c), w(w), num_typeA(num_typeA), dividend(dividend), P(P), alpha(alpha),
        employed(employed) {}

  double m;                                   // money (savings)
  SmallList<FirmIndex, 7> connections_typeA;  // suppliers, in link order
  std::int64_t c;                             // planned consumption per month, units
  double w;                                   // reservation wage
  std::int64_t num_typeA;                     // copy of the model parameter; read by no rule
  double dividend;                            // dividend of the latest month-end
  double P;                                   // average supplier price at the latest month-start
  double alpha;
  SmallList<FirmIndex, 1> connections_typeB;  // employer: empty or one firm
  bool employed;
};

// What a firm's month-start labour rule found and did, for the month's counts.
enum class BandOutcome : std::uint8_t { within, below, below_price_rise, above, above_price_cut };

class alignas(64) Firm : public Agent {
 public:
  Firm(std::uint32_t unique_id, Model* model, double w, double m, double m_buffer, std::int64_t inv, double inv_min,
       double inv_max, std::int64_t d, double mc, double p, double p_min, double p_max, double delta, double Phi_min,
       double Phi_max, double phi_min, double phi_max, double theta, std::int64_t lambda_, std::int64_t gamma,
       double Theta, std::int64_t open_position, std::int64_t to_fire, std::int64_t num_months_with_open_positions,
       std::int64_t daily_produces)
      : Agent(unique_id, model), p(p), m(m), inv(inv), d(d), w(w), m_buffer(m_buffer), inv_min(inv_min),
        inv_max(inv_max), mc(mc), p_min(p_min), p_max(p_max), delta(delta), Phi_min(Phi_min), Phi_max(Phi_max),
        phi_min(phi_min), phi_max(phi_max), theta(theta), lambda_(lambda_), gamma(gamma), Theta(Theta),
        open_position(open_position), to_fire(to_fire), num_months_with_open_positions(num_months_with_open_positions),
        daily_produces(daily_produces) {}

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
  // Daily production: lambda_ units per worker.
  void produce();

  // What a day's shopping touches comes first, in one cache line.
  double p;          // price per unit
  double m;          // money
  std::int64_t inv;  // units in stock
  std::int64_t d;    // demand seen since construction (monthly_demand: since the month-start)
  double w;          // wage per worker per month
  double m_buffer;
  double inv_min;  // inventory band (whole numbers after the first month-start)
  double inv_max;
  double mc;
  double p_min;
  double p_max;
  double delta;
  double Phi_min;
  double Phi_max;
  double phi_min;
  double phi_max;
  double theta;
  std::int64_t lambda_;
  std::int64_t gamma;
  double Theta;
  std::int64_t open_position;
  std::int64_t to_fire;
  std::int64_t num_months_with_open_positions;
  std::int64_t daily_produces;
  // Consecutive month-starts without an open position; read and written only
  // under the vacancy_wages variant, 0 otherwise.
  std::int64_t num_months_without_open_positions = 0;
  LinkList connections_typeA;  // customers, in link order
  LinkList connections_typeB;  // workers, in the order they joined
};

}  // namespace hm
