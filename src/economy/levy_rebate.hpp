// A levy with an equal rebate: a share of the money of some households is
// collected and the total paid back in equal parts to every household, so
// that money moves between households and none is made or destroyed (the
// household_money_levy intervention). Owns the arithmetic that keeps the
// exact total of household money, and its one bound.
// Invariants: only money above 0 is levied (a household with m <= 0 pays
// nothing), and money at or above 0 stays so; the exact (unrounded) total of
// every household's m after equals the total before, except for a residual
// that no money after the rebate can hold (bits finer than its unit in the
// last place), smaller than one unit in the last place of the smallest money
// at least as large as the residual (1.4e-17 for money near 0.1); the
// two exact totals rounded once to a double are the same, bit for bit;
// nothing is drawn.
#pragma once

#include <cstddef>
#include <span>

#include "economy/agents.hpp"

namespace hm {

struct LevyOutcome {
  double collected = 0;  // the exact total collected, rounded once
  double rebate = 0;     // each household's part: collected / households, rounded once
  double residual = 0;   // exact total before minus exact total after, rounded once (see above)
};

// Collects `share` of the money above 0 of the households at the positions
// `levied` and pays the total back in equal parts to all of `households`.
// REQUIRES: 0 <= share <= 1; positions within `households`.
LevyOutcome levy_with_equal_rebate(std::span<Household> households, std::span<const std::size_t> levied, double share);

}  // namespace hm
