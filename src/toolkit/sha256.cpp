/*
 * Wraps libcrypto's digest context so that one class yields either a plain SHA-256 or an HMAC, as
 * hexadecimal text. The constructor chosen fixes the mode, and update and hex_digest then branch
 * on whether a key is set. Finalising ends the libcrypto context, so the order is construct,
 * update any number of times, then hex_digest once. The free functions compute a digest in one
 * call, compare two digests and check a digest's form.
 */
#include "toolkit/sha256.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <new>
#include <stdexcept>

namespace hm {

struct Sha256::Context {
  EVP_MD_CTX* md = nullptr;
  // Null means a plain digest; this pointer is the only record of the mode.
  EVP_PKEY* key = nullptr;  // set for HMAC
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr) throw std::bad_alloc();
  if (EVP_DigestInit_ex(context_->md, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, and Context frees nothing itself, so
    // the handle is released here.
    EVP_MD_CTX_free(context_->md);
    throw std::runtime_error("SHA-256 is not available from libcrypto");
  }
}

Sha256::Sha256(std::string_view key) : context_(std::make_unique<Context>()) {
  if (key.empty()) throw std::invalid_argument("an HMAC key is not empty");
  context_->md = EVP_MD_CTX_new();
  if (context_->md == nullptr) throw std::bad_alloc();
  context_->key = EVP_PKEY_new_raw_private_key(EVP_PKEY_HMAC, nullptr,
                                               reinterpret_cast<const unsigned char*>(key.data()), key.size());
  if (context_->key == nullptr ||
      EVP_DigestSignInit(context_->md, nullptr, EVP_sha256(), nullptr, context_->key) != 1) {
    // The key may be null here, which EVP_PKEY_free accepts.
    EVP_PKEY_free(context_->key);
    EVP_MD_CTX_free(context_->md);
    throw std::runtime_error("HMAC-SHA256 is not available from libcrypto");
  }
}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_->md);
  EVP_PKEY_free(context_->key);
}

void Sha256::update(std::string_view text) {
  // An empty view may carry a null data pointer, and adding no bytes leaves the digest unchanged.
  if (text.empty()) return;
  const int done = context_->key != nullptr ? EVP_DigestSignUpdate(context_->md, text.data(), text.size())
                                            : EVP_DigestUpdate(context_->md, text.data(), text.size());
  if (done != 1) {
    throw std::runtime_error("SHA-256 digest update failed");
  }
}

std::string Sha256::hex_digest() {
  unsigned char digest[EVP_MAX_MD_SIZE];
  std::size_t length = 0;
  if (context_->key != nullptr) {
    // EVP_DigestSignFinal reads length as the buffer's capacity and overwrites it with the bytes
    // written.
    length = sizeof digest;
    if (EVP_DigestSignFinal(context_->md, digest, &length) != 1) throw std::runtime_error("HMAC-SHA256 failed");
  } else {
    // EVP_DigestFinal_ex reports its length through an unsigned int, not a size_t.
    unsigned int md_length = 0;
    if (EVP_DigestFinal_ex(context_->md, digest, &md_length) != 1) throw std::runtime_error("SHA-256 digest failed");
    length = md_length;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(2 * length);
  for (std::size_t i = 0; i < length; ++i) {
    // High four bits first, so byte 0xa7 becomes "a7".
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

bool same_digest(std::string_view a, std::string_view b) {
  // Sizes are compared first because CRYPTO_memcmp reads a.size() bytes from both; texts of
  // different length return at once.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

bool is_sha256_hex(std::string_view text) {
  return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace hm
