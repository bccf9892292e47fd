/*
 * Turns a model into one JSON document and seals it with digests. A single body writer produces
 * everything the digests cover and hands the text to a drain callback after each agent, constraint
 * cell and row. The writing path wraps that callback so that each piece is hashed before it may be
 * moved to a file, then appends the digest keys and closes the document. The digest-only path runs
 * the same body and throws the text away once hashed. Both must give identical bytes for the same
 * inputs, or the loader would refuse its own checkpoints.
 */
#include "observe/state_json.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>
#include <type_traits>
#include <vector>

#include "economy/agent_fields.hpp"
#include "economy/measure_table.hpp"
#include "observe/atomic_file.hpp"
#include "observe/checkpoint_key.hpp"
#include "observe/export_text_buffer.hpp"
#include "observe/run_identity.hpp"
#include "observe/variant_state.hpp"
#include "toolkit/json_text.hpp"
#include "toolkit/number_text.hpp"
#include "toolkit/sha256.hpp"

namespace hm {
namespace {

// Keys are this file's own literal names; every text value goes through
// text(), the one JSON string escaper.
class JsonWriter {
 public:
  // Holds only a reference and no position in the string, so a drain may empty the string between
  // calls; the string must outlive the writer.
  explicit JsonWriter(std::string& out) : out_(out) {}
  void key(const char* name) {
    out_.push_back('"');
    out_.append(name);
    out_.append("\":");
  }
  void real(double x) { append_number_text(out_, x); }
  void whole(std::int64_t x) { out_.append(std::to_string(x)); }
  void flag(bool b) { out_.append(b ? "true" : "false"); }
  template <class List, class ToId>
  void ids(const List& list, ToId to_id) {
    out_.push_back('[');
    // The separator starts empty and becomes a comma after the first id: no links give [], links 3
    // and 5 give [3,5].
    const char* separator = "";
    for (const auto id : list) {
      out_.append(separator);
      whole(to_id(id));
      separator = ",";
    }
    out_.push_back(']');
  }
  void raw(const char* text) { out_.append(text); }
  void raw(const std::string& text) { out_.append(text); }
  void text(std::string_view value) { append_json_string(out_, value); }
  void unsigned_whole(std::uint64_t x) { out_.append(std::to_string(x)); }

 private:
  std::string& out_;
};

// Writes members without the enclosing braces, so that the caller can put its own keys, such as
// "random_calls" or "drawn", in the same object.
void core_state(JsonWriter& json, const Mt19937State& core) {
  json.key("index");
  json.whole(core.index);
  json.raw(",");
  json.key("outputs");
  json.unsigned_whole(core.outputs);
  json.raw(",");
  json.key("words");
  json.raw("[");
  for (std::size_t i = 0; i < core.words.size(); ++i) {
    if (i) json.raw(",");
    json.unsigned_whole(core.words[i]);
  }
  json.raw("]");
}

// The measures a run records: their names in column order, then one row per
// month, null for a non-finite value.
void write_measures(JsonWriter& json, const MeasureRecorder& measures, std::string& out,
                    const std::function<void(std::string&)>& drain) {
  // Begins with the comma because this follows the finished series inside the still open
  // "checkpoint" object.
  json.raw(",\n");
  json.key("measures");
  json.raw("[");
  for (std::size_t i = 0; i < measures.selected().size(); ++i) {
    json.raw(i ? ",\"" : "\"");
    json.raw(measure_table()[measures.selected()[i]].name.c_str());
    json.raw("\"");
  }
  json.raw("],\n");
  json.key("measure_series");
  json.raw("[");
  for (std::size_t row = 0; row < measures.length(); ++row) {
    json.raw(row ? ",\n[" : "\n[");
    const std::span<const double> values = measures.row(row);
    for (std::size_t i = 0; i < values.size(); ++i) {
      if (i) json.raw(",");
      if (std::isfinite(values[i])) {
        json.real(values[i]);
      } else {
        json.raw("null");
      }
    }
    json.raw("]");
    drain(out);
  }
  json.raw("]");
}

// An agent's saved fields, in table order, each after a comma; links as ids.
template <class Fields, class ToId>
void saved_fields(JsonWriter& json, const std::type_identity_t<Fields>& record,
                  std::span<const AgentField<Fields>> table, ToId to_id) {
  // Fields is deduced from the table alone, since the record's type is a non-deduced context; an
  // agent is then converted to the field struct its table describes. Rows without a state key are
  // not saved, and the loader skips them by the same test.
  for (const AgentField<Fields>& field : table) {
    if (field.state_key == nullptr) continue;
    json.raw(",");
    json.key(field.state_key);
    switch (field.kind) {
      case AgentFieldKind::real:
        json.real(record.*(field.real));
        break;
      case AgentFieldKind::whole:
        json.whole(record.*(field.whole));
        break;
      case AgentFieldKind::flag:
        json.flag(record.*(field.flag));
        break;
      case AgentFieldKind::links:
        if (field.links == AgentLinks::typeA) {
          json.ids(record.connections_typeA, to_id);
        } else {
          json.ids(record.connections_typeB, to_id);
        }
        break;
    }
  }
}

}  // namespace

int checkpoint_layout(const MacroModel& model) {
  const bool with_schedule = !model.interventions().empty() || !model.parameters().variants.empty();
  return with_schedule ? kCheckpointLayoutWithSchedule : kCheckpointLayout;
}

std::string state_json(const MacroModel& model) {
  std::string out;
  // A size estimate that only spares regrowth: 1000 households and 100 firms reserve 260,000
  // bytes, and a longer text still fits by growing.
  out.reserve(model.Household_list.size() * 220 + model.Firm_list.size() * 400);
  write_state_text(model, out, [](std::string&) {});
  return out;
}

void write_state_file(const MacroModel& model, const std::filesystem::path& path) {
  AtomicFile file(path);
  ExportTextBuffer buffer(file);
  // The callback ignores its argument because that string is the buffer's own text, which
  // maybe_flush() works on directly.
  write_state_text(model, buffer.text(), [&](std::string&) { buffer.maybe_flush(); });
  // The last piece, with the digest and closing braces, may still be in the buffer, so it is
  // flushed before the commit.
  buffer.flush();
  file.commit();
}

StateStreams state_streams(const MacroModel& model) {
  return StateStreams{model.streams().model.state(), model.streams().entropy.state(), model.streams().entropy_drawn(),
                      model.streams().entropy_seed()};
}

namespace {

// Everything the digest covers: the whole document up to the digest itself.
void write_state_content(const MacroModel& model, const RunIdentity& identity, const StateStreams& streams,
                         std::string& out, const std::function<void(std::string&)>& drain) {
  JsonWriter json(out);
  const std::int64_t H = model.num_households;
  // Firm ids follow the household ids: with 1000 households, firm index 3 is written as id 1003.
  // The constraint cells below keep the plain index instead.
  const auto firm_id = [H](FirmIndex index) { return H + static_cast<std::int64_t>(index); };
  const auto household_id = [](HouseholdId id) { return static_cast<std::int64_t>(id); };

  json.raw("{");
  json.key("step_count");
  json.whole(model.step_count);
  json.raw(",");
  json.key("current_day");
  json.whole(model.current_day);
  json.raw(",");
  json.key("total_production");
  json.whole(model.total_production);
  json.raw(",");
  json.key("households");
  json.raw("[");
  bool first = true;
  for (const auto& h : model.Household_list) {
    json.raw(first ? "\n{" : ",\n{");
    first = false;
    json.key("id");
    json.whole(h.unique_id);
    saved_fields(json, h, household_field_table(), firm_id);
    json.raw("}");
    drain(out);
  }
  json.raw("],");
  json.key("firms");
  json.raw("[");
  first = true;
  for (const auto& f : model.Firm_list) {
    json.raw(first ? "\n{" : ",\n{");
    first = false;
    json.key("id");
    json.whole(f.unique_id);
    saved_fields(json, f, firm_field_table(), household_id);
    json.raw("}");
    drain(out);
  }
  json.raw("],");

  // Cells live with the households' supplier slots; gather and sort them by firm, then household.
  std::vector<std::array<std::int64_t, 3>> cells;
  const ConstraintMatrix& matrix = model.matrix_a_constraints;
  for (const auto& h : model.Household_list) {
    for (std::size_t slot = 0; slot < h.connections_typeA.size(); ++slot) {
      std::int32_t value = matrix.cell(h.unique_id, slot);
      if (value != ConstraintMatrix::kEmpty) {
        // Firm index comes first because arrays compare element by element: {2,7,1} sorts before
        // {2,9,4}, and both before {3,0,5}. The loader refuses cells that are not in strictly
        // rising firm and household order.
        cells.push_back({static_cast<std::int64_t>(h.connections_typeA[slot]), h.unique_id, value});
      }
    }
  }
  std::sort(cells.begin(), cells.end());
  json.key("constraints");
  json.raw("[");
  for (std::size_t i = 0; i < cells.size(); ++i) {
    json.raw(i ? ",[" : "[");
    json.whole(cells[i][0]);
    json.raw(",");
    json.whole(cells[i][1]);
    json.raw(",");
    json.whole(cells[i][2]);
    json.raw("]");
    drain(out);
  }
  json.raw("],\n");

  json.key("run");
  // The identity is a parameter, not read from the model here, so that the loader can put in the
  // version the saved state names and get the same text back.
  json.raw(run_identity_json(identity));
  json.raw(",\n");
  json.key("checkpoint");
  json.raw("{");
  json.key("format");
  json.text(kCheckpointFormat);
  json.raw(",");
  json.key("layout");
  json.whole(checkpoint_layout(model));
  json.raw(",");
  json.key("schedule_steps");
  json.whole(static_cast<std::int64_t>(model.schedule.steps));
  json.raw(",");
  json.key("schedule_time");
  json.whole(static_cast<std::int64_t>(model.schedule.time));
  json.raw(",\n");
  // Taken from the argument too: the loader computes the digests before it restores the saved
  // generators into the live streams.
  const ModelGeneratorState& model_state = streams.model;
  json.key("model_generator");
  json.raw("{");
  core_state(json, model_state.core);
  json.raw(",");
  json.key("random_calls");
  json.unsigned_whole(model_state.random_calls);
  json.raw(",");
  json.key("cached_normal");
  // Null stands for no cached value; the loader sets has_cached_normal from whether this is null.
  if (model_state.has_cached_normal) {
    json.real(model_state.cached_normal);
  } else {
    json.raw("null");
  }
  json.raw("},\n");
  json.key("entropy_generator");
  json.raw("{");
  core_state(json, streams.entropy);
  json.raw(",");
  json.key("drawn");
  json.unsigned_whole(streams.entropy_drawn);
  json.raw(",");
  json.key("seed");
  json.text(streams.entropy_seed);
  json.raw("},\n");
  // The indicator series so far, one row per month, in label order.
  json.key("series");
  json.raw("[");
  const auto& labels = model.datacollector.labels();
  for (std::size_t row = 0; row < model.datacollector.length(); ++row) {
    json.raw(row ? ",\n[" : "\n[");
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (i) json.raw(",");
      // The collector keeps one column per label, so each row is gathered across the columns.
      const double value = model.datacollector.series_at(i)[row];
      // JSON has no NaN or infinity. The loader reads null back as NaN, which is written as null
      // again, so the digest still matches.
      if (std::isfinite(value)) {
        json.real(value);
      } else {
        json.raw("null");
      }
    }
    json.raw("]");
    drain(out);
  }
  json.raw("]");
  if (const MeasureRecorder* measures = model.measures()) write_measures(json, *measures, out, drain);
  // The "checkpoint" object and the document stay open here, so that the digest keys can follow
  // inside "checkpoint".
  json.raw(variant_fields_json(model));
}

}  // namespace

// The loader calls this on the model it has built and compares the result with the recorded
// digests.
StateDigests state_content_digests(const MacroModel& model, const RunIdentity& identity, const StateStreams& streams,
                                   const std::optional<std::string>& key) {
  Sha256 digest;
  std::optional<Sha256> signature;
  // Constructing the hash with the key makes it an HMAC; without a key the optional stays empty
  // and no signature is computed.
  if (key) signature.emplace(*key);
  std::string out;
  const auto take = [&](std::string_view text) {
    digest.update(text);
    if (signature) signature->update(text);
  };
  write_state_content(model, identity, streams, out, [&](std::string& text) {
    take(text);
    text.clear();
  });
  // Text written after the last drain, such as the closing bracket of the series and the variant
  // fields, is still in the string and must be hashed too.
  take(out);
  StateDigests digests{digest.hex_digest(), ""};
  if (signature) digests.hmac_sha256 = signature->hex_digest();
  return digests;
}

void write_state_text(const MacroModel& model, std::string& out, const std::function<void(std::string&)>& drain) {
  // Read before anything is written, so that a key file that cannot serve leaves no output.
  const std::optional<std::string> key = checkpoint_key();
  // The digests take in each piece before `drain` may take it away.
  Sha256 digest;
  std::optional<Sha256> signature;
  if (key) signature.emplace(*key);
  // Text the caller already had in the string is not part of the document, so hashing starts after
  // it.
  std::size_t hashed = out.size();
  const auto take = [&](std::string_view text) {
    digest.update(text);
    if (signature) signature->update(text);
  };
  const auto hash_and_drain = [&](std::string& text) {
    // Only the part not yet hashed is taken. If drain empties the string, the mark returns to 0;
    // if drain does nothing and 5000 characters remain, the next piece starts at 5000. The mark
    // must be set after drain, since an old one could lie beyond the end of a shortened string.
    take(std::string_view(text).substr(hashed));
    drain(text);
    hashed = text.size();
  };
  write_state_content(model, run_identity(model), state_streams(model), out, hash_and_drain);
  take(std::string_view(out).substr(hashed));
  JsonWriter json(out);
  // From here on nothing is hashed: the digest covers the text before this comma, and the
  // signature covers that same text, not the "sha256" entry.
  json.raw(",\n");
  json.key("sha256");
  json.text(digest.hex_digest());
  if (signature) {
    json.raw(",\n");
    json.key("hmac_sha256");
    json.text(signature->hex_digest());
  }
  // The first brace closes "checkpoint", the second the document.
  json.raw("}}\n");
  drain(out);
}

}  // namespace hm
