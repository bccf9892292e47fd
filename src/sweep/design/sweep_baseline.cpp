/*
 * Resolves a sweep's baseline value, either a point number or an object of design values, to the
 * 0-based index of one design point. sweep_baseline_point first refuses a sweep that cannot have a
 * baseline, then hands the design's columns and a callback for a point's values to
 * find_baseline_point. That function parses the text, turns an object into wanted (column, value)
 * pairs and scans the points for those that agree with the pairs; exactly one match is accepted.
 * Failures found here leave through refuse as a SweepError that starts with the field's name.
 */
#include "sweep/design/sweep_baseline.hpp"

#include "economy/variant_table.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "observe/json_within_limits.hpp"

namespace hm {
namespace {

using Json = nlohmann::ordered_json;

[[noreturn]] void refuse(const std::string& field, const std::string& reason) {
  throw SweepError(field + ": " + reason);
}

std::string shown(const Json& value) {
  // The replace handler writes a substitute character for invalid UTF-8; the default handler would
  // throw while an error message is being built.
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

// "points 1 and 3", "points 1, 2, 4 and 6 more": the matches, counted from 1.
std::string point_numbers(const std::vector<std::size_t>& matches) {
  constexpr std::size_t kShown = 4;
  std::string text = "points ";
  const std::size_t shown_count = std::min(matches.size(), kShown);
  for (std::size_t i = 0; i < shown_count; ++i) {
    // The last number shown gets " and " unless a remainder follows: matches 0 and 2 give "points
    // 1 and 3", while six matches list four numbers with commas and end in " and 2 more".
    if (i > 0) text += (i + 1 == shown_count && matches.size() <= kShown) ? " and " : ", ";
    text += std::to_string(matches[i] + 1);
  }
  if (matches.size() > kShown) text += " and " + std::to_string(matches.size() - kShown) + " more";
  return text;
}

}  // namespace

std::size_t find_baseline_point(std::string_view json_text, const std::vector<DesignFactor>& columns,
                                std::size_t points,
                                const std::function<std::vector<FactorValue>(std::size_t)>& values_of) {
  Json value;
  try {
    value = parse_json_within<Json>(json_text, JsonLimits{kMaxSweepJsonDepth, true});
  } catch (const JsonLimitError& error) {
    refuse("baseline",
           error.limit() == JsonLimitError::Limit::repeated_key
               ? "names \"" + (error.key().size() > 60 ? error.key().substr(0, 57) + "..." : error.key()) + "\" twice"
               : "is nested too deep");
  } catch (const Json::exception&) {
    refuse("baseline", "is not JSON");
  }
  const std::string range = "from 1 to " + std::to_string(points);
  if (value.is_number()) {
    // An unsigned value above INT64_MAX would turn negative in the conversion below, so it counts
    // as not whole here. 2.0 is refused as well, since the parser stores it as a floating-point
    // number.
    const bool whole =
        value.is_number_integer() &&
        !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
    const std::int64_t number = whole ? value.get<std::int64_t>() : 0;
    if (!whole || number < 1 || static_cast<std::uint64_t>(number) > points) {
      refuse("baseline", "must be the number of a design point, " + range + ", got " + shown(value));
    }
    // The file counts points from 1 and the code from 0: in a design of 5 points, 1 gives 0 and 5
    // gives 4.
    return static_cast<std::size_t>(number - 1);
  }
  if (!value.is_object()) {
    refuse("baseline", "must be a design point's number (" + range +
                           ") or an object of its design parameters' values ({\"theta\": 0.02}), got " + shown(value));
  }
  // The columns the object names, with their values in the factor's JSON form.
  std::vector<std::pair<std::size_t, FactorValue>> wanted;
  std::string described;
  bool none_wanted = false;  // interventions given as a list, where no point has any of its own
  for (const auto& [name, given] : value.items()) {
    std::string field = "baseline." + (name.size() > 60 ? name.substr(0, 57) + "..." : name);
    const auto column = std::find_if(columns.begin(), columns.end(),
                                     [&name](const DesignFactor& factor) { return name == factor.name(); });
    if (column == columns.end() && name == "interventions") {
      // No point has interventions of its own: [] names them all, any other list none.
      none_wanted = none_wanted || !DesignFactor::interventions().from_json(given, field).text.empty();
      described += (described.empty() ? "" : ", ") + std::string("interventions ") + shown(given);
      continue;
    }
    if (column == columns.end()) {
      refuse(field, columns.empty()
                        ? "the design has no parameter that varies from point to point; give the point's number"
                        : "is not a parameter of the design (the design's are " + factor_names(columns) +
                              "); a baseline names a design point by those values");
    }
    const DesignFactor& factor = *column;
    const FactorValue read = factor.from_json(given, field);
    // The column's position is stored because values_of returns its values in the order of
    // columns.
    wanted.emplace_back(static_cast<std::size_t>(column - columns.begin()), read);
    described += (described.empty() ? "" : ", ") + (factor.kind() == FactorKind::interventions
                                                        ? "interventions [" + read.text + "]"
                                                        : std::string(factor.name()) + "=" + factor.cell_text(read));
  }
  std::vector<std::size_t> matches;
  for (std::size_t point = 0; point < points && !none_wanted; ++point) {
    const std::vector<FactorValue> values = values_of(point);
    bool same = true;
    // An empty object leaves wanted empty, so every point matches; with two or more points that
    // ends in the refusal for several matches.
    for (const auto& [column, read] : wanted) same = same && columns[column].same(values[column], read);
    if (same) matches.push_back(point);
  }
  if (matches.empty()) {
    refuse("baseline", "no design point has " + described + "; name one of the design's points (" +
                           factor_names(columns) + "), or give its number (" + range + ")");
  }
  if (matches.size() > 1) {
    refuse("baseline", point_numbers(matches) + " all have " + (described.empty() ? "the values given" : described) +
                           "; name more of the design's parameters (" + factor_names(columns) +
                           ") or give the point's number");
  }
  return matches.front();
}

std::int64_t sweep_baseline_point(std::string_view json_text, const Sweep& sweep) {
  if (!sweep.common_random_numbers) {
    refuse("baseline",
           "needs \"common_random_numbers\": true: each scenario run is paired with the baseline run of the same "
           "replicate, and only then do the two share their seeds");
  }
  const std::int64_t count = sweep.design_points();
  if (count < 2) {
    refuse("baseline", "the sweep has one design point; a baseline needs other points (scenarios) to compare with it");
  }
  const std::vector<DesignFactor> columns = sweep.design_columns();
  // The columns are worked out once and shared with the callback, so the values it returns line up
  // with the positions find_baseline_point stores, and the design is not rescanned for each point.
  const std::size_t point = find_baseline_point(
      json_text, columns, static_cast<std::size_t>(count),
      [&sweep, &columns](std::size_t index) { return sweep.design_values(static_cast<std::int64_t>(index), columns); });
  return static_cast<std::int64_t>(point);
}

}  // namespace hm
