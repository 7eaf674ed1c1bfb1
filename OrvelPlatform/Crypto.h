#pragma once
// Digests, message authentication, key derivation and encodings over OpenSSL. Byte
// strings are held in std::string.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace orvel::crypto {

std::string sha256(std::string_view data);  // 32 raw bytes
std::string hmacSHA256(std::string_view key, std::string_view data);  // 32 raw bytes
std::string pbkdf2HmacSHA256(std::string_view password, std::string_view salt, int iterations, std::size_t length);
// Cryptographically strong random bytes; throws std::runtime_error when none can be had.
std::string randomBytes(std::size_t count);

std::string hexLower(std::string_view bytes);
// Overwrites the bytes of a secret in a way the compiler cannot drop.
void wipe(std::string& secret);
// Standard base64; `padded` false drops the trailing '='.
std::string base64Encode(std::string_view bytes, bool padded = true);
// Accepts padded or unpadded standard base64; none for anything else.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace orvel::crypto
