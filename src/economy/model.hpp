// MacroModel: one economy of households and firms, advanced one month per
// step(). Owns every agent (Household_list, Firm_list, in id order, never
// resized after construction), the activation schedule, the constraint matrix
// and the indicator series. Each phase of the month is a public method defined
// in the source file named after it (construction, calendar, goods_market,
// firm rules, supplier_rewiring, labour_market, settlement, indicators).
// Draws only from the RunStreams it is built on (shared with whoever else the
// program builds on them); construction reseeds their model generator.
// Single-threaded and deterministic given `seed` and the entropy stream's
// state. Not copyable or movable: agents point back at their model.
// Measures (economy/measure_recorder.hpp) are recorded only when asked for;
// they read the model and never draw, so a run is the same with or without.
//
// Glossary (the names are the model's own; docs/model.md has the parameter
// and indicator tables, `household-run --list-parameters` the same):
//   typeA links        supplier links: a household buys from the firms in its
//                      connections_typeA (num_typeA of them); a firm's
//                      connections_typeA are its customers.
//   typeB links        employment links: a household's connections_typeB holds
//                      its employer (none or one); a firm's its workers.
//   update_type_a_price / update_type_a_quantity
//                      supplier rewiring at the month-start: a household may
//                      swap a random supplier for a cheaper firm / swap one
//                      that left its demand unmet for another firm.
//   update_type_b      the labour market: firing, then job search.
//   good_market_daily_events
//                      one day of the goods market (kDaysPerMonth days a month).
//   constraint matrix  the unmet demand each household met at each supplier
//                      this month (read by quantity rewiring).
//   m, c, w, P         a household's money, planned monthly consumption,
//                      reservation wage, month-start average supplier price.
//   p, inv, d, mc      a firm's price, stock, demand seen, base of its price
//                      band (stays 0 unless the unit_labour_cost variant is on).
//   model generator / entropy stream
//                      the two random streams: the first seeded by `seed`
//                      (endowments, wages, first links), the second by the
//                      run's entropy seed (shoppers, suppliers, price moves).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/agents.hpp"
#include "economy/constraint_matrix.hpp"
#include "economy/interventions.hpp"
#include "economy/measure_recorder.hpp"
#include "economy/month_flows.hpp"
#include "economy/parameters.hpp"
#include "economy/shopping_window.hpp"
#include "economy/storefront.hpp"
#include "toolkit/agent.hpp"
#include "toolkit/data_collector.hpp"
#include "toolkit/entropy_generator.hpp"
#include "toolkit/order_statistic_set.hpp"
#include "toolkit/random_activation.hpp"

namespace hm {

// A new firm's fields: the copies of the parameters it keeps, every other
// field 0 or empty; construction then sets its endowment.
FirmFields firm_fields(const Parameters& params);

// money_consumption: the monthly plan c of a household with money m facing
// the average price P: 21 x max(1, round(min((m / P)^alpha, m / P) / 21)),
// at most 2^30 units a day; a price that is not positive plans the most.
std::int64_t money_consumption_plan(double money, double average_price, double alpha);

class MacroModel : public Model {
 public:
  // The sixteen indicator labels, in collection order.
  static const std::array<const char*, 16> kSeriesLabels;
  static constexpr int kDaysPerMonth = 21;

  // Builds a populated model on `streams`, seeding their entropy stream from
  // system entropy if nothing has seeded it yet. Throws ParameterError, before
  // any agent is created or anything drawn, when the parameters are outside
  // the model's limits. REQUIRES: streams is not null.
  MacroModel(const Parameters& params, std::shared_ptr<RunStreams> streams);

  // Where the entropy stream stood when this model was built: its seed
  // (decimal) and the outputs drawn from it since that seed.
  struct EntropyOrigin {
    std::string seed;
    std::uint64_t drawn = 0;
  };

  // A model with every agent created but no field drawn and no link made, for
  // a saved state to be loaded into (see observe/state_json.hpp); nothing is
  // drawn. Throws ParameterError like the other constructor.
  struct Unpopulated {};
  MacroModel(const Parameters& params, std::shared_ptr<RunStreams> streams, Unpopulated, EntropyOrigin origin);
  ~MacroModel();

  // Records the measures at these positions of measure_table() after every
  // month from now on (ascending, no repeats), replacing any recorded so far;
  // month 1's inflation is measured against the prices as they are now.
  void record_measures(std::vector<std::size_t> selected);
  // nullptr unless record_measures() was called.
  const MeasureRecorder* measures() const { return measures_.get(); }
  MeasureRecorder* measures() { return measures_.get(); }

  // One month and the collection of one value per indicator series.
  void step();
  void monthly_events();
  void beginning_month_events();
  void daily_events();
  void end_month_events();

  // Goods market and production.
  void good_market_daily_events();
  void quantity_produced();

  // Supplier rewiring and average supplier price.
  void update_type_a_price();
  void update_type_a_quantity();
  void update_households_average_prices();
  // gated_quantity_rewiring: the quantity rewiring behind a Psi_quant gate.
  void update_type_a_quantity_gated();
  // money_consumption: every household's plan c from its real money balances.
  void plan_consumption_from_money();
  // income_consumption: every household's plan c from its income.
  void plan_consumption_from_income();
  // indexed_wages: the households' mean P, and every firm's wage moved
  // with its change since `last_mean_price`.
  double mean_average_price() const;
  void index_wages_to_prices(double last_mean_price);

  // Labour market: firing, then job search.
  void update_type_b();
  // adaptive_reservation_wages: reservation wages after the labour market.
  void adapt_reservation_wages();

  // Month-end settlement.
  void firms_pay_wages();
  void firms_pay_profits();
  // firm_reserve: each firm's reserve topped up before the dividends.
  void firms_keep_reserves();
  // firm_exit: the firms whose money and reserve cannot pay their wage bill,
  // and their replacement by entrants.
  std::vector<FirmIndex> firms_short_of_wages() const;
  void replace_exiting_firms(const std::vector<FirmIndex>& exiting);

  // The parameters the model was built with (the run's identity records
  // these and its interventions).
  const Parameters& parameters() const { return params_; }
  // The parameters the rules read now: those built with, changed by the
  // interventions applied so far.
  const Parameters& parameters_in_force() const { return in_force_; }

  // The run's interventions (economy/interventions.hpp), in the order they apply.
  const std::vector<Intervention>& interventions() const { return interventions_; }
  // Adds interventions, each for a month not yet run; throws
  // InterventionError, changing nothing, when one is for a month already run
  // or the schedule they make is refused by check_schedule().
  void schedule_interventions(const std::vector<Intervention>& added);
  // Throws InterventionError, as apply_interventions_due() would when month
  // step_count + 1 begins, when the price and wage shocks of that month in the
  // schedule with `added` would leave a firm's price or wage not a positive
  // normal number. The firms are as they stand now, which is how that month
  // finds them, so a caller can refuse such a shock before scheduling it.
  void check_next_month_shocks(const std::vector<Intervention>& added) const;
  // Sets the schedule of a model loaded at month step_count: the parameters
  // in force become those of that month. Throws InterventionError.
  void restore_interventions(const std::vector<Intervention>& schedule);
  // Applies the interventions of month step_count; step() calls it once the
  // month is counted, before the month-start rules. Draws nothing.
  void apply_interventions_due();

  // Set when the model was loaded from a state whose content cannot be shown
  // to be what this program wrote (economy has no files: the loader fills
  // it in); carried into every identity and checkpoint the run writes, and
  // the run then has no command that remakes it.
  struct UnverifiedOrigin {
    std::string file;    // the state file's name as given
    std::string sha256;  // the digest of the content that was loaded
    std::string why;     // one line: why it is not verified
  };
  const std::optional<UnverifiedOrigin>& unverified_origin() const { return unverified_origin_; }
  void set_unverified_origin(UnverifiedOrigin origin) { unverified_origin_ = std::move(origin); }
  const EntropyOrigin& entropy_origin() const { return entropy_origin_; }
  // Recomputes where each household sits in its firms' lists, after links
  // were set on the lists directly (a loaded state). REQUIRES: links mirrored.
  void rebuild_link_positions();
  // How many links' recorded positions in their firm's list are out of date
  // (each would cost a removal a scan of the list); 0 in a model that only
  // its own phases have changed.
  std::size_t stale_link_positions() const;
  Firm& firm_by_id(std::uint32_t id) { return Firm_list[id - num_households]; }
  std::uint32_t firm_id(FirmIndex index) const { return static_cast<std::uint32_t>(num_households + index); }

  RandomActivation schedule;
  std::int64_t num_households;
  std::int64_t num_firms;
  std::int64_t num_typeA;
  double Psi_price;
  double xi;
  double pi;
  std::int64_t beta;
  std::int64_t n;
  std::vector<Household> Household_list;
  std::vector<Firm> Firm_list;
  std::int64_t current_day;
  std::int64_t total_production;
  std::int64_t step_count;
  ConstraintMatrix matrix_a_constraints;
  DataCollector<MacroModel> datacollector;
  // The month's hires, separations, supplier switches, price moves and band
  // readings so far; zeroed as each month begins.
  MonthFlows month_flows;

  // Whether the day's shopping finds upcoming shoppers ahead of their turn
  // (economy/shopping_window.hpp). Results are the same either way; by
  // default only models too large for the caches use it, where it pays.
  enum class ShoppingWindowUse { kAuto, kAlways, kNever };
  ShoppingWindowUse shopping_window_use = ShoppingWindowUse::kAuto;
  // From this many households kAuto uses the window: below it the day's
  // memory stays in the caches and the window's own work costs more than it
  // saves (measured with BM_Step).
  static constexpr std::size_t kShoppingWindowHouseholds = 20000;

  // A firm's side of a link, the household's side being the caller's:
  // appending the household to the firm's customer list (for the household's
  // supplier at `slot`, REQUIRES: slot < num_typeA) or worker list records
  // where it went, so that its removal goes straight there. Every link a
  // model holds is made through these (or rebuilt by rebuild_link_positions()).
  void add_customer(HouseholdId household, std::size_t slot, FirmIndex firm);
  void add_worker(HouseholdId household, FirmIndex firm);

 private:
  // Link changes that keep both sides (and the constraint cells) in step.
  void replace_supplier(Household& household, std::size_t slot, FirmIndex replacement);
  // Removal through the recorded position; a position that does not hold the
  // household is a broken invariant, reported as an internal error.
  void remove_customer(HouseholdId household, std::size_t slot, FirmIndex firm);
  void remove_worker(HouseholdId household, FirmIndex firm);
  void compact_workers(Firm& firm);
  void fire_workers(Firm& firm, EntropyGenerator& entropy);
  void shop(Household& household, EntropyGenerator& entropy);
  void shop_long_list(Household& household, EntropyGenerator& entropy);
  // One quantity replacement: the share draw, then the new supplier.
  void replace_supplier_for_quantity(Household& household, const std::int32_t* cells, std::int64_t total,
                                     EntropyGenerator& entropy);
  // steady_start: the constructed prices and money rescaled.
  void rescale_to_steady_start();

  // The parts both constructors share: fields from the parameters (refused
  // first when outside the limits), storage reserved, no agent and no draw.
  struct Sized {};
  MacroModel(const Parameters& params, std::shared_ptr<RunStreams> streams, Sized);

  // Copies the parameters the rules read into the model's and the agents'
  // fields that hold them.
  void use_parameters(const Parameters& params);

  Parameters params_;
  Parameters in_force_;
  std::vector<Intervention> interventions_;
  std::optional<UnverifiedOrigin> unverified_origin_;
  EntropyOrigin entropy_origin_;
  std::unique_ptr<MeasureRecorder> measures_;
  // Working structures reused from day to day, so the daily loop does not allocate.
  std::vector<HouseholdId> shopping_order_;
  OrderStatisticSet shopping_remaining_;
  ShoppingWindow shopping_window_;
  // The firms' storefronts while a day's shopping is open (economy/storefront.hpp).
  std::vector<Storefront> storefronts_;
  OrderStatisticSet candidates_;
  std::vector<FirmIndex> removed_candidates_;
  OrderStatisticSet firing_positions_;
  // Where each household's links sit in its firms' lists:
  // customer_positions_[h * num_typeA + slot] is the storage position of h in
  // the customer list of its supplier at `slot`, worker_positions_[h] that in
  // its employer's worker list. Kept exact by add_customer/add_worker, the
  // compactions and rebuild_link_positions().
  std::vector<std::uint32_t> customer_positions_;
  std::vector<std::uint32_t> worker_positions_;
};

// Removes the first entry equal to `value`, closing the gap. Returns false if absent.
template <class List, class T>
bool remove_link(List& list, T value) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == value) {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

}  // namespace hm
