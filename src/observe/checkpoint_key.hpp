// The key that signs checkpoints, for those who need to know that a state
// comes from a holder of the key: the file named by HM_CHECKPOINT_KEY_FILE,
// whose bytes (all of them, a line end included) are the key. Unset or empty,
// checkpoints carry their plain digest only, which shows a change made
// without re-sealing but not a deliberate re-seal.
// With a key, every checkpoint written also carries "hmac_sha256", the
// HMAC-SHA256 of the same text the digest covers, and a load refuses a
// checkpoint whose signature is missing or does not verify.
// Invariants: the key's bytes never appear in a message or an output; a
// message names the variable and the file only. The file is read each time a
// checkpoint is written or loaded.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "toolkit/error.hpp"

namespace hm {

inline constexpr const char* kCheckpointKeyVariable = "HM_CHECKPOINT_KEY_FILE";
// A key file larger than this is not a key (the key is hashed to 32 bytes anyway).
inline constexpr std::size_t kMaxCheckpointKeyBytes = 4096;

// The key, or nothing when HM_CHECKPOINT_KEY_FILE is unset or empty. Throws
// Error (kind usage) naming the file when it is set but cannot serve: missing,
// not a regular file, unreadable, empty or larger than kMaxCheckpointKeyBytes.
std::optional<std::string> checkpoint_key();

}  // namespace hm
