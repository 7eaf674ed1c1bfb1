#include "OrvelDriverDynamoDB/PartiQLDialect.h"

namespace orvel {

std::string PartiQLDialect::quoteIdentifier(std::string_view identifier) const {
  std::string out = "\"";
  out.reserve(identifier.size() + 2);
  for (char c : identifier) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

std::string PartiQLDialect::limitClause(long long) const { return ""; }

std::string PartiQLDialect::blobLiteral(std::string_view bytes) const {
  static const char* hex = "0123456789abcdef";
  std::string out = "X'";
  out.reserve(bytes.size() * 2 + 3);
  for (unsigned char c : bytes) {
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 0x0F]);
  }
  out.push_back('\'');
  return out;
}

}  // namespace orvel
