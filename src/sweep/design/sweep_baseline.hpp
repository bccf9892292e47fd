// The baseline of a sweep: the one design point that every other point (a
// scenario) is compared with, run by run, in effects.csv (effect_table.hpp).
// The sweep file names it in its "baseline" field, in one of two forms:
//   a whole number N       design point N, counted from 1 in design order
//                          (the `point` column of summary.csv);
//   an object              design column -> value in the factor's JSON form
//                          (design_factor.hpp): the one point whose design
//                          values are those ({"theta": 0.02},
//                          {"variants": ["monthly_demand"]}); a column left
//                          out may take any value, but exactly one point must
//                          match. Its "interventions", a list of texts
//                          "MONTH:ACTION", names the point whose own
//                          interventions (the point's "interventions" in the
//                          file, not the base's) are those, in that order,
//                          compared in canonical form: it tells apart points
//                          that differ only in their interventions ([] is a
//                          point without any).
// A baseline needs "common_random_numbers": true (a scenario's replicate r is
// paired with the baseline's replicate r, which share their seeds only then)
// and at least one other point. The baseline changes no run: it says which
// differences to take, so it is not part of what a folder's runs are.
// Invariant: a resolved baseline is a point of the design (0-based, below the
// number of points).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "sweep/design/sweep_file.hpp"

namespace hm {

// The design point (0-based) that the baseline JSON value `json_text` names,
// among `points` points whose values in the design columns `columns` are
// given by values_of(point). Throws SweepError naming the field ("baseline"
// or "baseline.NAME") and why: not a point number in range, a name that is
// no design column, a value of the wrong kind, no point or several matching.
std::size_t find_baseline_point(std::string_view json_text, const std::vector<DesignFactor>& columns,
                                std::size_t points,
                                const std::function<std::vector<FactorValue>(std::size_t)>& values_of);

// The sweep's baseline point (0-based) from its "baseline" value. Throws
// SweepError as above, and for a sweep without common random numbers or with
// a single design point.
std::int64_t sweep_baseline_point(std::string_view json_text, const Sweep& sweep);

}  // namespace hm
