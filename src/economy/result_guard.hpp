// The guard on a run's results: a run whose numbers have left the range the
// rules handle (an indicator that is NaN or infinite, a stock count that would
// overflow) stops with a ResultError naming the month and what went wrong,
// instead of going on to record meaningless values as a normal run. Callers
// that step a model (the runner, sweeps, Python, the dashboard) call
// check_latest_indicators() after every step.
#pragma once

#include <stdexcept>

#include "toolkit/error.hpp"

namespace hm {

class MacroModel;

// The run cannot go on; the message names the month and the indicator or agent.
class ResultError : public Error {
 public:
  explicit ResultError(const std::string& message) : Error(ErrorKind::internal, message) {}
};

// Throws ResultError when a value of the latest collected row of indicators
// is NaN or infinite, naming the month and the first such indicator in
// collection order. Does nothing before the first step.
void check_latest_indicators(const MacroModel& model);

}  // namespace hm
