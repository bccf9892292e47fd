// One run of a sweep, performed on the calling thread exactly as household-run
// performs a run: seed this thread's entropy generator with the run's entropy
// seed, build the model (which reseeds this thread's model generator with the
// run's `seed`), step it. The generators are per thread, so runs on different
// threads never share a stream and each equals the same run made alone.
// The model's standard-output lines go to the calling thread's output sink;
// the sweep installs a sink that discards them (a sweep keeps series only).
// Like household-run, a run stops at the first month with a NaN or infinite
// indicator. A run planned with a panel folder writes its agent panel there
// (run column: the run number), committed after its last month.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "sweep/design/run_plan.hpp"
#include "sweep/store/run_result.hpp"

namespace hm {

// `labels` names indicators and measures (economy/measure_table.hpp); the
// measures among them are recorded as household-run --measures records them.
// Returns nothing when `cancel` becomes true before the run is finished.
// Throws ResultError when an indicator becomes NaN or infinite (the run has
// left the range the rules handle).
std::optional<RunResult> execute_run(const PlannedRun& run, std::int64_t steps, const std::vector<std::string>& labels,
                                     const std::atomic<bool>* cancel = nullptr);

using RunExecutor = std::function<std::optional<RunResult>(const PlannedRun&, std::int64_t,
                                                           const std::vector<std::string>&, const std::atomic<bool>*)>;

}  // namespace hm
