/*
 * Signs an HTTP request in place. The date and token fields are set first, because the signature
 * covers the headers found on the request at that point. Method, path, query, headers and body
 * hash then form one canonical text, whose hash goes into the string to sign. A key derived from
 * the secret signs that string, and the result lands in Authorization. The URL helpers share no
 * state: each parses the URL again through parseURL.
 */
#include "OrvelDriverDynamoDB/SigV4Signer.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "OrvelPlatform/Crypto.h"

namespace orvel {

namespace {

// The parts of a URL the signature needs, read with libcurl's URL parser.
struct URLParts {
  std::string host;
  std::optional<std::string> port;  // only when the URL names one
  std::string decodedPath;
  std::optional<std::string> rawQuery;
};

std::optional<URLParts> parseURL(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  if (!handle) return std::nullopt;
  const std::string text(url);
  // CURLU_PATH_AS_IS keeps "." and ".." segments, which libcurl would otherwise resolve. The copy
  // in `text` supplies the terminating null that a string_view doesn't promise.
  if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_PATH_AS_IS) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, flags) != CURLUE_OK || !value) return std::nullopt;
    std::string result(value);
    // libcurl allocates the text, so it is copied and then released with curl_free.
    curl_free(value);
    return result;
  };
  URLParts parts;
  auto host = part(CURLUPART_HOST, 0);
  if (!host || host->empty()) return std::nullopt;
  parts.host = *host;
  // Without CURLU_DEFAULT_PORT, a URL that names no port gives none here instead of the default of
  // its scheme.
  parts.port = part(CURLUPART_PORT, 0);
  parts.decodedPath = part(CURLUPART_PATH, CURLU_URLDECODE).value_or("");
  // Kept encoded, because decoding before the split would turn %26 into a separator.
  parts.rawQuery = part(CURLUPART_QUERY, 0);
  return parts;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Resolves %XX escapes; a "+" stays a "+", a malformed escape stays as written.
std::string percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text, so a trailing "%4" is copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = hexDigit(text[i + 1]), low = hexDigit(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out.push_back(static_cast<char>(high * 16 + low));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::string lowerASCII(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace

std::optional<std::string> SigV4Signer::hostValue(std::string_view url) {
  auto parts = parseURL(url);
  if (!parts) return std::nullopt;
  return parts->port ? parts->host + ":" + *parts->port : parts->host;
}

std::string SigV4Signer::amzDate(std::chrono::system_clock::time_point date) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(date);
  std::tm utc{};
  // gmtime_r fills the caller's buffer, so concurrent signings don't share the static one of
  // gmtime.
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &utc);
  return text;
}

std::string SigV4Signer::awsURIEncode(std::string_view text, bool encodeSlash) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // The bytes must be unsigned: a negative char shifted right by 4 would index in front of `hex`.
  // Byte 0xC3 gives "%C3".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~';
    if (unreserved || (c == '/' && !encodeSlash)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0F]);
    }
  }
  return out;
}

std::string SigV4Signer::canonicalURI(std::string_view url) {
  auto parts = parseURL(url);
  std::string path = parts ? parts->decodedPath : "";
  // A URL that can't be parsed also ends up as "/".
  if (path.empty()) path = "/";
  std::string out;
  std::size_t start = 0;
  while (true) {
    const auto slash = path.find('/', start);
    // The path is cut at its slashes, so they stay literal while each segment is encoded: "/a%20b"
    // is decoded to "/a b" and comes out as "/a%20b". For the last segment the length is too large
    // and substr clamps it.
    out += awsURIEncode(std::string_view(path).substr(start, slash - start), true);
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

std::string SigV4Signer::canonicalQuery(std::string_view url) {
  auto parts = parseURL(url);
  if (!parts || !parts->rawQuery || parts->rawQuery->empty()) return "";
  std::vector<std::pair<std::string, std::string>> pairs;
  std::string_view query = *parts->rawQuery;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (item.empty()) continue;
    const auto equals = item.find('=');
    // Only the first "=" separates: "a=b=c" has the name "a" and the value "b=c", which is encoded
    // as "b%3Dc".
    const std::string name = percentDecode(item.substr(0, equals));
    const std::string value = equals == std::string_view::npos ? "" : percentDecode(item.substr(equals + 1));
    pairs.emplace_back(awsURIEncode(name, true), awsURIEncode(value, true));
  }
  // Sorted after encoding, by name and then by value, as the signature requires. "b=2&&a" loses
  // its empty item and becomes "a=&b=2"; a name without "=" gains one.
  std::sort(pairs.begin(), pairs.end());
  std::string out;
  for (const auto& [name, value] : pairs) {
    if (!out.empty()) out += '&';
    out += name + "=" + value;
  }
  return out;
}

std::string SigV4Signer::sha256Hex(std::string_view bytes) { return crypto::hexLower(crypto::sha256(bytes)); }

void SigV4Signer::sign(HTTPRequest& request, std::string_view body, const Credentials& credentials,
                       std::string_view region, std::string_view service, std::chrono::system_clock::time_point date) {
  const auto host = hostValue(request.url);
  if (!host) return;
  const std::string method = request.method.empty() ? "POST" : request.method;
  const std::string requestTime = amzDate(date);
  // The first eight characters are yyyyMMdd. Taking them from requestTime keeps the scope and
  // X-Amz-Date on the same day, even around midnight.
  const std::string dateStamp = requestTime.substr(0, 8);

  request.headers.set("X-Amz-Date", requestTime);
  if (credentials.sessionToken && !credentials.sessionToken->empty())
    request.headers.set("X-Amz-Security-Token", *credentials.sessionToken);

  std::map<std::string, std::string> canonicalHeaders{{"host", *host}};
  // The map orders the names, as the canonical form requires, and holds each lower-case name once.
  // A Host field on the request takes the place of the value from the URL.
  for (const auto& [name, value] : request.headers) canonicalHeaders[lowerASCII(name)] = std::string(trimSpacesAndTabs(value));
  std::string headerBlock, signedHeaders;
  for (const auto& [name, value] : canonicalHeaders) {
    headerBlock += name + ":" + value + "\n";
    if (!signedHeaders.empty()) signedHeaders += ';';
    signedHeaders += name;
  }

  // Each header line ends in a line break, so the extra one leaves the blank line the format
  // demands before the signed names.
  const std::string canonicalRequest = method + "\n" + canonicalURI(request.url) + "\n" + canonicalQuery(request.url) +
                                       "\n" + headerBlock + "\n" + signedHeaders + "\n" + sha256Hex(body);
  const std::string scope = dateStamp + "/" + std::string(region) + "/" + std::string(service) + "/aws4_request";
  const std::string stringToSign = "AWS4-HMAC-SHA256\n" + requestTime + "\n" + scope + "\n" + sha256Hex(canonicalRequest);

  // Each digest is the key of the next step, in the order of the scope: date, region, service,
  // "aws4_request". The digests are passed on unconverted; only the final signature is written as
  // hex.
  std::string key = crypto::hmacSHA256("AWS4" + credentials.secretAccessKey, dateStamp);
  key = crypto::hmacSHA256(key, region);
  key = crypto::hmacSHA256(key, service);
  key = crypto::hmacSHA256(key, "aws4_request");
  const std::string signature = crypto::hexLower(crypto::hmacSHA256(key, stringToSign));

  request.headers.set("Authorization", "AWS4-HMAC-SHA256 Credential=" + credentials.accessKeyID + "/" + scope +
                                           ", SignedHeaders=" + signedHeaders + ", Signature=" + signature);
}

}  // namespace orvel
