// The gated_quantity_rewiring variant: the quantity-based rewiring of
// supplier_rewiring.cpp, made by a household with unmet demand only with
// probability Psi_quant. The gate is one entropy uniform, drawn before the
// share draw; a household that does not pass it draws nothing more.
#include "economy/model.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {

void MacroModel::update_type_a_quantity_gated() {
  EntropyGenerator& entropy = streams().entropy;
  const double gate = in_force_.Psi_quant;
  for (auto& household : Household_list) {
    const std::size_t suppliers = household.connections_typeA.size();
    const std::int32_t* cells = matrix_a_constraints.row_of(household.unique_id);
    std::int64_t total = 0;
    for (std::size_t k = 0; k < suppliers; ++k) {
      if (cells[k] != ConstraintMatrix::kEmpty) total += cells[k];
    }
    if (total <= 0) continue;
    if (!(entropy.random() < gate)) continue;
    replace_supplier_for_quantity(household, cells, total, entropy);
  }
  matrix_a_constraints.clear();
}

}  // namespace hm
