// The firm_reserve variant of the month-end dividends: before its money is
// paid out, a firm tops its reserve m_buffer up to reserve_share times its
// wage bill w x workers, from its money and never beyond it. The wages of
// firms_pay_wages come from m first and then from m_buffer, so a firm whose
// sales fall short in a month still pays them from the reserve.
#include <algorithm>

#include "economy/model.hpp"

namespace hm {

void MacroModel::firms_keep_reserves() {
  const double share = in_force_.reserve_share;
  for (auto& firm : Firm_list) {
    const double target = share * firm.w * static_cast<double>(firm.connections_typeB.size());
    const double top_up = std::clamp(target - firm.m_buffer, 0.0, std::max(firm.m, 0.0));
    firm.m -= top_up;
    firm.m_buffer += top_up;
  }
}

}  // namespace hm
