// report.html: one page, readable offline and on its own (nothing is fetched:
// the chart library, the page's script and style and the data are all inside
// it, and its content security policy forbids any request). It shows the
// sweep's description (folder, steps, replicates, design, runs done and
// failed, entropy seed, common random numbers, version, dates, the parameters
// shared by all runs) and one chart per kept series: for every design point
// the mean over the runs that went well, month by month, with its 95%
// confidence band (ci_low to ci_high of summary.csv, cut to the range the
// indicator table gives the series: band_within_range()), under one legend
// that names the points by their parameter values (reals to four significant
// digits, in full on hover). For a sweep with a baseline, a second set of
// charts, one per kept series: for every other design point the mean of its
// paired differences from the baseline month by month (effects.csv), its 95%
// band (uncut: a difference has no range) and the zero line, under the same
// legend. A design of more than kPointsDrawnOneByOne points is drawn as a
// spread instead (a line per point and a legend entry per point would make a
// page tens of thousands of pixels tall): each chart shows, month by month,
// the median of the points' means and the range from the lowest to the
// highest, the effect charts the same of the scenarios' mean differences,
// a table names, per series, the points with the lowest and highest mean at
// the last month, and the outcomes' table gives their spread over the points;
// summary.csv and outcomes_summary.csv keep every point. The data sits in a JSON script
// element in which every '<' is written \u003c, so no text from the sweep can
// end the element or open another.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

#include "sweep/analysis/folder_summary.hpp"

namespace hm {

std::string sweep_report_html(const FolderSummary& summary);

// Designs of more points than this are drawn as a spread (above).
inline constexpr std::size_t kPointsDrawnOneByOne = 32;
bool drawn_as_spread(const FolderSummary& summary);

// A cell's confidence interval (runs >= 2) cut to [lowest, highest], the range
// the series can take, widened where needed to keep the cell's min and max:
// a band never leaves the values the runs gave out.
std::pair<double, double> band_within_range(const SummaryCell& cell, double lowest, double highest);

}  // namespace hm
