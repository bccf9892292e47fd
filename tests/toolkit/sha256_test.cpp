// The digest and its keyed form on published answers: FIPS 180-2's "abc" and
// RFC 4231's HMAC-SHA256 cases 1, 2 and 6 (a key longer than the block).
#include "toolkit/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace hm {
namespace {

// The empty update in the middle must leave the running state as it was, and the split must not
// matter: "a", "" and "bc" feed the same three bytes as "abc".
TEST(Sha256, PlainDigestMatchesThePublishedAnswerWhetherFedWholeOrInPieces) {
  const std::string expected = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  EXPECT_EQ(sha256_hex("abc"), expected);
  Sha256 pieces;
  pieces.update("a");
  pieces.update("");
  pieces.update("bc");
  EXPECT_EQ(pieces.hex_digest(), expected);
}

TEST(Sha256, KeyedDigestMatchesRfc4231) {
  struct Case {
    std::string key;
    std::string data;
    const char* mac;
  };
  // The 131-byte key exceeds SHA-256's 64-byte block, so HMAC hashes it down first; the 20-byte
  // and 4-byte keys are padded instead.
  const Case cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
      {"Jefe", "what do ya want for nothing?", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {std::string(131, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
  };
  for (const Case& c : cases) {
    Sha256 mac(c.key);
    mac.update(c.data);
    EXPECT_EQ(mac.hex_digest(), c.mac) << c.data;
  }
}

TEST(Sha256, SameDigestComparesWholeTexts) {
  EXPECT_TRUE(same_digest("ab12", "ab12"));
  EXPECT_FALSE(same_digest("ab12", "ab13"));
  // A shared prefix is not enough: texts of unequal length differ.
  EXPECT_FALSE(same_digest("ab12", "ab1"));
  // The explicit empty view selects the keyed constructor, which refuses an empty key by throwing;
  // Sha256 without an argument gives the plain digest.
  EXPECT_THROW(Sha256(std::string_view{}), std::invalid_argument);
}

}  // namespace
}  // namespace hm
