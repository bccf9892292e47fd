// RunResult: what one finished run of a sweep gives, the series its folder's
// tables write (sweep_rows.hpp) and execute_run() makes (sweep_run.hpp): one
// series per kept label, in the labels' order, `steps` values each, and the
// wall time building and stepping the model took.
#pragma once

#include <vector>

namespace hm {

struct RunResult {
  std::vector<std::vector<double>> series;  // one per label, `steps` values each
  double wall_seconds = 0.0;                // building and stepping the model
};

}  // namespace hm
