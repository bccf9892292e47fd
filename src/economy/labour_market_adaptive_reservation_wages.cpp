// The adaptive_reservation_wages variant: after the month-start labour
// market, an unemployed household lowers its reservation wage by the share
// wage_cut (each month it stays unemployed), and an employed household whose
// employer pays more than its reservation wage raises it to that wage. The
// employed household's search of the next month-start then compares its
// employer's wage with what it has been paid.
#include "economy/model.hpp"

namespace hm {

void MacroModel::adapt_reservation_wages() {
  const double keep = 1.0 - in_force_.wage_cut;
  for (auto& household : Household_list) {
    if (household.connections_typeB.empty()) {
      household.w *= keep;
      continue;
    }
    const double wage = Firm_list[household.connections_typeB.front()].w;
    if (wage > household.w) household.w = wage;
  }
}

}  // namespace hm
