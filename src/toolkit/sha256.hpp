// Sha256: the SHA-256 digest of a text fed in pieces, computed by OpenSSL's
// libcrypto (the EVP interface), or with a key, the HMAC-SHA256 of the text
// (RFC 2104). The plain digest seals a checkpoint's content, so that a state
// changed after it was written without re-sealing is recognised when it is
// loaded; anyone can compute it again over an edited text, so only the keyed
// form shows that the text comes from a holder of the key.
// Invariants: hex_digest() may be called once, after every update(); the
// digest is written as 64 lower-case hexadecimal digits; the key is not kept
// by this object beyond libcrypto's own context.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hm {

class Sha256 {
 public:
  Sha256();
  // HMAC-SHA256 with `key` (any bytes, not empty).
  explicit Sha256(std::string_view key);
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view text);
  // The digest of everything passed to update(), as 64 lower-case hex digits.
  std::string hex_digest();

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

// The digest of one text, as 64 lower-case hex digits.
std::string sha256_hex(std::string_view text);

// Whether two digests are equal, in a time that does not depend on where they differ.
bool same_digest(std::string_view a, std::string_view b);

// Whether `text` has the form hex_digest() writes.
bool is_sha256_hex(std::string_view text);

}  // namespace hm
