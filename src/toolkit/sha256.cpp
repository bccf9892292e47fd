/*
 * Hashes text through one libcrypto digest context that the constructor prepares, update() feeds
 * and hex_digest() finishes, turning failed calls into exceptions.
 */
#include "toolkit/sha256.hpp"

#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace hm {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr) throw std::bad_alloc();
  if (EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when the constructor throws, so the context is freed here.
    EVP_MD_CTX_free(context_->md);
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(context_->md); }

void Sha256::update(std::string_view text) {
  // Empty text adds nothing to the digest, and its data() may be null.
  if (text.empty()) return;
  if (EVP_DigestUpdate(context_->md, text.data(), text.size()) != 1) {
    throw std::runtime_error("SHA-256 digest update failed");
  }
}

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(context_->md, digest, &length) != 1) {
    throw std::runtime_error("SHA-256 digest failed");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first: byte 0x3a gives 3, then 10, written "3a".
    text.push_back(kHex[digest[i] >> 4]);
    text.push_back(kHex[digest[i] & 0xf]);
  }
  return text;
}

std::string sha256_hex(std::string_view text) {
  Sha256 digest;
  digest.update(text);
  return digest.hex_digest();
}

bool is_sha256_hex(std::string_view text) {
  // Upper-case digits are refused, since hex_digest() writes only lower-case ones.
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace hm
