/*
 * Checks host names and encodes text for use in URLs.
 */
#include "OrvelPlatform/URLText.h"

#include <algorithm>

namespace orvel::url {

namespace {

bool isUnreserved(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

std::string percentEncodedByte(unsigned char c) {
  static constexpr char digits[] = "0123456789ABCDEF";
  // The high four bits give the first digit and the low four the second: "/" is 0x2F and becomes
  // "%2F".
  return {'%', digits[c >> 4], digits[c & 0x0F]};
}

}  // namespace

std::optional<std::string> hostForURL(std::string_view host) {
  auto isHex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  std::string_view inner = host;
  if (inner.size() >= 2 && inner.front() == '[' && inner.back() == ']') inner = inner.substr(1, inner.size() - 2);
  // A colon marks an IPv6 address: "::1" and "[::1]" both come out as "[::1]", while "host:80" is
  // refused because "h" is no hex digit.
  if (inner.find(':') != std::string_view::npos) {
    if (!std::all_of(inner.begin(), inner.end(), [&](char c) { return isHex(c) || c == ':' || c == '.'; }))
      return std::nullopt;
    return "[" + std::string(inner) + "]";
  }
  // The sizes differ only when brackets were taken off, so brackets without a colon inside, as in
  // "[abc]", are refused.
  if (inner.size() != host.size() || host.empty()) return std::nullopt;
  // Bytes from 0x80 up pass, so a non-ASCII name in UTF-8 is returned as it is, not encoded.
  const bool plain = std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
  });
  if (!plain) return std::nullopt;
  return std::string(host);
}

std::string percentEncoded(std::string_view text, std::string_view alsoKept) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (isUnreserved(c) || alsoKept.find(ch) != std::string_view::npos)
      out += ch;
    else
      out += percentEncodedByte(c);
  }
  return out;
}

std::string pathSegment(std::string_view text) {
  // percentEncoded keeps dots, so these two texts need a case of their own; ".." becomes "%2E%2E".
  if (text == "." || text == "..") {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) out += "%2E";
    return out;
  }
  return percentEncoded(text);
}

}  // namespace orvel::url
