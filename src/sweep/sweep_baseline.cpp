/*
 * Turns a sweep's baseline text into the index, from 0, of the one design point it means.
 * sweep_baseline_point() first checks that the sweep can have a baseline, then hands
 * find_baseline_point() the design columns and two callbacks that give a point's values and its
 * intervention texts. The text is either a point's number, counted from 1, or an object of values,
 * which is compared with the points one after another and has to match exactly one. Whatever does
 * not fit goes through refuse(), which throws a SweepError beginning with the field at fault.
 */
#include "sweep/sweep_baseline.hpp"

#include "economy/variant_table.hpp"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

namespace hm {
namespace {

using Json = nlohmann::ordered_json;

// Being noreturn, it lets callers use a checked value straight after the check, with no else
// branch. A message reads "baseline.theta: must be a number ...".
[[noreturn]] void refuse(const std::string& field, const std::string& reason) {
  throw SweepError(field + ": " + reason);
}

// The replace handler puts a substitute character where the text is not valid UTF-8, as dump()
// would otherwise throw while an error is being described. Over 60 bytes, 57 are kept and "..."
// brings the text back to 60.
std::string shown(const Json& value) {
  std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
  if (text.size() > 60) text = text.substr(0, 57) + "...";
  return text;
}

std::string column_names(const std::vector<const ParameterInfo*>& columns) {
  std::string names;
  for (const ParameterInfo* info : columns) names += (names.empty() ? "" : ", ") + std::string(info->name);
  return names;
}

// "points 1 and 3", "points 1, 2, 4 and 6 more": the matches, counted from 1.
std::string point_numbers(const std::vector<std::size_t>& matches) {
  constexpr std::size_t kShown = 4;
  std::string text = "points ";
  const std::size_t shown_count = std::min(matches.size(), kShown);
  for (std::size_t i = 0; i < shown_count; ++i) {
    // "and" joins the last number only if the list is whole; a cut list keeps commas, as its own
    // "and" follows. Matches 0 and 2 give "points 1 and 3"; matches 0 to 5 give "points 1, 2, 3, 4
    // and 2 more".
    if (i > 0) text += (i + 1 == shown_count && matches.size() <= kShown) ? " and " : ", ";
    text += std::to_string(matches[i] + 1);
  }
  if (matches.size() > kShown) text += " and " + std::to_string(matches.size() - kShown) + " more";
  return text;
}

// A design value given in the baseline object, read as its parameter's kind.
ParameterValue given_value(const ParameterInfo& info, const Json& value, const std::string& field) {
  ParameterValue out;
  if (is_variants_column(info)) {
    // The points' rule variants, named as the points name them: a list of names ([] for none).
    if (!value.is_array()) {
      refuse(field, "must be a list of variant names, as the points give them ([] for none), got " + shown(value));
    }
    std::vector<std::string> names;
    for (const Json& name : value) {
      if (!name.is_string()) refuse(field, "must be a list of variant names (texts), got " + shown(name));
      names.push_back(name.get<std::string>());
    }
    try {
      // The set of names is packed into its bits, so that a variants value travels in the same
      // ParameterValue as a number does.
      out.whole = static_cast<std::int64_t>(variant_set(names).bits());
    } catch (const Error& error) {
      refuse(field, error.what());
    }
    return out;
  }
  if (!value.is_number()) {
    refuse(field,
           "must be a number (a value of the design parameter " + std::string(info.name) + "), got " + shown(value));
  }
  if (info.kind == ParameterKind::whole) {
    const double number = value.get<double>();
    // A real such as 3.0 or 1e3 counts as whole too. The upper bound is exclusive because 2^63 is
    // a double but one more than the largest int64, and casting it would be undefined; -2^63
    // itself still fits.
    const bool whole =
        value.is_number_integer() || (std::isfinite(number) && number == std::trunc(number) &&
                                      number >= -9223372036854775808.0 && number < 9223372036854775808.0);
    if (!whole) refuse(field, "must be a whole number (parameter " + std::string(info.name) + "), got " + shown(value));
    // is_number_integer() also holds for unsigned numbers, so one above INT64_MAX gets past the
    // test above and would change its value when read as int64.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
      refuse(field, "is out of range for a whole number, got " + shown(value));
    }
    out.whole = value.is_number_integer() ? value.get<std::int64_t>() : static_cast<std::int64_t>(number);
  } else {
    out.real = value.get<double>();
  }
  return out;
}

// The baseline object's "interventions": a list of texts, in canonical form.
std::vector<std::string> given_interventions(const Json& value, bool known) {
  const std::string field = "baseline.interventions";
  if (!known) refuse(field, "the points' interventions are not known here; give the point's number");
  if (!value.is_array()) refuse(field, "must be a list of texts \"MONTH:ACTION\", got " + shown(value));
  std::vector<std::string> texts;
  for (const Json& item : value) {
    if (!item.is_string()) refuse(field, "must be a list of texts \"MONTH:ACTION\", got " + shown(item));
    try {
      // Parsing and writing the text again gives the canonical spelling, which the comparison with
      // the points' own texts, made by the same intervention_text(), depends on.
      texts.push_back(intervention_text(parse_intervention(item.get<std::string>())));
    } catch (const InterventionError& error) {
      refuse(field, error.what());
    }
  }
  return texts;
}

}  // namespace

std::size_t find_baseline_point(std::string_view json_text, const std::vector<const ParameterInfo*>& columns,
                                std::size_t points,
                                const std::function<std::vector<ParameterValue>(std::size_t)>& values_of,
                                const std::function<std::vector<std::string>(std::size_t)>& interventions_of) {
  Json value;
  try {
    value = Json::parse(json_text);
  } catch (const Json::exception&) {
    refuse("baseline", "is not JSON");
  }
  const std::string range = "from 1 to " + std::to_string(points);
  if (value.is_number()) {
    // Unlike a parameter's value, a point's number has to be written as an integer: 3 is taken,
    // 3.0 is not. A number that fails here becomes 0 below and is refused with the rest.
    const bool whole =
        value.is_number_integer() &&
        !(value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX));
    const std::int64_t number = whole ? value.get<std::int64_t>() : 0;
    if (!whole || number < 1 || static_cast<std::uint64_t>(number) > points) {
      refuse("baseline", "must be the number of a design point, " + range + ", got " + shown(value));
    }
    // Users count points from 1 and the code from 0: with five points, 5 gives index 4, while 0
    // and 6 have been refused.
    return static_cast<std::size_t>(number - 1);
  }
  if (!value.is_object()) {
    refuse("baseline", "must be a design point's number (" + range +
                           ") or an object of its design parameters' values ({\"theta\": 0.02}), got " + shown(value));
  }
  // The columns the object names, with their values.
  std::vector<std::pair<std::size_t, ParameterValue>> wanted;
  std::string described;
  // Unset means the object says nothing of interventions, so they are not compared; an empty list
  // asks for a point that has none.
  std::optional<std::vector<std::string>> wanted_interventions;
  for (const auto& [name, given] : value.items()) {
    if (name == "interventions") {
      wanted_interventions = given_interventions(given, static_cast<bool>(interventions_of));
      std::string joined;
      for (const std::string& text : *wanted_interventions) joined += (joined.empty() ? "" : ", ") + text;
      described += (described.empty() ? "" : ", ") + std::string("interventions [") + joined + "]";
      continue;
    }
    std::string field = "baseline." + (name.size() > 60 ? name.substr(0, 57) + "..." : name);
    const auto column =
        std::find_if(columns.begin(), columns.end(), [&name](const ParameterInfo* info) { return name == info->name; });
    if (column == columns.end()) {
      refuse(field, columns.empty()
                        ? "the design has no parameter that varies from point to point; give the point's number"
                        : "is not a parameter of the design (the design's are " + column_names(columns) +
                              "); a baseline names a design point by those values");
    }
    const ParameterInfo& info = **column;
    const ParameterValue read = given_value(info, given, field);
    wanted.emplace_back(static_cast<std::size_t>(column - columns.begin()), read);
    described += (described.empty() ? "" : ", ") + std::string(info.name) + "=" + parameter_value_text(info, read);
  }
  // The search goes through to the last point instead of stopping at the first match, since a
  // second match makes the baseline ambiguous and its number belongs in the message.
  std::vector<std::size_t> matches;
  for (std::size_t point = 0; point < points; ++point) {
    const std::vector<ParameterValue> values = values_of(point);
    bool same = true;
    for (const auto& [column, read] : wanted) {
      const ParameterInfo& info = *columns[column];
      // Reals are compared exactly, with no tolerance: 0.02 and 2e-2 read as the same double and
      // match, 0.0200001 does not.
      same = same && (info.kind == ParameterKind::whole ? values[column].whole == read.whole
                                                        : values[column].real == read.real);
    }
    // The lists must agree in order as well as content. given_interventions() has refused the
    // field if there is no callback, so interventions_of can be called here.
    if (same && wanted_interventions) same = interventions_of(point) == *wanted_interventions;
    if (same) matches.push_back(point);
  }
  if (matches.empty()) {
    refuse("baseline", "no design point has " + described + "; name one of the design's points (" +
                           column_names(columns) + "), or give its number (" + range + ")");
  }
  if (matches.size() > 1) {
    // An empty object names no column, so each point matches it; with two or more points it ends
    // here, and "the values given" stands in for the empty description.
    refuse("baseline", point_numbers(matches) + " all have " + (described.empty() ? "the values given" : described) +
                           "; name more of the design's parameters (" + column_names(columns) +
                           ") or give the point's number");
  }
  return matches.front();
}

std::int64_t sweep_baseline_point(std::string_view json_text, const Sweep& sweep) {
  // Both conditions on the sweep come before the text is read, so they are reported even when the
  // text is wrong as well.
  if (!sweep.common_random_numbers) {
    refuse("baseline",
           "needs \"common_random_numbers\": true: each scenario run is paired with the baseline run of the same "
           "replicate, and only then do the two share their seeds");
  }
  const std::int64_t count = sweep.design_points();
  if (count < 2) {
    refuse("baseline", "the sweep has one design point; a baseline needs other points (scenarios) to compare with it");
  }
  const std::vector<const ParameterInfo*> columns = sweep.design_columns();
  const std::size_t point = find_baseline_point(
      json_text, columns, static_cast<std::size_t>(count),
      [&sweep, &columns](std::size_t index) {
        // Values are pushed in the order of columns, because find_baseline_point() looks them up
        // by column index.
        const Parameters params = sweep.point_parameters(static_cast<std::int64_t>(index));
        std::vector<ParameterValue> values;
        for (const ParameterInfo* info : columns) values.push_back(parameter_value(params, *info));
        return values;
      },
      [&sweep](std::size_t index) {
        std::vector<std::string> texts;
        // Only a design given as a list of points has an entry in sweep.points to read; for the
        // other kinds the list stays empty, and a baseline with "interventions": [] fits them.
        if (sweep.design != DesignKind::points) return texts;
        for (const Intervention& intervention : sweep.points[index].interventions) {
          texts.push_back(intervention_text(intervention));
        }
        return texts;
      });
  return static_cast<std::int64_t>(point);
}

}  // namespace hm
