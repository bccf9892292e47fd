/*
 * Builds the sweep's HTML page as one string from a FolderSummary. Each section function returns
 * finished markup, or an empty string when its part of the summary is absent, and
 * sweep_report_html() joins them in page order. The chart figures go another way: report_data()
 * gathers them as JSON, which is embedded ahead of the scripts. drawn_as_spread() is the shared
 * switch: with many design points the data, tables and explanations all turn from one entry per
 * point to a median and a range, so they must all ask it. Means are shown from one run on,
 * intervals from two.
 */
#include "sweep/report/sweep_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "economy/indicators.hpp"
#include "observe/run_outcomes.hpp"
#include "sweep/report/report_assets.hpp"
#include "sweep/report/sensitivity_report.hpp"
#include "sweep/store/sweep_folder.hpp"
#include "toolkit/html_text.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// JSON for a <script type="application/json"> element: every '<' (found only
// inside strings) written as \u003c.
std::string json_for_page(const Json& value) {
  // The replace handler turns bytes that are not valid UTF-8 into U+FFFD, where the default
  // handler would throw and leave no report. An indent of -1 keeps the JSON on one line.
  const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // A label holding "</script>" would otherwise end the element early. A JSON parser reads the
    // escape back as '<', so the data are unchanged.
    if (c == '<') {
      out += "\\u003c";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// A real with at most four significant digits ("0.1235", "1.235e5", "1e-5"),
// for labels and table cells that must stay short.
std::string significant_text(double value) {
  char text[40];
  std::snprintf(text, sizeof(text), "%.4g", value);
  std::string out = text;
  // Only a text with an exponent needs more work; "0.1235", "nan" and "inf" hold no 'e' and go
  // back as they are.
  const std::size_t e = out.find('e');
  if (e == std::string::npos) return out;
  // Skips the 'e' and the sign, which printf always writes: "1.235e+05" leaves "05". The next line
  // strips the leading zeros but keeps at least one digit, and the sign returns only when it is a
  // minus, giving "1.235e5".
  std::string power = out.substr(e + 2);
  power.erase(0, std::min(power.find_first_not_of('0'), power.size() - 1));
  return out.substr(0, e) + "e" + (out[e + 1] == '-' ? "-" : "") + power;
}

// A design value for a short label: whole numbers and texts in full, reals as above.
std::string short_value_text(const DesignFactor& factor, const FactorValue& value) {
  const ParameterInfo* info = factor.parameter();
  // Only parameters that are not whole numbers go on to be rounded. A factor without a
  // ParameterInfo has no such number to read and keeps its cell text.
  if (!info || info->kind == ParameterKind::whole) return factor.cell_text(value);
  return significant_text(value.number.real);
}

// The point's design values as "name=value, ...": each value in full, or
// short; its own interventions as their texts ("no interventions" for none),
// so that points that differ only in them have labels of their own.
std::string point_label(const SummaryShape& shape, std::size_t point, bool in_full) {
  // A design without columns has nothing to tell its points apart, so the label says what the runs
  // are.
  if (shape.columns.empty()) return "all runs (the base parameters)";
  std::string label;
  for (std::size_t c = 0; c < shape.columns.size(); ++c) {
    // shape.columns and the point's values run in parallel, one value per column. Two columns give
    // a text such as "rate=0.1235, no interventions".
    const DesignFactor& factor = shape.columns[c];
    const FactorValue& value = shape.points[point][c];
    label += c ? ", " : "";
    if (factor.kind() == FactorKind::interventions) {
      // An empty text would leave a gap between commas, so the absence of interventions is spelt
      // out. Interventions carry no "name=" and are never shortened.
      label += value.text.empty() ? std::string("no interventions") : value.text;
      continue;
    }
    label += std::string(factor.name()) + "=" + (in_full ? factor.cell_text(value) : short_value_text(factor, value));
  }
  return label;
}

// The spread of the design points' means at one month of one series: the
// median and the lowest and highest mean, with the points that give them
// (0-based); none when no point has a mean there.
struct PointSpread {
  // While this is false the other members are mere zeros and must not be shown; callers write null
  // or empty cells instead.
  bool any = false;
  double median = 0.0;
  double lowest = 0.0;
  double highest = 0.0;
  std::size_t lowest_point = 0;
  std::size_t highest_point = 0;
};

// `mean_of(k)` gives the k-th of `count` entries' mean, or nullopt.
template <typename MeanOf>
PointSpread point_spread(std::size_t count, MeanOf mean_of) {
  PointSpread spread;
  std::vector<double> means;
  means.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const std::optional<double> mean = mean_of(k);
    if (!mean) continue;
    // The first mean sets both ends, since the initial zeros are not data. After that only a
    // strictly lower or higher mean moves an end, so among equal means the earliest point is
    // named.
    if (means.empty() || *mean < spread.lowest) {
      spread.lowest = *mean;
      // `k` counts all entries, also those without a mean, so it is still a valid index for the
      // caller.
      spread.lowest_point = k;
    }
    if (means.empty() || *mean > spread.highest) {
      spread.highest = *mean;
      spread.highest_point = k;
    }
    means.push_back(*mean);
  }
  if (means.empty()) return spread;
  spread.any = true;
  // Sorting breaks the link between means and points, which is why the end points are noted in the
  // loop above.
  std::sort(means.begin(), means.end());
  const std::size_t half = means.size() / 2;
  // Halving before adding keeps the sum of two very large means from overflowing. For 1, 2, 4, 10
  // `half` is 2 and the median 2 / 2 + 4 / 2 = 3.
  spread.median = means.size() % 2 ? means[half] : means[half - 1] / 2 + means[half] / 2;
  return spread;
}

// One series' spread month by month for the page: median, low and high
// arrays (null where no entry has a mean).
template <typename MeanOf>
Json spread_data(std::int64_t steps, std::size_t count, MeanOf mean_of) {
  // The three arrays always have `steps` entries: months count from 1, so entry i belongs to month
  // i + 1. A month without a mean gets null and is not skipped, which would shift all later
  // months.
  Json median = Json::array();
  Json low = Json::array();
  Json high = Json::array();
  for (std::int64_t step = 1; step <= steps; ++step) {
    const PointSpread spread = point_spread(count, [&](std::size_t k) { return mean_of(k, step); });
    median.push_back(spread.any ? Json(spread.median) : Json(nullptr));
    low.push_back(spread.any ? Json(spread.lowest) : Json(nullptr));
    high.push_back(spread.any ? Json(spread.highest) : Json(nullptr));
  }
  return Json{{"median", std::move(median)}, {"low", std::move(low)}, {"high", std::move(high)}};
}

// Lets point_spread() pass over a cell that no run reached, whose mean would otherwise count as a
// real figure.
std::optional<double> mean_if_any(const SummaryCell& cell) {
  return cell.runs >= 1 ? std::optional<double>(cell.mean) : std::nullopt;
}

// A bound for the page: null when there is none (infinite).
Json bound(double value) { return std::isfinite(value) ? Json(value) : Json(nullptr); }

// The design in words. A replicates design and a list of points return early; the rest is
// described by the axes of its grid.
std::string design_text(const Sweep& sweep) {
  const std::int64_t count = sweep.design_points();
  const std::string points = std::to_string(count) + (count == 1 ? " point" : " points");
  if (sweep.design == DesignKind::replicates) return "the base parameters only (1 point)";
  if (sweep.design == DesignKind::points) return "a list of " + points;
  std::string axes;
  for (const auto& axis : sweep.grid) {
    std::string values;
    for (const auto& value : axis.values) {
      values += (values.empty() ? "" : ", ") + parameter_value_text(*axis.parameter, value);
    }
    axes += (axes.empty() ? "" : " \u00d7 ") + std::string(axis.parameter->name) + " (" + values + ")";
  }
  return "a grid of " + axes + ": " + points;
}

// A failed run counts as done, so a sweep can be finished with failures in it. Eight good runs and
// one failed of ten give "9 of 10 done: 8 went well, 1 failed (left out); the sweep is not
// finished".
std::string runs_text(const FolderSummary& summary) {
  const std::int64_t total = summary.sweep.total_runs();
  const std::int64_t done = summary.runs_ok + summary.runs_failed;
  std::string text = std::to_string(done) + " of " + std::to_string(total) + " done";
  if (summary.runs_failed > 0) {
    text += ": " + std::to_string(summary.runs_ok) + " went well, " + std::to_string(summary.runs_failed) +
            " failed (left out)";
  }
  if (done < total) text += "; the sweep is not finished";
  return text;
}

// The effects' data: the baseline, the scenario points (0-based, in design
// order) with their most pairs, and per series each scenario's mean
// difference, 95% band and simultaneous 95% band by month (null where there
// is none; uncut); for a design drawn as a spread, per series the spread of
// the scenarios' mean differences instead.
Json effects_data(const EffectTable& effects, const EffectBands* bands, bool spread) {
  const SummaryShape& shape = effects.shape;
  Json scenarios = Json::array();
  Json pairs = Json::array();
  for (std::size_t k = 0; k < effects.scenarios.size(); ++k) {
    // The largest number of pairs in any month, read from the first series on behalf of them all.
    // The loop is skipped when there are no series, since cell(k, step, 0) needs one.
    std::int64_t most = 0;
    for (std::int64_t step = 1; step <= shape.steps && !shape.series.empty(); ++step) {
      most = std::max(most, effects.cell(k, step, 0).runs);
    }
    // `k` counts scenarios, while the value stored is the design point's index. Everything per
    // scenario below is in the order of k.
    scenarios.push_back(effects.scenarios[k]);
    pairs.push_back(most);
  }
  Json series = Json::array();
  for (std::size_t s = 0; s < shape.series.size(); ++s) {
    // Such an entry holds the median, low and high arrays with its label, and neither per-scenario
    // nor joint arrays.
    if (spread) {
      Json entry = spread_data(shape.steps, effects.scenarios.size(),
                               [&](std::size_t k, std::int64_t step) { return mean_if_any(effects.cell(k, step, s)); });
      entry["label"] = shape.series[s];
      series.push_back(std::move(entry));
      continue;
    }
    // These become arrays of arrays, first by scenario and then by month, all the same length so
    // that one pair of indices fits them all.
    Json mean = Json::array();
    Json low = Json::array();
    Json high = Json::array();
    Json joint_low = Json::array();
    Json joint_high = Json::array();
    for (std::size_t k = 0; k < effects.scenarios.size(); ++k) {
      Json m = Json::array();
      Json l = Json::array();
      Json h = Json::array();
      Json jl = Json::array();
      Json jh = Json::array();
      for (std::int64_t step = 1; step <= shape.steps; ++step) {
        const SummaryCell& cell = effects.cell(k, step, s);
        // One pair is enough for a mean, but an interval needs the scatter of at least two.
        m.push_back(cell.runs >= 1 ? Json(cell.mean) : Json(nullptr));
        l.push_back(cell.runs >= 2 ? Json(cell.ci_low) : Json(nullptr));
        h.push_back(cell.runs >= 2 ? Json(cell.ci_high) : Json(nullptr));
        if (bands) {
          // The joint band starts at the scenario's first differing month and needs two pairs.
          // Outside that the entries are null, so the array still lines up with the months.
          const bool in = step >= bands->from[k] && bands->pairs[k] >= 2;
          const JointCell& joint = bands->cell(k, step, s);
          jl.push_back(in ? Json(joint.joint_low) : Json(nullptr));
          jh.push_back(in ? Json(joint.joint_high) : Json(nullptr));
        }
      }
      mean.push_back(std::move(m));
      low.push_back(std::move(l));
      high.push_back(std::move(h));
      joint_low.push_back(std::move(jl));
      joint_high.push_back(std::move(jh));
    }
    Json entry{
        {"label", shape.series[s]}, {"mean", std::move(mean)}, {"low", std::move(low)}, {"high", std::move(high)}};
    // Without bands the two keys are absent altogether, not filled with nulls; the arrays
    // collected above are then empty and go unused.
    if (bands) {
      entry["jointLow"] = std::move(joint_low);
      entry["jointHigh"] = std::move(joint_high);
    }
    series.push_back(std::move(entry));
  }
  // The baseline and the scenarios are 0-based here, whereas the texts on the page add 1.
  return Json{{"baseline", effects.baseline},
              {"scenarios", std::move(scenarios)},
              {"pairs", std::move(pairs)},
              {"series", std::move(series)}};
}

// The page's data: the points' names and runs, and per series the mean and
// band of every point by month (null where there is none); for a design drawn
// as a spread ("spread": true), per series the spread of the points' means
// by month instead of each point's.
Json report_data(const FolderSummary& summary) {
  const SummaryTable& table = summary.table;
  const SummaryShape& shape = table.shape;
  const bool spread = drawn_as_spread(summary);
  Json data = Json::object();
  data["steps"] = shape.steps;
  data["spread"] = spread;
  Json points = Json::array();
  for (std::size_t point = 0; point < shape.points.size(); ++point) {
    // The largest run count over the months, so a point whose runs number 5, 5 and 4 is listed
    // with 5. As in effects_data() the first series speaks for all.
    std::int64_t runs = 0;
    for (std::int64_t step = 1; step <= shape.steps && !shape.series.empty(); ++step) {
      runs = std::max(runs, table.cell(point, step, 0).runs);
    }
    // Both forms of the label are stored: `label` with every value in full, `short` with its reals
    // rounded to four significant digits.
    points.push_back(
        Json{{"label", point_label(shape, point, true)}, {"short", point_label(shape, point, false)}, {"runs", runs}});
  }
  data["points"] = std::move(points);
  Json series = Json::array();
  for (std::size_t s = 0; s < shape.series.size(); ++s) {
    // A series that is no known indicator has no bounds. The infinities then leave its band uncut
    // and reach the page as null, since JSON has no infinity.
    const IndicatorInfo* info = find_indicator(shape.series[s]);
    const double lowest = info ? info->lowest : -std::numeric_limits<double>::infinity();
    const double highest = info ? info->highest : std::numeric_limits<double>::infinity();
    if (spread) {
      // The spread is made of the means alone, so no interval is cut here and the entry carries no
      // lowest or highest bound.
      Json entry = spread_data(shape.steps, shape.points.size(), [&](std::size_t point, std::int64_t step) {
        return mean_if_any(table.cell(point, step, s));
      });
      entry["label"] = shape.series[s];
      series.push_back(std::move(entry));
      continue;
    }
    Json mean = Json::array();
    Json low = Json::array();
    Json high = Json::array();
    for (std::size_t point = 0; point < shape.points.size(); ++point) {
      Json m = Json::array();
      Json l = Json::array();
      Json h = Json::array();
      for (std::int64_t step = 1; step <= shape.steps; ++step) {
        const SummaryCell& cell = table.cell(point, step, s);
        m.push_back(cell.runs >= 1 ? Json(cell.mean) : Json(nullptr));
        if (cell.runs >= 2) {
          // The cut happens only in the chart data; the lead paragraph tells readers that
          // summary.csv has the interval uncut.
          const auto [low_edge, high_edge] = band_within_range(cell, lowest, highest);
          l.push_back(low_edge);
          h.push_back(high_edge);
        } else {
          // Both edges get a null, so that low and high stay in step with the mean, which one run
          // is enough to give.
          l.push_back(nullptr);
          h.push_back(nullptr);
        }
      }
      mean.push_back(std::move(m));
      low.push_back(std::move(l));
      high.push_back(std::move(h));
    }
    series.push_back(Json{{"label", shape.series[s]},
                          {"lowest", bound(lowest)},
                          {"highest", bound(highest)},
                          {"mean", std::move(mean)},
                          {"low", std::move(low)},
                          {"high", std::move(high)}});
  }
  data["series"] = std::move(series);
  if (summary.effects) {
    // The bands are passed as a pointer that may be null; effects_data() then leaves the joint
    // arrays out.
    data["effects"] = effects_data(*summary.effects, summary.bands ? &*summary.bands : nullptr, spread);
  }
  return data;
}

// The last part of the folder's path, for the title. Making the path absolute first gives "." the
// name of the working directory.
std::string folder_name(const fs::path& dir) {
  std::error_code ec;
  fs::path absolute = fs::absolute(dir, ec).lexically_normal();
  if (ec) absolute = dir;
  // Normalising can leave a trailing separator, as in "/data/sweep/", whose filename is empty; the
  // parent path is then "/data/sweep", with the name "sweep".
  if (absolute.filename().empty()) absolute = absolute.parent_path();
  const std::string name = absolute.filename().string();
  // A root directory has no name at all, so the path is shown as the caller gave it.
  return name.empty() ? dir.string() : name;
}

}  // namespace

// Exactly kPointsDrawnOneByOne points are still drawn one by one; the first point beyond that
// switches the whole page.
bool drawn_as_spread(const FolderSummary& summary) { return summary.table.shape.points.size() > kPointsDrawnOneByOne; }

// Cuts the interval to the range. With the range [0, 1], an interval from -0.1 to 0.4 and runs
// between 0.05 and 0.3, the band is 0 to 0.4. Had one run given -0.05, the lower edge would be
// -0.05, not 0. Infinite bounds change nothing.
std::pair<double, double> band_within_range(const SummaryCell& cell, double lowest, double highest) {
  // A run that gave a value outside the range shows the range was not a bound
  // for it: the band then keeps the values the runs gave.
  return {std::max(cell.ci_low, std::min(lowest, cell.min)), std::min(cell.ci_high, std::max(highest, cell.max))};
}

// For a design drawn as a spread: one row per series and statistic, the
// lowest of the points' means with its point, the median and the highest.
std::string outcomes_spread_section(const FolderSummary& summary) {
  // Reached through outcomes_section(), which has tested summary.outcomes. The request in
  // summary.sweep is read on the strength of that, so the two must be set together.
  const OutcomeRequest& request = *summary.sweep.outcomes;
  const SummaryShape& shape = summary.table.shape;
  const auto& cells = summary.outcomes->cells;
  const std::size_t statistics = kOutcomeStatistics;
  // By series and statistic, each point's mean (none where no run gives one).
  std::vector<std::vector<std::optional<double>>> means(request.series.size() * statistics,
                                                        std::vector<std::optional<double>>(shape.points.size()));
  for (const OutcomeCell& cell : cells) {
    // Cells are placed by their own indices, so their order does not matter here. With 3
    // statistics, statistic 1 of series 2 would go to row 2 * 3 + 1 = 7.
    if (cell.cell.runs >= 1 && cell.point < shape.points.size()) {
      means[cell.series * statistics + cell.statistic][cell.point] = cell.cell.mean;
    }
  }
  // Readers count points from 1, while the indices here start at 0. The result is plain text and
  // is escaped where it is used.
  auto named = [&](std::size_t point, double mean) {
    return significant_text(mean) + " (point " + std::to_string(point + 1) + ": " + point_label(shape, point, false) +
           ")";
  };
  std::string rows;
  for (std::size_t series = 0; series < request.series.size(); ++series) {
    for (std::size_t k = 0; k < statistics; ++k) {
      const auto& of = means[series * statistics + k];
      // The index is the design point itself, so the end points in the spread can go straight to
      // named().
      const PointSpread spread = point_spread(of.size(), [&](std::size_t point) { return of[point]; });
      rows += "<tr><td>" + html_escaped(request.series[series]) + "</td><td>" +
              html_escaped(outcome_statistic_names()[k]) + "</td>";
      if (spread.any) {
        rows += "<td>" + html_escaped(named(spread.lowest_point, spread.lowest)) + "</td><td>" +
                html_escaped(significant_text(spread.median)) + "</td><td>" +
                html_escaped(named(spread.highest_point, spread.highest)) + "</td>";
      } else {
        // Three empty cells keep the row as wide as the heading.
        rows += "<td></td><td></td><td></td>";
      }
      rows += "</tr>\n";
    }
  }
  return "<section class=\"outcomes\">\n<h2>Run-level outcomes after a burn-in of " + std::to_string(request.burn_in) +
         " months</h2>\n<p>For each series and statistic of the months " + std::to_string(request.burn_in + 1) +
         " to " + std::to_string(summary.sweep.steps) +
         ", the lowest of the design points' means over their runs, with its point, the median of the points' "
         "means, and the highest. Every point's mean and 95% interval are in outcomes_summary.csv, each run's "
         "statistics in outcomes.csv.</p>\n<table class=\"outcomes\">\n<tr><th>Series</th><th>Statistic</th>"
         "<th>Lowest point mean</th><th>Median</th><th>Highest point mean</th></tr>\n" +
         rows + "</table>\n</section>\n";
}

// The outcomes' per-point means with their 95% intervals: one row per design
// point and series, one column per statistic; for a design drawn as a
// spread, their spread over the points instead.
std::string outcomes_section(const FolderSummary& summary) {
  // Tested before anything else, because the code below reads both the outcome table and the
  // request without further checks.
  if (!summary.outcomes) return {};
  if (drawn_as_spread(summary)) return outcomes_spread_section(summary);
  const OutcomeRequest& request = *summary.sweep.outcomes;
  const SummaryShape& shape = summary.table.shape;
  std::string rows;
  std::string head = "<tr><th>Design point</th><th>Series</th>";
  // The headings follow outcome_statistic_names(), so the cells of each block must come in that
  // order as well.
  for (const char* name : outcome_statistic_names()) head += "<th>" + html_escaped(name) + "</th>";
  head += "</tr>\n";
  const auto& cells = summary.outcomes->cells;
  // Takes the cells in blocks of kOutcomeStatistics, each block being one point and series, named
  // by its first cell. This needs the table sorted that way and its length a multiple of the
  // block; cells[i + k] is not checked.
  for (std::size_t i = 0; i < cells.size(); i += kOutcomeStatistics) {
    rows += "<tr><td>" + html_escaped(point_label(shape, cells[i].point, false)) + "</td><td>" +
            html_escaped(request.series[cells[i].series]) + "</td>";
    for (std::size_t k = 0; k < kOutcomeStatistics; ++k) {
      const SummaryCell& cell = cells[i + k].cell;
      std::string text;
      // No runs leave the cell empty, one run gives the bare mean, and from two on the interval
      // follows, as in "0.1235 [0.11, 0.137]". The tooltip tells the run count in each case.
      if (cell.runs >= 1) text = significant_text(cell.mean);
      if (cell.runs >= 2) text += " [" + significant_text(cell.ci_low) + ", " + significant_text(cell.ci_high) + "]";
      rows += "<td title=\"runs: " + std::to_string(cell.runs) + "\">" + html_escaped(text) + "</td>";
    }
    rows += "</tr>\n";
  }
  // The statistics begin in the month after the burn-in: a burn-in of 24 months makes the text say
  // "the months 25 to" the last one.
  return "<section class=\"outcomes\">\n<h2>Run-level outcomes after a burn-in of " + std::to_string(request.burn_in) +
         " months</h2>\n<p>For each design point, the mean over its runs of each run's statistic of the months " +
         std::to_string(request.burn_in + 1) + " to " + std::to_string(summary.sweep.steps) +
         ", with its 95% confidence interval (Student's t) in brackets. The numbers are in outcomes_summary.csv, "
         "each run's in outcomes.csv.</p>\n<table class=\"outcomes\">\n" +
         head + rows + "</table>\n</section>\n";
}

// The stylised facts: one row per design point and fact, its mean with the
// 95% interval, the expected sign or range and whether the interval meets it.
std::string facts_section(const FolderSummary& summary) {
  if (!summary.facts) return {};
  const FactsTable& facts = *summary.facts;
  const auto table = fact_table();
  std::string rows;
  std::int64_t judged = 0;
  std::int64_t met = 0;
  for (const FactRow& row : facts.rows) {
    // row.fact is a position in fact_table(), so the facts must have been computed against that
    // same table.
    const FactInfo& info = table[row.fact];
    const SummaryCell& cell = row.cell;
    std::string text;
    if (cell.runs >= 1) text = significant_text(cell.mean);
    if (cell.runs >= 2) text += " [" + significant_text(cell.ci_low) + ", " + significant_text(cell.ci_high) + "]";
    // An empty `meets` marks a row without a verdict; it is left out of both counts in the
    // paragraph and gets no class.
    if (!row.meets.empty()) judged += 1;
    if (row.meets == "yes") met += 1;
    // The class comes from this fixed set of words, whereas the text in the cell is row.meets
    // itself, escaped.
    const char* mark = row.meets == "yes" ? "meets" : row.meets == "no" ? "misses" : "";
    rows += "<tr><td>" + html_escaped(point_label(facts.shape, row.point, false)) + "</td><td title=\"" +
            html_escaped(std::string(info.meaning) + "; from " + info.series) + "\">" + html_escaped(info.name) +
            "</td><td title=\"runs: " + std::to_string(cell.runs) + "\">" + html_escaped(text) + "</td><td title=\"" +
            html_escaped(info.source) + "\">" + html_escaped(info.expected) + "</td><td class=\"" + mark + "\">" +
            html_escaped(row.meets) + "</td><td>" + html_escaped(row.note) + "</td></tr>\n";
  }
  return "<section class=\"outcomes facts\" id=\"facts\" aria-label=\"Stylised facts\">\n<h2>Stylised facts after a "
         "burn-in of " +
         std::to_string(facts.burn_in) + " months</h2>\n<p>For each design point, each run's figure over the months " +
         std::to_string(facts.burn_in + 1) + " to " + std::to_string(summary.sweep.steps) +
         ", then the mean over the point's runs with its 95% confidence interval (Student's t) in brackets, the sign "
         "or range the figure takes in real economies, and whether the whole interval lies in it (" +
         std::to_string(met) + " of " + std::to_string(judged) +
         " judged rows do). Cycles are Hodrick-Prescott cycles of logarithms (lambda 129,600). The numbers are in "
         "facts.csv; docs/experiments.md says how each is computed.</p>\n<table class=\"outcomes\">\n"
         "<tr><th>Design point</th><th>Fact</th><th>Mean [95% interval]</th><th>Expected</th><th>Meets</th>"
         "<th>Note</th></tr>\n" +
         rows + "</table>\n</section>\n";
}

// The table of the tests of no effect over each scenario's months, from its
// first differing month to the last (effects_test.csv).
std::string effects_test_table(const FolderSummary& summary) {
  // The bands supply the scenarios and series, and the tests the figures, so the table needs both.
  if (!summary.bands || summary.tests.empty()) return {};
  const EffectBands& bands = *summary.bands;
  const SummaryShape& shape = bands.shape;
  std::string head = "<tr><th scope=\"col\">point</th><th scope=\"col\">months</th><th scope=\"col\">pairs</th>";
  for (const std::string& label : shape.series) head += "<th scope=\"col\">" + html_escaped(label) + "</th>";
  head += "</tr>\n";
  std::string rows;
  for (std::size_t k = 0; k < bands.scenarios.size(); ++k) {
    // `k` is the scenario's position, which test.scenario refers to; scenarios[k] is the design
    // point it stands for, used for the label.
    const std::size_t point = bands.scenarios[k];
    std::string row = "<tr><th scope=\"row\">" + std::to_string(point + 1) + ": " +
                      html_escaped(point_label(shape, point, false)) + "</th>";
    bool first = true;
    // The cells carry no series name of their own, so a scenario's tests must come in the order of
    // shape.series to stand under the right headings.
    for (const EffectTest& test : summary.tests) {
      if (test.scenario != k) continue;
      // Months and pairs are taken from the scenario's first test and stand for the whole row.
      if (first) {
        row += "<td>" + std::to_string(test.from) + " to " + std::to_string(test.to) + "</td><td>" +
               std::to_string(test.pairs) + "</td>";
        first = false;
      }
      std::string cell;
      // With fewer than two pairs there is no p-value to show, so the cell says "none" whatever
      // the field holds.
      if (test.pairs < 2) {
        cell = "none";
      } else {
        append_number_text(cell, test.p_value);
        // The comparison uses the number itself and not its printed text. The cell then holds
        // markup, so it is added to the row without escaping.
        if (test.p_value < 0.05) cell = "<strong>" + cell + "</strong>";
      }
      row += "<td>" + cell + "</td>";
    }
    rows += row + "</tr>\n";
  }
  return "<p>The test of no effect over the months, series by series: the p-value of the largest |mean| / "
         "standard error over the months against the same statistic in the bootstrap resamples (the sup-t test "
         "the joint band inverts; below 0.05 in bold: the joint band leaves 0 out in some month). The numbers are "
         "in effects_test.csv.</p>\n<div class=\"effect-tests\"><table class=\"outcomes\">\n" +
         head + rows + "</table></div>\n";
}

// For a design drawn as a spread: where each series ends, the last month's
// median point mean and the points with the lowest and highest, named.
std::string spread_section(const FolderSummary& summary) {
  // The counterpart of the charts for many points: a chart shows the range but not which points
  // form its ends, and this table names them.
  if (!drawn_as_spread(summary)) return {};
  const SummaryTable& table = summary.table;
  const SummaryShape& shape = table.shape;
  auto named = [&](std::size_t point, double mean) {
    return significant_text(mean) + " (point " + std::to_string(point + 1) + ": " + point_label(shape, point, false) +
           ")";
  };
  std::string rows;
  // The last month is looked up as month shape.steps, so a sweep without months gets no rows.
  for (std::size_t s = 0; s < shape.series.size() && shape.steps >= 1; ++s) {
    const PointSpread spread = point_spread(
        shape.points.size(), [&](std::size_t point) { return mean_if_any(table.cell(point, shape.steps, s)); });
    rows += "<tr><th>" + html_escaped(shape.series[s]) + "</th>";
    if (spread.any) {
      rows += "<td>" + html_escaped(named(spread.lowest_point, spread.lowest)) + "</td><td>" +
              html_escaped(significant_text(spread.median)) + "</td><td>" +
              html_escaped(named(spread.highest_point, spread.highest)) + "</td>";
    } else {
      rows += "<td></td><td></td><td></td>";
    }
    rows += "</tr>\n";
  }
  return "<section class=\"spread\">\n<h2>The " + std::to_string(shape.points.size()) + " design points at month " +
         std::to_string(shape.steps) +
         "</h2>\n<p>For each series, the lowest of the points' means over their runs at the last month, with the "
         "point that gives it, the median of the points' means, and the highest. Every point's mean and interval, "
         "month by month, is in summary.csv.</p>\n<table class=\"spread\">\n<tr><th>Series</th><th>Lowest point "
         "mean</th><th>Median</th><th>Highest point mean</th></tr>\n" +
         rows + "</table>\n</section>\n";
}

// The heading and explanation of the effect charts, which the script draws
// into #effect-charts; nothing for a sweep without a baseline.
std::string effects_section(const FolderSummary& summary) {
  // The test comes first because the baseline and its label are read from the effects. An empty
  // result leaves the page without the element for the effect charts.
  if (!summary.effects) return {};
  const std::size_t baseline = summary.effects->baseline;
  // Kept as plain text and escaped as a whole where it is inserted. The label comes from the
  // effects' own shape, to which the baseline index belongs.
  const std::string name =
      "point " + std::to_string(baseline + 1) + " (" + point_label(summary.effects->shape, baseline, false) + ")";
  // The number of resamples named in the text is the one the bands were drawn with, or
  // kEffectBandDraws when there are none. The table of tests is placed inside this section, so it
  // never appears without the explanation above it.
  return "<section id=\"effects\" aria-label=\"Effects against the baseline\">\n<h2>Effects against the baseline, " +
         html_escaped(name) +
         "</h2>\n<p class=\"lead\">Each chart shows one series month by month: for every other design point, the "
         "mean of the differences between its runs and the baseline's runs of the same replicate, which share their "
         "seeds (line), the 95% confidence interval of that mean (band, from Student's t; none where a point has "
         "fewer than two pairs), the simultaneous 95% band over the months from the point's first differing month "
         "on (dotted: a sup-t band, Montiel Olea and Plagborg-Moller 2019, its critical value from " +
         std::to_string(summary.bands ? summary.bands->draws : kEffectBandDraws) +
         " bootstrap resamples of the pairs seeded with the entropy seed; it holds the whole response with 95% "
         "probability, where the pointwise band holds each month's) and zero, no effect (dashed)." +
         (drawn_as_spread(summary)
              ? std::string(" With this many points, each chart shows instead the median of the points' mean "
                            "differences (line) and the range from the lowest to the highest (band).")
              : std::string()) +
         " The numbers are in effects.csv, and the joint bands and cumulative effects in effects_joint.csv, beside "
         "this page.</p>\n"
         "<div id=\"effect-charts\" class=\"chart-grid\"></div>\n" +
         effects_test_table(summary) + "</section>\n";
}

// Returns the finished page and writes nothing itself; write_summary_files() stores it. Nearly all
// of it comes from the summary in memory, but sensitivity_section_html() reads two files from
// summary.dir, so they must be in place before this call.
std::string sweep_report_html(const FolderSummary& summary) {
  const Sweep& sweep = summary.sweep;
  const std::string title = "Sweep report: " + folder_name(summary.dir);
  std::string about;
  // Escapes both the term and the text, so callers pass plain text; markup given here would show
  // up literally.
  auto item = [&about](const std::string& term, const std::string& text, bool wide = false) {
    about += std::string(wide ? "<div class=\"wide\">" : "<div>") + "<dt>" + html_escaped(term) + "</dt><dd>" +
             html_escaped(text) + "</dd></div>\n";
  };
  item("Design", design_text(sweep), true);
  item("Runs", runs_text(summary));
  item("Months per run", std::to_string(sweep.steps));
  item("Replicates", std::to_string(sweep.replicates) + " per design point");
  item("Entropy seed", std::to_string(sweep.entropy_seed));
  item("Common random numbers",
       sweep.common_random_numbers ? "yes: replicate r has the same seeds at every point" : "no");
  if (summary.effects) {
    // The label gives the values in full here, whereas the heading of the effects section uses the
    // short form.
    item("Baseline", "point " + std::to_string(summary.effects->baseline + 1) + ": " +
                         point_label(summary.effects->shape, summary.effects->baseline, true) +
                         " (effects against it in effects.csv)");
  }
  item("Program version", summary.version.empty() ? "unknown" : summary.version);
  item("Started", summary.started.empty() ? "unknown" : summary.started);
  item("Finished", summary.finished.empty() ? "not yet" : summary.finished);
  // The time of this call, so two reports made from an unchanged folder still differ in this
  // entry.
  item("Report written", utc_time_text());
  item("Folder", summary.dir.string(), true);

  std::string shared;
  const auto columns = sweep.design_columns();
  for (const auto& info : parameter_table()) {
    // A parameter that is a design column varies between points and does not belong under "shared
    // by all runs"; "seed" is passed over too. The string_view makes == compare the characters,
    // even where the name is a plain pointer.
    if (std::string_view(info.name) == "seed" ||
        std::find(columns.begin(), columns.end(), DesignFactor::of_parameter(info)) != columns.end()) {
      continue;
    }
    shared += "<tr><th>" + html_escaped(info.name) + "</th><td>" + html_escaped(parameter_text(sweep.base, info)) +
              "</td></tr>\n";
  }

  // Decides two things further down: whether the notice is shown and whether the library's script
  // is embedded. The page's own script and the data are written in both cases.
  const bool charts = !report_chart_script().empty();
  std::string page;
  page += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n";
  page += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n";
  // Nothing may be fetched: scripts, styles and data are all in this file.
  page +=
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; script-src 'unsafe-inline'; "
      "style-src 'unsafe-inline'; img-src data:\">\n";
  // The styles and scripts have to come after the policy element above, because a policy given in
  // a meta element covers only what follows it.
  page += "<title>" + html_escaped(title) + "</title>\n";
  // The library's style comes first, so that where two rules have equal weight the page's own,
  // being later, wins. Neither text is escaped, which rests on the invariant stated in
  // report_assets.hpp.
  page += "<style>\n" + std::string(report_chart_style()) + "\n</style>\n";
  page += "<style>\n" + std::string(report_page_style()) + "\n</style>\n</head>\n<body>\n";
  page += "<header>\n<h1>" + html_escaped(title) + "</h1>\n";
  // Asks the same question as report_data(), so that the explanation matches the kind of data the
  // charts receive.
  if (drawn_as_spread(summary)) {
    page += "<p class=\"lead\">This sweep has " + std::to_string(summary.table.shape.points.size()) +
            " design points, more than " + std::to_string(kPointsDrawnOneByOne) +
            ", too many to draw one by one: each chart shows one series month by month, the median of the points' "
            "means over their runs that went well (line) and the range from the lowest to the highest point mean "
            "(band). The table under the charts names the points at the ends of each range at the last month; "
            "every point's mean and 95% interval are in summary.csv beside this page.</p>\n";
  } else {
    page +=
        "<p class=\"lead\">Each chart shows one series month by month: for every design point, the mean over "
        "the runs that went well (line) and the 95% confidence interval of that mean (band, from Student's t; "
        "none where a point has fewer than two runs), cut to the values the series can take where the model's "
        "rules bound it (named under the chart's title). The numbers are in summary.csv beside this page, "
        "with the interval uncut.</p>\n";
  }
  // `about` and `shared` are already escaped markup by now and are inserted as they are.
  page += "</header>\n<section class=\"about\">\n<dl>\n" + about + "</dl>\n";
  page += "<details><summary>Parameters shared by all runs</summary>\n<table class=\"shared\">\n" + shared +
          "</table>\n</details>\n</section>\n";
  page += sensitivity_section_html(summary);
  if (!charts) {
    page +=
        "<p class=\"notice\">The charts are not drawn: this program was built without the chart library "
        "(run scripts/deps and build again). The numbers are in summary.csv.</p>\n";
  }
  // The legend and the charts are written as empty elements, and they stand before the scripts so
  // that they already exist when those run.
  page += "<section id=\"legend\" aria-label=\"Design points\"></section>\n";
  page += "<main id=\"charts\" class=\"chart-grid\"></main>\n";
  // Each of these four calls may return an empty string, so they need no conditions here; their
  // order is the order on the page.
  page += spread_section(summary);
  page += effects_section(summary);
  page += outcomes_section(summary);
  page += facts_section(summary);
  // Data, library and page script go in this order: inline scripts run as soon as they are parsed,
  // so each can use only what stands before it. The JSON is escaped by json_for_page() and not by
  // html_escaped(), because entities are not decoded inside a script element.
  page += "<script type=\"application/json\" id=\"report-data\">" + json_for_page(report_data(summary)) + "</script>\n";
  if (charts) page += "<script>\n" + std::string(report_chart_script()) + "\n</script>\n";
  page += "<script>\n" + std::string(report_page_script()) + "\n</script>\n";
  page += "</body>\n</html>\n";
  return page;
}

}  // namespace hm
