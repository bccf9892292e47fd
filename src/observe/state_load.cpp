// Loading a saved state (a checkpoint) back into a model; see state_json.hpp
// for the format. Everything a later step relies on is checked here, so that
// a state that loads can only continue as a sound run: no field of the wrong
// kind or outside the range the rules keep it in (economy/agent_fields.hpp), no id
// out of range, no link that is not mirrored, no key given twice in one
// object, and no text other than what this program writes (the format name,
// a version, decimal seeds that agree with each other). Counters that grow
// every month may hold any value from 0 here: whether they have room for the
// months a run adds is economy/counter_room.hpp's to say.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <streambuf>

#include "economy/agent_fields.hpp"
#include "economy/measure_table.hpp"
#include "observe/checkpoint_key.hpp"
#include "observe/run_identity.hpp"
#include "observe/state_json.hpp"
#include "observe/variant_state.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/regular_file.hpp"
#include "toolkit/sha256.hpp"
#include "toolkit/whole_number.hpp"

namespace hm {
namespace {

using Json = nlohmann::json;

// The deepest nesting the format has: the document, a list, an agent, its links.
constexpr int kMaxDepth = 4;
// The most keys an object of the format has (the run's 20 parameters), with room to spare.
constexpr std::size_t kMaxKeys = 64;
constexpr double kAnyReal = -std::numeric_limits<double>::infinity();

[[noreturn]] void refuse(const std::string& what) { throw StateError(what); }

const Json& member(const Json& object, const char* key, const std::string& where) {
  if (!object.is_object()) refuse(where + " is not an object");
  const auto found = object.find(key);
  if (found == object.end()) refuse(where + " has no \"" + key + "\"");
  return *found;
}

std::int64_t whole(const Json& value, const std::string& where, std::int64_t low = 0,
                   std::int64_t high = std::numeric_limits<std::int64_t>::max()) {
  std::int64_t x = 0;
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      refuse(where + " is out of range");
    }
    x = static_cast<std::int64_t>(u);
  } else if (value.is_number_integer()) {
    x = value.get<std::int64_t>();
  } else {
    refuse(where + " is not a whole number");
  }
  if (x < low || x > high) {
    refuse(where + " is " + std::to_string(x) + ", outside " + std::to_string(low) + ".." + std::to_string(high));
  }
  return x;
}

std::uint64_t unsigned_whole(const Json& value, const std::string& where) {
  if (!value.is_number_unsigned()) refuse(where + " is not a whole number >= 0");
  return value.get<std::uint64_t>();
}

double real(const Json& value, const std::string& where, double low = kAnyReal) {
  if (!value.is_number()) refuse(where + " is not a number");
  const double x = value.get<double>();
  if (!std::isfinite(x)) refuse(where + " is not finite");
  if (x < low) refuse(where + " is " + value.dump() + ", below " + number_text(low));
  return x;
}

// Text that must be decimal digits: an entropy seed.
std::string decimal_text(const Json& value, const std::string& where) {
  if (!value.is_string()) refuse(where + " is not text");
  const std::string& text = value.get_ref<const std::string&>();
  if (!is_decimal_digits(text)) {
    refuse(where + " is not a whole number in decimal digits");
  }
  return text;
}

// A program version as the build writes it: 1 to 64 letters, digits and ".+-_~".
std::string version_text(const Json& value, const std::string& where) {
  if (!value.is_string()) refuse(where + " is not text");
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty() || text.size() > 64 ||
      text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.+-_~") !=
          std::string::npos) {
    refuse(where + " is not a version");
  }
  return text;
}

bool flag(const Json& value, const std::string& where) {
  if (!value.is_boolean()) refuse(where + " is not true or false");
  return value.get<bool>();
}

const Json& list(const Json& value, const std::string& where) {
  if (!value.is_array()) refuse(where + " is not a list");
  return value;
}

// Refuses a key of `object` other than `known`: no text the format does not
// have can ride along in a state that verifies.
void check_known_keys(const Json& object, std::initializer_list<std::string_view> known, const std::string& where) {
  if (!object.is_object()) return;
  for (const auto& item : object.items()) {
    if (std::find(known.begin(), known.end(), item.key()) == known.end()) {
      const std::string& key = item.key();
      refuse(where + " has the key \"" + (key.size() <= 40 ? key : key.substr(0, 40) + "...") +
             "\", which a state file does not have");
    }
  }
}

// An agent holds its id and one key per saved field, nothing else; duplicates
// are refused as the text is parsed and each field is read by name, so a
// count that differs means a key the format does not have (named only then).
template <class Fields>
void check_agent_keys(const Json& saved, const std::string& where, std::span<const AgentField<Fields>> table) {
  const auto fields = static_cast<std::size_t>(
      std::count_if(table.begin(), table.end(), [](const AgentField<Fields>& f) { return f.state_key != nullptr; }));
  if (!saved.is_object() || saved.size() == fields + 1) return;
  for (const auto& item : saved.items()) {
    const bool known = item.key() == "id" || std::any_of(table.begin(), table.end(), [&](const AgentField<Fields>& f) {
                         return f.state_key != nullptr && item.key() == f.state_key;
                       });
    if (!known) check_known_keys(Json::object({{item.key(), nullptr}}), {}, where);
  }
}

Mt19937State core_state(const Json& saved, const std::string& where) {
  Mt19937State state;
  state.index = static_cast<int>(whole(member(saved, "index", where), where + " index", 0, Mt19937::kStateWords));
  state.outputs = unsigned_whole(member(saved, "outputs", where), where + " outputs");
  const Json& words = list(member(saved, "words", where), where + " words");
  if (words.size() != state.words.size()) {
    refuse(where + " words has " + std::to_string(words.size()) + " entries, not " +
           std::to_string(state.words.size()));
  }
  for (std::size_t i = 0; i < words.size(); ++i) {
    state.words[i] = static_cast<std::uint32_t>(whole(words[i], where + " word " + std::to_string(i), 0, 0xffffffffLL));
  }
  if (std::all_of(state.words.begin(), state.words.end(), [](std::uint32_t w) { return w == 0; })) {
    refuse(where + " words are all zero, which no generator reaches");
  }
  return state;
}

Parameters parameters_of(const Json& saved) {
  if (!saved.is_object()) refuse("\"run\" \"parameters\" is not an object");
  Parameters params;
  for (const ParameterInfo& info : parameter_table()) {
    const std::string where = std::string("parameter ") + info.name;
    const auto found = saved.find(info.name);
    if (found == saved.end()) refuse("\"run\" \"parameters\" has no " + std::string(info.name));
    if (info.kind == ParameterKind::whole) {
      params.*(info.whole) = whole(*found, where, std::numeric_limits<std::int64_t>::min());
    } else {
      params.*(info.real) = real(*found, where);
    }
  }
  if (saved.size() != parameter_table().size()) refuse("\"run\" \"parameters\" has unknown entries");
  try {
    check_parameters(params);
  } catch (const ParameterError& error) {
    refuse(error.what());
  }
  return params;
}

// An agent's saved fields and links, kept while the rest of the document is
// read (the parameters that size the model come after the agents).
struct SavedHousehold {
  HouseholdFields fields;                // the saved scalars; the links are below
  std::vector<std::uint32_t> suppliers;  // firm ids
  std::vector<std::uint32_t> employer;   // firm ids (0 or 1)
};

struct SavedFirm {
  FirmFields fields;                     // the saved scalars; the links are below
  std::vector<std::uint32_t> customers;  // household ids
  std::vector<std::uint32_t> workers;    // household ids
};

struct SavedAgents {
  std::vector<SavedHousehold> households;
  std::vector<SavedFirm> firms;
  std::vector<std::array<std::int64_t, 3>> cells;
};

std::vector<std::uint32_t> ids(const Json& value, const std::string& where) {
  std::vector<std::uint32_t> out;
  out.reserve(list(value, where).size());
  for (const Json& id : value) out.push_back(static_cast<std::uint32_t>(whole(id, where + " id", 0, 0xffffffffLL)));
  return out;
}

// An agent's saved scalars, each checked against the range its row of the
// agent-field table gives (economy/agent_fields.cpp says why).
template <class Fields>
void read_fields(const Json& saved, const std::string& where, Fields& out, std::span<const AgentField<Fields>> table) {
  for (const AgentField<Fields>& field : table) {
    if (field.state_key == nullptr) continue;
    const Json& value = member(saved, field.state_key, where);
    const std::string name = where + " " + field.state_key;
    switch (field.kind) {
      case AgentFieldKind::real:
        out.*(field.real) = real(value, name, field.real_least);
        break;
      case AgentFieldKind::whole:
        out.*(field.whole) = whole(value, name, field.whole_least, field.whole_most);
        break;
      case AgentFieldKind::flag:
        out.*(field.flag) = flag(value, name);
        break;
      case AgentFieldKind::links:
        break;  // read by the caller, as ids
    }
  }
}

// Copies the saved scalars into a built agent.
template <class Fields>
void copy_saved_fields(const Fields& saved, Fields& agent, std::span<const AgentField<Fields>> table) {
  for (const AgentField<Fields>& field : table) {
    if (field.state_key == nullptr) continue;
    switch (field.kind) {
      case AgentFieldKind::real:
        agent.*(field.real) = saved.*(field.real);
        break;
      case AgentFieldKind::whole:
        agent.*(field.whole) = saved.*(field.whole);
        break;
      case AgentFieldKind::flag:
        agent.*(field.flag) = saved.*(field.flag);
        break;
      case AgentFieldKind::links:
        break;
    }
  }
}

SavedHousehold saved_household(const Json& saved, std::size_t i) {
  const std::string where = "household " + std::to_string(i);
  if (whole(member(saved, "id", where), where + " id") != static_cast<std::int64_t>(i)) {
    refuse(where + " has id " + member(saved, "id", where).dump() + ": households must be listed in id order");
  }
  SavedHousehold h;
  read_fields(saved, where, h.fields, household_field_table());
  check_agent_keys(saved, where, household_field_table());
  h.suppliers = ids(member(saved, "typeA", where), where + " supplier");
  h.employer = ids(member(saved, "typeB", where), where + " employer");
  return h;
}

SavedFirm saved_firm(const Json& saved, std::size_t j) {
  const std::string where = "firm number " + std::to_string(j + 1);
  SavedFirm f;
  read_fields(saved, where, f.fields, firm_field_table());
  check_agent_keys(saved, where, firm_field_table());
  f.customers = ids(member(saved, "typeA", where), where + " customer");
  f.workers = ids(member(saved, "typeB", where), where + " worker");
  return f;
}

// Parses the document, taking each agent and constraint cell out of it as it
// is read, so that memory holds compact records rather than a tree of the
// whole file; refuses nesting deeper than the format's before it is built, so
// that no hostile document can make the parser or a value's destructor
// recurse deeply.
template <class Input>
Json parse(Input&& input, SavedAgents& agents, std::vector<std::int64_t>& firm_ids) {
  std::string section;  // the top-level key being read
  // The keys met so far in each open object, innermost last; the vectors are
  // kept when their objects end, so that reading an agent allocates nothing.
  std::vector<std::vector<std::string>> open_keys(kMaxDepth + 1);
  std::size_t open_objects = 0;
  const Json::parser_callback_t take = [&](int depth, Json::parse_event_t event, Json& parsed) {
    using Event = Json::parse_event_t;
    if ((event == Event::object_start || event == Event::array_start) && depth >= kMaxDepth) {
      throw StateError("the file is nested deeper than a state file is");
    }
    if (event == Event::object_start) open_keys[open_objects++].clear();
    if (event == Event::object_end) --open_objects;
    if (event == Event::key) {
      std::vector<std::string>& keys = open_keys[open_objects - 1];
      const std::string& key = parsed.get_ref<const std::string&>();
      if (std::find(keys.begin(), keys.end(), key) != keys.end()) {
        refuse("the key \"" + (key.size() <= 40 ? key : key.substr(0, 40) + "...") + "\" appears twice in one object");
      }
      if (keys.size() == kMaxKeys) refuse("an object has more keys than any in a state file");
      keys.push_back(key);
    }
    if (depth == 1 && event == Event::key) section = parsed.get<std::string>();
    if (depth != 2) return true;
    if (section == "households" && event == Event::object_end) {
      agents.households.push_back(saved_household(parsed, agents.households.size()));
      return false;
    }
    if (section == "firms" && event == Event::object_end) {
      firm_ids.push_back(whole(member(parsed, "id", "a firm"), "firm id"));
      agents.firms.push_back(saved_firm(parsed, agents.firms.size()));
      return false;
    }
    if (section == "constraints" && event == Event::array_end) {
      if (parsed.size() != 3) refuse("a constraint cell is not [firm index, household id, value]");
      agents.cells.push_back({whole(parsed[0], "constraint firm index"), whole(parsed[1], "constraint household id"),
                              whole(parsed[2], "constraint value", 0, std::numeric_limits<std::int32_t>::max())});
      return false;
    }
    return true;
  };
  try {
    return Json::parse(std::forward<Input>(input), take);
  } catch (const Json::parse_error& error) {
    refuse(std::string("the file is not complete JSON (cut short, or not a state file?): error at byte ") +
           std::to_string(error.byte));
  } catch (const Json::exception&) {
    refuse("the file holds a number out of range, or a value of the wrong kind");
  }
}

// The measures a saved run records, if any, and their series so far (one row
// per month); the loaded model goes on recording the same measures.
void load_measures(const Json& checkpoint, MacroModel& m) {
  if (!checkpoint.contains("measures") && !checkpoint.contains("measure_series")) return;
  const Json& saved_names = list(member(checkpoint, "measures", "\"checkpoint\""), "\"measures\"");
  std::vector<std::string> names;
  for (const Json& name : saved_names) {
    if (!name.is_string()) refuse("\"measures\" holds a name that is not text");
    names.push_back(name.get<std::string>());
  }
  std::vector<std::size_t> selected;
  try {
    selected = measures_named(names);
  } catch (const Error& error) {
    refuse(std::string("\"measures\": ") + error.what());
  }
  const Json& rows = list(member(checkpoint, "measure_series", "\"checkpoint\""), "\"measure_series\"");
  if (rows.size() != static_cast<std::size_t>(m.step_count)) {
    refuse("the state has " + std::to_string(rows.size()) + " months of measures for step_count " +
           std::to_string(m.step_count));
  }
  std::vector<std::vector<double>> values(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Json& row = rows[r];
    if (!row.is_array() || row.size() != names.size()) {
      refuse("measure month " + std::to_string(r + 1) + " does not hold " + std::to_string(names.size()) + " values");
    }
    for (const Json& value : row) {
      if (!value.is_null() && !value.is_number())
        refuse("measure month " + std::to_string(r + 1) + " holds a non-number");
      values[r].push_back(value.is_null() ? std::numeric_limits<double>::quiet_NaN() : value.get<double>());
    }
  }
  m.record_measures(std::move(selected));
  m.measures()->restore_rows(values);
}

// The run's interventions, in the text form this program writes.
std::vector<Intervention> saved_interventions(const Json& run) {
  std::vector<Intervention> schedule;
  if (!run.contains("interventions")) return schedule;
  for (const Json& entry : list(run["interventions"], "\"run\" \"interventions\"")) {
    if (!entry.is_string()) refuse("\"run\" \"interventions\" holds an entry that is not text");
    try {
      schedule.push_back(parse_intervention(entry.get_ref<const std::string&>()));
    } catch (const InterventionError& error) {
      refuse(std::string("\"run\" \"interventions\": ") + error.what());
    }
  }
  return schedule;
}

// Writes the loaded state again and compares the digest of that text with the
// one the state records: any value edited since it was written, and not
// re-sealed, shows. With a checkpoint key, the signature must match too, which
// no one without the key can re-seal. A state that does not match is refused
// unless accepted; one accepted, or one without a digest, is recorded as the
// run's unverified origin.
// Returns whether the state verified.
bool check_digest(const Json& checkpoint, MacroModel& m, const std::string& version, const StateStreams& saved_streams,
                  const StateLoadOptions& options) {
  RunIdentity identity = run_identity(m);
  identity.version = version;
  std::optional<std::string> key;
  try {
    key = checkpoint_key();
  } catch (const Error& error) {
    refuse(error.what());
  }
  const StateDigests content = state_content_digests(m, identity, saved_streams, key);
  const auto recorded_hex = [&](const char* name) -> const std::string* {
    if (!checkpoint.contains(name)) return nullptr;
    const Json& recorded = checkpoint[name];
    if (!recorded.is_string() || !is_sha256_hex(recorded.get_ref<const std::string&>())) {
      refuse(std::string("\"checkpoint\" \"") + name + "\" is not 64 hexadecimal digits");
    }
    return &recorded.get_ref<const std::string&>();
  };
  const std::string* digest = recorded_hex("sha256");
  const std::string* signature = recorded_hex("hmac_sha256");
  const std::string advice =
      " To change a run, give an intervention (--at MONTH:ACTION, see --help) when resuming the unedited state; "
      "--accept-edited-state resumes this one anyway, as a run without a command that remakes it";
  std::string why;
  if (digest == nullptr) {
    if (key) {
      refuse(std::string("the state has no digest and no signature, so it cannot be verified with the key that ") +
             kCheckpointKeyVariable + " names");
    }
    why = "which has no digest (written before checkpoints carried one), so its content cannot be verified";
  } else if (*digest != content.sha256) {
    if (!options.accept_edited_state) {
      refuse("the state's content does not match its digest (recorded sha256 " + digest->substr(0, 12) +
             "..., content " + content.sha256.substr(0, 12) + "...): it was changed after it was written." + advice);
    }
    why = "whose content does not match its digest (changed after it was written, without re-sealing)";
  } else if (key && (signature == nullptr || !same_digest(*signature, content.hmac_sha256))) {
    const std::string problem = signature == nullptr
                                    ? "the state carries no signature (it was written without a checkpoint key)"
                                    : "the state's signature does not verify with the key that " +
                                          std::string(kCheckpointKeyVariable) +
                                          " names: it was changed and re-sealed, or signed with another key";
    if (!options.accept_edited_state) refuse(problem + "." + advice);
    why = signature == nullptr ? "which carries no signature to verify with the checkpoint key"
                               : "whose signature does not verify with the checkpoint key";
  } else {
    return true;
  }
  m.set_unverified_origin(MacroModel::UnverifiedOrigin{options.source, content.sha256, why});
  return false;
}

// Refuses any key the format does not have, in the objects the document
// keeps whole (the agents are checked as they are read).
void check_no_unknown_keys(const Json& doc) {
  const Json& run = doc["run"];
  const Json& checkpoint = doc["checkpoint"];
  check_known_keys(
      doc, {"step_count", "current_day", "total_production", "households", "firms", "constraints", "run", "checkpoint"},
      "the state");
  check_known_keys(run,
                   {"program", "version", "month", "parameters", "variants", "entropy_seed", "entropy_drawn",
                    "variant_parameters", "interventions", "unverified_state", "shared_streams", "reproduce"},
                   "\"run\"");
  check_known_keys(checkpoint,
                   {"format", "layout", "schedule_steps", "schedule_time", "model_generator", "entropy_generator",
                    "series", "measures", "measure_series", "variant_fields", "sha256", "hmac_sha256"},
                   "\"checkpoint\"");
  if (run.contains("unverified_state")) {
    check_known_keys(run["unverified_state"], {"file", "sha256", "why"}, "\"run\" \"unverified_state\"");
  }
  for (const char* generator : {"model_generator", "entropy_generator"}) {
    if (!checkpoint.contains(generator)) continue;
    const bool model_side = std::string_view(generator) == "model_generator";
    check_known_keys(checkpoint[generator],
                     model_side ? std::initializer_list<std::string_view>{"index", "outputs", "words", "random_calls",
                                                                          "cached_normal"}
                                : std::initializer_list<std::string_view>{"index", "outputs", "words", "drawn", "seed"},
                     std::string("\"") + generator + "\"");
  }
}

// The command a verified state records must be the one its own identity
// gives: the digest covers the command the loader writes again, so a
// "reproduce" edited to name another run would otherwise pass unseen.
void check_reproduce(const Json& run, const RunIdentity& identity) {
  if (!run.contains("reproduce")) return;
  const std::string expected = reproduce_command(identity);
  const Json& recorded = run["reproduce"];
  const std::string given = recorded.is_string() ? recorded.get<std::string>() : "";
  if (given == expected && (recorded.is_null() == expected.empty())) return;
  const auto shown = [](const std::string& text) {
    return text.empty() ? std::string("null") : "'" + (text.size() <= 200 ? text : text.substr(0, 200) + "...") + "'";
  };
  refuse("\"run\" \"reproduce\" is " + shown(given) + ", not the command the state's own identity gives (" +
         shown(expected) + ")");
}

// Where a run that continued an unverified state came from, if it did.
std::optional<MacroModel::UnverifiedOrigin> saved_unverified_origin(const Json& run) {
  if (!run.contains("unverified_state")) return std::nullopt;
  const Json& saved = run["unverified_state"];
  const std::string where = "\"run\" \"unverified_state\"";
  MacroModel::UnverifiedOrigin origin;
  for (auto [key, field] : {std::pair{"file", &origin.file}, {"sha256", &origin.sha256}, {"why", &origin.why}}) {
    const Json& value = member(saved, key, where);
    if (!value.is_string()) refuse(where + " \"" + key + "\" is not text");
    *field = value.get<std::string>();
  }
  if (!is_sha256_hex(origin.sha256)) refuse(where + " \"sha256\" is not 64 hexadecimal digits");
  return origin;
}

}  // namespace

namespace {

std::unique_ptr<MacroModel> build(const Json& doc, SavedAgents agents, const std::vector<std::int64_t>& firm_ids,
                                  std::shared_ptr<RunStreams> streams, const StateLoadOptions& options) {
  const auto text_member = [](const Json& object, const char* key) -> const std::string* {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
  };
  if (!doc.is_object() || !doc.contains("checkpoint") || !doc["checkpoint"].is_object()) {
    if (doc.is_object() && doc.contains("households") && !doc.contains("checkpoint")) {
      refuse("the file holds a model but no checkpoint (written by a version before 0.2.0?)");
    }
    refuse("the file is not a state file of household-model");
  }
  const Json& checkpoint = doc["checkpoint"];
  const std::string* format = text_member(checkpoint, "format");
  if (format == nullptr || *format != kCheckpointFormat) {
    refuse(std::string("the file is not a state file of household-model (its \"checkpoint\" \"format\" is not \"") +
           kCheckpointFormat + "\")");
  }
  const Json& run = member(doc, "run", "the state");
  const std::string* program = text_member(run, "program");
  if (program == nullptr || *program != "household-model") refuse("\"run\" \"program\" is not \"household-model\"");
  const std::string version = version_text(member(run, "version", "\"run\""), "\"run\" \"version\"");
  const bool known_layout = checkpoint.contains("layout") && checkpoint["layout"].is_number_integer() &&
                            (checkpoint["layout"].get<std::int64_t>() == kCheckpointLayout ||
                             checkpoint["layout"].get<std::int64_t>() == kCheckpointLayoutWithSchedule);
  if (!known_layout) {
    refuse("the file was written by household-model " + version + " in a checkpoint layout this version (" +
           std::string(kCheckpointFormat) + " layouts " + std::to_string(kCheckpointLayout) + " and " +
           std::to_string(kCheckpointLayoutWithSchedule) + ") cannot continue");
  }
  if (run.contains("reproduce") && !run["reproduce"].is_null() && !run["reproduce"].is_string()) {
    refuse("\"run\" \"reproduce\" is neither text nor null");
  }
  Parameters params = parameters_of(member(run, "parameters", "\"run\""));
  params.variants = variants_of_run(run);
  load_variant_parameters(run, params);
  const auto H = static_cast<std::size_t>(params.init_households);
  const auto F = static_cast<std::size_t>(params.init_firms);
  const auto A = static_cast<std::size_t>(params.num_typeA);

  if (!doc.contains("households") || !doc.contains("firms") || !doc.contains("constraints")) {
    refuse("the state has no \"households\", \"firms\" or \"constraints\"");
  }
  if (agents.households.size() != H) {
    refuse("the state has " + std::to_string(agents.households.size()) + " households where init_households is " +
           std::to_string(H));
  }
  if (agents.firms.size() != F) {
    refuse("the state has " + std::to_string(agents.firms.size()) + " firms where init_firms is " + std::to_string(F));
  }

  // The entropy seeds: decimal digits, the same in the run's identity and in
  // the generator (a stream is seeded once), and counts of outputs drawn that
  // the generator has made: the identity's (before the model was built) no
  // more than the generator's, and the generator's no more than its outputs.
  const Json& entropy_saved = member(checkpoint, "entropy_generator", "\"checkpoint\"");
  const std::string seed =
      decimal_text(member(entropy_saved, "seed", "\"entropy_generator\""), "entropy generator seed");
  const std::uint64_t drawn =
      unsigned_whole(member(entropy_saved, "drawn", "\"entropy_generator\""), "entropy generator drawn");
  MacroModel::EntropyOrigin origin{
      decimal_text(member(run, "entropy_seed", "\"run\""), "\"run\" \"entropy_seed\""),
      unsigned_whole(member(run, "entropy_drawn", "\"run\""), "\"run\" \"entropy_drawn\"")};
  if (origin.seed != seed) refuse("\"run\" \"entropy_seed\" is not the entropy generator's seed");
  if (origin.drawn > drawn) {
    refuse("\"run\" \"entropy_drawn\" is more than the entropy generator has drawn (" + std::to_string(drawn) + ")");
  }

  auto model = std::make_unique<MacroModel>(params, streams, MacroModel::Unpopulated{}, origin);
  MacroModel& m = *model;
  const auto firm_index = [&](std::uint32_t id, const std::string& where) {
    if (id < H || id >= H + F) {
      refuse(where + " " + std::to_string(id) + " is not a firm id (" + std::to_string(H) + ".." +
             std::to_string(H + F - 1) + ")");
    }
    return static_cast<FirmIndex>(id - H);
  };
  const auto household_id = [&](std::uint32_t id, const std::string& where) {
    if (id >= H) refuse(where + " " + std::to_string(id) + " is not a household id (0.." + std::to_string(H - 1) + ")");
    return static_cast<HouseholdId>(id);
  };

  m.step_count = whole(member(doc, "step_count", "the state"), "step_count");
  if (whole(member(run, "month", "\"run\""), "\"run\" \"month\"") != m.step_count) {
    refuse("\"run\" \"month\" is not step_count");
  }
  m.current_day = whole(member(doc, "current_day", "the state"), "current_day", 1, MacroModel::kDaysPerMonth + 1);
  m.total_production = whole(member(doc, "total_production", "the state"), "total_production");

  for (std::size_t i = 0; i < H; ++i) {
    SavedHousehold& saved = agents.households[i];
    const std::string where = "household " + std::to_string(i);
    Household& h = m.Household_list[i];
    copy_saved_fields<HouseholdFields>(saved.fields, h, household_field_table());
    // The plan c moves only under money_consumption; otherwise it keeps the range it was drawn from.
    if (!params.variants.has(Variant::money_consumption) && !params.variants.has(Variant::income_consumption) &&
        h.c > kMaxMonthlyConsumption) {
      refuse(where + " c is " + std::to_string(h.c) + ", outside 0.." + std::to_string(kMaxMonthlyConsumption));
    }
    if (saved.suppliers.size() != A) {
      refuse(where + " has " + std::to_string(saved.suppliers.size()) + " suppliers where num_typeA is " +
             std::to_string(A));
    }
    for (std::uint32_t id : saved.suppliers) {
      const FirmIndex f = firm_index(id, where + " supplier");
      if (std::find(h.connections_typeA.begin(), h.connections_typeA.end(), f) != h.connections_typeA.end()) {
        refuse(where + " lists supplier " + std::to_string(id) + " twice");
      }
      h.connections_typeA.push_back(f);
    }
    if (saved.employer.size() > 1) refuse(where + " has more than one employer");
    for (std::uint32_t id : saved.employer) h.connections_typeB.push_back(firm_index(id, where + " employer"));
    if (h.employed != !h.connections_typeB.empty()) {
      refuse(where + " is " + (h.employed ? "employed without an employer" : "not employed but has an employer"));
    }
    saved = SavedHousehold{};  // frees its lists as it goes
  }

  for (std::size_t j = 0; j < F; ++j) {
    SavedFirm& saved = agents.firms[j];
    const std::string where = "firm " + std::to_string(H + j);
    if (firm_ids[j] != static_cast<std::int64_t>(H + j)) {
      refuse("firm number " + std::to_string(j + 1) + " has id " + std::to_string(firm_ids[j]) +
             ": firms must be listed in id order from " + std::to_string(H));
    }
    Firm& f = m.Firm_list[j];
    copy_saved_fields<FirmFields>(saved.fields, f, firm_field_table());
    for (std::uint32_t id : saved.customers) f.connections_typeA.push_back(household_id(id, where + " customer"));
    for (std::uint32_t id : saved.workers) f.connections_typeB.push_back(household_id(id, where + " worker"));
    saved = SavedFirm{};
  }

  // Links must be mirrored: count each side's entries per (household, firm)
  // pair; every household-side link was checked distinct above, so the
  // firm's side must list each of them exactly once and nothing else.
  std::size_t supplier_links = 0;
  std::size_t employment_links = 0;
  for (std::size_t j = 0; j < F; ++j) {
    const Firm& f = m.Firm_list[j];
    const std::string where = "firm " + std::to_string(H + j);
    for (HouseholdId id : f.connections_typeA) {
      const auto& suppliers = m.Household_list[id].connections_typeA;
      if (std::find(suppliers.begin(), suppliers.end(), j) == suppliers.end()) {
        refuse("links do not mirror: " + where + " lists customer " + std::to_string(id) +
               ", which does not list it as a supplier");
      }
      ++supplier_links;
    }
    for (HouseholdId id : f.connections_typeB) {
      const auto& employer = m.Household_list[id].connections_typeB;
      if (employer.empty() || employer.front() != j) {
        refuse("links do not mirror: " + where + " lists worker " + std::to_string(id) + ", whose employer is another");
      }
      ++employment_links;
    }
  }
  std::size_t employed = 0;
  for (const Household& h : m.Household_list) employed += h.connections_typeB.size();
  if (supplier_links != H * A) {
    refuse("links do not mirror: firms list " + std::to_string(supplier_links) + " customer links, households " +
           std::to_string(H * A) + " (a household listed twice, or a supplier that does not list its customer)");
  }
  if (employment_links != employed) {
    refuse("links do not mirror: firms list " + std::to_string(employment_links) + " workers, households " +
           std::to_string(employed) + " employers");
  }
  m.rebuild_link_positions();

  // Constraint cells: [firm index, household id, value], sorted, each for a supplier link.
  std::array<std::int64_t, 2> previous{-1, -1};
  for (const auto& cell : agents.cells) {
    if (cell[0] >= static_cast<std::int64_t>(F))
      refuse("constraint firm index " + std::to_string(cell[0]) + " is not a firm");
    const auto f = static_cast<FirmIndex>(cell[0]);
    if (cell[1] >= static_cast<std::int64_t>(H))
      refuse("constraint household " + std::to_string(cell[1]) + " is not a household");
    const auto id = static_cast<HouseholdId>(cell[1]);
    const auto value = static_cast<std::int32_t>(cell[2]);
    const std::array<std::int64_t, 2> key{f, id};
    if (key <= previous) refuse("constraint cells are not sorted by firm, then household, or repeat one");
    previous = key;
    const auto& suppliers = m.Household_list[id].connections_typeA;
    const auto slot = static_cast<std::size_t>(std::find(suppliers.begin(), suppliers.end(), f) - suppliers.begin());
    if (slot == suppliers.size()) {
      refuse("constraint cell of firm index " + std::to_string(f) + " and household " + std::to_string(id) +
             " where the household does not buy from the firm");
    }
    m.matrix_a_constraints.set(id, slot, value);
  }

  m.schedule.steps = unsigned_whole(member(checkpoint, "schedule_steps", "\"checkpoint\""), "schedule_steps");
  m.schedule.time = unsigned_whole(member(checkpoint, "schedule_time", "\"checkpoint\""), "schedule_time");

  // The indicator series so far.
  const Json& rows = list(member(checkpoint, "series", "\"checkpoint\""), "\"series\"");
  if (rows.size() != static_cast<std::size_t>(m.step_count)) {
    refuse("the state has " + std::to_string(rows.size()) + " months of series for step_count " +
           std::to_string(m.step_count));
  }
  const std::size_t labels = m.datacollector.labels().size();
  std::vector<std::vector<double>> series(labels);
  for (auto& column : series) column.reserve(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const Json& row = rows[r];
    if (!row.is_array() || row.size() != labels) {
      refuse("series month " + std::to_string(r + 1) + " does not hold " + std::to_string(labels) + " values");
    }
    for (std::size_t i = 0; i < labels; ++i) {
      series[i].push_back(row[i].is_null() ? std::numeric_limits<double>::quiet_NaN() : [&] {
        if (!row[i].is_number()) {
          refuse("series month " + std::to_string(r + 1) + " holds a non-number");
        }
        return row[i].get<double>();
      }());
    }
  }
  m.datacollector.restore_series(std::move(series));
  load_measures(checkpoint, m);
  load_variant_fields(checkpoint, m);

  try {
    m.restore_interventions(saved_interventions(run));
  } catch (const InterventionError& error) {
    refuse(std::string("\"run\" \"interventions\": ") + error.what());
  }
  if (auto origin = saved_unverified_origin(run)) m.set_unverified_origin(std::move(*origin));

  // Generators last: nothing above draws, and a refused state leaves the streams untouched.
  const Json& model_saved = member(checkpoint, "model_generator", "\"checkpoint\"");
  ModelGeneratorState model_state;
  model_state.core = core_state(model_saved, "model generator");
  model_state.random_calls =
      unsigned_whole(member(model_saved, "random_calls", "model generator"), "model generator random_calls");
  const Json& cached = member(model_saved, "cached_normal", "model generator");
  model_state.has_cached_normal = !cached.is_null();
  if (model_state.has_cached_normal) model_state.cached_normal = real(cached, "model generator cached_normal");
  const Mt19937State entropy_state = core_state(entropy_saved, "entropy generator");
  if (drawn > entropy_state.outputs) {
    refuse("entropy generator drawn (" + std::to_string(drawn) + ") is more than its outputs (" +
           std::to_string(entropy_state.outputs) + ")");
  }
  check_no_unknown_keys(doc);
  RunIdentity saved_identity = run_identity(m);
  saved_identity.version = version;
  if (check_digest(checkpoint, m, version, StateStreams{model_state, entropy_state, drawn, seed}, options)) {
    check_reproduce(run, saved_identity);
  }
  streams->model.restore(model_state);
  streams->entropy.restore(entropy_state);
  streams->set_entropy_origin(seed, drawn);
  return model;
}

// build(), with a value of a kind no check above expected reported as our own
// one line, never as the JSON library's message.
std::unique_ptr<MacroModel> checked_build(const Json& doc, SavedAgents agents,
                                          const std::vector<std::int64_t>& firm_ids,
                                          std::shared_ptr<RunStreams> streams, const StateLoadOptions& options) {
  try {
    return build(doc, std::move(agents), firm_ids, std::move(streams), options);
  } catch (const Json::exception&) {
    refuse("the file holds a value of the wrong kind for a state file");
  }
}

// The parser takes a NUL byte for the end of its input: a state with a NUL
// byte and anything after it would load from the text before it. JSON text
// holds no NUL byte, so one is refused, naming where it is (from 1).
[[noreturn]] void refuse_nul_byte(std::uint64_t byte) {
  refuse("the file holds a NUL byte at byte " + std::to_string(byte) + ", which JSON text never holds");
}

// A file's bytes as they are, but that a NUL byte stops the reading with
// refuse_nul_byte() instead of reaching the parser.
class NulRefusingBuffer : public std::streambuf {
 public:
  explicit NulRefusingBuffer(std::streambuf* source) : source_(source) {}

 protected:
  int_type underflow() override {
    const std::streamsize got = source_->sgetn(buffer_, sizeof buffer_);
    if (got <= 0) return traits_type::eof();
    char* end = buffer_ + got;
    if (const char* nul = std::find(buffer_, end, '\0'); nul != end) {
      refuse_nul_byte(offset_ + static_cast<std::uint64_t>(nul - buffer_) + 1);
    }
    offset_ += static_cast<std::uint64_t>(got);
    setg(buffer_, buffer_, buffer_ + got);
    return traits_type::to_int_type(buffer_[0]);
  }

 private:
  std::streambuf* source_;
  std::uint64_t offset_ = 0;
  char buffer_[1 << 16];
};

}  // namespace

std::unique_ptr<MacroModel> load_state_json(std::string_view text, std::shared_ptr<RunStreams> streams,
                                            const StateLoadOptions& options) {
  if (text.empty()) refuse("the file is empty");
  if (const std::size_t nul = text.find('\0'); nul != std::string_view::npos) refuse_nul_byte(nul + 1);
  SavedAgents agents;
  std::vector<std::int64_t> firm_ids;
  const Json doc = parse(text, agents, firm_ids);
  return checked_build(doc, std::move(agents), firm_ids, std::move(streams), options);
}

std::unique_ptr<MacroModel> load_state_file(const std::string& path, std::shared_ptr<RunStreams> streams,
                                            const StateLoadOptions& options) {
  // Checked before the file is opened: opening a named pipe waits for a writer.
  if (auto problem = not_regular_file(path)) refuse(*problem);
  std::ifstream in(path, std::ios::binary);
  if (!in) refuse("the file cannot be read");
  // Read as a stream: the agents become compact records as they are parsed,
  // so a large state is never held in memory as text or as a tree.
  if (in.peek() == std::ifstream::traits_type::eof()) refuse("the file is empty");
  SavedAgents agents;
  std::vector<std::int64_t> firm_ids;
  NulRefusingBuffer buffer(in.rdbuf());
  std::istream checked(&buffer);
  const Json doc = parse(checked, agents, firm_ids);
  if (in.bad()) refuse("the file cannot be read");
  return checked_build(doc, std::move(agents), firm_ids, std::move(streams), options);
}

}  // namespace hm
