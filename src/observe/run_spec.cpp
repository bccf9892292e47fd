/*
 * Builds a model in one of two ways: a saved state is loaded and returned at once, or the schedule
 * is checked, the entropy stream seeded and a new model constructed.
 */
#include "observe/run_spec.hpp"

#include <utility>

#include "observe/state_json.hpp"

namespace hm {

std::unique_ptr<MacroModel> build_model(const RunSpec& spec, std::shared_ptr<RunStreams> streams) {
  if (spec.resume) {
    const StateLoadOptions options{spec.resume->accept_edited_state, spec.resume->path};
    if (spec.resume->text) return load_state_json(*spec.resume->text, std::move(streams), options);
    return load_state_file(spec.resume->path, std::move(streams), options);
  }
  check_schedule(spec.params, spec.interventions);
  // Seeding has to precede the std::move below, after which this pointer may be null.
  if (spec.entropy_seed) {
    streams->seed_entropy_decimal(*spec.entropy_seed);
  } else {
    streams->ensure_entropy_seeded();
  }
  auto model = std::make_unique<MacroModel>(spec.params, std::move(streams));
  model->schedule_interventions(spec.interventions);
  if (!spec.measures.empty()) model->record_measures(spec.measures);
  return model;
}

}  // namespace hm
