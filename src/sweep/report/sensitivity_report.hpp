// The sensitivity part of a sweep's report.html, for a folder that holds a
// sensitivity design (DIR/design.json) and its indices (DIR/sensitivity.csv,
// sensitivity_sweep.hpp): for each analysed outcome a bar chart of every
// varied parameter's indices with their intervals (Sobol' S1 and ST, or
// Morris mu_star with sigma beside it), and for a sampled (Saltelli) design a
// scatter plot of the outcome of each run against each varied parameter
// (from outcomes.csv). Drawn as markup and inline SVG, so it shows without
// the chart library and scales with the page; every text from the files is
// HTML-escaped.
// Invariant: empty when the folder holds no design or no sensitivity.csv, or
// when they cannot be read (the rest of the report is written as before).
#pragma once

#include <string>

#include "sweep/analysis/folder_summary.hpp"

namespace hm {

std::string sensitivity_section_html(const FolderSummary& summary);

}  // namespace hm
