// The model's state as JSON, which is also an exact checkpoint of its run.
// One object with, in this order:
//   "step_count", "current_day", "total_production";
//   "households", "firms": every agent with its fields and links (as ids, in
//     list order);
//   "constraints": the non-empty constraint cells as [firm index, household
//     id, value], sorted by firm index then household id;
//   "run": the run's identity (observe/run_identity.hpp);
//   "checkpoint": {"format": "household-model checkpoint", "layout": 1 or 2,
//     "schedule_steps", "schedule_time",
//     "model_generator": {"index", "outputs", "words": [624 words],
//                         "random_calls", "cached_normal": real or null},
//     "entropy_generator": {"index", "outputs", "words": [624 words],
//                           "drawn", "seed": decimal text},
//     "series": [[16 values in label order] per month, null for a non-finite value],
//     and, only for a run that records measures (economy/measure_table.hpp):
//     "measures": [names in column order],
//     "measure_series": [[one value per measure] per month, null for a non-finite value],
//     "sha256": the SHA-256 digest (64 lower-case hex digits) of the document's
//       text up to this key (the text before `,\n"sha256"`),
//     and, only when written with a checkpoint key (observe/checkpoint_key.hpp):
//     "hmac_sha256": the HMAC-SHA256 of the same text under that key}.
//   The digest detects a change made without re-sealing: a loader writes the
//   document again from what it read and refuses a state whose digest does not
//   match (a value edited by hand), unless told to accept it, when the run
//   records that it derives from an unverified state and has no reproduce
//   command. It cannot detect forgery: anyone can compute the digest of an
//   edited text again. With a checkpoint key, the loader also refuses a state
//   whose signature is missing or does not match (accepted the same way), and
//   only a holder of the key can re-seal one. A loader refuses a key the
//   format does not have anywhere in the document, and a "reproduce" other
//   than the command the state's own identity gives. A state without the
//   digest (written before checkpoints carried it) loads, recorded as unverified.
//   A loaded run records the saved measures and continues their series.
//   and, only for a run whose rule variants make fields of their own live:
//     "variant_fields" (observe/variant_state.hpp); the identity in "run"
//     names the variants, and a loaded run keeps them.
// Text values (the format name, seeds, the identity's texts) are JSON strings
// escaped by toolkit/json_text.hpp, so that no text can break the document.
// Reals are written as number text, so they read back as the same doubles;
// a model loaded from the text continues its run exactly as the saved one
// would have, draw for draw and byte for byte.
// `layout` changes whenever a change of this program would make an older
// checkpoint continue differently; a loader refuses any layout it does not
// know. A checkpoint whose run has interventions or rule variants is written
// in layout 2: a build from before those would continue it without them, and
// refuses it instead. Every other checkpoint keeps layout 1, so that such
// builds still continue it.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "economy/model.hpp"
#include "observe/run_identity.hpp"
#include "toolkit/error.hpp"

namespace hm {

inline constexpr const char* kCheckpointFormat = "household-model checkpoint";
inline constexpr int kCheckpointLayout = 1;
inline constexpr int kCheckpointLayoutWithSchedule = 2;

// The layout a checkpoint of this model is written in.
int checkpoint_layout(const MacroModel& model);

std::string state_json(const MacroModel& model);

// The random streams as a state records them.
struct StateStreams {
  ModelGeneratorState model;
  Mt19937State entropy;
  std::uint64_t entropy_drawn = 0;
  std::string entropy_seed;
};
StateStreams state_streams(const MacroModel& model);

// The digests of the document state_json() would write for this model with
// this identity and these streams, up to the digest itself: the plain SHA-256
// and, given a key, the HMAC-SHA256 (empty without one).
struct StateDigests {
  std::string sha256;
  std::string hmac_sha256;
};
StateDigests state_content_digests(const MacroModel& model, const RunIdentity& identity, const StateStreams& streams,
                                   const std::optional<std::string>& key);

// Writes the same text to `path` atomically, a chunk at a time, so that even a
// very large model's state is never held in memory whole. Throws FileError.
void write_state_file(const MacroModel& model, const std::filesystem::path& path);

// Appends the text to `out`, calling drain(out) after each agent and each
// series row; drain may empty `out` (having written it elsewhere).
void write_state_text(const MacroModel& model, std::string& out, const std::function<void(std::string&)>& drain);

// A state text that cannot be loaded; the message names the problem in one line.
class StateError : public Error {
 public:
  explicit StateError(const std::string& message) : Error(ErrorKind::state, message) {}
};

// Builds the model a state text describes on `streams`, whose generators are
// set to the saved states: stepping it continues the saved run exactly. Checks
// everything before returning (format and layout, no key given twice in one
// object, parameters, every field's kind and range, every text (decimal seeds
// that agree, the version), ids, mirrored links, supplier and employer counts,
// the constraint cells, the generator states); throws StateError on the first
// problem, whatever the text holds. REQUIRES: streams is not null.
// How a state whose content does not match its digest is met.
struct StateLoadOptions {
  // Load it anyway: the model records that it derives from an unverified state.
  bool accept_edited_state = false;
  // The state's name as the user gave it (recorded with an unverified state).
  std::string source = "the state";
};

// A state whose content does not match its digest, and was not accepted.
// The message names the mismatch and recommends an intervention instead.
std::unique_ptr<MacroModel> load_state_json(std::string_view text, std::shared_ptr<RunStreams> streams,
                                            const StateLoadOptions& options = {});

// Reads the file at `path` and loads it; a file that cannot be read is a StateError too.
std::unique_ptr<MacroModel> load_state_file(const std::string& path, std::shared_ptr<RunStreams> streams,
                                            const StateLoadOptions& options = {});

}  // namespace hm
