/*
 * Computes the client's half of a SCRAM-SHA-256 login and reads the server's first message,
 * keeping no state between calls. A nonce goes into clientFirst, whose bare text
 * clientFirstMessage prefixes for sending; the server's answer goes through parseServerFirst, and
 * clientFinal joins both results with the password. The same ClientFirst must be used throughout,
 * because its nonce and exact text enter the proof. clientFinal also returns the signature
 * expected from the server, for the caller to compare.
 */
#include "OrvelDriverMongo/SCRAM.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string_view>

#include "OrvelPlatform/Crypto.h"

namespace orvel {

SCRAM::SCRAMError::SCRAMError(Kind kind, std::string detail) : kind_(kind) {
  // Only malformedServerMessage uses the detail; the other kinds have fixed texts.
  switch (kind_) {
    case Kind::malformedServerMessage: description_ = "Malformed SCRAM server message: " + detail; break;
    case Kind::nonceMismatch: description_ = "SCRAM server nonce did not extend the client nonce"; break;
    case Kind::serverSignatureMismatch: description_ = "SCRAM server signature verification failed"; break;
  }
}

namespace {

std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  // The search resumes behind the inserted text. Otherwise replacing "=" with "=3D" would find its
  // own "=" again and never end.
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// b must be at least as long as a; clientFinal passes two 32-byte digests.
std::string xorBytes(const std::string& a, const std::string& b) {
  std::string out(a.size(), '\0');
  for (std::size_t i = 0; i < a.size(); ++i) out[i] = static_cast<char>(a[i] ^ b[i]);
  return out;
}

// An optional sign and digits only, within 64 bits.
std::optional<std::int64_t> parseInteger(const std::string& text) {
  std::string_view digits = text;
  // from_chars accepts a leading minus but no plus, so the plus is removed here, and "+-5" is
  // refused rather than read as -5.
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Requiring the parse to reach the end refuses trailing characters, as in "4096x".
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::string SCRAM::makeClientNonce() { return crypto::base64Encode(crypto::randomBytes(24)); }

std::string SCRAM::escapeUsername(const std::string& username) {
  // The order matters: "a,b=c" becomes "a,b=3Dc" and then "a=2Cb=3Dc". Escaping commas first would
  // turn their "=2C" into "=3D2C".
  return replaceAll(replaceAll(username, "=", "=3D"), ",", "=2C");
}

SCRAM::ClientFirst SCRAM::clientFirst(const std::string& username, const std::string& nonce) {
  return {"n=" + escapeUsername(username) + ",r=" + nonce, nonce};
}

std::string SCRAM::clientFirstMessage(const ClientFirst& first) { return "n,," + first.bare; }

std::map<std::string, std::string> SCRAM::parseFields(const std::string& message) {
  std::map<std::string, std::string> fields;
  std::size_t start = 0;
  while (start <= message.size()) {
    std::size_t comma = message.find(',', start);
    if (comma == std::string::npos) comma = message.size();
    const std::string part = message.substr(start, comma - start);
    // Splitting at the first "=" keeps base64 padding in the value: "s=QUI=" gives "QUI=" under
    // "s". A part without "=" is dropped.
    if (const auto equals = part.find('='); equals != std::string::npos)
      fields[part.substr(0, equals)] = part.substr(equals + 1);
    start = comma + 1;
  }
  return fields;
}

SCRAM::ServerFirst SCRAM::parseServerFirst(const std::string& message) {
  auto fields = parseFields(message);
  ServerFirst first;
  // The signed text must match the server's byte for byte, so the message is kept whole, not
  // rebuilt from its fields.
  first.raw = message;
  auto nonce = fields.find("r");
  if (nonce == fields.end()) throw SCRAMError::malformedServerMessage("missing r=");
  first.nonce = nonce->second;
  auto salt = fields.find("s");
  std::optional<std::string> decoded = salt == fields.end() ? std::nullopt : crypto::base64Decode(salt->second);
  if (!decoded) throw SCRAMError::malformedServerMessage("missing/invalid s=");
  first.salt = std::move(*decoded);
  auto iterations = fields.find("i");
  auto count = iterations == fields.end() ? std::nullopt : parseInteger(iterations->second);
  // A count beyond what the key derivation takes is refused rather than truncated.
  if (!count || *count > std::numeric_limits<int>::max()) throw SCRAMError::malformedServerMessage("missing/invalid i=");
  first.iterations = static_cast<int>(std::max<std::int64_t>(*count, std::numeric_limits<int>::min()));
  return first;
}

SCRAM::ClientFinal SCRAM::clientFinal(const std::string& password, const ClientFirst& clientFirst,
                                      const ServerFirst& serverFirst) {
  if (serverFirst.nonce.compare(0, clientFirst.nonce.size(), clientFirst.nonce) != 0 ||
      serverFirst.nonce.size() < clientFirst.nonce.size())
    throw SCRAMError::nonceMismatch();
  // A count of 1 or less derives from the first block alone.
  const std::string salted = crypto::pbkdf2HmacSHA256(password, serverFirst.salt, std::max(1, serverFirst.iterations), 32);
  const std::string clientKey = crypto::hmacSHA256(salted, "Client Key");
  const std::string storedKey = crypto::sha256(clientKey);
  const std::string withoutProof = "c=biws,r=" + serverFirst.nonce;
  // The proof covers the final message without itself, so ",p=" is appended only after signing.
  const std::string authMessage = clientFirst.bare + "," + serverFirst.raw + "," + withoutProof;
  // A server holding only storedKey can compute the same HMAC, XOR it out of the proof and check
  // that the recovered key hashes to storedKey.
  const std::string proof = xorBytes(clientKey, crypto::hmacSHA256(storedKey, authMessage));
  const std::string serverKey = crypto::hmacSHA256(salted, "Server Key");
  return {withoutProof + ",p=" + crypto::base64Encode(proof), crypto::hmacSHA256(serverKey, authMessage)};
}

}  // namespace orvel
