// The model's state as JSON: counters, every household and firm with its
// fields and links (as ids, in list order), and the non-empty constraint cells
// as [firm index, household id, value] sorted by firm index then household id.
// Reals are written as number text, so they read back as the same doubles.
#pragma once

#include <string>

#include "economy/model.hpp"

namespace hm {

std::string state_json(const MacroModel& model);

}  // namespace hm
