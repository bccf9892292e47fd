// Room in the model's 64-bit counters for the months a run adds. Some counts
// only grow: the month (step_count) and, for each firm, the demand it has
// seen (d) and its open positions, firing quota and months with open
// positions. A fresh model starts them at 0 and would need billions of
// months to fill them, but a model loaded from a checkpoint can start
// anywhere below 2^63 - 1, and a count that passed it would wrap around.
// Bounds per month: the month and each of a firm's three monthly counts grow
// by at most 1; a firm's d by at most the whole demand of every household,
// (c / 21) x 21 units each, so by at most households x kMaxMonthlyConsumption
// (kMaxMoneyConsumptionPlan under the money_consumption variant).
#pragma once

#include <cstdint>
#include <string>

namespace hm {

class MacroModel;

// Empty when `months` more months (>= 0) keep every such counter within
// 2^63 - 1; otherwise one line naming the first counter that could pass it
// and its value. Costs one pass over the firms.
std::string counter_room_problem(const MacroModel& model, std::int64_t months);

}  // namespace hm
