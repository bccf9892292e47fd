/*
 * Turns a run number into a complete planned run. The number gives a point and a replicate, the
 * point gives the parameters and interventions, and their text is hashed into the key from which
 * the seeds are derived. Any change to that text therefore changes the seeds, unless common random
 * numbers leave the key out.
 */
#include "sweep/design/run_plan.hpp"

#include <string_view>

#include "sweep/design/run_seeds.hpp"
#include "toolkit/number_text.hpp"

namespace hm {

PlannedRun plan_run(const Sweep& sweep, std::int64_t run) { return plan_run(sweep, run, sweep.design_columns()); }

PlannedRun plan_run(const Sweep& sweep, std::int64_t run, const std::vector<DesignFactor>& columns) {
  PlannedRun planned;
  planned.run = run;
  // With 2 replicates, run 5 is point 4 / 2 = 2 and replicate 4 % 2 + 1 = 1.
  const RunPlace place = run_place(run, sweep.replicates);
  planned.point = place.point;
  planned.replicate = place.replicate;
  planned.params = sweep.point_parameters(planned.point);
  planned.interventions = sweep.point_interventions(planned.point);
  planned.design_values = sweep.design_values(planned.point, columns);
  const std::uint64_t key = design_point_key(design_point_text(planned.params, planned.interventions));
  const RunSeeds seeds =
      derive_run_seeds(run_stream_start(sweep.entropy_seed, key, sweep.common_random_numbers), planned.replicate);
  // Replaces whatever seed the point's parameters held; the key doesn't depend on it, since the
  // text skips `seed`.
  planned.params.seed = seeds.model_seed;
  planned.entropy_seed = seeds.entropy_seed;
  return planned;
}

std::string design_point_text(const Parameters& params, const std::vector<Intervention>& interventions) {
  std::string text = design_point_text(params);
  if (!interventions.empty()) text += ";interventions=" + schedule_text(interventions);
  return text;
}

std::string design_point_text(const Parameters& params) {
  std::string text;
  for (const auto& info : parameter_table()) {
    if (std::string_view(info.name) == "seed") continue;
    if (!text.empty()) text.push_back(',');
    text.append(info.name);
    text.push_back('=');
    if (info.kind == ParameterKind::whole) {
      text.append(std::to_string(params.*(info.whole)));
    } else {
      const double value = params.*(info.real);
      append_number_text(text, value == 0.0 ? 0.0 : value);  // -0.0 is the same value as 0.0
    }
  }
  // Only a point with variants names them, so the seeds of every sweep
  // without variants are what they were before variants existed.
  if (!params.variants.empty()) text += ",variants=" + variant_set_text(params.variants);
  // Likewise the variants' own parameters, named only when a variant reads them.
  for (const ParameterInfo* info : recorded_variant_parameters(params)) {
    text += ',';
    text += info->name;
    text += '=';
    // Reads info->real without looking at the kind, so recorded_variant_parameters() must list
    // real parameters only.
    append_number_text(text, params.*(info->real) == 0.0 ? 0.0 : params.*(info->real));
  }
  return text;
}

}  // namespace hm
