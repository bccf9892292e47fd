// Sha256: the SHA-256 digest of a text fed in pieces, computed by OpenSSL's
// libcrypto (the EVP interface). Used to seal a checkpoint's content, so that
// a state edited after it was written is recognised when it is loaded.
// Invariants: hex_digest() may be called once, after every update(); the
// digest is written as 64 lower-case hexadecimal digits.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace hm {

class Sha256 {
 public:
  Sha256();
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

// Whether `text` has the form hex_digest() writes.
bool is_sha256_hex(std::string_view text);

}  // namespace hm
