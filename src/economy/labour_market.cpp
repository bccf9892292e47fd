// The monthly labour market: firing by quota, then every household's job search.
#include "economy/model.hpp"
#include "toolkit/generators.hpp"

namespace hm {

void MacroModel::update_type_b() {
  EntropyGenerator& entropy = entropy_generator();

  for (auto& firm : Firm_list) {
    const std::int64_t quota = firm.to_fire;
    for (std::int64_t i = 0; i < quota && !firm.connections_typeB.empty(); ++i) {
      const auto workers = static_cast<std::int64_t>(firm.connections_typeB.size());
      auto k = static_cast<std::size_t>(entropy.randint(0, workers - 1));
      const HouseholdId dismissed = firm.connections_typeB[k];
      firm.connections_typeB.erase(firm.connections_typeB.begin() + static_cast<std::ptrdiff_t>(k));
      Household& household = Household_list[dismissed];
      const auto index = static_cast<FirmIndex>(firm.unique_id - num_households);
      remove_link(household.connections_typeB, index);
      household.employed = false;
    }
  }

  // The candidate list of a search is Firm_list less the employer, taken out
  // by position as candidates are drawn. An order-statistic set over firm
  // positions gives the same firm for the same draw without copying the
  // list; the removals are undone after each search.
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
      auto r = static_cast<std::size_t>(entropy.randint(0, static_cast<std::int64_t>(candidates_.count()) - 1));
      const auto position = static_cast<FirmIndex>(candidates_.find_kth(r));
      Firm& candidate = Firm_list[position];
      if (candidate.open_position > 0) {
        if (household.employed) {
          const FirmIndex current = household.connections_typeB.front();
          Firm& employer = Firm_list[current];
          if (candidate.w > employer.w) {
            remove_link(household.connections_typeB, current);
            household.connections_typeB.push_back(position);
            remove_link(employer.connections_typeB, household.unique_id);
            candidate.connections_typeB.push_back(household.unique_id);
          }
        } else if (candidate.w >= household.w) {
          household.connections_typeB.push_back(position);
          candidate.connections_typeB.push_back(household.unique_id);
          household.employed = true;
        }
      }
      candidates_.remove(position);
      removed_candidates_.push_back(position);
    }
    for (FirmIndex position : removed_candidates_) candidates_.insert(position);
  }
}

}  // namespace hm
