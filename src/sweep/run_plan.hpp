// The run plan of a sweep: run r (1 to total_runs) is replicate
// (r - 1) % replicates + 1 of design point (r - 1) / replicates, where grid
// points are numbered over the product of the grid's axes in the file's order,
// the last axis moving fastest, and explicit points in the file's order. A planned run carries everything needed to
// repeat it alone: all 20 parameters (seed included) and the entropy seed.
#pragma once

#include <cstdint>
#include <vector>

#include "economy/parameters.hpp"
#include "sweep/sweep_file.hpp"

namespace hm {

struct PlannedRun {
  std::int64_t run = 0;        // 1-based
  std::int64_t replicate = 0;  // 1-based, within its grid point
  std::int64_t point = 0;      // 0-based design point
  std::vector<ParameterValue> design_values;  // one per design column (Sweep::design_columns())
  Parameters params;                          // base, design point and derived seed
  std::uint64_t entropy_seed = 0;
};

// REQUIRES: 1 <= run <= sweep.total_runs().
PlannedRun plan_run(const Sweep& sweep, std::int64_t run);

}  // namespace hm
