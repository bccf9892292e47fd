/*
 * Turns seeds of several forms into a list of 32-bit words for the core generator, and counts
 * draws by range for a DrawRecord. seed, seed_decimal and, through it, seed_from_system end in
 * seed_words, so equal numbers start equal streams whatever form they came in.
 */
#include "toolkit/entropy_generator.hpp"

#include <random>
#include <stdexcept>
#include <string>

namespace hm {

void EntropyGenerator::seed_words(std::span<const std::uint32_t> words) {
  // High zero words are dropped so that one number has one key: seed(5) passes {5, 0} and is
  // seeded with the single word 5. Zero itself keeps one word.
  std::size_t length = words.size();
  while (length > 0 && words[length - 1] == 0) --length;
  if (length == 0) {
    const std::uint32_t zero = 0;
    core_.seed_by_array(&zero, 1);
  } else {
    core_.seed_by_array(words.data(), length);
  }
}

void EntropyGenerator::seed(std::uint64_t s) {
  const std::uint32_t words[2] = {static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(s >> 32)};
  seed_words(words);
}

void EntropyGenerator::seed_decimal(std::string_view decimal) {
  if (decimal.empty()) throw std::invalid_argument("entropy seed is empty; expected a whole number >= 0");
  std::vector<std::uint32_t> words;  // little-endian base 2^32
  for (char ch : decimal) {
    if (ch < '0' || ch > '9') {
      throw std::invalid_argument("entropy seed '" + std::string(decimal) + "' is not a decimal whole number >= 0");
    }
    std::uint64_t carry = static_cast<std::uint64_t>(ch - '0');
    // Multiplies the number so far by ten and adds the digit, carrying into the next word;
    // "4294967296" ends as the words 0 and 1.
    for (auto& w : words) {
      std::uint64_t v = static_cast<std::uint64_t>(w) * 10u + carry;
      w = static_cast<std::uint32_t>(v);
      carry = v >> 32;
    }
    if (carry) words.push_back(static_cast<std::uint32_t>(carry));
  }
  seed_words(words);
}

// REQUIRES: record_ is not null; below() checks that before calling.
void EntropyGenerator::note_below(std::uint64_t n) {
  if (n < DrawRecord::kTableSize) {
    if (record_->below_calls.size() <= n) record_->below_calls.resize(n + 1);
    ++record_->below_calls[n];
  } else {
    record_->large_below.push_back(n);
  }
}

std::string EntropyGenerator::seed_from_system() {
  std::random_device device;
  std::uint32_t words[4];
  for (auto& w : words) w = device();
  // Decimal text of the 128-bit number whose 32-bit words, least significant first, are `words`.
  std::string digits;
  std::uint32_t n[4] = {words[3], words[2], words[1], words[0]};  // most significant first
  // Long division by ten from the top word down; each round yields the lowest digit left, hence
  // the reversal below.
  while (n[0] | n[1] | n[2] | n[3]) {
    std::uint64_t remainder = 0;
    for (auto& part : n) {
      const std::uint64_t v = (remainder << 32) | part;
      part = static_cast<std::uint32_t>(v / 10);
      remainder = v % 10;
    }
    digits.push_back(static_cast<char>('0' + remainder));
  }
  if (digits.empty()) digits.push_back('0');
  std::string decimal(digits.rbegin(), digits.rend());
  // Seeding from the text itself ties the returned seed to the stream it started.
  seed_decimal(decimal);
  return decimal;
}

}  // namespace hm
