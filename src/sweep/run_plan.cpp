#include "sweep/run_plan.hpp"

#include "sweep/run_seeds.hpp"

namespace hm {

PlannedRun plan_run(const Sweep& sweep, std::int64_t run) {
  PlannedRun planned;
  planned.run = run;
  planned.point = (run - 1) / sweep.replicates;
  planned.replicate = (run - 1) % sweep.replicates + 1;
  planned.params = sweep.base;
  planned.grid_values.resize(sweep.grid.size());
  std::int64_t rest = planned.point;
  for (std::size_t a = sweep.grid.size(); a-- > 0;) {
    const auto size = static_cast<std::int64_t>(sweep.grid[a].values.size());
    planned.grid_values[a] = sweep.grid[a].values[static_cast<std::size_t>(rest % size)];
    rest /= size;
    assign_parameter(planned.params, *sweep.grid[a].parameter, planned.grid_values[a]);
  }
  const RunSeeds seeds = derive_run_seeds(sweep.entropy_seed, run);
  planned.params.seed = seeds.model_seed;
  planned.entropy_seed = seeds.entropy_seed;
  return planned;
}

}  // namespace hm
