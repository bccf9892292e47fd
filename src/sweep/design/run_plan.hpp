// The run plan of a sweep: run r (1 to total_runs) is replicate
// (r - 1) % replicates + 1 of design point (r - 1) / replicates, where grid
// points are numbered over the product of the grid's axes in the file's order,
// the last axis moving fastest, and explicit points in the file's order. A planned run carries everything needed to
// repeat it alone: all 20 parameters (seed included) and the entropy seed. Its
// seeds come from the sweep's entropy seed, its design point's text and its
// replicate (run_seeds.hpp), so they do not depend on the run number.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "economy/parameters.hpp"
#include "observe/agent_panel.hpp"
#include "sweep/design/sweep_file.hpp"

namespace hm {

// Where run `run` (from 1) sits in a sweep of `replicates` runs per point:
// design point (run - 1) / replicates (from 0) and replicate
// (run - 1) % replicates + 1. REQUIRES: run >= 1, replicates >= 1.
struct RunPlace {
  std::int64_t point = 0;
  std::int64_t replicate = 0;
};
constexpr RunPlace run_place(std::int64_t run, std::int64_t replicates) {
  return RunPlace{(run - 1) / replicates, (run - 1) % replicates + 1};
}

struct PlannedRun {
  std::int64_t run = 0;                     // 1-based
  std::int64_t replicate = 0;               // 1-based, within its grid point
  std::int64_t point = 0;                   // 0-based design point
  std::vector<FactorValue> design_values;   // one per design column (Sweep::design_columns())
  Parameters params;                        // base, design point and derived seed
  std::vector<Intervention> interventions;  // the design point's (Sweep::point_interventions)
  std::uint64_t entropy_seed = 0;
  // Where the run's agent panel goes (the sweep's runner sets it when the
  // sweep asks for panels); empty: no panel.
  std::filesystem::path panel_dir;
  PanelRequest panel;
};

// REQUIRES: 1 <= run <= sweep.total_runs().
PlannedRun plan_run(const Sweep& sweep, std::int64_t run);
// The same, given the sweep's design columns (Sweep::design_columns() goes
// through every point: planning every run takes them once).
PlannedRun plan_run(const Sweep& sweep, std::int64_t run, const std::vector<DesignFactor>& columns);

// The text that names a design point for its seeds: every parameter but
// `seed`, in constructor order, as "name=value" joined by ',' (reals as number
// text, -0.0 as 0.0). Equal parameter sets, and only those, have equal texts.
std::string design_point_text(const Parameters& params);
// The same, followed by ";interventions=" and schedule_text() when there are any.
std::string design_point_text(const Parameters& params, const std::vector<Intervention>& interventions);

}  // namespace hm
