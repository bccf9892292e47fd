// Summary statistics of a population of reals, as the measures report them:
// the exact mean, the population standard deviation, the Gini coefficient,
// percentiles by linear interpolation between order statistics (NumPy's
// default method, with the same arithmetic, so the results are NumPy's to the
// last bit), the shares of the largest tenth and of the largest value, and
// the skewness. Every function but the mean
// and the deviation takes the values sorted ascending. An empty population
// gives 0 for every statistic, and so does a population whose sum is 0 for
// the Gini coefficient and the top shares (no division by zero, no NaN).
// Sums go through ExactSum, so the order of the values does not matter.
#pragma once

#include <span>

namespace hm {

// The exact mean, rounded once; 0 when values is empty.
double population_mean(std::span<const double> values);
// sqrt(sum (x - mean)^2 / n), mean as above, the squared deviations summed
// exactly; 0 when values is empty.
double population_sd(std::span<const double> values);
// sum_i (2i - n - 1) x_(i) / (n sum x), i = 1..n ascending.
double gini_of_sorted(std::span<const double> sorted);
// The percent-th percentile (0 to 100): h = (n - 1) percent/100,
// x_(floor h) + (h - floor h)(x_(floor h + 1) - x_(floor h)), 0-based, the
// upper index kept within the values.
double percentile_of_sorted(std::span<const double> sorted, double percent);
// The sum of the ceil(n/10) largest values divided by the sum of all.
double top_tenth_share_of_sorted(std::span<const double> sorted);
// The largest value divided by the sum of all.
double largest_share_of_sorted(std::span<const double> sorted);
// The moment coefficient of skewness m3 / m2^(3/2), m_k = sum (x - mean)^k / n
// (SciPy's skew with bias=True); 0 when m2 is 0 (every value the same).
double population_skewness(std::span<const double> values);

}  // namespace hm
