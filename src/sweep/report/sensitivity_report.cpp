/*
 * Turns a sweep folder's design.json and sensitivity.csv into one HTML section of bar charts and,
 * for a Saltelli design, scatter plots. Both files are checked first; a missing file, an unusable
 * design or an absent column gives an empty string that the caller can append as it is. The index
 * rows are then grouped by outcome, and indices_chart() fixes one scale for each group, on which
 * bar() places every value as a percentage. The scatter plots take their points from the run table
 * held in the summary. Numbers that are missing or cannot be read travel as NaN, and the drawing
 * helpers leave them out.
 */
#include "sweep/report/sensitivity_report.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "observe/json_within_limits.hpp"
#include "sweep/design/sweep_file.hpp"
#include "toolkit/csv_fields.hpp"
#include "toolkit/html_text.hpp"

namespace hm {
namespace {

namespace fs = std::filesystem;

// A CSV table read whole (toolkit/csv_fields.hpp).
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  // The position of the first header with this name, or -1. Test for -1 before the cast to
  // std::size_t, which would turn it into a huge index.
  int column(const std::string& name) const {
    const auto at = std::find(header.begin(), header.end(), name);
    return at == header.end() ? -1 : static_cast<int>(at - header.begin());
  }
};

// Copies each field into a string of its own, so that the fields outlive the line buffer that
// read_table() overwrites with the next line.
std::vector<std::string> fields_of(const std::string& line) {
  std::vector<std::string_view> views;
  split_csv_fields(line, views);
  std::vector<std::string> fields;
  for (const std::string_view view : views) fields.push_back(csv_unquoted(view));
  return fields;
}

// Works line by line, so a record has to fill exactly one line. An empty stream gives a table
// without a header, for which column() returns -1 whatever the name.
Table read_table(std::istream& in) {
  Table table;
  std::string line;
  if (!std::getline(in, line)) return table;
  // std::getline() drops only the '\n'. A '\r' left by a CRLF file would stick to the last header
  // name, and column() would not find it.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  table.header = fields_of(line);
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    auto fields = fields_of(line);
    // Only rows as wide as the header are kept, so callers may index a row with a position from
    // column() without checking its length.
    if (fields.size() == table.header.size()) table.rows.push_back(std::move(fields));
  }
  return table;
}

// std::from_chars() leaves its target alone when it finds no number or one out of range, so such a
// field stays NaN, as an empty one does. It stops at the first character that does not fit:
// "12abc" gives 12.
double number(const std::string& text) {
  double value = std::numeric_limits<double>::quiet_NaN();
  if (!text.empty()) std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// Three significant digits: 0.12345 becomes "0.123" and 1234567 becomes "1.23e+06". Infinite
// values read "n/a" just as NaN does.
std::string short_text(double value) {
  if (!std::isfinite(value)) return "n/a";
  char text[40];
  std::snprintf(text, sizeof(text), "%.3g", value);
  return text;
}

std::string percent(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f%%", std::clamp(value, 0.0, 100.0));
  return text;
}

// One index with its interval on a track spanning [low, high].
struct Scale {
  double low = 0.0;
  double high = 1.0;
  // The value's place on the track in percent: on [-0.2, 1], 0.4 lies at 0.6 / 1.2 = 50. It needs
  // high > low, which indices_chart() sees to before it draws.
  double at(double value) const { return (value - low) / (high - low) * 100.0; }
};

// The bar runs between zero and the value, whichever is further left: on [-0.2, 1] zero is at
// 16.67% and -0.1 at 8.33%, so the bar starts at 8.33% and is 8.33% wide. A value that is not
// finite gives no markup at all, not even its interval. `kind` goes into the class attribute
// unescaped and must be a plain class name; `tip` is escaped here.
std::string bar(const Scale& scale, const char* kind, double value, double from, double to, const std::string& tip) {
  if (!std::isfinite(value)) return {};
  const double zero = scale.at(std::max(0.0, scale.low));
  const double end = scale.at(value);
  std::string out = "<div class=\"index-bar " + std::string(kind) + "\" style=\"left:" + percent(std::min(zero, end)) +
                    ";width:" + percent(std::fabs(end - zero)) + "\" title=\"" + html_escaped(tip) + "\"></div>";
  // Both ends must be finite for a whisker; the sigma bars pass NAN twice because they have no
  // interval.
  if (std::isfinite(from) && std::isfinite(to)) {
    out += "<div class=\"index-whisker " + std::string(kind) + "\" style=\"left:" + percent(scale.at(from)) +
           ";width:" + percent(scale.at(to) - scale.at(from)) + "\"></div>";
  }
  return out;
}

// Ticks at round values (steps of 1, 2, 2.5 or 5 times a power of ten), about four of them.
std::string axis(const Scale& scale) {
  // A quarter of the range is the smallest step allowed. For [0, 1.05] it is 0.2625 and the
  // magnitude 0.1; 0.1, 0.2 and 0.25 are too small, so the step is 0.5 and the ticks stand at 0,
  // 0.5 and 1.
  const double raw = (scale.high - scale.low) / 4.0;
  const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
  // Taken when even 5 times the magnitude is too small: a raw step of 0.6 gives 1.
  double step = 10.0 * magnitude;
  for (const double factor : {1.0, 2.0, 2.5, 5.0}) {
    if (factor * magnitude >= raw) {
      step = factor * magnitude;
      break;
    }
  }
  std::string out = "<div class=\"index-row index-axis\"><span class=\"index-name\"></span><div class=\"index-ticks\">";
  // Counting whole steps in k and multiplying keeps rounding errors from adding up along the axis.
  // The small tolerance saves a last tick that rounding puts just above the top of the scale.
  for (double k = std::ceil(scale.low / step); k * step <= scale.high + 1e-9 * step; k += 1.0) {
    // std::ceil() of a small negative number is -0, which would be printed as "-0"; the test turns
    // it into a plain 0.
    const double value = std::fabs(k) < 0.5 ? 0.0 : k * step;
    out += "<span style=\"left:" + percent(scale.at(value)) + "\">" + html_escaped(short_text(value)) + "</span>";
  }
  return out + "</div><span class=\"index-values\"></span></div>\n";
}

// One line of the index table. indices_chart() reads `values` by position, so there must be six
// for Sobol' and five for Morris, with NaN where a cell held no number.
struct IndexRow {
  std::string parameter;
  std::vector<double> values;  // in the order of the kind's columns
};

// `scaled`: the Morris figures are those scaled by the parameters' ranges (mu, in its own units, left out).
// `note`: a line under the caption (the replicates' noise share), or empty.
std::string indices_chart(const std::string& outcome, const std::vector<IndexRow>& rows, bool sobol, bool scaled,
                          const std::string& note) {
  // All rows of an outcome share this scale, so bars can be compared within a chart but not
  // between two charts. For Sobol' it starts as [0, 1] and is only ever widened, for example to
  // [-0.05, 1] by an interval that reaches -0.05.
  Scale scale;
  if (sobol) {
    for (const auto& row : rows) {
      for (const double v : row.values) {
        if (std::isfinite(v)) scale.low = std::min(scale.low, v), scale.high = std::max(scale.high, v);
      }
    }
  } else {
    // mu (the first value) is not drawn; |mu| <= mu_star, and scaled bars are in other units than mu.
    scale.high = 0.0;
    for (const auto& row : rows) {
      for (std::size_t k = 1; k < row.values.size(); ++k) {
        if (std::isfinite(row.values[k])) scale.high = std::max(scale.high, std::fabs(row.values[k]));
      }
    }
    // With all figures zero or not finite the top is still 0, and Scale::at() would divide by
    // zero; 1 stands in for it.
    if (!(scale.high > 0.0)) scale.high = 1.0;
    // Leaves a little room at the right: a largest figure of 2 gives a scale up to 2.1, so its bar
    // ends at 95.24%.
    scale.high *= 1.05;
  }
  std::string out = "<figure class=\"sens-figure indices\"><figcaption>" + html_escaped(outcome) + "</figcaption>\n";
  if (!note.empty()) out += "<p class=\"index-key\">" + html_escaped(note) + "</p>\n";
  out += sobol ? "<p class=\"index-key\"><span class=\"key s1\"></span>first-order S1 <span class=\"key st\"></span>"
                 "total ST (bars), with their intervals (lines)</p>\n"
               : "<p class=\"index-key\"><span class=\"key mu\"></span>mu_star (bars), with its interval (lines); "
                 "<span class=\"key sigma\"></span>sigma</p>\n";
  out += axis(scale);
  for (const auto& row : rows) {
    const auto& v = row.values;
    std::string bars;
    std::string values;
    if (sobol) {
      // v[0] to v[5] follow the Sobol' column list in sensitivity_section_html(); a change of
      // order there has to be made here too.
      const std::string s1 = "S1 " + short_text(v[0]) + " [" + short_text(v[1]) + ", " + short_text(v[2]) + "]";
      const std::string st = "ST " + short_text(v[3]) + " [" + short_text(v[4]) + ", " + short_text(v[5]) + "]";
      bars = bar(scale, "s1", v[0], v[1], v[2], s1) + bar(scale, "st", v[3], v[4], v[5], st);
      // This text goes into the page unescaped, because the <br> must stay markup. It may
      // therefore hold only fixed words and figures from short_text().
      values = s1 + "<br>" + st;
    } else {
      // mu, mu_star, mu_star_low, mu_star_high, sigma (the last four scaled by the range when `scaled`)
      const std::string mu = "mu* " + short_text(v[1]) + " [" + short_text(v[2]) + ", " + short_text(v[3]) + "]";
      const std::string sigma = "sigma " + short_text(v[4]) + (scaled ? "" : ", mu " + short_text(v[0]));
      bars = bar(scale, "mu", v[1], v[2], v[3], mu) + bar(scale, "sigma", v[4], NAN, NAN, sigma);
      values = mu + "<br>" + sigma;
    }
    // The zero line is needed only when the scale reaches below zero; otherwise zero is the left
    // edge of the track.
    const std::string zero =
        scale.low < 0.0 ? "<div class=\"index-zero\" style=\"left:" + percent(scale.at(0.0)) + "\"></div>" : "";
    out += "<div class=\"index-row\"><span class=\"index-name\">" + html_escaped(row.parameter) +
           "</span><div class=\"index-track\">" + zero + bars + "</div><span class=\"index-values\">" + values +
           "</span></div>\n";
  }
  return out + "</figure>\n";
}

// The outcome of every run against one varied parameter, as inline SVG.
std::string scatter(const std::string& outcome, const std::string& parameter, const std::vector<double>& xs,
                    const std::vector<double>& ys) {
  // Starting from the opposite infinities lets the first finite pair set all four limits. `xs` and
  // `ys` must be equally long, with the same run at the same index.
  double x_low = INFINITY, x_high = -INFINITY, y_low = INFINITY, y_high = -INFINITY;
  for (std::size_t i = 0; i < xs.size(); ++i) {
    // A run counts only when both its numbers are finite. The drawing loop repeats this test, so
    // the limits and the dots cover the same runs.
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    x_low = std::min(x_low, xs[i]), x_high = std::max(x_high, xs[i]);
    y_low = std::min(y_low, ys[i]), y_high = std::max(y_high, ys[i]);
  }
  // Without one finite pair the lower limit is still above the upper one, and there is nothing to
  // draw.
  if (!(x_low <= x_high)) return {};
  // Equal limits would make the divisions below 0 / 0. Widening upwards puts all dots on the left
  // edge, or on the bottom edge for y.
  if (x_high == x_low) x_high = x_low + 1.0;
  if (y_high == y_low) y_high = y_low + 1.0;
  // The plot's frame in viewBox units. The rect below repeats it as literals (240 = 292 - 52, 150
  // = 160 - 10), so both change together.
  constexpr double left = 52, right = 292, top = 10, bottom = 160;
  std::string dots;
  // Holds only coordinates and short fixed attributes. Texts of any length are added as strings,
  // outside this buffer.
  char piece[96];
  for (std::size_t i = 0; i < xs.size(); ++i) {
    if (!std::isfinite(xs[i]) || !std::isfinite(ys[i])) continue;
    const double x = left + (xs[i] - x_low) / (x_high - x_low) * (right - left);
    // SVG's y grows downwards, so the height is taken off the bottom: a value halfway up lies at
    // 160 - 75 = 85.
    const double y = bottom - (ys[i] - y_low) / (y_high - y_low) * (bottom - top);
    std::snprintf(piece, sizeof(piece), "<circle cx=\"%.1f\" cy=\"%.1f\" r=\"2.2\"/>", x, y);
    dots += piece;
  }
  std::string out = "<figure class=\"sens-figure scatter\"><figcaption>" + html_escaped(parameter) + "</figcaption>";
  out += "<svg viewBox=\"0 0 300 196\" role=\"img\" aria-label=\"" +
         html_escaped(outcome + " of each run against " + parameter) + "\">";
  out += "<rect class=\"frame\" x=\"52\" y=\"10\" width=\"240\" height=\"150\"/>";
  out += "<g class=\"dots\">" + dots + "</g>";
  auto label = [&](double x, double y, const char* anchor, const std::string& text) {
    std::snprintf(piece, sizeof(piece), "<text x=\"%.1f\" y=\"%.1f\" text-anchor=\"%s\">", x, y, anchor);
    out += piece + html_escaped(text) + "</text>";
  };
  label(left, bottom + 14, "start", short_text(x_low));
  label(right, bottom + 14, "end", short_text(x_high));
  label(left - 4, bottom, "end", short_text(y_low));
  label(left - 4, top + 8, "end", short_text(y_high));
  label((left + right) / 2, bottom + 32, "middle", parameter);
  return out + "</svg></figure>\n";
}

}  // namespace

std::string sensitivity_section_html(const FolderSummary& summary) {
  std::ifstream design_file(summary.dir / "design.json");
  std::ifstream indices_file(summary.dir / "sensitivity.csv");
  if (!design_file || !indices_file) return {};
  nlohmann::json request;
  try {
    const std::string text{std::istreambuf_iterator<char>(design_file), std::istreambuf_iterator<char>()};
    request = parse_json_within<nlohmann::json>(text, JsonLimits{kMaxSweepJsonDepth, true});
  } catch (const nlohmann::json::exception&) {
    return {};
  } catch (const JsonLimitError&) {
    return {};
  }
  // This must come before the lookups below: value() throws on anything but an object, and
  // operator[] would add a null "design" where there is none.
  if (!request.is_object() || !request.contains("design") || !request["design"].is_object()) return {};
  // Any other kind is read as Morris. If the table does not fit that reading, its columns are
  // missing and the check below ends the section.
  const bool sobol = request["design"].value("kind", "") == "saltelli";
  const Table indices = read_table(indices_file);
  // Morris figures scaled by the ranges when the table has them (an older one has the raw figures only).
  const bool scaled = !sobol && indices.column("mu_star_scaled") >= 0;
  // The order of these names is the order of IndexRow::values, which indices_chart() relies on.
  const std::vector<std::string> columns =
      sobol    ? std::vector<std::string>{"S1", "S1_low", "S1_high", "ST", "ST_low", "ST_high"}
      : scaled ? std::vector<std::string>{"mu", "mu_star_scaled", "mu_star_scaled_low", "mu_star_scaled_high",
                                          "sigma_scaled"}
               : std::vector<std::string>{"mu", "mu_star", "mu_star_low", "mu_star_high", "sigma"};
  const int outcome_at = indices.column("outcome");
  const int parameter_at = indices.column("parameter");
  std::vector<int> value_at;
  for (const auto& name : columns) value_at.push_back(indices.column(name));
  // One absent column drops the whole section. After this check every position is valid in every
  // row, since read_table() keeps only full rows.
  if (outcome_at < 0 || parameter_at < 0 || std::count(value_at.begin(), value_at.end(), -1) > 0) return {};

  // Rows by outcome, in the table's order; the replicates' noise share of each, when given.
  const int noise_at = indices.column("replicate_noise");
  // Keeps the outcomes in order of first appearance, which the map, sorted by name, would lose.
  std::vector<std::string> outcomes;
  std::map<std::string, std::vector<IndexRow>> by_outcome;
  std::map<std::string, std::string> notes;
  for (const auto& row : indices.rows) {
    const std::string& outcome = row[static_cast<std::size_t>(outcome_at)];
    // Asked before the row is added further down; after that the outcome would never count as new.
    if (!by_outcome.count(outcome)) outcomes.push_back(outcome);
    if (noise_at >= 0 && !notes.count(outcome)) {
      const double share = number(row[static_cast<std::size_t>(noise_at)]);
      // A share that is not finite leaves the note open, so a later row of the same outcome can
      // still supply it.
      if (std::isfinite(share)) {
        notes[outcome] = "replicate noise: " + short_text(share) +
                         " of the variance (no parameter explains it; the intervals allow for it)";
      }
    }
    IndexRow entry{row[static_cast<std::size_t>(parameter_at)], {}};
    for (const int at : value_at) entry.values.push_back(number(row[static_cast<std::size_t>(at)]));
    by_outcome[outcome].push_back(std::move(entry));
  }

  std::string out = std::string("<section class=\"sensitivity\">\n<h2>Sensitivity: ") +
                    (sobol ? "Sobol' indices" : "elementary effects (Morris screening)") + "</h2>\n";
  out += sobol    ? "<p>For each outcome, the share of its variance over the design that each parameter explains "
                    "alone (first-order index S1, Saltelli 2010) and together with the others (total index ST, "
                    "Jansen 1999), with their intervals: over the base samples (a bootstrap, or for a design in groups "
                    "the spread of the groups' estimates) and, with replicates, over the replicates too. The "
                    "numbers are in sensitivity.csv.</p>\n"
         : scaled ? "<p>For each outcome, each parameter's elementary effects (Morris screening) scaled by its range: "
                    "the change of the outcome, in the outcome's own units, over the parameter's whole range, so that "
                    "parameters of different units can be ranked. mu_star, the mean absolute effect (how much the "
                    "parameter matters), with its bootstrap interval over the trajectories, and sigma, their standard "
                    "deviation (how much the effect depends on the other parameters). The numbers, and those per unit "
                    "of each parameter, are in sensitivity.csv.</p>\n"
                  : "<p>For each outcome, each parameter's elementary effects (Morris screening) in the parameter's "
                    "own units: mu_star, the mean absolute effect (how much the parameter matters), with its "
                    "bootstrap interval over the trajectories, and sigma, their standard deviation (how much the "
                    "effect depends on the other parameters). The numbers are in sensitivity.csv.</p>\n";
  out += "<div class=\"sensitivity-charts\">\n";
  // notes[outcome] creates an empty text for an outcome without a share, and indices_chart() then
  // writes no note line.
  for (const auto& outcome : outcomes)
    out += indices_chart(outcome, by_outcome[outcome], sobol, scaled, notes[outcome]);
  out += "</div>\n";

  if (sobol && summary.outcomes) {
    // This is the text that write_summary_files() stores as outcomes.csv, taken from memory, so
    // the plots do not depend on the file.
    std::istringstream runs_text(summary.outcomes->runs);
    const Table runs = read_table(runs_text);
    for (const auto& outcome : outcomes) {
      const int y_at = runs.column(outcome);
      if (y_at < 0) continue;
      // `ys` is read once per outcome and `xs` once per parameter, both in row order, so that
      // equal indices mean the same run in scatter().
      std::vector<double> ys;
      for (const auto& row : runs.rows) ys.push_back(number(row[static_cast<std::size_t>(y_at)]));
      out += "<h3>" + html_escaped(outcome) + " of each run against each varied parameter</h3>\n";
      out += "<div class=\"scatter-grid\">\n";
      for (const auto& entry : by_outcome[outcome]) {
        const int x_at = runs.column(entry.parameter);
        // A parameter with no column of its own among the runs loses only its plot; the others are
        // still drawn.
        if (x_at < 0) continue;
        std::vector<double> xs;
        for (const auto& row : runs.rows) xs.push_back(number(row[static_cast<std::size_t>(x_at)]));
        out += scatter(outcome, entry.parameter, xs, ys);
      }
      out += "</div>\n";
    }
  }
  return out + "</section>\n";
}

}  // namespace hm
