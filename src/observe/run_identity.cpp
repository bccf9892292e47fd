/*
 * Copies the identifying state of a model into one record and turns that record into text: command
 * arguments, a JSON object, a one-line summary and a sidecar file. The argument list is the base
 * of most of it: reproduce_command() quotes the list, run_identity_json() embeds that command, and
 * the sidecar stores that JSON. An empty list means the run cannot be remade, which passes on as
 * an empty command and then as null in the JSON.
 */
#include "observe/run_identity.hpp"

#include "observe/atomic_file.hpp"
#include "observe/variant_state.hpp"
#include "toolkit/json_text.hpp"
#include "toolkit/shell_words.hpp"

namespace hm {

#ifndef HM_VERSION
// A build that does not define HM_VERSION still compiles and records this text as its version.
#define HM_VERSION "unknown"
#endif

const char* program_version() { return HM_VERSION; }

// shared_streams keeps its default of false here, so a program that shares streams must set it on
// the result before asking for a command or the JSON; otherwise both would offer a command.
RunIdentity run_identity(const MacroModel& model) {
  RunIdentity identity;
  identity.params = model.parameters();
  identity.entropy_seed = model.entropy_origin().seed;
  identity.entropy_drawn = model.entropy_origin().drawn;
  identity.month = model.step_count;
  identity.version = program_version();
  identity.interventions = model.interventions();
  identity.unverified = model.unverified_origin();
  return identity;
}

std::vector<std::string> reproduce_arguments(const RunIdentity& identity) {
  // A list that passes this test holds at least --entropy-seed and --steps, so callers can read an
  // empty list as a refusal.
  if (identity.entropy_drawn != 0 || identity.entropy_seed.empty() || identity.unverified || identity.shared_streams) {
    return {};
  }
  const Parameters defaults;
  std::vector<std::string> words;
  for (const ParameterInfo& info : parameter_table()) {
    const std::string value = parameter_text(identity.params, info);
    // The comparison is between texts, the same form the command carries: a parameter whose text
    // is 0.5 where the default's differs becomes "--set" and "name=0.5".
    if (value == parameter_text(defaults, info)) continue;
    words.push_back("--set");
    words.push_back(std::string(info.name) + "=" + value);
  }
  for (const std::string& name : variant_names(identity.params.variants)) {
    words.push_back("--variant");
    words.push_back(name);
  }
  // The variants' own parameters, each given whatever its value: a later
  // default cannot change what the command makes.
  for (const ParameterInfo* info : recorded_variant_parameters(identity.params)) {
    words.push_back("--set");
    words.push_back(std::string(info->name) + "=" + parameter_text(identity.params, *info));
  }
  for (const Intervention& intervention : identity.interventions) {
    words.push_back("--at");
    words.push_back(intervention_text(intervention));
  }
  words.push_back("--entropy-seed");
  words.push_back(identity.entropy_seed);
  words.push_back("--steps");
  words.push_back(std::to_string(identity.month));
  return words;
}

std::string reproduce_unavailable_reason(const RunIdentity& identity) {
  // Tested first, so a run that is also unverified reports only this reason.
  if (identity.shared_streams) {
    return "it cannot be remade from a command: it shares its random streams with other models, whose draws "
           "change its run; build it with streams of its own to make a run that a command remakes";
  }
  if (!identity.unverified) return "";
  return "it cannot be remade from a command: it continues the state in " + shell_word(identity.unverified->file) +
         " (sha256 " + identity.unverified->sha256 + "), " + identity.unverified->why +
         "; to change a run, give an intervention (--at MONTH:ACTION) rather than editing its state";
}

std::string reproduce_command(const RunIdentity& identity, std::string_view program) {
  std::vector<std::string> words = reproduce_arguments(identity);
  // Must come before the program name is inserted, or a refused run would give the bare program
  // name as its command.
  if (words.empty()) return "";
  words.insert(words.begin(), std::string(program));
  return shell_command(words);
}

std::string run_identity_json(const RunIdentity& identity) {
  std::string out = "{\"program\":\"household-model\",\"version\":" + json_string(identity.version);
  out += ",\"month\":" + std::to_string(identity.month);
  out += ",\"parameters\":{";
  // Empty for the first parameter and a comma from then on, which leaves no stray comma at either
  // end of the object.
  const char* separator = "";
  for (const ParameterInfo& info : parameter_table()) {
    out += separator;
    append_json_string(out, info.name);
    out += ':';
    // Written without quotes, so parameter_text() has to give text that is a valid JSON value by
    // itself.
    out += parameter_text(identity.params, info);
    separator = ",";
  }
  out += "}";
  // This text and the next follow a closing brace directly, so each must bring its own leading
  // comma when it is not empty, and end without one.
  out += variants_identity_json(identity.params.variants);
  out += variant_parameters_identity_json(identity.params);
  out += ",\"entropy_seed\":" + json_string(identity.entropy_seed);
  out += ",\"entropy_drawn\":" + std::to_string(identity.entropy_drawn);
  if (!identity.interventions.empty()) {
    out += ",\"interventions\":[";
    for (std::size_t i = 0; i < identity.interventions.size(); ++i) {
      if (i) out += ',';
      append_json_string(out, intervention_text(identity.interventions[i]));
    }
    out += ']';
  }
  if (identity.unverified) {
    out += ",\"unverified_state\":{\"file\":" + json_string(identity.unverified->file);
    out += ",\"sha256\":" + json_string(identity.unverified->sha256);
    out += ",\"why\":" + json_string(identity.unverified->why) + "}";
  }
  if (identity.shared_streams) out += ",\"shared_streams\":true";
  const std::string command = reproduce_command(identity);
  out += ",\"reproduce\":";
  if (command.empty()) {
    out += "null";
  } else {
    append_json_string(out, command);
  }
  out += "}";
  return out;
}

std::string run_identity_summary(const RunIdentity& identity) {
  // With seed 1, entropy seed 42, 5 outputs drawn and month 1, the line starts "seed 1, entropy
  // seed 42 (after 5 outputs), 1 month".
  std::string text = "seed " + std::to_string(identity.params.seed) + ", entropy seed " + identity.entropy_seed;
  if (identity.entropy_drawn != 0) text += " (after " + std::to_string(identity.entropy_drawn) + " outputs)";
  text += ", " + std::to_string(identity.month) + (identity.month == 1 ? " month" : " months");
  if (!identity.params.variants.empty()) text += ", variants " + variant_set_text(identity.params.variants);
  if (!identity.interventions.empty()) {
    text += ", " + std::to_string(identity.interventions.size()) +
            (identity.interventions.size() == 1 ? " intervention" : " interventions");
  }
  if (identity.unverified) text += ", from an unverified state";
  text += ", version " + identity.version;
  return text;
}

std::string identity_sidecar_path(const std::string& output_path) { return output_path + ".run.json"; }

void write_identity_sidecar(const std::string& output_path, const RunIdentity& identity) {
  write_file_atomically(identity_sidecar_path(output_path), run_identity_json(identity) + "\n");
}

}  // namespace hm
