// Construction of a populated model: endowments, employers, suppliers.
#include <algorithm>
#include <utility>

#include "economy/agent_fields.hpp"
#include "economy/indicators.hpp"
#include "economy/model.hpp"
#include "toolkit/huge_pages.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {
namespace {

// Refuses a parameter set outside the limits before anything is built.
const Parameters& checked(const Parameters& params) {
  check_parameters(params);
  return params;
}

template <class List>
bool contains(const List& list, FirmIndex firm) {
  return std::find(list.begin(), list.end(), firm) != list.end();
}

// A household's fields at construction: its endowment and the parameters it keeps a copy of.
HouseholdFields household_fields(const Parameters& params, double w, double m, std::int64_t c) {
  HouseholdFields fields;
  fields.m = m;
  fields.c = c;
  fields.w = w;
  copy_parameters(params, fields);
  return fields;
}

}  // namespace

FirmFields firm_fields(const Parameters& params) {
  FirmFields fields;
  copy_parameters(params, fields);
  return fields;
}

// Shared first stage of both constructors below: checks the parameters, then sizes the storage,
// leaving both agent lists empty. It draws nothing from either generator.
MacroModel::MacroModel(const Parameters& params, std::shared_ptr<RunStreams> run_streams, Sized)
    : Model(std::move(run_streams)), schedule(this), num_households(checked(params).init_households),
      num_firms(params.init_firms), num_typeA(params.num_typeA), Psi_price(params.Psi_price), xi(params.xi),
      pi(params.pi), beta(params.beta), n(params.n), current_day(1), total_production(0), step_count(0),
      params_(params), in_force_(params) {
  const auto H = static_cast<std::size_t>(num_households);
  const auto F = static_cast<std::size_t>(num_firms);
  // Room for every agent is reserved up front because the schedule is handed the address of each
  // element as it is appended; a reallocation midway would leave those pointers dangling.
  reserve_on_huge_pages(Household_list, H);
  reserve_on_huge_pages(Firm_list, F);
  // One entry per household per supplier slot, laid out like the constraint cells, while a
  // household has at most one employer and so needs a single worker position.
  customer_positions_.assign(H * static_cast<std::size_t>(num_typeA), 0);
  worker_positions_.assign(H, 0);
  matrix_a_constraints = ConstraintMatrix(H, static_cast<std::size_t>(num_typeA));
  datacollector = DataCollector<MacroModel>(indicator_reporters());
}

MacroModel::MacroModel(const Parameters& params, std::shared_ptr<RunStreams> run_streams)
    : MacroModel(params, std::move(run_streams), Sized{}) {
  const auto H = static_cast<std::size_t>(num_households);
  const auto F = static_cast<std::size_t>(num_firms);

  // The origin is noted after the entropy stream has a seed but before this constructor draws from
  // it, so it marks where the model's own entropy draws begin.
  streams().ensure_entropy_seeded();
  entropy_origin_ = EntropyOrigin{streams().entropy_seed(), streams().entropy_drawn()};
  ModelGenerator& model_rng = streams().model;
  model_rng.seed(static_cast<std::uint32_t>(params.seed));

  for (std::size_t i = 0; i < H; ++i) {
    // The draw order w, m, c is part of the result: swapping these statements gives another
    // economy for the same seed.
    double w = model_rng.normal(1.0, 0.2);
    double m = model_rng.normal(1.0, 0.2);
    // The upper bound is excluded by the draw, hence the + 1 that lets 104 occur.
    std::int64_t c = model_rng.randint_half_open(kMinMonthlyConsumption, kMaxMonthlyConsumption + 1);
    Household_list.emplace_back(static_cast<std::uint32_t>(i), this, household_fields(params, w, m, c));
    schedule.add(&Household_list.back());
  }

  for (std::size_t j = 0; j < F; ++j) {
    double w = model_rng.normal(1.0, 0.2);
    // A whole number from 0 to 9 that sets only the inventory band: 5 gives 4.5 to 5.5, and 0
    // gives an empty band at 0. Stock itself starts at 0.
    auto level = static_cast<double>(model_rng.randint_half_open(0, 10));
    double p = model_rng.normal(0.1, 0.02);
    FirmFields fields = firm_fields(params);
    fields.p = p;
    fields.w = w;
    fields.inv_min = 0.9 * level;
    fields.inv_max = 1.1 * level;
    fields.p_min = 0.9 * p;
    fields.p_max = 1.1 * p;
    // Firm ids continue after the households': with 1000 households, the firm at index 0 has id
    // 1000.
    Firm_list.emplace_back(static_cast<std::uint32_t>(H + j), this, std::move(fields));
    schedule.add(&Firm_list.back());
  }

  EntropyGenerator& entropy = streams().entropy;
  for (auto& household : Household_list) {
    // Employers come from the entropy stream, so params.seed alone does not fix them. This range
    // includes both ends, unlike the half-open supplier draw below.
    auto k = static_cast<FirmIndex>(entropy.randint_closed(0, num_firms - 1));
    household.connections_typeB.push_back(k);
    household.employed = true;
    add_worker(household.unique_id, k);
  }

  for (auto& household : Household_list) {
    household.connections_typeA.reserve(static_cast<std::size_t>(num_typeA));
    // Repeated firms are drawn again until the list holds num_typeA distinct ones, so the number
    // of draws varies, and the loop can end only if there are at least that many firms.
    while (static_cast<std::int64_t>(household.connections_typeA.size()) < num_typeA) {
      auto k = static_cast<FirmIndex>(model_rng.randint_half_open(0, num_firms));
      if (contains(household.connections_typeA, k)) continue;
      household.connections_typeA.push_back(k);
      // Must follow the push_back: size() - 1 is the slot the new supplier has just taken.
      add_customer(household.unique_id, household.connections_typeA.size() - 1, k);
    }
  }
  // Comes last because it reads each household's employer and that firm's wage.
  if (params.variants.has(Variant::steady_start)) rescale_to_steady_start();
}

// Builds agents with ids and parameter copies but no endowments, links or draws; the entropy
// origin is the caller's, not read from the streams.
MacroModel::MacroModel(const Parameters& params, std::shared_ptr<RunStreams> run_streams, Unpopulated,
                       EntropyOrigin origin)
    : MacroModel(params, std::move(run_streams), Sized{}) {
  entropy_origin_ = std::move(origin);
  const auto H = static_cast<std::size_t>(num_households);
  const auto F = static_cast<std::size_t>(num_firms);
  for (std::size_t i = 0; i < H; ++i) {
    Household_list.emplace_back(static_cast<std::uint32_t>(i), this, household_fields(params, 0.0, 0.0, 0));
    schedule.add(&Household_list.back());
  }
  for (std::size_t j = 0; j < F; ++j) {
    Firm_list.emplace_back(static_cast<std::uint32_t>(H + j), this, firm_fields(params));
    schedule.add(&Firm_list.back());
  }
}

}  // namespace hm
