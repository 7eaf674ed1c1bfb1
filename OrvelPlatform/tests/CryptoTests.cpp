/*
 * Checks the crypto helpers against published test vectors, and Base64 with and without padding in
 * both directions.
 */
#include <gtest/gtest.h>

#include "OrvelPlatform/Crypto.h"

using namespace orvel::crypto;

TEST(Crypto, KnownAnswers) {
  EXPECT_EQ(hexLower(sha256("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 4231, test case 2.
  EXPECT_EQ(hexLower(hmacSHA256("Jefe", "what do ya want for nothing?")),
            "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  // RFC 7914 section 11, PBKDF2-HMAC-SHA256 with 1 iteration.
  EXPECT_EQ(hexLower(pbkdf2HmacSHA256("passwd", "salt", 1, 64)).substr(0, 32), "554dd37fe6a9693b2cee02541a3cf978");
  EXPECT_EQ(randomBytes(16).size(), 16u);
  // Two random 16-byte strings are equal once in 2^128 tries, so a match here means that the bytes
  // are not random.
  EXPECT_NE(randomBytes(16), randomBytes(16));
}

TEST(Crypto, Base64) {
  struct Case {
    const char* raw;
    const char* padded;
    const char* unpadded;
  };
  const Case cases[] = {{"", "", ""}, {"f", "Zg==", "Zg"}, {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"},
                        {"foob", "Zm9vYg==", "Zm9vYg"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64Encode(c.raw), c.padded);
    EXPECT_EQ(base64Encode(c.raw, false), c.unpadded);
    EXPECT_EQ(base64Decode(c.padded), c.raw);
    EXPECT_EQ(base64Decode(c.unpadded), c.raw);
  }
  // A character outside the alphabet is refused, and so is a lone one, which carries 6 bits and
  // cannot make a byte.
  EXPECT_FALSE(base64Decode("Zm9v!"));
  EXPECT_FALSE(base64Decode("Z"));
  // The length is passed because the data begins with a zero byte, where a C string would end.
  EXPECT_EQ(base64Decode(base64Encode(std::string("\x00\xFF\x10", 3))), std::string("\x00\xFF\x10", 3));
}
