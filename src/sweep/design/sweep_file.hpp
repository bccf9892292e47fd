// Sweep: one parameter sweep as described by its JSON file: the months per
// run (`steps`), the constructor parameters shared by every run (`base`), the
// design points, the runs per design point (`replicates`), the sweep's
// `entropy_seed` from which every run's two seeds are derived, whether the
// points share their replicates' seeds (`common_random_numbers`, false by
// default), the kept series labels (`series`, all sixteen by default), the
// measures recorded beside them (`measures`: a list of names or "all", none
// by default; economy/measure_table.hpp) and the run-level outcomes to
// compute (`outcomes`: {"burn_in": B, "series": [...]}, none by default;
// observe/run_outcomes.hpp), the `baseline` point the others are compared
// with in effects.csv (none by default; sweep_baseline.hpp), and an agent
// panel per run (`panel`: {"every": N, "fields": [...], "gzip": bool}, none by
// default; observe/agent_panel.hpp), and the stylised facts of every point
// (`facts`: true, or {"burn_in": B}, over months B + 1 to steps, B half the
// run by default; none by default; sweep/analysis/stylised_facts.hpp).
// Rule variants (economy/variant_table.hpp) are given as "variants": [names]
// in `base` and in any explicit point (a point's list replaces the base's);
// they are then a design column, "variants", written as the names joined by
// "+" or "none" (design_factor.hpp). A grid cannot vary them.
// The design is one of: a `grid` (parameter name -> list of values, kept in
// the file's order; the points cover the full product, the last parameter
// moving fastest), explicit `points` (a list of objects of parameter name ->
// value, each applied over the base), or neither (one point: the base).
// Interventions (economy/interventions.hpp): `base` and each point may hold
// "interventions", a list of texts "MONTH:ACTION"; a point's runs carry the
// base's, then its own, so a scenario is a design point and `{}` is a point
// (the base alone: the baseline). A point's interventions are part of what
// names it for its seeds (without any, its seeds are as before). When any
// point has its own, they are a design column, "interventions": the point's
// own texts joined by ';' (empty for none).
// parse_sweep() refuses anything the runs could not use before any run
// starts, with a SweepError whose message begins with the field at fault
// ("grid.delta[1]: ...", "point 2, delta: ..."), or with "sweep: " for the
// text as a whole (not JSON, a repeated key, nesting deeper than
// kMaxSweepJsonDepth levels, a number beyond a double's range); whatever the
// text, nothing else leaves it but std::bad_alloc. Invariants of a parsed
// sweep: at most one of grid and points; each grid axis has at least one value
// and no repeats; no parameter in both base and grid; each point names at least
// one parameter or intervention (or is {}, the base) and no two points are the same; `seed` nowhere (it is derived per
// run); every design point combined with the base is within the model's limits; 1 <= steps <= kMaxSweepSteps;
// total_runs() <= kMaxSweepRuns; measures in table order without repeats; outcomes, when given, have 0 <= burn_in <
// steps and name kept series or measures, each once; a baseline, when given, is a design point of a sweep with
// common random numbers and at least two points.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "economy/interventions.hpp"
#include "economy/parameters.hpp"
#include "observe/agent_panel.hpp"
#include "sweep/design/design_factor.hpp"
#include "toolkit/error.hpp"

namespace hm {

class SweepError : public Error {
 public:
  explicit SweepError(const std::string& message) : Error(ErrorKind::parameter, message) {}
};

inline constexpr std::int64_t kMaxSweepRuns = 100'000'000;
// Months per run: a run keeps every month's indicators in memory (128 bytes a
// month), and a summary every point's statistics of every month.
inline constexpr std::int64_t kMaxSweepSteps = 1'000'000;
// A sweep file larger than this is refused before it is parsed (16 MiB: room
// for a list of more than 100,000 design points).
inline constexpr std::int64_t kMaxSweepFileBytes = 16 * 1024 * 1024;
// Objects and lists nested deeper than this are refused while parsing (a sweep needs 3).
inline constexpr int kMaxSweepJsonDepth = 64;

struct GridAxis {
  const ParameterInfo* parameter = nullptr;
  std::vector<ParameterValue> values;
};

// One explicit design point: the parameters it sets, in the file's order.
struct DesignPoint {
  std::vector<std::pair<const ParameterInfo*, ParameterValue>> values;
  std::vector<Intervention> interventions;  // after the base's, in the file's order
  std::optional<VariantSet> variants;       // replaces the base's variants when given
};

enum class DesignKind { grid, points, replicates };

// The run-level outcomes a sweep computes: statistics of each named column
// over months burn_in + 1 to steps of every run.
struct OutcomeRequest {
  std::int64_t burn_in = 0;
  std::vector<std::string> series;  // kept series or measures, in the file's order
};

// The stylised facts a sweep computes (sweep/analysis/stylised_facts.hpp), over months burn_in + 1 to steps.
struct FactsRequest {
  std::int64_t burn_in = 0;
};
// The burn-in of "facts": true, half the run.
inline std::int64_t default_facts_burn_in(std::int64_t steps) { return steps / 2; }

struct Sweep {
  std::int64_t steps = 0;
  Parameters base;                               // the defaults with the file's base values applied
  std::vector<Intervention> base_interventions;  // every run's, in the file's order
  DesignKind design = DesignKind::grid;
  std::vector<GridAxis> grid;       // empty unless design == grid
  std::vector<DesignPoint> points;  // empty unless design == points
  std::int64_t replicates = 0;
  std::uint64_t entropy_seed = 0;
  // Replicate r has the same seeds at every design point (run_seeds.hpp).
  bool common_random_numbers = false;
  std::vector<std::string> series;    // kept labels, in output order
  std::vector<std::string> measures;  // recorded measure names, in table order
  std::optional<OutcomeRequest> outcomes;
  // The design point (0-based) each other point is compared with, run by run
  // (sweep_baseline.hpp). It changes no run, so sweep_difference() leaves it out.
  std::optional<std::int64_t> baseline;
  // An agent panel per run (observe/agent_panel.hpp), in DIR/panels/run-N.
  std::optional<PanelRequest> panel;
  // DIR/facts.csv and a section of the report. It changes no run, so sweep_difference() leaves it out.
  std::optional<FactsRequest> facts;
  // One line each: a parameter named in base or grid that no rule reads. Not
  // part of the sweep's identity (the canonical form names every parameter).
  std::vector<std::string> warnings;

  // The factors that vary from point to point (design_factor.hpp), as table
  // columns: the grid's axes in grid order, or every parameter named in any
  // point in order of first appearance, then "variants" when any point
  // gives them, then "interventions" when any point has its own; or none.
  std::vector<DesignFactor> design_columns() const;
  // Design point `point`'s (0-based) value of each design column, in their
  // order; given the columns (design_columns() goes through every point).
  std::vector<FactorValue> design_values(std::int64_t point) const;
  std::vector<FactorValue> design_values(std::int64_t point, const std::vector<DesignFactor>& columns) const;
  std::int64_t design_points() const;
  // The columns every run gives: the kept series, then the measures.
  std::vector<std::string> columns() const;
  std::int64_t grid_points() const { return design_points(); }
  std::int64_t total_runs() const { return design_points() * replicates; }
  // The base with design point `point` (0-based) applied.
  Parameters point_parameters(std::int64_t point) const;
  // The interventions of design point `point`: the base's, then the point's own.
  std::vector<Intervention> point_interventions(std::int64_t point) const;
  // The point's own interventions alone (none but in a points design).
  std::vector<Intervention> own_interventions(std::int64_t point) const;
  // Whether any run has an intervention (runs.csv then has their column).
  bool has_interventions() const;
  // Whether any run uses a rule variant (runs.csv then has their column).
  bool has_variants() const;
};

// Parses and checks a sweep description. Throws SweepError.
Sweep parse_sweep(std::string_view json_text);

// The sweep as run, fully explicit: steps, replicates, entropy_seed,
// common_random_numbers, every parameter outside the grid (seed excepted)
// under base, the grid or the points (if any), the kept series, and the
// measures, outcomes and baseline (as a point number, from 1) when there are
// any, and the facts when asked for. Parsing this text gives back an equal sweep.
std::string canonical_sweep_json(const Sweep& sweep);

// Empty when both describe the same runs (the baseline and the facts aside); otherwise the first field that
// differs with both values, e.g. "steps (120 there, 60 here)".
std::string sweep_difference(const Sweep& there, const Sweep& here);

void assign_parameter(Parameters& params, const ParameterInfo& info, ParameterValue value);
ParameterValue parameter_value(const Parameters& params, const ParameterInfo& info);
// Whole numbers in decimal, reals as number text.
std::string parameter_value_text(const ParameterInfo& info, ParameterValue value);

}  // namespace hm
