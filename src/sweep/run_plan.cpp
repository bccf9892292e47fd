/*
 * Turns a run number into what that run needs: its design point, replicate, parameters and derived
 * seeds.
 */
#include "sweep/run_plan.hpp"

#include "sweep/run_seeds.hpp"

namespace hm {

PlannedRun plan_run(const Sweep& sweep, std::int64_t run) {
  PlannedRun planned;
  planned.run = run;
  // With 3 replicates, run 7 is point 6 / 3 = 2 and replicate 6 % 3 + 1 = 1.
  planned.point = (run - 1) / sweep.replicates;
  planned.replicate = (run - 1) % sweep.replicates + 1;
  planned.params = sweep.point_parameters(planned.point);
  for (const ParameterInfo* info : sweep.design_columns()) {
    planned.design_values.push_back(parameter_value(planned.params, *info));
  }
  const RunSeeds seeds = derive_run_seeds(sweep.entropy_seed, run);
  planned.params.seed = seeds.model_seed;
  planned.entropy_seed = seeds.entropy_seed;
  return planned;
}

}  // namespace hm
