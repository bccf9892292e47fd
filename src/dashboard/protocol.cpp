/*
 * Turns request bodies into typed requests, and the run's state and the engine's tables into JSON.
 * A body goes through parse_object, which gives an object or throws, and then key by key into a
 * request structure, where an unknown key is refused. parse_model_request takes out its own fields
 * and leaves the rest to parse_reset_request; reset_parameters then builds the parameter set from
 * the result. In the other direction, page_description_json and update_events must be given the
 * same label list, the one from feed_labels, because a label's position in it is its column
 * number. The functions keep no state between calls.
 */
#include "dashboard/protocol.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "dashboard/message_text.hpp"
#include "dashboard/model_runner.hpp"
#include "economy/indicators.hpp"
#include "economy/interventions.hpp"
#include "economy/measure_table.hpp"
#include "economy/rule_sets.hpp"
#include "economy/variant_table.hpp"
#include "observe/json_within_limits.hpp"
#include "observe/run_identity.hpp"
#include "toolkit/one_line_text.hpp"
#include "toolkit/program_path.hpp"
#include "toolkit/shell_words.hpp"
#include "toolkit/whole_number.hpp"

namespace hm::dashboard {

int http_status(ErrorKind kind) noexcept {
  switch (kind) {
    case ErrorKind::usage:
    case ErrorKind::parameter:
    case ErrorKind::request:
      return 400;
    case ErrorKind::state:
      return 409;
    case ErrorKind::unavailable:
      return 503;
    case ErrorKind::file:
    case ErrorKind::internal:
      return 500;
  }
  return 500;
}

namespace {

using nlohmann::json;

// A key from the body, quoted, as a short one-line excerpt.
std::string quoted_key(const std::string& key) { return "\"" + excerpt_for_message(key, 40) + "\""; }

json parse_object(std::string_view body) {
  // all_of holds for an empty range, so a body of no bytes also gives {}. The four characters are
  // the ones JSON counts as white space.
  if (std::all_of(body.begin(), body.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; })) {
    return json::object();
  }
  // Refuses nesting before any value is built, so that nothing (parsing,
  // printing, comparing, destroying) ever walks a deeply nested value; and a
  // key given twice, whose value the reader would otherwise choose silently.
  json value;
  try {
    value = parse_json_within(body, JsonLimits{kMaxJsonDepth, true});
  } catch (const JsonLimitError& error) {
    if (error.limit() == JsonLimitError::Limit::repeated_key)
      throw RequestError("the body gives the key " + quoted_key(error.key()) + " twice in one object");
    throw RequestError("the body nests JSON values deeper than " + std::to_string(kMaxJsonDepth) + " levels");
  } catch (const json::exception& error) {
    // The library's reason, without its "[json.exception...] " prefix.
    std::string_view reason = error.what();
    if (const std::size_t at = reason.find("] "); at != std::string_view::npos) reason.remove_prefix(at + 2);
    throw RequestError("the body is not valid JSON (" + excerpt_for_message(reason, 120) + ")");
  }
  if (!value.is_object()) throw RequestError("the body must be a JSON object");
  return value;
}

// A JSON number that is a whole number in [low, high], else nothing.
std::optional<std::int64_t> whole_in(const json& value, std::int64_t low, std::int64_t high) {
  if (value.is_number_integer()) {
    const auto v = value.get<std::int64_t>();
    // An unsigned number above 2^63-1 turns negative when read as int64, so it is compared
    // unsigned. With low -5 and high 100, 18446744073709551615 would otherwise pass as -1.
    if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) return {};
    if (v < low || v > high) return {};
    return v;
  }
  // A number written with a fraction or exponent is taken when its value is whole: 12.0 and 1.2e1
  // give 12, 12.5 gives nothing. The range test comes before the cast because casting a double
  // that int64 cannot hold is undefined.
  if (value.is_number_float()) {
    const double v = value.get<double>();
    if (!std::isfinite(v) || std::trunc(v) != v || v < static_cast<double>(low) || v > static_cast<double>(high)) {
      return {};
    }
    return static_cast<std::int64_t>(v);
  }
  return {};
}

// A short one-line excerpt of a JSON value, for an error message.
std::string excerpt(const json& value) {
  // By default dump throws on a text that is not valid UTF-8; with replace a substitute character
  // goes there, so such bytes do not stop the error message from being built.
  return excerpt_for_message(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

json optional_number(const std::optional<double>& value) { return value ? json(*value) : json(nullptr); }
json optional_number(const std::optional<std::int64_t>& value) { return value ? json(*value) : json(nullptr); }

// Used for the run controls' answer and for the "state" event, so a field added here reaches both.
// The count of measure columns is reduced to whether there are any.
json state_object(const RunState& state) {
  return json{{"run", state.run},
              {"households", state.households},
              {"entropy_seed", state.entropy_seed},
              {"month", state.month},
              {"running", state.running},
              {"months_per_second", optional_number(state.months_per_second)},
              {"until", optional_number(state.until)},
              {"sequence", state.sequence},
              {"note", state.note.empty() ? json(nullptr) : json(state.note)},
              {"settings", state.settings},
              {"variants", state.variants},
              {"interventions", state.interventions},
              {"presented", state.presented},
              {"compare", state.compare},
              {"measures", state.measure_columns > 0}};
}

// A limit of the parameter table as a number, or null where the table sets none.
json limit_number(const ParameterInfo& info, bool least) {
  if (info.kind == ParameterKind::whole) {
    const std::int64_t v = least ? info.whole_least : info.whole_most;
    // The extreme values of the type stand for no limit: a whole_most of 9223372036854775807 gives
    // null, while a whole_least of 0 is a real limit and gives 0.
    const bool open = v == std::numeric_limits<std::int64_t>::min() || v == std::numeric_limits<std::int64_t>::max();
    return open ? json(nullptr) : json(v);
  }
  const double v = least ? info.real_least : info.real_most;
  const bool open = v == std::numeric_limits<double>::lowest() || v == std::numeric_limits<double>::max();
  return open ? json(nullptr) : json(v);
}

// A parameter's row, as the page builds its field from it.
json parameter_row(const ParameterInfo& info, const Parameters& defaults) {
  json row = {{"name", info.name},
              {"kind", info.kind == ParameterKind::whole ? "whole" : "real"},
              {"default", parameter_text(defaults, info)},
              {"least", limit_number(info, true)},
              {"most", limit_number(info, false)},
              {"range", parameter_range_text(info)},
              {"meaning", info.meaning},
              {"read_by", info.read_by == nullptr ? json(nullptr) : json(info.read_by)},
              {"reason", info.reason}};
  if (info.at_most != nullptr) row["at_most"] = info.at_most;
  if (info.greater_than != nullptr) row["greater_than"] = info.greater_than;
  return row;
}

// The model's parameter table, as the page builds its parameters panel from it.
json parameter_table_json() {
  const Parameters defaults;
  json table = json::array();
  for (const ParameterInfo& info : parameter_table()) table.push_back(parameter_row(info, defaults));
  return table;
}

// The variants' own parameters, each with the variant that reads it.
json variant_parameter_table_json() {
  const Parameters defaults;
  json table = json::array();
  for (const VariantParameter& row : variant_parameter_table()) {
    json entry = parameter_row(row.info, defaults);
    entry["variant"] = variant_info(row.variant).name;
    table.push_back(std::move(entry));
  }
  return table;
}

json variant_table_json() {
  json table = json::array();
  for (const VariantInfo& info : variant_table()) {
    table.push_back({{"name", info.name},
                     {"meaning", info.meaning},
                     {"replaces", info.replaces},
                     {"makes_live", info.makes_live},
                     {"draws", info.draws}});
  }
  return table;
}

// The engine's intervention actions and their text forms: the page lists
// them and sends what is typed to the engine's own parser.
json intervention_table_json() {
  json actions = json::array();
  for (const InterventionAction& action : intervention_actions()) {
    json operations = json::array();
    if (action.adds) operations.push_back("+=");
    operations.push_back("*=");
    actions.push_back({{"name", action.name}, {"operations", operations}, {"meaning", action.meaning}});
  }
  return {{"actions", actions}, {"help", interventions_help()}};
}

// An event is its name line, one data line and the blank line that ends it. The data must stay on
// one line, since a line break would end the field; the compact dump writes none and escapes those
// inside texts.
void append_event(std::string& out, const char* name, const json& data) {
  out.append("event: ").append(name).append("\ndata: ");
  out.append(data.dump(-1, ' ', false, json::error_handler_t::replace));
  out.append("\n\n");
}

}  // namespace

// The search before each append keeps the order of first appearance and drops repeats. Charts with
// the series A, B and then B, C give A, B, C, so C is column 2 wherever it is drawn.
std::vector<std::string> feed_labels(std::span<const PagePlace> places) {
  std::vector<std::string> labels;
  for (const PagePlace& place : places) {
    for (const ChartSeries& series : place.series) {
      if (std::find(labels.begin(), labels.end(), series.label) == labels.end()) labels.emplace_back(series.label);
    }
  }
  return labels;
}

std::string page_description_json(const std::string& page_name, const UserParameters& params,
                                  std::span<const PagePlace> places, const std::vector<std::string>& labels) {
  json out;
  out["name"] = page_name;
  out["labels"] = labels;
  json parameters = json::array();
  for (const auto& [name, slider] : params) {
    json parameter = {{"name", name},
                      {"control", "slider"},
                      {"label", slider.label},
                      {"value", slider.value},
                      {"min", slider.min_value},
                      {"max", slider.max_value},
                      {"step", slider.step},
                      {"description", slider.description}};
    if (!slider.state_field.empty()) parameter["state_field"] = slider.state_field;
    parameters.push_back(std::move(parameter));
  }
  out["parameters"] = parameters;
  json elements = json::array();
  for (const PagePlace& place : places) {
    if (place.kind != PlaceKind::chart) {
      // A text place still gets an entry, without content, so that entry i of the list stays place
      // i; the text itself comes with the "text" events.
      elements.push_back({{"kind", "text"}});
      continue;
    }
    json series = json::array();
    for (const ChartSeries& s : place.series) {
      // The column is the label's index in the list given by the caller. A label missing from it
      // would get labels.size(), one past the last column, so the list must cover every series of
      // these places.
      const auto column = std::find(labels.begin(), labels.end(), s.label) - labels.begin();
      series.push_back({{"label", s.label}, {"color", s.color}, {"column", column}});
    }
    const auto& range = place.value_range;
    elements.push_back({{"kind", "chart"},
                        {"series", series},
                        {"y_label", place.y_axis_label},
                        {"y_range", range ? json::array({range->low, range->high}) : json(nullptr)}});
  }
  out["elements"] = elements;
  out["model_parameters"] = parameter_table_json();
  out["variants"] = variant_table_json();
  out["variant_parameters"] = variant_parameter_table_json();
  // The rule sets a run may be built with, from the engine's rule-set table
  // (the page shows no chooser when it is empty).
  json rule_sets = json::array();
  for (const RuleSetInfo& info : rule_set_table()) {
    json variants = json::array();
    for (const Variant v : info.variants) variants.push_back(variant_info(v).name);
    json settings = json::array();
    for (const RuleSetting& setting : info.settings) {
      settings.push_back(std::string(setting.parameter) + "=" + setting.value);
    }
    rule_sets.push_back({{"name", info.name}, {"meaning", info.meaning}, {"variants", variants}, {"set", settings}});
  }
  out["rule_sets"] = rule_sets;
  out["interventions"] = intervention_table_json();
  json indicators = json::array();
  for (const IndicatorInfo& info : indicator_table()) {
    indicators.push_back({{"label", info.label}, {"meaning", info.meaning}, {"properties", info.properties}});
  }
  out["indicators"] = indicators;
  json measures = json::array();
  for (const MeasureInfo& info : measure_table()) {
    measures.push_back({{"name", info.name}, {"meaning", info.meaning}, {"formula", info.formula}});
  }
  out["measures"] = measures;
  // The word that starts the Reproduce command: household-run beside this
  // program, as it runs from the server's folder, shell-quoted.
  out["run_program"] = shell_word(sibling_program_to_paste(kRunProgramName));
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string run_state_json(const RunState& state) {
  return state_object(state).dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string update_events(const FeedUpdate& update, const std::vector<bool>& is_chart,
                          const std::vector<std::string>& labels) {
  std::string out;
  // hello comes before the other events and needs the state for its run and household numbers; a
  // new run without a state in the update sends none.
  if (update.new_run && update.state) {
    append_event(out, "hello",
                 json{{"run", update.state->run}, {"households", update.state->households}, {"labels", labels}});
  }
  if (update.state) append_event(out, "state", state_object(*update.state));
  if (update.texts) {
    json html = json::array();
    for (std::size_t i = 0; i < update.texts->size(); ++i) {
      // A chart's slot is filled with null so that the other texts keep their place numbers. A
      // place beyond the end of is_chart is taken as text.
      html.push_back(i < is_chart.size() && is_chart[i] ? json(nullptr) : json((*update.texts)[i]));
    }
    append_event(out, "text", json{{"html", html}});
  }
  // The first column stands for all in telling whether there are new rows; an update without
  // columns or without rows sends no points event.
  if (!update.columns.empty() && !update.columns.front().empty()) {
    // A run with a paired baseline has the twin's columns after its own, and
    // one that records measures has them last.
    const auto& all = update.columns;
    // Each min takes from what the groups before it left, so no subtraction drops below zero and
    // no range runs past the end. With 3 labels, 3 baseline and 2 measure columns, 8 columns split
    // into 0-2, 3-5 and 6-7; if only 4 came, the baseline would get 1 and the measures 0.
    const std::size_t own = std::min(labels.size(), all.size());
    const std::size_t baseline = std::min(update.baseline_columns, all.size() - own);
    const std::size_t measures = std::min(update.measure_columns, all.size() - own - baseline);
    const auto at = [&](std::size_t i) { return all.begin() + static_cast<std::ptrdiff_t>(i); };
    // "from" is one more than first_row, so a first_row of 0 is sent as 1. The baseline and
    // measures keys are added below only when they have columns.
    json points = {{"from", update.first_row + 1},
                   {"columns", own == all.size() ? all : std::vector<std::vector<double>>(at(0), at(own))}};
    if (baseline > 0) points["baseline"] = std::vector<std::vector<double>>(at(own), at(own + baseline));
    if (measures > 0) {
      points["measures"] = std::vector<std::vector<double>>(at(own + baseline), at(own + baseline + measures));
    }
    append_event(out, "points", points);
  }
  return out;
}

ParameterValues parse_reset_request(std::string_view body, const UserParameters& params) {
  const json request = parse_object(body);
  ParameterValues values;
  // Every slider's initial value goes in first, so the result has an entry for each parameter
  // whatever the body leaves out; the loop below only overwrites.
  for (const auto& [name, slider] : params) values[std::string(name)] = slider.value;
  for (const auto& [key, value] : request.items()) {
    const auto known =
        std::find_if(params.begin(), params.end(), [&](const UserParameter& p) { return p.name == key; });
    if (known == params.end()) {
      std::string names;
      for (const UserParameter& p : params) names.append(names.empty() ? "" : ", ").append(p.name);
      throw RequestError("unknown parameter " + quoted_key(key) + " (the parameters are: " + names + ")");
    }
    const SliderParameter& slider = known->slider;
    const auto whole = whole_in(value, slider.min_value, slider.max_value);
    if (!whole) {
      throw RequestError(key + " must be a whole number from " + std::to_string(slider.min_value) + " to " +
                         std::to_string(slider.max_value) + ", got " + excerpt(value));
    }
    values[key] = *whole;
  }
  return values;
}

namespace {

std::vector<std::string> string_list(const std::string& key, const json& value) {
  if (!value.is_array()) throw RequestError(key + " must be a list of texts, got " + excerpt(value));
  std::vector<std::string> texts;
  for (const json& item : value) {
    if (!item.is_string()) throw RequestError(key + " must be a list of texts, got " + excerpt(item) + " in it");
    texts.push_back(item.get<std::string>());
  }
  return texts;
}

// An entropy seed as --entropy-seed takes it: decimal digits of any length
// (within the request's size), given as a text since a JSON number holds
// only 53 bits exactly, or as a whole JSON number; null: none.
std::string entropy_seed_text(const json& value) {
  if (value.is_null()) return {};
  // Takes JSON integers from 0 to 18446744073709551615. A longer one is read as a floating-point
  // number and a negative one as signed, so both fall through to the refusal below; a longer seed
  // has to come as a text, which is kept digit for digit.
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (!value.is_string() || !is_decimal_digits(value.get<std::string>())) {
    throw RequestError("entropy_seed must be a whole number >= 0 (decimal digits, as a text) or null, got " +
                       excerpt(value));
  }
  return value.get<std::string>();
}

}  // namespace

ResetRequest parse_model_request(std::string_view body, const UserParameters& params) {
  json request = parse_object(body);
  ResetRequest reset;
  // These fields are taken out of the object first, because parse_reset_request refuses a key that
  // is not a slider's name. When several are wrong, the order of this list decides which is
  // reported.
  for (const char* key : {"set", "variants", "rule_set", "compare", "measures", "entropy_seed"}) {
    if (!request.contains(key)) continue;
    // A copy, not a reference: the erase on the next line destroys the element.
    const json value = request[key];
    request.erase(key);
    if (std::string_view(key) == "entropy_seed") {
      reset.entropy_seed = entropy_seed_text(value);
    } else if (std::string_view(key) == "compare" || std::string_view(key) == "measures") {
      if (!value.is_boolean()) throw RequestError(std::string(key) + " must be true or false, got " + excerpt(value));
      (std::string_view(key) == "compare" ? reset.compare : reset.measures) = value.get<bool>();
    } else if (std::string_view(key) == "rule_set") {
      if (value.is_null()) continue;
      if (!value.is_string()) throw RequestError("rule_set must be a rule set's name or null, got " + excerpt(value));
      reset.rule_set = value.get<std::string>();
    } else {
      (std::string_view(key) == "set" ? reset.sets : reset.variants) = string_list(key, value);
    }
  }
  // What is left is written out and read again, so the slider rules live in one place. For a body
  // with only the fields above this is {}, and the sliders keep their initial values.
  reset.values = parse_reset_request(request.dump(), params);
  return reset;
}

// Builds in layers, where a later one overrides an earlier one: slider values, then the rule set,
// then the NAME=VALUE texts in their order. Errors from set_parameter, variant_set and
// check_parameters pass to the caller as they are.
Parameters reset_parameters(const ResetRequest& request) {
  Parameters params = parameters_from_values(request.values);
  // A rule set first: its variants join those asked for, and a parameter
  // asked for overrides its value, as household-run's --set after --rules.
  VariantSet rule_variants;
  if (!request.rule_set.empty()) {
    try {
      apply_rule_set(params, rule_set(request.rule_set));
    } catch (const RuleSetError& error) {
      throw RequestError(one_line_text(error.what()));
    }
    // Kept aside because the assignment of the requested variants further down replaces
    // params.variants.
    rule_variants = params.variants;
  }
  for (const std::string& text : request.sets) {
    // The text is split at its first =, so A=b=c sets A to b=c. An empty name or value is left for
    // set_parameter to judge.
    const auto eq = text.find('=');
    if (eq == std::string::npos) throw RequestError("set expects NAME=VALUE, got '" + excerpt_for_message(text) + "'");
    set_parameter(params, std::string_view(text).substr(0, eq), std::string_view(text).substr(eq + 1));
  }
  params.variants = variant_set(request.variants);
  // Joins the two sets by going through the whole variant table: a rule set with X and a request
  // for Y give a run with both.
  for (const VariantInfo& info : variant_table()) {
    if (rule_variants.has(info.variant)) params.variants.add(info.variant);
  }
  // Checked last, so that the finished combination is judged and not a half-built one: a slider
  // value may conflict with a default that a later text changes.
  check_parameters(params);
  return params;
}

InterveneRequest parse_intervene_request(std::string_view body) {
  const json request = parse_object(body);
  InterveneRequest intervene;
  // Tells an action that was left out from one given as an empty text, which passes here.
  bool has_action = false;
  for (const auto& [key, value] : request.items()) {
    if (key == "action") {
      if (!value.is_string()) throw RequestError("action must be an intervention's text, got " + excerpt(value));
      intervene.action = value.get<std::string>();
      has_action = true;
    } else if (key == "month") {
      if (value.is_null()) continue;
      const auto month = whole_in(value, 1, std::numeric_limits<std::int32_t>::max());
      if (!month)
        throw RequestError("month must be a whole number from 1 to 2147483647, or null, got " + excerpt(value));
      intervene.month = *month;
    } else {
      throw RequestError("unknown field " + quoted_key(key) + " (the fields are: action, month)");
    }
  }
  if (!has_action) throw RequestError("the body must give the intervention as \"action\"");
  return intervene;
}

bool parse_present_request(std::string_view body) {
  const json request = parse_object(body);
  // An empty body or {} therefore means on. parse_object refuses a repeated key, so the loop sets
  // this at most once.
  bool on = true;
  for (const auto& [key, value] : request.items()) {
    if (key != "on") throw RequestError("unknown field " + quoted_key(key) + " (the field is: on)");
    if (!value.is_boolean()) throw RequestError("on must be true or false, got " + excerpt(value));
    on = value.get<bool>();
  }
  return on;
}

StartRequest parse_start_request(std::string_view body) {
  const json request = parse_object(body);
  StartRequest start;
  for (const auto& [key, value] : request.items()) {
    const std::string got = excerpt(value);
    if (key == "months_per_second") {
      if (value.is_null()) continue;
      // is_number comes first because get<double> throws on a text or a list. The comparisons are
      // negated so that a NaN, for which each is false, would be refused too.
      if (!value.is_number() || !(value.get<double>() >= kMinMonthsPerSecond) ||
          !(value.get<double>() <= kMaxMonthsPerSecond)) {
        // The limits are written out in the text, so a change of kMinMonthsPerSecond or
        // kMaxMonthsPerSecond must be made here too.
        throw RequestError("months_per_second must be a number from 0.000001 to 1000000, or null, got " + got);
      }
      start.months_per_second = value.get<double>();
    } else if (key == "until") {
      if (value.is_null()) continue;
      const auto month = whole_in(value, 1, std::numeric_limits<std::int32_t>::max());
      if (!month)
        throw RequestError("until must be a whole number of months from 1 to 2147483647, or null, got " + got);
      start.until = *month;
    } else {
      throw RequestError("unknown field " + quoted_key(key) + " (the fields are: months_per_second, until)");
    }
  }
  return start;
}

void parse_empty_request(std::string_view body) {
  const json request = parse_object(body);
  // begin().key() is valid only for an object with at least one field, which the test ensures.
  // Keys are kept sorted, so the first in that order is named.
  if (!request.empty()) throw RequestError("this request takes no fields, got " + quoted_key(request.begin().key()));
}

}  // namespace hm::dashboard
