// The distribution views of the page: one agent field of the current model
// (household money, firm workers, firm prices and the other measured fields)
// as a histogram, its Lorenz curve and its summary statistics, computed from
// the agents with the same functions the measures use
// (toolkit/distribution_stats.hpp), so the Gini shown is the run's
// FIELD_gini measure at that month to the last bit. Reads the model only:
// draws nothing, changes nothing.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "economy/model.hpp"

namespace hm::dashboard {

// The fields offered, as the measure table names them.
std::span<const char* const> distribution_fields();

// {"field", "month", "count", "gini", "mean", "p10", "p50", "p90", "top10_share",
//  "log": bool, "edges": [...], "counts": [...], "lorenz": [[population share, field share], ...]},
// and "firms": [[workers, price], ...] in id order with "mean_price", their mean.
// The histogram has 30 bins, spaced by powers of ten when every value is above
// 0 and they span at least two powers of ten, else evenly; the Lorenz curve
// has at most 201 points, its ends (0, 0) and (1, 1) included.
// Throws RequestError for a field not offered.
std::string distribution_json(const MacroModel& model, std::string_view field);

}  // namespace hm::dashboard
