// The firm_exit variant: a firm that cannot pay its month's wage bill from
// its money and reserve exits at the month-end, after paying what it can and
// before the dividends, and an entrant takes its place (the same index, id
// and customers). The entrant dismisses every worker of the firm that left,
// has no stock, no reserve, no open position, quota or counters, and starts
// at the mean price and wage of the firms that stay with workers (the
// leaver's own when there is none). It draws nothing and moves no money: the
// leaver has paid out all it had.
#include <vector>

#include "economy/model.hpp"

namespace hm {

std::vector<FirmIndex> MacroModel::firms_short_of_wages() const {
  std::vector<FirmIndex> short_of_wages;
  for (std::size_t j = 0; j < Firm_list.size(); ++j) {
    const Firm& firm = Firm_list[j];
    const double bill = firm.w * static_cast<double>(firm.connections_typeB.size());
    if (!firm.connections_typeB.empty() && firm.m + firm.m_buffer < bill) {
      short_of_wages.push_back(static_cast<FirmIndex>(j));
    }
  }
  return short_of_wages;
}

void MacroModel::replace_exiting_firms(const std::vector<FirmIndex>& exiting) {
  if (exiting.empty()) return;
  std::vector<bool> leaves(Firm_list.size(), false);
  for (FirmIndex j : exiting) leaves[j] = true;
  double price_sum = 0.0;
  double wage_sum = 0.0;
  std::size_t staying = 0;
  for (std::size_t j = 0; j < Firm_list.size(); ++j) {
    if (leaves[j] || Firm_list[j].connections_typeB.empty()) continue;
    price_sum += Firm_list[j].p;
    wage_sum += Firm_list[j].w;
    staying += 1;
  }
  std::vector<HouseholdId> workers;
  for (FirmIndex j : exiting) {
    Firm& firm = Firm_list[j];
    workers.assign(firm.connections_typeB.begin(), firm.connections_typeB.end());
    for (HouseholdId id : workers) {
      Household& household = Household_list[id];
      remove_worker(id, j);
      remove_link(household.connections_typeB, j);
      household.employed = false;
      month_flows.fired += 1;
    }
    if (staying > 0) {
      firm.p = price_sum / static_cast<double>(staying);
      firm.w = wage_sum / static_cast<double>(staying);
    }
    firm.inv = 0;
    firm.m_buffer = 0.0;
    firm.open_position = 0;
    firm.to_fire = 0;
    firm.num_months_with_open_positions = 0;
    firm.num_months_without_open_positions = 0;
  }
}

}  // namespace hm
