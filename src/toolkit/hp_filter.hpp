// The Hodrick-Prescott filter (Hodrick & Prescott, 1997, "Postwar U.S.
// business cycles: an empirical investigation", Journal of Money, Credit and
// Banking 29(1)): the trend tau of a series y of n values minimises
//   sum_t (y_t - tau_t)^2 + lambda sum_{t=2..n-1} (tau_{t+1} - 2 tau_t + tau_{t-1})^2,
// that is, it solves (I + lambda D'D) tau = y, D the (n - 2) x n matrix of
// second differences; the cycle is y - tau. The matrix is symmetric,
// positive definite and pentadiagonal, so the system is solved exactly (up to
// rounding) by a banded LDL' factorisation in O(n), with no iteration and no
// dense matrix. lambda 129,600 is Ravn and Uhlig's (2002) value for monthly
// data (1,600 for quarterly). A series of fewer than three values has no
// second difference: its trend is itself, and so is a constant series, exactly.
// A linear series is its own trend up to rounding.
#pragma once

#include <span>
#include <vector>

namespace hm {

inline constexpr double kMonthlyHpLambda = 129'600.0;

// The trend tau of `values`. REQUIRES: lambda >= 0 and finite, every value finite.
std::vector<double> hp_trend(std::span<const double> values, double lambda);
// values - hp_trend(values, lambda).
std::vector<double> hp_cycle(std::span<const double> values, double lambda);

}  // namespace hm
