// The levy and its rebate in three passes over the households, with exact
// sums (toolkit/exact_mean.hpp) so that no rounding goes uncounted:
//   1. each levied household keeps fl(m - share*m) (one rounding, by fma);
//      the pool is the exact sum of what they gave up, m - kept;
//   2. each household gets the rebate fl(pool / H) (one rounding), m += it;
//   3. whatever the roundings of steps 1 and 2 left over (the exact total
//      before minus the exact total after) is added to the poorest household
//      whose money is at least that large, and again with what that addition
//      rounded off, until nothing is left or the addition no longer changes
//      the money (the residual is then below half its unit in the last place);
//   4. if the exact totals before and after, each rounded once to a double,
//      still differ, the money of the poorest household above 0 moves by one
//      unit in the last place towards the total before until they agree.
// The residual is left when a poor household's money has bits finer than any
// money after the rebate can hold (money 1e-10 plus a rebate of 0.1): the
// money after, all at least the rebate, cannot add up to such a total. What
// steps 3 and 4 move is a few units in the last place of the rebate: far
// below anything a rule tells apart.
#include "economy/levy_rebate.hpp"

#include <cmath>
#include <limits>

#include "toolkit/exact_mean.hpp"

namespace hm {
namespace {

// Step 3 ends within a few rounds (each leaves at most half a unit in the
// last place of the money it went to); this bounds it whatever the money.
constexpr int kMostRounds = 16;

}  // namespace

LevyOutcome levy_with_equal_rebate(std::span<Household> households, std::span<const std::size_t> levied, double share) {
  LevyOutcome outcome;
  if (households.empty()) return outcome;
  ExactSum residual;  // the exact total before, less the exact total after
  ExactSum before;
  for (const Household& household : households) {
    residual.add(household.m);
    before.add(household.m);
  }

  ExactSum pool;
  for (const std::size_t i : levied) {
    double& m = households[i].m;
    if (!(m > 0) || !std::isfinite(m)) continue;
    const double kept = std::fma(-share, m, m);  // in [0, m] for share in [0, 1]
    pool.add(m);
    pool.add(-kept);
    m = kept;
  }
  outcome.collected = pool.sum();
  outcome.rebate = pool.divided_by(households.size());
  if (outcome.rebate != 0) {
    for (Household& household : households) household.m += outcome.rebate;
  }
  for (const Household& household : households) residual.add(-household.m);

  for (int round = 0; round < kMostRounds; ++round) {
    const double left = residual.sum();  // 0 only when the exact residual is 0
    if (left == 0) break;
    Household* poorest = nullptr;
    for (Household& household : households) {
      if (household.m >= std::fabs(left) && (poorest == nullptr || household.m < poorest->m)) poorest = &household;
    }
    if (poorest == nullptr) break;
    const double before = poorest->m;
    const double after = before + left;
    if (after == before) break;
    poorest->m = after;
    residual.add(before);
    residual.add(-after);
  }

  ExactSum after;
  for (const Household& household : households) after.add(household.m);
  const double total = before.sum();
  for (int round = 0; round < kMostRounds && after.sum() != total; ++round) {
    Household* poorest = nullptr;
    for (Household& household : households) {
      if (household.m > 0 && (poorest == nullptr || household.m < poorest->m)) poorest = &household;
    }
    if (poorest == nullptr) break;
    const double old = poorest->m;
    poorest->m = std::nextafter(old, after.sum() < total ? std::numeric_limits<double>::infinity() : 0.0);
    residual.add(old);
    residual.add(-poorest->m);
    after.add(-old);
    after.add(poorest->m);
  }
  outcome.residual = residual.sum();
  return outcome;
}

}  // namespace hm
