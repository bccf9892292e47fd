/*
 * Writes the variant-dependent parts of a run's state as JSON text and reads them back from parsed
 * JSON. The writers return fragments that begin with a comma, or an empty string when there is
 * nothing to record, so a caller can append them after an earlier member of an open object. The
 * loaders mirror that rule: a missing key is accepted only when the run's variants need nothing
 * from it, and bad input ends in a StateError. Parameters must already carry the run's variants
 * before the other loaders are called, since these decide what is expected.
 */
#include "observe/variant_state.hpp"

#include <limits>

#include "observe/state_json.hpp"
#include "toolkit/json_text.hpp"

namespace hm {

std::string variants_identity_json(VariantSet variants) {
  if (variants.empty()) return "";
  std::string out = ",\"variants\":[";
  // Empty for the first name and a comma afterwards, so two names give ["a","b"] with no trailing
  // comma.
  const char* separator = "";
  for (const std::string& name : variant_names(variants)) {
    out += separator;
    append_json_string(out, name);
    separator = ",";
  }
  return out + "]";
}

std::string variant_parameters_identity_json(const Parameters& params) {
  const std::vector<const ParameterInfo*> recorded = recorded_variant_parameters(params);
  if (recorded.empty()) return "";
  std::string out = ",\"variant_parameters\":{";
  const char* separator = "";
  for (const ParameterInfo* info : recorded) {
    out += separator;
    append_json_string(out, info->name);
    out += ':';
    out += parameter_text(params, *info);
    separator = ",";
  }
  return out + "}";
}

void load_variant_parameters(const nlohmann::json& run, Parameters& params) {
  const std::vector<const ParameterInfo*> recorded = recorded_variant_parameters(params);
  const auto found = run.find("variant_parameters");
  if (found == run.end()) {
    // Absence is fine only if nothing would have been recorded, which is when
    // variant_parameters_identity_json leaves the key out.
    if (!recorded.empty()) {
      throw StateError("the run's variants read " + std::string(recorded.front()->name) +
                       " but \"run\" has no \"variant_parameters\"");
    }
    return;
  }
  if (!found->is_object()) throw StateError("\"run\" \"variant_parameters\" is not an object");
  for (const ParameterInfo* info : recorded) {
    const auto value = found->find(info->name);
    if (value == found->end() || !value->is_number()) {
      throw StateError("\"run\" \"variant_parameters\" has no number " + std::string(info->name));
    }
    const double x = value->get<double>();
    // The kind selects which member pointer of info is used, so whole values are read as 64-bit
    // integers and do not pass through double.
    if (info->kind == ParameterKind::whole) {
      params.*(info->whole) = value->get<std::int64_t>();
    } else {
      params.*(info->real) = x;
    }
  }
  // Every recorded name was found above, so a differing size means extra keys: two recorded
  // parameters against three members throws.
  if (found->size() != recorded.size()) {
    throw StateError("\"run\" \"variant_parameters\" holds a parameter that no variant of the run reads");
  }
  // Runs after all values are in place. On a throw, params already holds the loaded values.
  try {
    check_parameters(params);
  } catch (const ParameterError& error) {
    throw StateError(std::string("\"run\" \"variant_parameters\": ") + error.what());
  }
}

std::string variant_fields_json(const MacroModel& model) {
  if (!model.parameters().variants.has(Variant::vacancy_wages)) return "";
  std::string out = ",\n\"variant_fields\":{\"num_months_without_open_positions\":[";
  const char* separator = "";
  for (const Firm& firm : model.Firm_list) {
    out += separator;
    out += std::to_string(firm.num_months_without_open_positions);
    separator = ",";
  }
  return out + "]}";
}

VariantSet variants_of_run(const nlohmann::json& run) {
  const auto found = run.find("variants");
  // No key means the empty set, matching variants_identity_json, which writes nothing for it.
  if (found == run.end()) return {};
  if (!found->is_array()) throw StateError("\"run\" \"variants\" is not a list");
  std::vector<std::string> names;
  for (const auto& name : *found) {
    if (!name.is_string()) throw StateError("\"run\" \"variants\" holds a name that is not text");
    names.push_back(name.get<std::string>());
  }
  try {
    return variant_set(names);
  } catch (const VariantError& error) {
    throw StateError(std::string("\"run\" \"variants\": ") + error.what());
  }
}

void load_variant_fields(const nlohmann::json& checkpoint, MacroModel& model) {
  const bool needed = model.parameters().variants.has(Variant::vacancy_wages);
  const auto found = checkpoint.find("variant_fields");
  if (found == checkpoint.end()) {
    if (needed) throw StateError("the run uses vacancy_wages but the checkpoint has no \"variant_fields\"");
    return;
  }
  if (!needed) throw StateError("\"variant_fields\" is there but no variant of the run makes a field of its own live");
  if (!found->is_object() || found->size() != 1 || !found->contains("num_months_without_open_positions")) {
    throw StateError("\"variant_fields\" must hold exactly \"num_months_without_open_positions\"");
  }
  const nlohmann::json& counts = (*found)["num_months_without_open_positions"];
  // Counts carry no firm id and are matched by position in Firm_list, so the firms must be loaded
  // first and in the order they were written.
  if (!counts.is_array() || counts.size() != model.Firm_list.size()) {
    throw StateError("\"num_months_without_open_positions\" is not a list of one count per firm");
  }
  for (std::size_t i = 0; i < counts.size(); ++i) {
    const nlohmann::json& count = counts[i];
    // Signed and unsigned integers are checked apart: -1 fails the sign test, while
    // 9223372036854775808 fails the upper bound because it would not fit in int64_t. A value such
    // as 3.0 is not an integer type and is refused too.
    if (!count.is_number_integer() || (!count.is_number_unsigned() && count.get<std::int64_t>() < 0) ||
        (count.is_number_unsigned() &&
         count.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))) {
      throw StateError("\"num_months_without_open_positions\" of firm " + std::to_string(model.firm_id(i)) +
                       " is not a whole number >= 0");
    }
    model.Firm_list[i].num_months_without_open_positions = count.get<std::int64_t>();
  }
}

}  // namespace hm
