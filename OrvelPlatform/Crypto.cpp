/*
 * Wraps OpenSSL's one-shot calls so that they take and return byte strings, and adds hex and
 * base64 coding written by hand. Each function stands alone and keeps no state of its own between
 * calls. Results of the digests, the key derivation and the random source are raw bytes that may
 * hold zeros, so they must be handled by length, or passed through hexLower or base64Encode before
 * they are shown as text.
 */
#include "OrvelPlatform/Crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <stdexcept>

namespace orvel::crypto {

namespace {
// Only the pointer type changes; nothing is copied, so the result is valid as long as the bytes
// behind `s`.
const unsigned char* bytes(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }
}  // namespace

std::string sha256(std::string_view data) {
  std::string out(32, '\0');
  unsigned int length = 0;
  EVP_Digest(data.data(), data.size(), reinterpret_cast<unsigned char*>(out.data()), &length, EVP_sha256(), nullptr);
  return out;
}

std::string hmacSHA256(std::string_view key, std::string_view data) {
  std::string out(32, '\0');
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), bytes(data), data.size(),
       reinterpret_cast<unsigned char*>(out.data()), &length);
  return out;
}

std::string pbkdf2HmacSHA256(std::string_view password, std::string_view salt, int iterations, std::size_t length) {
  std::string out(length, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), bytes(salt), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(length),
                        reinterpret_cast<unsigned char*>(out.data())) != 1)
    throw std::runtime_error("key derivation failed");
  return out;
}

std::string randomBytes(std::size_t count) {
  std::string out(count, '\0');
  // A count of 0 gives an empty string without asking OpenSSL.
  if (count && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw std::runtime_error("no random bytes available");
  return out;
}

std::string hexLower(std::string_view data) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  out.reserve(data.size() * 2);
  // The unsigned type matters: a plain char can be negative from 0x80 up, and the shift would then
  // index outside the table.
  for (unsigned char c : data) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 0x0F]);
  }
  return out;
}

std::string base64Encode(std::string_view data, bool padded) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((data.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Three bytes become four characters of 6 bits each; the one or two bytes left over are handled
  // after the loop.
  for (; i + 2 < data.size(); i += 3) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8 | (unsigned char)data[i + 2];
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
  }
  // One byte left gives two characters: "M" (0x4D) has the 6-bit groups 19 and 16, so "TQ", or
  // "TQ==" when padded.
  if (i + 1 == data.size()) {
    unsigned v = (unsigned char)data[i] << 16;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63]};
    if (padded) out += "==";
  } else if (i + 2 == data.size()) {
    unsigned v = (unsigned char)data[i] << 16 | (unsigned char)data[i + 1] << 8;
    out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63]};
    if (padded) out += "=";
  }
  return out;
}

// The length stays as it was, and copies of the secret held elsewhere are not touched.
void wipe(std::string& secret) { OPENSSL_cleanse(secret.data(), secret.size()); }

std::optional<std::string> base64Decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  // One character beyond a group of four carries 6 bits, too few for a byte, so no encoder writes
  // such a length.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : text) {
    int v = value(c);
    if (v < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    // A byte is taken out as soon as 8 bits are there. "TQ" gives 12 bits: the upper 8 are 0x4D,
    // and the 4 left over are dropped without being checked.
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

}  // namespace orvel::crypto
