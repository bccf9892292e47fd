// RunSpec: what a run's model is built from, and build_model(), the one
// place every program builds a model (household-run, household-sweep's runs,
// the Python package's MacroModel and sweeps, the dashboard, and the resume of
// a saved state): the 20 parameters with the rule variants, the interventions,
// the entropy stream's seed and the measures recorded; or a saved state to
// continue instead.
// Invariants: a model built from a spec draws from the streams it is given
// only; the entropy stream is seeded with the spec's seed when it has one, and
// otherwise keeps the seed it has, or one from system entropy when it has none
// (recorded, so the run can be made again); the interventions are checked
// against the parameters before anything is built.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "economy/interventions.hpp"
#include "economy/model.hpp"
#include "economy/parameters.hpp"
#include "toolkit/run_streams.hpp"

namespace hm {

struct RunSpec {
  Parameters params;                        // the 20 parameters and the rule variants
  std::vector<Intervention> interventions;  // in any order; applied by month
  std::optional<std::string> entropy_seed;  // decimal, any size; none: as the streams stand
  std::vector<std::size_t> measures;        // positions in measure_table(), ascending; none: no measures
  // A saved state to continue: its file, or its text (then `resume_path` only
  // names it in messages). The model is the state's: params, entropy_seed,
  // interventions and measures are not applied (the caller checks or adds them).
  struct Resume {
    std::string path;
    std::optional<std::string> text;
    bool accept_edited_state = false;
  };
  std::optional<Resume> resume;
};

// The model `spec` describes, on `streams`. Throws ParameterError for
// parameters outside the model's limits, InterventionError for a schedule the
// parameters refuse, std::invalid_argument for an entropy seed that is no
// whole number, StateError for a state that cannot be resumed.
// REQUIRES: streams is not null.
std::unique_ptr<MacroModel> build_model(const RunSpec& spec, std::shared_ptr<RunStreams> streams);

}  // namespace hm
