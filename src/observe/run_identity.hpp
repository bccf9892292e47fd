// RunIdentity: what makes a run what it is, recorded beside every output so
// that any file can be traced to the run that wrote it and the run made again:
// the 20 parameters (the model seed among them), the rule variants, the entropy stream's seed and
// how far it had been drawn when the model was built, the month reached and
// the program version.
// Its interventions (economy/interventions.hpp) are part of it: the reproduce
// command gives each as --at, in the order they apply.
// A run is reproducible by household-run exactly when its entropy stream was
// fresh when the model was built (entropy_drawn == 0), it does not share its
// streams with other models, and it does not derive from a state whose
// content could not be verified (an edited checkpoint);
// reproduce_command() then gives the command, and is empty otherwise. The command is built from
// shell-quoted words, so that no text in an identity (a seed read from a
// checkpoint, say) can run as shell code; the stored form names the program
// `household-run`, as found on PATH, and a program printing the command for
// pasting names itself by its path instead.
// Every string in the JSON form is escaped (toolkit/json_text.hpp).
// The JSON form (run_identity_json) is one object:
//   {"program": "household-model", "version": "0.2.0", "month": 60,
//    "parameters": {"seed": 1, "init_households": 1000, ...},   // all 20, constructor order
//    "variants": ["unit_labour_cost", ...],                     // only when the run uses rule variants
//    "variant_parameters": {"reserve_share": 0.1},              // only those its variants read
//    "rules": "adaptive",                                       // only when a rule set was named
//    "entropy_seed": "42",                                       // decimal text, any size
//    "entropy_drawn": 0,                                         // outputs drawn before the model
//    "interventions": ["30:theta=0.5", "120:household_money+=1"],  // only when there are any
//    "unverified_state": {"file": "run.json", "sha256": "...",  // only for a run resumed from
//                         "why": "..."},                         //   an edited (unverified) state
//    "shared_streams": true,                                     // only for a model on shared streams
//    "reproduce": "household-run --entropy-seed 42 --steps 60"}  // or null
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "economy/model.hpp"
#include "economy/parameters.hpp"

namespace hm {

struct RunIdentity {
  Parameters params;
  std::string entropy_seed;
  std::uint64_t entropy_drawn = 0;
  std::int64_t month = 0;
  std::string version;
  std::vector<Intervention> interventions;  // in the order they apply
  std::optional<MacroModel::UnverifiedOrigin> unverified;
  // The model draws from streams other models draw from too (the Python
  // package's MacroModel(streams="thread")): their draws change its run, so
  // no command remakes it. Set by the program that shares the streams; never
  // part of a saved state.
  bool shared_streams = false;
};

// The program version the build was made from.
const char* program_version();

RunIdentity run_identity(const MacroModel& model);

// The program name the stored command starts with: found on PATH.
inline constexpr const char* kRunProgramName = "household-run";

// `household-run` arguments that remake the run: the parameters that differ
// from their defaults, the entropy seed and the months; empty when the run
// cannot be remade from a fresh stream.
std::vector<std::string> reproduce_arguments(const RunIdentity& identity);

// Why the run has no reproduce command, in one line for people; empty when it
// has one, or when the only reason is an entropy stream drawn before the model.
std::string reproduce_unavailable_reason(const RunIdentity& identity);

// `program` and reproduce_arguments() as one shell command line (every word
// shell-quoted); empty when the run cannot be remade from a fresh stream.
// `program` is a path or a name on PATH, as the user should type it.
std::string reproduce_command(const RunIdentity& identity, std::string_view program = kRunProgramName);

// The identity as one JSON object (no line end).
std::string run_identity_json(const RunIdentity& identity);

// One line for people: "seed 1, entropy seed 42, 60 months, version 0.2.0".
std::string run_identity_summary(const RunIdentity& identity);

// Writes the identity as a sidecar beside an output file: `<output>.run.json`.
// Throws FileError.
void write_identity_sidecar(const std::string& output_path, const RunIdentity& identity);
std::string identity_sidecar_path(const std::string& output_path);

}  // namespace hm
