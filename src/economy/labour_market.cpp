// The monthly labour market: firing by quota, then every household's job search.
#include "economy/model.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {

// Dismisses up to the firm's quota, each drawn by position among the workers
// still listed. The list keeps its storage while the draws are made and an
// order-statistic set over the storage positions finds the k-th remaining
// worker, so a dismissal does not shift the rest of the list.
void MacroModel::fire_workers(Firm& firm, EntropyGenerator& entropy) {
  const std::int64_t quota = firm.to_fire;
  LinkList& workers = firm.connections_typeB;
  if (quota <= 0 || workers.empty()) return;
  if (workers.has_holes()) compact_workers(firm);
  firing_positions_.fill(workers.storage_size());
  const auto index = static_cast<FirmIndex>(firm.unique_id - num_households);
  const bool closing_vacancies = params_.variants.has(Variant::closing_vacancies);
  for (std::int64_t i = 0; i < quota && !workers.empty(); ++i) {
    auto k = static_cast<std::size_t>(entropy.randint_closed(0, static_cast<std::int64_t>(workers.size()) - 1));
    const std::size_t position = firing_positions_.find_kth(k);
    firing_positions_.remove(position);
    const HouseholdId dismissed = workers.at_storage(position);
    workers.remove_at(position);
    if (closing_vacancies) firm.use_firing_quota();
    Household& household = Household_list[dismissed];
    remove_link(household.connections_typeB, index);
    household.employed = false;
    month_flows.fired += 1;
  }
  if (workers.wants_compaction()) compact_workers(firm);
}

void MacroModel::update_type_b() {
  EntropyGenerator& entropy = streams().entropy;

  for (auto& firm : Firm_list) fire_workers(firm, entropy);

  // The candidate list of a search is Firm_list less the employer, taken out
  // by position as candidates are drawn. An order-statistic set over firm
  // positions gives the same firm for the same draw without copying the
  // list; the removals are undone after each search.
  // Under closing_vacancies a firm's open positions are used up as it takes households on.
  const bool closing_vacancies = params_.variants.has(Variant::closing_vacancies);
  candidates_.fill(Firm_list.size());
  for (auto& household : Household_list) {
    const bool employed_at_start = household.employed;
    std::int64_t draws = beta;
    double probability = 1.0;
    if (employed_at_start) {
      draws = 1;
      const Firm& employer = Firm_list[household.connections_typeB.front()];
      probability = (household.w <= employer.w) ? pi : 1.0;
    }
    const double u = entropy.random();
    if (!(u < probability)) continue;

    removed_candidates_.clear();
    if (employed_at_start) {
      const FirmIndex employer = household.connections_typeB.front();
      candidates_.remove(employer);
      removed_candidates_.push_back(employer);
    }
    for (std::int64_t draw = 0; draw < draws && candidates_.count() > 0; ++draw) {
      auto r = static_cast<std::size_t>(entropy.randint_closed(0, static_cast<std::int64_t>(candidates_.count()) - 1));
      const auto position = static_cast<FirmIndex>(candidates_.find_kth(r));
      Firm& candidate = Firm_list[position];
      if (candidate.open_position > 0) {
        if (household.employed) {
          const FirmIndex current = household.connections_typeB.front();
          Firm& employer = Firm_list[current];
          if (candidate.w > employer.w) {
            remove_link(household.connections_typeB, current);
            household.connections_typeB.push_back(position);
            remove_worker(household.unique_id, current);
            add_worker(household.unique_id, position);
            month_flows.quits += 1;
            month_flows.hires += 1;
            if (closing_vacancies) candidate.close_position_on_hire();
          }
        } else if (candidate.w >= household.w) {
          household.connections_typeB.push_back(position);
          add_worker(household.unique_id, position);
          household.employed = true;
          month_flows.hires += 1;
          if (closing_vacancies) candidate.close_position_on_hire();
        }
      }
      candidates_.remove(position);
      removed_candidates_.push_back(position);
    }
    for (FirmIndex position : removed_candidates_) candidates_.insert(position);
  }
}

}  // namespace hm
