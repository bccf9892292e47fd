// Sweep: one parameter sweep as described by its JSON file: the months per
// run (`steps`), the constructor parameters shared by every run (`base`), the
// grid (parameter name -> list of values, kept in the file's order; the runs
// cover the full product), the runs per grid point (`replicates`), the
// sweep's `entropy_seed` from which every run's two seeds are derived, and the
// kept series labels (`series`, all sixteen by default).
// parse_sweep() refuses anything the runs could not use before any run
// starts, with a SweepError whose message begins with the field at fault
// ("grid.delta[1]: ..."), or with "sweep: " for the text as a whole (not
// JSON, a repeated key, nesting deeper than kMaxSweepJsonDepth levels, a
// number beyond a double's range); whatever the text, nothing else leaves
// it but std::bad_alloc. Invariants of a parsed sweep: at least one grid
// axis, each with at least one value and no repeats; no parameter in both base and
// grid; `seed` in neither (it is derived per run); every grid point combined
// with the base is within the model's limits; total_runs() <= kMaxSweepRuns.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "economy/parameters.hpp"

namespace hm {

class SweepError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

inline constexpr std::int64_t kMaxSweepRuns = 100'000'000;
// Objects and lists nested deeper than this are refused while parsing (a sweep needs 3).
inline constexpr int kMaxSweepJsonDepth = 64;

// One parameter value; `whole` is meaningful for whole parameters, `real` for real ones.
struct ParameterValue {
  std::int64_t whole = 0;
  double real = 0.0;
};

struct GridAxis {
  const ParameterInfo* parameter = nullptr;
  std::vector<ParameterValue> values;
};

struct Sweep {
  std::int64_t steps = 0;
  Parameters base;  // the defaults with the file's base values applied
  std::vector<GridAxis> grid;
  std::int64_t replicates = 0;
  std::uint64_t entropy_seed = 0;
  std::vector<std::string> series;  // kept labels, in output order
  // One line each: a parameter named in base or grid that no rule reads. Not
  // part of the sweep's identity (the canonical form names every parameter).
  std::vector<std::string> warnings;

  std::int64_t grid_points() const;
  std::int64_t total_runs() const { return grid_points() * replicates; }
};

// Parses and checks a sweep description. Throws SweepError.
Sweep parse_sweep(std::string_view json_text);

// The sweep as run, fully explicit: steps, replicates, entropy_seed, every
// parameter outside the grid (seed excepted) under base, the grid and the
// kept series. Parsing this text gives back an equal sweep.
std::string canonical_sweep_json(const Sweep& sweep);

// Empty when both describe the same runs; otherwise the first field that
// differs with both values, e.g. "steps (120 there, 60 here)".
std::string sweep_difference(const Sweep& there, const Sweep& here);

void assign_parameter(Parameters& params, const ParameterInfo& info, ParameterValue value);
ParameterValue parameter_value(const Parameters& params, const ParameterInfo& info);
// Whole numbers in decimal, reals as number text.
std::string parameter_value_text(const ParameterInfo& info, ParameterValue value);

}  // namespace hm
