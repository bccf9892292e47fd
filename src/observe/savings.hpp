// The savings listing: one "Household <id>: Savings = <money>" line per
// household, in id order, written to the model's output sink. Only reads the
// model.
#pragma once

#include "economy/model.hpp"

namespace hm {

void get_household_savings(const MacroModel& model);

}  // namespace hm
