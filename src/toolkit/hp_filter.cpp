// The Hodrick-Prescott trend by a banded LDL' factorisation of I + lambda D'D.
#include "toolkit/hp_filter.hpp"

#include <algorithm>
#include <cstddef>

namespace hm {

std::vector<double> hp_trend(std::span<const double> values, double lambda) {
  const std::size_t n = values.size();
  std::vector<double> trend(values.begin(), values.end());
  if (n < 3 || lambda == 0.0) return trend;
  // A constant series is its own trend exactly (the solve would leave rounding noise as a cycle).
  if (std::all_of(values.begin(), values.end(), [&](double x) { return x == values.front(); })) return trend;
  // The bands of A = I + lambda D'D: a0[i] = A(i, i), a1[i] = A(i + 1, i),
  // a2[i] = A(i + 2, i), summed from D's rows (1, -2, 1) at columns r..r+2.
  std::vector<double> a0(n, 1.0), a1(n, 0.0), a2(n, 0.0);
  constexpr double kRow[3] = {1.0, -2.0, 1.0};
  for (std::size_t r = 0; r + 2 < n; ++r) {
    for (std::size_t a = 0; a < 3; ++a) {
      a0[r + a] += lambda * kRow[a] * kRow[a];
      if (a + 1 < 3) a1[r + a] += lambda * kRow[a] * kRow[a + 1];
    }
    a2[r] += lambda * kRow[0] * kRow[2];
  }
  // A = L diag(d) L', L unit lower triangular with two bands: l1[i] = L(i + 1, i), l2[i] = L(i + 2, i).
  std::vector<double> d(n), l1(n, 0.0), l2(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    double di = a0[i];
    if (i >= 1) di -= l1[i - 1] * l1[i - 1] * d[i - 1];
    if (i >= 2) di -= l2[i - 2] * l2[i - 2] * d[i - 2];
    d[i] = di;
    if (i + 1 < n) {
      double below = a1[i];
      if (i >= 1) below -= l2[i - 1] * l1[i - 1] * d[i - 1];
      l1[i] = below / di;
    }
    if (i + 2 < n) l2[i] = a2[i] / di;
  }
  // L z = y, then L' tau = z / d.
  for (std::size_t i = 0; i < n; ++i) {
    if (i >= 1) trend[i] -= l1[i - 1] * trend[i - 1];
    if (i >= 2) trend[i] -= l2[i - 2] * trend[i - 2];
  }
  for (std::size_t i = 0; i < n; ++i) trend[i] /= d[i];
  for (std::size_t k = n; k-- > 0;) {
    if (k + 1 < n) trend[k] -= l1[k] * trend[k + 1];
    if (k + 2 < n) trend[k] -= l2[k] * trend[k + 2];
  }
  return trend;
}

std::vector<double> hp_cycle(std::span<const double> values, double lambda) {
  std::vector<double> cycle = hp_trend(values, lambda);
  for (std::size_t i = 0; i < cycle.size(); ++i) cycle[i] = values[i] - cycle[i];
  return cycle;
}

}  // namespace hm
