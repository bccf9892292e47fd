/*
 * Turns the JSON text of a sweep file into a checked Sweep, answers questions about its design
 * points, writes it back in a canonical form and names the first difference between two sweeps.
 * parse_sweep parses the text and hands the tree to sweep_from_json, which reads the fields in an
 * order where later ones can rely on earlier ones, then checks the finished design against the
 * model's limits and resolves the baseline last. Point numbers are 0-based inside and 1-based in
 * messages and files. Grid points are numbered with the last axis moving fastest, and
 * point_parameters and check_limits must agree on that. Problems in the file are reported as a
 * SweepError that starts with the field at fault.
 */
#include "sweep/design/sweep_file.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>
#include <unordered_map>

#include "economy/indicators.hpp"
#include "economy/measure_table.hpp"
#include "economy/model.hpp"
#include "economy/rule_sets.hpp"
#include "observe/json_within_limits.hpp"
#include "sweep/design/run_plan.hpp"
#include "sweep/design/run_seeds.hpp"
#include "sweep/design/sweep_baseline.hpp"
#include "toolkit/closest_name.hpp"
#include "toolkit/number_text.hpp"

namespace hm {
namespace {

using Json = nlohmann::ordered_json;

// The names accepted at the top level of a sweep file. A new field needs an entry here as well as
// its own reading code in sweep_from_json, or the file is refused as having an unknown field; the
// list in that refusal's text is written out separately.
constexpr const char* kFields[] = {"steps",    "replicates", "entropy_seed", "common_random_numbers",
                                   "base",     "grid",       "points",       "series",
                                   "measures", "outcomes",   "baseline",     "panel",
                                   "facts"};

[[noreturn]] void refuse(const std::string& field, const std::string& reason) {
  throw SweepError(field + ": " + reason);
}

// `text` cut to at most `most` bytes (at a character boundary) with "..." after.
std::string shortened(const std::string& text, std::size_t most) {
  if (text.size() <= most) return text;
  // Leaves room for the three dots, so the result never exceeds `most` bytes; `most` must be at
  // least 3, or the subtraction wraps around. With most = 60 the cut starts at byte 57 and moves
  // back while it points at a UTF-8 continuation byte (10xxxxxx).
  std::size_t cut = most - 3;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;  // not inside a UTF-8 sequence
  return text.substr(0, cut) + "...";
}

// A name from the file (a field, a parameter, a label) as shown in messages.
std::string shown_name(const std::string& name) { return shortened(name, 60); }

// A JSON value as a short text for messages.
std::string shown(const Json& value) { return shortened(value.dump(), 60); }

// The library's message without its "[json.exception.parse_error.101] " tag, shortened.
std::string library_message(const Json::exception& error) {
  std::string message = error.what();
  // The tag is removed only when the message starts with it, so a "] " further inside an untagged
  // message does not cut off its beginning.
  if (auto close = message.find("] "); message.starts_with("[json.exception") && close != std::string::npos) {
    message = message.substr(close + 2);
  }
  return shortened(message, 200);
}

Json parse_json(std::string_view text) {
  // Refuses repeated keys, which would otherwise silently keep one of the
  // values, and nesting deeper than kMaxSweepJsonDepth before it is built.
  try {
    return parse_json_within<Json>(text, JsonLimits{kMaxSweepJsonDepth, true});
  } catch (const JsonLimitError& error) {
    if (error.limit() == JsonLimitError::Limit::repeated_key) {
      throw SweepError("sweep: the field \"" + shown_name(error.key()) + "\" appears twice in one object");
    }
    throw SweepError("sweep: the JSON is nested deeper than " + std::to_string(kMaxSweepJsonDepth) +
                     " levels (a sweep needs 3)");
  } catch (const Json::out_of_range& error) {
    // The only one the parser throws: a number beyond a double's range (406,
    // "number overflow parsing '1e400'"); the message names the number.
    const std::string message = error.what();
    // Takes the text between the first quote and the closing one: for a message ending in '1e400',
    // open + 1 is the "1", and the length leaves out everything up to the first quote plus the
    // final quote.
    const auto open = message.find('\'');
    if (error.id == 406 && open != std::string::npos && message.ends_with("'")) {
      const std::string number = message.substr(open + 1, message.size() - open - 2);
      throw SweepError("sweep: number out of range: " + shortened(number, 40));
    }
    throw SweepError("sweep: " + library_message(error));
  } catch (const Json::exception& error) {
    throw SweepError("sweep: not valid JSON: " + library_message(error));
  }
}

// Reads a whole number of at least `least`. A value such as 3.0 is refused because the library
// stores it as a floating-point number, not an integer.
std::int64_t whole_field(const Json& value, const std::string& field, std::int64_t least) {
  const std::string want = "must be a whole number of at least " + std::to_string(least);
  if (!value.is_number_integer()) refuse(field, want + ", got " + shown(value));
  // The library keeps non-negative integers as unsigned, so a value above INT64_MAX would come out
  // negative from the conversion below. It would then be refused as too small, which is the wrong
  // reason.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    refuse(field, want + " that fits in 64 bits, got " + shown(value));
  }
  const std::int64_t number = value.get<std::int64_t>();
  if (number < least) refuse(field, want + ", got " + shown(value));
  return number;
}

// Reads through DesignFactor, the same reader the baseline's values go through, so a value written
// in base, grid, points or baseline is interpreted in one way.
ParameterValue read_value(const ParameterInfo& info, const Json& value, const std::string& field) {
  return DesignFactor::of_parameter(info).from_json(value, field).number;
}

// Compares only the member that the parameter's kind uses. Reals are compared exactly, without a
// tolerance, so 0.1 and 0.1000001 are two different grid values.
bool same_value(const ParameterInfo& info, ParameterValue a, ParameterValue b) {
  return info.kind == ParameterKind::whole ? a.whole == b.whole : a.real == b.real;
}

// Looks a name up for base, grid and points alike. "seed" is refused although the lookup may know
// it, since a fixed seed would conflict with the derived ones.
const ParameterInfo& named_parameter(const std::string& name, const std::string& field) {
  const ParameterInfo* info = find_parameter(name);
  if (!info) refuse(field, unknown_parameter_message(shown_name(name)));  // shortened, as for labels below
  if (name == "seed") {
    refuse(field,
           "the model seed is derived for every run from entropy_seed, its design point and its replicate; it "
           "cannot be set");
  }
  return *info;
}

// The parameter a ParameterError message names ("parameter NAME ..."), or nullptr.
const ParameterInfo* named_in(const std::string& message) {
  for (const auto& info : parameter_table()) {
    // The space after the name keeps a parameter from matching a longer one that starts with the
    // same letters. A message in another form gives nullptr, and the callers then fall back to a
    // more general field.
    if (message.starts_with("parameter " + std::string(info.name) + " ")) return &info;
  }
  return nullptr;
}

// The field of point `index` (0-based) and parameter `name` in messages: points count from 1.
std::string point_field(std::size_t index, std::string_view name) {
  std::string field = "point " + std::to_string(index + 1);
  if (!name.empty()) field += ", " + std::string(name);
  return field;
}

// The interventions listed at `field` (a list of texts).
std::vector<Intervention> interventions_field(const Json& value, const std::string& field) {
  return interventions_from_json(value, field);
}

// Checks a point's interventions against its parameters.
void check_point_interventions(const Parameters& params, const std::vector<Intervention>& schedule,
                               const std::string& field, const std::string& where) {
  try {
    check_schedule(params, schedule);
  } catch (const InterventionError& error) {
    refuse(field, shortened(error.what(), 300) + where);
  }
}

// Refuses an intervention for a month after the runs' last: it would never
// apply, and every effect would read 0.
void check_intervention_months(const Sweep& sweep) {
  const auto check = [&](const std::vector<Intervention>& schedule, const std::string& field) {
    for (std::size_t i = 0; i < schedule.size(); ++i) {
      // Months count up to and including steps: with steps = 120, month 120 is accepted and month
      // 121 refused.
      if (schedule[i].month <= sweep.steps) continue;
      refuse(field + "[" + std::to_string(i) + "]",
             "'" + intervention_text(schedule[i]) + "' is for month " + std::to_string(schedule[i].month) +
                 ", after the runs' last month (steps is " + std::to_string(sweep.steps) + ")");
    }
  };
  check(sweep.base_interventions, "base.interventions");
  for (std::size_t i = 0; i < sweep.points.size(); ++i)
    check(sweep.points[i].interventions, point_field(i, "interventions"));
}

// Checks every explicit point (or the base alone) against the model's limits.
void check_point_limits(const Sweep& sweep) {
  // A replicates-only sweep has one design point, the base, so this loop covers it too.
  for (std::int64_t point = 0; point < sweep.design_points(); ++point) {
    try {
      check_parameters(sweep.point_parameters(point));
    } catch (const ParameterError& error) {
      const std::string message = error.what();
      const ParameterInfo* info = named_in(message);
      // A replicates-only sweep has an empty points list, so this refusal has to come before
      // points is indexed below.
      if (sweep.design == DesignKind::replicates) refuse(info ? "base." + std::string(info->name) : "base", message);
      const auto& values = sweep.points[static_cast<std::size_t>(point)].values;
      bool in_point = false;
      // The stored parameter pointers are addresses of real entries, so a null info never matches.
      // in_point therefore implies that info is set, and the choice of field below may dereference
      // it.
      for (const auto& [parameter, value] : values) in_point = in_point || parameter == info;
      // A parameter the point sets is at fault; otherwise the point's mix with
      // the base, unless the base alone is already refused.
      bool base_alone_ok = true;
      // Checks the base once more without the point's values: if it fails alone, the message
      // points at the base and not at the point that happened to be checked first.
      try {
        check_parameters(sweep.base);
      } catch (const ParameterError&) {
        base_alone_ok = false;
      }
      // Four cases in order: the point sets the named parameter ("point 3, NAME"); the base passes
      // alone, so the combination is at fault ("point 3"); the base fails with a named parameter
      // ("base.NAME"); or it fails without one ("base").
      std::string field = in_point        ? point_field(static_cast<std::size_t>(point), info->name)
                          : base_alone_ok ? point_field(static_cast<std::size_t>(point), "")
                          : info          ? "base." + std::string(info->name)
                                          : "base";
      refuse(field, message + " (at point " + std::to_string(point + 1) + ")");
    }
    // The interventions, checked against the parameters they start from.
    const std::vector<Intervention> schedule = sweep.point_interventions(point);
    if (schedule.empty()) continue;
    const bool points = sweep.design == DesignKind::points;
    // The schedule holds the base's interventions followed by the point's. If the point has some
    // of its own, the error is put on the point, otherwise on the base.
    const bool own = points && !sweep.points[static_cast<std::size_t>(point)].interventions.empty();
    check_point_interventions(
        sweep.point_parameters(point), schedule,
        own ? point_field(static_cast<std::size_t>(point), "interventions") : "base.interventions",
        points ? " (at point " + std::to_string(point + 1) + ")" : "");
  }
}

// Checks every grid point combined with the base against the model's limits.
void check_limits(const Sweep& sweep) {
  // Grids are walked here with one index per axis; the other two designs go through
  // check_point_limits, which can name a point or the base as the source of a fault.
  if (sweep.design != DesignKind::grid) {
    check_point_limits(sweep);
    return;
  }
  const std::int64_t points = sweep.grid_points();
  // One index per axis, counted like an odometer. Axes of 2 and 3 values give (0,0), (0,1), (0,2),
  // (1,0), (1,1), (1,2), the same numbering that point_parameters works out by division.
  std::vector<std::size_t> at(sweep.grid.size(), 0);
  for (std::int64_t point = 0; point < points; ++point) {
    Parameters params = sweep.base;
    for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
      assign_parameter(params, *sweep.grid[a].parameter, sweep.grid[a].values[at[a]]);
    }
    try {
      check_parameters(params);
    } catch (const ParameterError& error) {
      const std::string message = error.what();
      std::string field = "base";
      std::string where;
      for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
        const ParameterInfo& info = *sweep.grid[a].parameter;
        where +=
            (a ? ", " : "") + std::string(info.name) + "=" + parameter_value_text(info, sweep.grid[a].values[at[a]]);
      }
      // Starts from "base" and narrows down: a parameter named in the message gives "base.NAME",
      // and if it is also a grid axis, the entry in use, such as "grid.NAME[2]". That index is
      // 0-based, unlike point numbers.
      if (const ParameterInfo* info = named_in(message)) {
        field = "base." + std::string(info->name);
        for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
          if (sweep.grid[a].parameter == info)
            field = "grid." + std::string(info->name) + "[" + std::to_string(at[a]) + "]";
        }
      }
      refuse(field, message + " (at the grid point " + where + ")");
    }
    // The base's interventions are checked again at each grid point, because whether a schedule is
    // accepted can depend on the parameters it starts from.
    if (!sweep.base_interventions.empty()) {
      std::string where;
      for (std::size_t a = 0; a < sweep.grid.size(); ++a) {
        const ParameterInfo& info = *sweep.grid[a].parameter;
        where +=
            (a ? ", " : "") + std::string(info.name) + "=" + parameter_value_text(info, sweep.grid[a].values[at[a]]);
      }
      check_point_interventions(params, sweep.base_interventions, "base.interventions",
                                " (at the grid point " + where + ")");
    }
    // Next point: the last axis moves fastest.
    for (std::size_t a = sweep.grid.size(); a-- > 0;) {
      // Stops at the first axis that still has a value left; an axis that runs out returns to 0
      // and the one before it advances. After the last point all the indices are back at 0, and
      // the outer count ends the loop.
      if (++at[a] < sweep.grid[a].values.size()) break;
      at[a] = 0;
    }
  }
}

// Refuses two points with the same parameters: they would have the same seeds,
// so their runs would be the same runs.
void check_repeated_points(const Sweep& sweep) {
  // Hashing limits the comparisons to points with an equal hash. The full texts are still compared
  // below, so two different points that share a hash are not refused.
  std::unordered_multimap<std::uint64_t, std::size_t> seen;  // text's hash -> point
  std::vector<std::string> texts(sweep.points.size());
  for (std::size_t i = 0; i < sweep.points.size(); ++i) {
    // The text is built from the point combined with the base, not from what the point lists. An
    // empty point and one that repeats a value of the base are therefore found to be the same.
    texts[i] = design_point_text(sweep.point_parameters(static_cast<std::int64_t>(i)),
                                 sweep.point_interventions(static_cast<std::int64_t>(i)));
    const std::uint64_t hash = fnv1a64(texts[i]);
    const auto [begin, end] = seen.equal_range(hash);
    for (auto it = begin; it != end; ++it) {
      if (texts[it->second] == texts[i]) {
        const bool scheduled = !sweep.points[i].interventions.empty();
        refuse(point_field(i, ""), std::string(scheduled ? "has the same parameters and interventions as point "
                                                         : "has the same parameters as point ") +
                                       std::to_string(it->second + 1) +
                                       " (its runs would be the same runs); give each point once");
      }
    }
    // Added after the search, so a point is never compared with itself, and the number reported is
    // that of an earlier point.
    seen.emplace(hash, i);
  }
}

}  // namespace

// The columns the runs give: the kept series in their order, then the measures. outcomes_field
// takes this list as its default and as the set of names it accepts.
std::vector<std::string> Sweep::columns() const {
  std::vector<std::string> all = series;
  all.insert(all.end(), measures.begin(), measures.end());
  return all;
}

// The number of points in the design, without replicates. A grid multiplies its axis sizes, so
// axes of 3 and 4 values give 12; with no axes the product stays 1, which is the base alone.
// parse_sweep keeps the product within the run limit.
std::int64_t Sweep::design_points() const {
  if (design == DesignKind::points) return static_cast<std::int64_t>(points.size());
  std::int64_t count = 1;
  for (const auto& axis : grid) count *= static_cast<std::int64_t>(axis.values.size());
  return count;
}

// The factors that tell design points apart: grid axes in file order, or for a list of points each
// parameter at its first appearance, then variants, then interventions. If point 1 sets A and
// point 2 sets B and A, the columns are A, B. A replicates-only sweep has none.
std::vector<DesignFactor> Sweep::design_columns() const {
  std::vector<DesignFactor> columns;
  for (const auto& axis : grid) columns.push_back(DesignFactor::of_parameter(*axis.parameter));
  for (const auto& point : points) {
    for (const auto& [info, value] : point.values) {
      const DesignFactor factor = DesignFactor::of_parameter(*info);
      if (std::find(columns.begin(), columns.end(), factor) == columns.end()) columns.push_back(factor);
    }
  }
  // Tests for a set being given, not for it being non-empty: a point with an empty "variants" list
  // replaces the base's set, so it can differ from the points that inherit.
  const bool variants_vary =
      std::any_of(points.begin(), points.end(), [](const DesignPoint& point) { return point.variants.has_value(); });
  if (variants_vary) columns.push_back(DesignFactor::variants());
  const bool interventions_vary =
      std::any_of(points.begin(), points.end(), [](const DesignPoint& point) { return !point.interventions.empty(); });
  if (interventions_vary) columns.push_back(DesignFactor::interventions());
  return columns;
}

std::vector<FactorValue> Sweep::design_values(std::int64_t point) const {
  return design_values(point, design_columns());
}

// The values come back in the order of `columns`, one for each. A caller that visits many points
// should work the columns out once and pass them in, since the overload without them scans the
// whole design on each call.
std::vector<FactorValue> Sweep::design_values(std::int64_t point, const std::vector<DesignFactor>& columns) const {
  const Parameters params = point_parameters(point);
  // Only the point's own interventions go in. The base's are common to the whole design and would
  // not distinguish its points.
  const std::vector<Intervention> own = own_interventions(point);
  std::vector<FactorValue> values;
  values.reserve(columns.size());
  for (const DesignFactor& factor : columns) values.push_back(factor.value_of(params, own));
  return values;
}

// Grid and replicates-only designs have interventions in the base alone, so their points return an
// empty list. `point` must be below design_points(), as the index is not checked.
std::vector<Intervention> Sweep::own_interventions(std::int64_t point) const {
  if (design != DesignKind::points) return {};
  return points[static_cast<std::size_t>(point)].interventions;
}

// The schedule a point's runs use: the base's interventions first, then the point's own added
// after them. Own interventions extend the base's, whereas a point's variants replace them.
std::vector<Intervention> Sweep::point_interventions(std::int64_t point) const {
  std::vector<Intervention> all = base_interventions;
  if (design == DesignKind::points) {
    const auto& own = points[static_cast<std::size_t>(point)].interventions;
    all.insert(all.end(), own.begin(), own.end());
  }
  return all;
}

bool Sweep::has_interventions() const {
  if (!base_interventions.empty()) return true;
  for (const auto& point : points) {
    if (!point.interventions.empty()) return true;
  }
  return false;
}

// True if the base or some point names a variant. A point that gives an empty set does not count,
// and a non-empty base counts even if the points replace its set.
bool Sweep::has_variants() const {
  if (!base.variants.empty()) return true;
  return std::any_of(points.begin(), points.end(),
                     [](const DesignPoint& point) { return point.variants && !point.variants->empty(); });
}

// Builds the full parameters of a point, starting from a copy of the base. `point` must lie from 0
// to design_points() - 1.
Parameters Sweep::point_parameters(std::int64_t point) const {
  Parameters params = base;
  if (design == DesignKind::points) {
    const DesignPoint& given = points[static_cast<std::size_t>(point)];
    for (const auto& [info, value] : given.values) assign_parameter(params, *info, value);
    // Replaces the base's set and does not add to it, so an empty set given by the point switches
    // the base's variants off.
    if (given.variants) params.variants = *given.variants;
    return params;
  }
  std::int64_t rest = point;
  // Takes the point's number apart from the last axis to the first. With axes of 2 and 3 values,
  // point 4 gives 4 % 3 = 1 for the last axis, leaves 4 / 3 = 1, and gives 1 % 2 = 1 for the
  // first. With no axes the base is returned unchanged.
  for (std::size_t a = grid.size(); a-- > 0;) {
    const auto size = static_cast<std::int64_t>(grid[a].values.size());
    assign_parameter(params, *grid[a].parameter, grid[a].values[static_cast<std::size_t>(rest % size)]);
    rest /= size;
  }
  return params;
}

void assign_parameter(Parameters& params, const ParameterInfo& info, ParameterValue value) {
  // The kind decides which member pointer is used and which member of the value is read; the other
  // one is not touched.
  if (info.kind == ParameterKind::whole) {
    params.*(info.whole) = value.whole;
  } else {
    params.*(info.real) = value.real;
  }
}

ParameterValue parameter_value(const Parameters& params, const ParameterInfo& info) {
  // The interventions argument is empty because the value of a parameter factor is wanted, and
  // that comes from params.
  return DesignFactor::of_parameter(info).value_of(params, {}).number;
}

std::string parameter_value_text(const ParameterInfo& info, ParameterValue value) {
  return DesignFactor::of_parameter(info).cell_text(FactorValue{value, {}});
}

namespace {

// "measures": "all" or a non-empty list of measure names, any order; kept in table order.
std::vector<std::string> measures_field(const Json& value) {
  // The names are joined with commas into the one text that select_measures takes, so its rules
  // for names and order apply here too.
  std::string list;
  if (value.is_string() && value.get<std::string>() == "all") {
    list = "all";
  } else {
    if (!value.is_array() || value.empty()) {
      refuse("measures", "must be \"all\" or a non-empty list of measure names, got " + shown(value));
    }
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string item = "measures[" + std::to_string(i) + "]";
      if (!value[i].is_string()) refuse(item, "must be a measure name (text), got " + shown(value[i]));
      const std::string name = value[i].get<std::string>();
      // These would change the meaning of the joined text: a comma would split one entry into two
      // names, and "all" would ask for the whole table from inside a list.
      if (name.empty() || name.find(',') != std::string::npos || name == "all") {
        refuse(item, "must be a measure name, got " + shown(value[i]));
      }
      list += (list.empty() ? "" : ",") + name;
    }
  }
  std::vector<std::string> names;
  try {
    for (const std::size_t position : select_measures(list)) names.push_back(measure_table()[position].name);
  } catch (const Error& error) {
    std::string message = error.what();
    const std::string tail = "; --list-measures lists them";
    // The message is worded for another command line, so its hint is replaced by one that names
    // the program to run. If the hint is not found, the message stays as it is.
    if (const auto at = message.find(tail); at != std::string::npos) {
      message.replace(at, tail.size(), "; household-run --list-measures lists them");
    }
    refuse("measures", message);
  }
  return names;
}

// "outcomes": {"burn_in": B, "series": [...]}; series defaults to every column the runs give.
OutcomeRequest outcomes_field(const Json& value, const Sweep& sweep) {
  // Needs steps, series and measures to be set in `sweep` already: the burn-in is checked against
  // the first, and the names against the columns of the other two.
  if (!value.is_object()) {
    refuse("outcomes", "must be an object with burn_in and series, got " + shown(value));
  }
  for (const auto& [key, item] : value.items()) {
    if (key != "burn_in" && key != "series") {
      refuse("outcomes." + shown_name(key), "unknown field (outcomes have burn_in and series)");
    }
  }
  if (!value.contains("burn_in")) refuse("outcomes.burn_in", "missing");
  OutcomeRequest request;
  request.burn_in = whole_field(value["burn_in"], "outcomes.burn_in", 0);
  // At least one month must remain: with steps = 120, a burn-in of 119 is accepted and 120
  // refused.
  if (request.burn_in >= sweep.steps) {
    refuse("outcomes.burn_in", "must be below steps (" + std::to_string(sweep.steps) + "), got " +
                                   std::to_string(request.burn_in) + ": no month would be left after the burn-in");
  }
  const std::vector<std::string> columns = sweep.columns();
  if (!value.contains("series")) {
    // The default is written out as the full list, so canonical_sweep_json records the names, and
    // sweep_difference sees no difference between leaving the list out and naming all the columns
    // in that order.
    request.series = columns;
    return request;
  }
  const Json& series = value["series"];
  if (!series.is_array() || series.empty()) {
    refuse("outcomes.series", "must be a non-empty list of kept series or measures, got " + shown(series));
  }
  for (std::size_t i = 0; i < series.size(); ++i) {
    const std::string item = "outcomes.series[" + std::to_string(i) + "]";
    if (!series[i].is_string()) refuse(item, "must be a series label or measure name (text), got " + shown(series[i]));
    const std::string name = series[i].get<std::string>();
    if (std::find(columns.begin(), columns.end(), name) == columns.end()) {
      std::vector<std::string_view> known(columns.begin(), columns.end());
      refuse(item, "\"" + shown_name(name) + "\" is not a kept series or measure of this sweep" +
                       did_you_mean(shown_name(name), known, "\"") +
                       " (an outcome reads a column of series.csv: add it to series or measures)");
    }
    if (std::find(request.series.begin(), request.series.end(), name) != request.series.end()) {
      refuse(item, "repeats \"" + name + "\"");
    }
    request.series.push_back(name);
  }
  return request;
}

// "facts": true (the burn-in half the run), false (none) or {"burn_in": B}.
std::optional<FactsRequest> facts_field(const Json& value, const Sweep& sweep) {
  if (value.is_boolean()) {
    // false gives the same result as leaving the field out: no request, and nothing written in the
    // canonical form.
    if (!value.get<bool>()) return std::nullopt;
    return FactsRequest{default_facts_burn_in(sweep.steps)};
  }
  if (!value.is_object()) refuse("facts", "must be true, false or {\"burn_in\": B}, got " + shown(value));
  for (const auto& [key, item] : value.items()) {
    if (key != "burn_in") refuse("facts." + shown_name(key), "unknown field (facts have burn_in)");
  }
  // Starts from the default, so an empty object means the same as true. The check against steps
  // below covers the default as well as a given burn-in.
  FactsRequest request{default_facts_burn_in(sweep.steps)};
  if (value.contains("burn_in")) request.burn_in = whole_field(value["burn_in"], "facts.burn_in", 0);
  if (request.burn_in >= sweep.steps) {
    refuse("facts.burn_in", "must be below steps (" + std::to_string(sweep.steps) + "), got " +
                                std::to_string(request.burn_in) + ": no month would be left after the burn-in");
  }
  return request;
}

// "panel": {"every": N, "fields": [...], "gzip": bool}; every defaults to 1,
// fields to every scalar field, gzip to false.
PanelRequest panel_field(const Json& value) {
  if (!value.is_object()) refuse("panel", "must be an object with every, fields and gzip, got " + shown(value));
  for (const auto& [key, item] : value.items()) {
    if (key != "every" && key != "fields" && key != "gzip") {
      refuse("panel." + shown_name(key), "unknown field (a panel has every, fields and gzip)");
    }
  }
  // Fields left out keep the request's initial values. An empty fields list stands for every
  // scalar field, which is why a list that is present but empty is refused below.
  PanelRequest request;
  if (value.contains("every")) request.every = whole_field(value["every"], "panel.every", 1);
  if (value.contains("gzip")) {
    if (!value["gzip"].is_boolean()) refuse("panel.gzip", "must be true or false, got " + shown(value["gzip"]));
    request.gzip = value["gzip"].get<bool>();
  }
  if (value.contains("fields")) {
    const Json& fields = value["fields"];
    if (!fields.is_array() || fields.empty()) {
      refuse("panel.fields", "must be a non-empty list of agent field names, got " + shown(fields));
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!fields[i].is_string()) {
        refuse("panel.fields[" + std::to_string(i) + "]", "must be a field name (text), got " + shown(fields[i]));
      }
      request.fields.push_back(fields[i].get<std::string>());
    }
    try {
      // Called for its checks alone; the columns it returns are dropped. Its error is passed on
      // under the field's name, so a bad list is refused while the file is read.
      panel_columns(request.fields);
    } catch (const PanelError& error) {
      refuse("panel.fields", error.what());
    }
  }
  return request;
}

// The panel as the canonical form writes it: every field, the fields listed
// in full (every scalar field when none was named).
Json panel_json(const PanelRequest& panel) {
  Json fields = Json::array();
  if (panel.fields.empty()) {
    const PanelColumns columns = panel_columns({});
    for (const HouseholdField* field : columns.households) fields.push_back(field->name);
    for (const FirmField* field : columns.firms) {
      // A name that households and firms share is listed once, at its household position, so the
      // written list has no repeats.
      if (std::find(fields.begin(), fields.end(), field->name) == fields.end()) fields.push_back(field->name);
    }
  } else {
    for (const std::string& name : panel.fields) fields.push_back(name);
  }
  return Json{{"every", panel.every}, {"fields", std::move(fields)}, {"gzip", panel.gzip}};
}
// "rules": the name of a rule set.
const RuleSetInfo& rules_field(const Json& value, const std::string& field) {
  // Wraps the lookup so that a wrong type or an unknown rule set is reported under the caller's
  // field, with the lookup's message cut to 300 bytes.
  if (!value.is_string())
    refuse(field, "must be the name of a rule set (text such as \"adaptive\"), got " + shown(value));
  try {
    return rule_set(value.get<std::string>());
  } catch (const RuleSetError& error) {
    refuse(field, shortened(error.what(), 300));
  }
}

VariantSet union_of(VariantSet a, VariantSet b) { return VariantSet::from_bits(a.bits() | b.bits()); }

// "variants": a list of distinct variant names (possibly empty).
VariantSet variants_field(const Json& value, const std::string& field) { return variants_from_json(value, field); }

Json variants_json(VariantSet set) { return Json(variant_names(set)); }

// Reads the fields in order of dependence: steps first, since burn-ins and intervention months are
// checked against it; base before grid and points, which build on its variants; series and
// measures before outcomes. The checks on the whole design and the baseline come last.
Sweep sweep_from_json(const Json& root) {
  if (!root.is_object()) refuse("sweep", "must be a JSON object with the fields steps and replicates");
  for (const auto& [key, value] : root.items()) {
    bool known = false;
    for (const char* field : kFields) known = known || key == field;
    if (!known) {
      refuse(shown_name(key),
             "unknown field (a sweep has steps, replicates, entropy_seed, common_random_numbers, base, grid or points, "
             "series, measures, outcomes, baseline, panel and facts)");
    }
  }
  for (const char* required : {"steps", "replicates"}) {
    if (!root.contains(required)) refuse(required, "missing");
  }
  if (root.contains("grid") && root.contains("points")) {
    refuse("points", "a sweep has a grid or a list of points, not both; give one of them");
  }

  Sweep sweep;
  sweep.steps = whole_field(root["steps"], "steps", 1);
  if (sweep.steps > kMaxSweepSteps) {
    refuse("steps", "must be at most " + std::to_string(kMaxSweepSteps) +
                        " (a run keeps every month's indicators in memory), got " + shown(root["steps"]));
  }
  sweep.replicates = whole_field(root["replicates"], "replicates", 1);

  if (root.contains("entropy_seed")) {
    const Json& seed = root["entropy_seed"];
    // The full unsigned 64-bit range is allowed, so whole_field, which stops at INT64_MAX, does
    // not fit here. A signed value is refused when negative. An integer too large for 64 bits is
    // parsed as a floating-point number and fails the first test.
    if (!seed.is_number_integer() || (!seed.is_number_unsigned() && seed.get<std::int64_t>() < 0)) {
      refuse("entropy_seed", "must be a whole number from 0 to 18446744073709551615, got " + shown(seed));
    }
    sweep.entropy_seed = seed.get<std::uint64_t>();
  }
  if (root.contains("common_random_numbers")) {
    const Json& crn = root["common_random_numbers"];
    if (!crn.is_boolean()) refuse("common_random_numbers", "must be true or false, got " + shown(crn));
    sweep.common_random_numbers = crn.get<bool>();
  }

  // The parameters the base sets by name. Values that come from its rule set are not entered, so a
  // grid may vary a parameter the rule set has set, while one written out in base is refused as
  // given twice.
  std::set<std::string> in_base;
  if (root.contains("base")) {
    const Json& base = root["base"];
    if (!base.is_object()) refuse("base", "must be an object of parameter names and values, got " + shown(base));
    // A rule set first, whatever the order in the file: the base's own
    // values override it, and its variants add to those of "variants".
    VariantSet rules_variants;
    if (base.contains("rules")) {
      apply_rule_set(sweep.base, rules_field(base["rules"], "base.rules"));
      // Kept aside because a "variants" field in the loop below overwrites sweep.base.variants;
      // the union after the loop puts the rule set's variants back.
      rules_variants = sweep.base.variants;
    }
    for (const auto& [name, value] : base.items()) {
      const std::string field = "base." + shown_name(name);
      if (name == "rules") continue;
      if (name == "interventions") {
        sweep.base_interventions = interventions_field(value, field);
        continue;
      } else if (name == "variants") {
        sweep.base.variants = variants_field(value, field);
        continue;
      }
      const ParameterInfo& info = named_parameter(name, field);
      const ParameterValue given = read_value(info, value, field);
      assign_parameter(sweep.base, info, given);
      in_base.insert(name);
    }
    sweep.base.variants = union_of(sweep.base.variants, rules_variants);
    // A second pass, because whether a parameter is read depends on the final set of variants,
    // which is known only once the whole base has been read. The names passed named_parameter in
    // the first pass, so find_parameter is not null here.
    for (const auto& [name, value] : base.items()) {
      if (name == "rules" || name == "interventions" || name == "variants") continue;
      const std::string field = "base." + shown_name(name);
      const ParameterInfo& info = *find_parameter(name);
      // A base value equal to the default (as a folder's own sweep.json lists
      // every parameter) changes nothing either way: no warning for it.
      const bool at_default = same_value(info, read_value(info, value, field), parameter_value(Parameters{}, info));
      if (std::string warning = unread_parameter_warning(info, sweep.base.variants); !warning.empty() && !at_default)
        sweep.warnings.push_back(field + ": " + warning);
    }
  }

  if (root.contains("grid")) {
    const Json& grid = root["grid"];
    if (!grid.is_object())
      refuse("grid", "must be an object of parameter names and lists of values, got " + shown(grid));
    if (grid.empty()) refuse("grid", "is empty; name at least one parameter with a list of values");
    for (const auto& [name, values] : grid.items()) {
      const std::string field = "grid." + shown_name(name);
      if (name == "variants") refuse(field, "a grid cannot vary the rule variants; give them in base or in points");
      if (name == "rules") refuse(field, "a grid cannot vary the rule set; give it in base or in points");
      const ParameterInfo& info = named_parameter(name, field);
      if (in_base.count(name)) refuse(field, "is also set in base; give it in one place");
      if (!values.is_array()) refuse(field, "must be a list of values, got " + shown(values));
      if (values.empty()) refuse(field, "is an empty list; give at least one value");
      // A grid cannot change variants, so the base's set holds at each of its points and one check
      // per axis is enough.
      if (std::string warning = unread_parameter_warning(info, sweep.base.variants); !warning.empty())
        sweep.warnings.push_back(field + ": " + warning);
      GridAxis axis{&info, {}};
      for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string item = field + "[" + std::to_string(i) + "]";
        const ParameterValue value = read_value(info, values[i], item);
        // A repeated value would give two grid points with the same parameters. The comparison is
        // made on the values as read, so 0.5 and 0.50 count as a repeat.
        for (const auto& earlier : axis.values) {
          if (same_value(info, earlier, value)) refuse(item, "repeats the value " + parameter_value_text(info, value));
        }
        // The file's order is kept, for values within an axis and for the axes themselves, because
        // it determines the point numbers.
        axis.values.push_back(value);
      }
      sweep.grid.push_back(std::move(axis));
    }
  } else if (root.contains("points")) {
    sweep.design = DesignKind::points;
    const Json& points = root["points"];
    if (!points.is_array() || points.empty()) {
      refuse("points", "must be a non-empty list of objects of parameter names and values, got " + shown(points));
    }
    // Checked before the points are read, so an oversized list is refused without building it. The
    // exact limit, with replicates counted, follows once the design is known.
    if (points.size() > static_cast<std::size_t>(kMaxSweepRuns)) {
      refuse("points", "the sweep would have more than " + std::to_string(kMaxSweepRuns) + " runs");
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Json& given = points[i];
      if (!given.is_object()) {
        refuse(point_field(i, ""),
               "must be an object of parameter names and values and interventions ({} for the base alone), got " +
                   shown(given));
      }
      DesignPoint point;
      for (const auto& [name, value] : given.items()) {
        const std::string field = point_field(i, shown_name(name));
        // Put off until the point's other fields have been read, because the rule set gives way to
        // them.
        if (name == "rules") continue;
        if (name == "interventions") {
          point.interventions = interventions_field(value, field);
          continue;
        } else if (name == "variants") {
          point.variants = variants_field(value, field);
          continue;
        }
        const ParameterInfo& info = named_parameter(name, field);
        point.values.emplace_back(&info, read_value(info, value, field));
      }
      // A point's rule set: its variants replace the base's (with the point's
      // "variants" added) and its values are the point's unless it gives
      // one itself; so the design records the expansion, not the name.
      if (given.contains("rules")) {
        const RuleSetInfo& rules = rules_field(given["rules"], point_field(i, "rules"));
        // The rule set is applied to default parameters, not to the base. Only the settings the
        // rule set lists are copied from the result, so its other defaults do not overwrite what
        // the base gives.
        Parameters expanded;
        apply_rule_set(expanded, rules);
        // The base's variants are left out on purpose of the replacement rule: if the base has A,
        // the rule set B and the point C, the point ends with B and C.
        point.variants = union_of(expanded.variants, point.variants.value_or(VariantSet{}));
        for (const RuleSetting& setting : rules.settings) {
          // A value the point gives itself wins. Adding the setting as well would put the
          // parameter in the list twice, and point_parameters, which assigns in order, would let
          // the later one win.
          if (given.contains(setting.parameter)) continue;
          const ParameterInfo& info = *find_parameter(setting.parameter);
          point.values.emplace_back(&info, parameter_value(expanded, info));
        }
      }
      // The warnings need the variants the point really runs with: its own set if it has one, even
      // an empty one, and otherwise the base's.
      const VariantSet point_variants = point.variants.value_or(sweep.base.variants);
      for (const auto& [info, value] : point.values) {
        if (std::string warning = unread_parameter_warning(*info, point_variants); !warning.empty())
          sweep.warnings.push_back(point_field(i, info->name) + ": " + warning);
      }
      sweep.points.push_back(std::move(point));
    }
  } else {
    sweep.design = DesignKind::replicates;
  }

  std::int64_t runs = sweep.replicates;
  if (sweep.design == DesignKind::points) {
    const auto count = static_cast<std::int64_t>(sweep.points.size());
    // Divides before multiplying, so the product cannot overflow. With a limit of 100, 30
    // replicates and 4 points, 30 > 100 / 4 = 25 is refused; 25 replicates pass and give exactly
    // 100. The count is not 0, since an empty list was refused above.
    if (runs > kMaxSweepRuns / count) {
      refuse("points", "the sweep would have more than " + std::to_string(kMaxSweepRuns) + " runs");
    }
    runs *= count;
  }
  for (const auto& axis : sweep.grid) {
    const auto size = static_cast<std::int64_t>(axis.values.size());
    // The same test for each axis in turn, with runs holding the product so far. Empty axes were
    // refused above, so the size is at least 1.
    if (runs > kMaxSweepRuns / size) {
      refuse("grid", "the sweep would have more than " + std::to_string(kMaxSweepRuns) + " runs");
    }
    runs *= size;
  }
  // Reached with too many runs only when there are no points and no axes, because the loops above
  // leave the product within the limit. That is why the replicates are named.
  if (runs > kMaxSweepRuns)
    refuse("replicates", "the sweep would have more than " + std::to_string(kMaxSweepRuns) + " runs");

  if (root.contains("series")) {
    const Json& series = root["series"];
    if (!series.is_array() || series.empty()) {
      refuse("series", "must be a non-empty list of series labels, got " + shown(series));
    }
    for (std::size_t i = 0; i < series.size(); ++i) {
      const std::string item = "series[" + std::to_string(i) + "]";
      if (!series[i].is_string()) refuse(item, "must be a series label (text), got " + shown(series[i]));
      const std::string label = series[i].get<std::string>();
      if (!find_indicator(label)) {
        std::string labels;
        for (const char* candidate : MacroModel::kSeriesLabels)
          labels += (labels.empty() ? "\"" : ", \"") + std::string(candidate) + "\"";
        // Shortened first: a name far longer than any label matches none, and the search costs its length.
        refuse(item, unknown_indicator_message(shown_name(label)) + "; the labels are " + labels);
      }
      // A repeated label would give two columns of the same name.
      for (const auto& earlier : sweep.series) {
        if (earlier == label) refuse(item, "repeats the label \"" + label + "\"");
      }
      sweep.series.push_back(label);
    }
  } else {
    for (const char* label : MacroModel::kSeriesLabels) sweep.series.emplace_back(label);
  }
  if (root.contains("measures")) sweep.measures = measures_field(root["measures"]);
  if (root.contains("outcomes")) sweep.outcomes = outcomes_field(root["outcomes"], sweep);
  if (root.contains("panel")) sweep.panel = panel_field(root["panel"]);
  if (root.contains("facts")) sweep.facts = facts_field(root["facts"], sweep);

  // These checks need the complete design. The limits come first, so the later steps work on
  // points whose parameters the model accepts.
  check_limits(sweep);
  check_intervention_months(sweep);
  if (sweep.design == DesignKind::points) check_repeated_points(sweep);
  // Last, because it needs the common_random_numbers flag and the finished list of points. The
  // value is turned back into text since sweep_baseline_point takes JSON text and parses it
  // itself.
  if (root.contains("baseline")) sweep.baseline = sweep_baseline_point(root["baseline"].dump(), sweep);
  return sweep;
}

}  // namespace

Sweep parse_sweep(std::string_view json_text) {
  const Json root = parse_json(json_text);
  // The tree is read outside the parser's own error handling, so a library error from an access is
  // turned into a SweepError here; callers need not know the JSON library.
  try {
    return sweep_from_json(root);
  } catch (const Json::exception& error) {
    // An access the checks let through that does not fit the value after all.
    throw SweepError("sweep: " + library_message(error));
  }
}

// Writes the sweep with its defaults and rule sets expanded: parameters by value, the series in
// full, burn-ins as numbers. Rule-set names and warnings are not written. The keys appear in the
// order they are assigned, since ordered_json keeps insertion order.
std::string canonical_sweep_json(const Sweep& sweep) {
  auto value_json = [](const ParameterInfo& info, ParameterValue value) {
    return info.kind == ParameterKind::whole ? Json(value.whole) : Json(value.real);
  };
  Json root = Json::object();
  root["steps"] = sweep.steps;
  root["replicates"] = sweep.replicates;
  root["entropy_seed"] = sweep.entropy_seed;
  root["common_random_numbers"] = sweep.common_random_numbers;
  Json base = Json::object();
  for (const auto& info : parameter_table()) {
    // The seed is left out because named_parameter refuses it in a sweep file.
    if (std::string_view(info.name) == "seed") continue;
    bool in_grid = false;
    // Compares addresses, so the loops must go over the table's own entries by reference; a copy
    // would match no axis. A parameter that is a grid axis stays out of base, where the parser
    // would refuse it as given twice.
    for (const auto& axis : sweep.grid) in_grid = in_grid || axis.parameter == &info;
    if (!in_grid) base[info.name] = value_json(info, parameter_value(sweep.base, info));
  }
  if (!sweep.base_interventions.empty()) {
    Json texts = Json::array();
    for (const auto& intervention : sweep.base_interventions) texts.push_back(intervention_text(intervention));
    base["interventions"] = std::move(texts);
  }
  if (!sweep.base.variants.empty()) base["variants"] = variants_json(sweep.base.variants);
  // Assigning by key overwrites an entry that already exists, so a parameter written by the loop
  // above does not appear twice.
  for (const ParameterInfo* info : recorded_variant_parameters(sweep.base)) {
    base[info->name] = value_json(*info, parameter_value(sweep.base, *info));
  }
  root["base"] = std::move(base);
  if (sweep.design == DesignKind::grid) {
    Json grid = Json::object();
    for (const auto& axis : sweep.grid) {
      Json values = Json::array();
      for (const auto& value : axis.values) values.push_back(value_json(*axis.parameter, value));
      grid[axis.parameter->name] = std::move(values);
    }
    root["grid"] = std::move(grid);
  } else if (sweep.design == DesignKind::points) {
    Json points = Json::array();
    for (const auto& point : sweep.points) {
      Json values = Json::object();
      for (const auto& [info, value] : point.values) values[info->name] = value_json(*info, value);
      if (!point.interventions.empty()) {
        Json texts = Json::array();
        for (const auto& intervention : point.interventions) texts.push_back(intervention_text(intervention));
        values["interventions"] = std::move(texts);
      }
      // Written even when the set is empty, unlike the base's: for a point, an empty list replaces
      // the base's variants, while no entry means they are inherited.
      if (point.variants) values["variants"] = variants_json(*point.variants);
      points.push_back(std::move(values));
    }
    root["points"] = std::move(points);
  }
  root["series"] = sweep.series;
  // An empty list is left out because measures_field refuses one; leaving the field out is how a
  // file asks for no measures.
  if (!sweep.measures.empty()) root["measures"] = sweep.measures;
  if (sweep.outcomes) {
    root["outcomes"] = Json{{"burn_in", sweep.outcomes->burn_in}, {"series", sweep.outcomes->series}};
  }
  // Back to the file's counting from 1, always as a number, even if the file named the point by
  // its values.
  if (sweep.baseline) root["baseline"] = *sweep.baseline + 1;
  if (sweep.panel) root["panel"] = panel_json(*sweep.panel);
  if (sweep.facts) root["facts"] = Json{{"burn_in", sweep.facts->burn_in}};
  return root.dump(2);
}

// Describes the first difference found, or returns an empty text if there is none. Sizes and
// designs are compared before their contents, since later loops index both sweeps by the sizes of
// `here`. The baseline, the facts request and the warnings are not compared, so sweeps that differ
// only there give an empty text.
std::string sweep_difference(const Sweep& there, const Sweep& here) {
  auto differ = [](const std::string& field, const std::string& a, const std::string& b) {
    return field + " (" + a + " there, " + b + " here)";
  };
  if (there.steps != here.steps) return differ("steps", std::to_string(there.steps), std::to_string(here.steps));
  if (there.replicates != here.replicates) {
    return differ("replicates", std::to_string(there.replicates), std::to_string(here.replicates));
  }
  if (there.entropy_seed != here.entropy_seed) {
    return differ("entropy_seed", std::to_string(there.entropy_seed), std::to_string(here.entropy_seed));
  }
  if (there.common_random_numbers != here.common_random_numbers) {
    auto flag = [](bool on) { return std::string(on ? "true" : "false"); };
    return differ("common_random_numbers", flag(there.common_random_numbers), flag(here.common_random_numbers));
  }
  auto design_name = [](DesignKind kind) {
    return kind == DesignKind::grid ? "grid" : kind == DesignKind::points ? "points" : "replicates only";
  };
  if (there.design != here.design) return differ("design", design_name(there.design), design_name(here.design));
  auto point_text = [](const DesignPoint& point) {
    std::string text;
    for (const auto& [info, value] : point.values) {
      text += (text.empty() ? "" : ", ") + std::string(info->name) + "=" + parameter_value_text(*info, value);
    }
    if (!point.interventions.empty()) text += (text.empty() ? "" : ", ") + schedule_text(point.interventions);
    if (point.variants) text += (text.empty() ? "variants=" : ", variants=") + variant_set_text(*point.variants);
    return "{" + text + "}";
  };
  if (there.points.size() != here.points.size()) {
    return differ("points (their number)", std::to_string(there.points.size()), std::to_string(here.points.size()));
  }
  for (std::size_t i = 0; i < here.points.size(); ++i) {
    const auto& a = there.points[i].values;
    const auto& b = here.points[i].values;
    // Values are compared position by position, so two points that list the same settings in a
    // different order count as different. The size test comes first, and the loop below runs only
    // while `same` holds, so a shorter list is not read past its end.
    bool same = a.size() == b.size() && there.points[i].variants == here.points[i].variants &&
                schedule_text(there.points[i].interventions) == schedule_text(here.points[i].interventions);
    for (std::size_t k = 0; same && k < b.size(); ++k) {
      same = a[k].first == b[k].first && same_value(*b[k].first, a[k].second, b[k].second);
    }
    if (!same) return differ(point_field(i, ""), point_text(there.points[i]), point_text(here.points[i]));
  }
  auto axis_names = [](const Sweep& sweep) {
    std::string names;
    for (const auto& axis : sweep.grid) names += (names.empty() ? "" : ", ") + std::string(axis.parameter->name);
    return "[" + names + "]";
  };
  bool same_axes = there.grid.size() == here.grid.size();
  // The order of the axes counts too, because it sets the numbering of the points: the same
  // parameters in another order are a different design.
  for (std::size_t a = 0; same_axes && a < here.grid.size(); ++a) {
    same_axes = there.grid[a].parameter == here.grid[a].parameter;
  }
  if (!same_axes) return differ("grid parameters", axis_names(there), axis_names(here));
  for (std::size_t a = 0; a < here.grid.size(); ++a) {
    const ParameterInfo& info = *here.grid[a].parameter;
    auto values = [&info](const GridAxis& axis) {
      std::string text;
      for (const auto& value : axis.values) text += (text.empty() ? "" : ", ") + parameter_value_text(info, value);
      return "[" + text + "]";
    };
    bool same = there.grid[a].values.size() == here.grid[a].values.size();
    for (std::size_t i = 0; same && i < here.grid[a].values.size(); ++i) {
      // Value order matters for the same reason. The exact comparison can find a difference that
      // the shown texts, as parameter_value_text writes them, need not make visible.
      same = same_value(info, there.grid[a].values[i], here.grid[a].values[i]);
    }
    if (!same) return differ("grid." + std::string(info.name), values(there.grid[a]), values(here.grid[a]));
  }
  for (const auto& info : parameter_table()) {
    bool in_grid = false;
    for (const auto& axis : here.grid) in_grid = in_grid || axis.parameter == &info;
    // A grid axis overrides the base's value at each point, so a difference there has no effect.
    // Looking at the axes of `here` is enough, as both sweeps were found to have the same ones.
    if (in_grid || std::string_view(info.name) == "seed") continue;
    const ParameterValue a = parameter_value(there.base, info);
    const ParameterValue b = parameter_value(here.base, info);
    if (!same_value(info, a, b)) {
      return differ("base." + std::string(info.name), parameter_value_text(info, a), parameter_value_text(info, b));
    }
  }
  if (schedule_text(there.base_interventions) != schedule_text(here.base_interventions)) {
    auto text = [](const Sweep& sweep) {
      std::string list = "[";
      list.append(schedule_text(sweep.base_interventions));
      list.push_back(']');
      return list;
    };
    return differ("base.interventions", text(there), text(here));
  }
  if (there.base.variants != here.base.variants) {
    return differ("base.variants", variant_set_text(there.base.variants), variant_set_text(here.base.variants));
  }
  // The base variants are equal by now, so the parameters to compare are taken from one side.
  for (const ParameterInfo* info : recorded_variant_parameters(here.base)) {
    const ParameterValue a = parameter_value(there.base, *info);
    const ParameterValue b = parameter_value(here.base, *info);
    if (!same_value(*info, a, b)) {
      return differ("base." + std::string(info->name), parameter_value_text(*info, a), parameter_value_text(*info, b));
    }
  }
  if (there.series != here.series) {
    auto list = [](const std::vector<std::string>& labels) {
      std::string text;
      for (const auto& label : labels) text += (text.empty() ? "\"" : ", \"") + label + "\"";
      return "[" + text + "]";
    };
    return differ("series", list(there.series), list(here.series));
  }
  if (there.measures != here.measures) {
    auto list = [](const std::vector<std::string>& names) {
      std::string text;
      for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
      return "[" + text + "]";
    };
    return differ("measures", list(there.measures), list(here.measures));
  }
  if (there.outcomes.has_value() != here.outcomes.has_value() ||
      (there.outcomes &&
       (there.outcomes->burn_in != here.outcomes->burn_in || there.outcomes->series != here.outcomes->series))) {
    auto text = [](const std::optional<OutcomeRequest>& request) {
      if (!request) return std::string("none");
      std::string names;
      for (const auto& name : request->series) names += (names.empty() ? "" : ", ") + name;
      return "burn_in " + std::to_string(request->burn_in) + ", series [" + names + "]";
    };
    return differ("outcomes", text(there.outcomes), text(here.outcomes));
  }
  // Compares the canonical JSON, in which an empty field list is written out in full. A panel
  // without fields therefore equals one that names every scalar field in that same order.
  const auto panel_text = [](const std::optional<PanelRequest>& panel) {
    return panel ? panel_json(*panel).dump() : std::string("none");
  };
  if (panel_text(there.panel) != panel_text(here.panel)) {
    return differ("panel", panel_text(there.panel), panel_text(here.panel));
  }
  return {};
}

}  // namespace hm
