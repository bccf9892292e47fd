// Statistics of a time series (values in month order) that the stylised
// facts of a run are made of. Every sum is exact (toolkit/exact_mean.hpp),
// so a statistic is rounded only where it divides or takes a root. A
// statistic that is not defined is NaN ("no value"), never a division by 0:
//   sample_sd       sqrt(sum (x - mean)^2 / (n - 1)); NaN when n < 2
//   autocorrelation at lag k, as the time-series literature defines it (Box,
//                   Jenkins & Reinsel, "Time Series Analysis", sec. 2.1.5):
//                   sum_{t=k+1..n} (x_t - m)(x_{t-k} - m) / sum_{t=1..n} (x_t - m)^2;
//                   NaN when k >= n or the series is constant
//   correlation     Pearson's: sum (x - mx)(y - my) / sqrt(sum (x - mx)^2 sum (y - my)^2);
//                   NaN when n < 2 or either series is constant
//   trend_slope     the least-squares slope of x_t on t (per step):
//                   sum (t - mt)(x_t - mx) / sum (t - mt)^2; NaN when n < 2
#pragma once

#include <cstddef>
#include <span>

namespace hm {

double sample_sd(std::span<const double> values);
// REQUIRES: lag >= 1.
double autocorrelation(std::span<const double> values, std::size_t lag);
// REQUIRES: x.size() == y.size().
double correlation(std::span<const double> x, std::span<const double> y);
double trend_slope(std::span<const double> values);

}  // namespace hm
