#pragma once
// AWS Signature Version 4 ("AWS4-HMAC-SHA256", credentials in the Authorization header).
//
// Every header on the request is signed, plus "host"; header values are trimmed at the
// ends only; the path is decoded once and each segment encoded once.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

class SigV4Signer {
 public:
  SigV4Signer() = delete;

  // The secret is key material only: it is never sent, and nothing prints it.
  struct Credentials {
    std::string accessKeyID;
    std::string secretAccessKey;
    std::optional<std::string> sessionToken;  // absent and empty mean the same
  };

  // Sets X-Amz-Date, X-Amz-Security-Token (with a non-empty session token) and
  // Authorization on `request`, replacing fields of those names. `body` is the exact
  // bytes that will be sent. A request whose URL has no host is left untouched; an
  // empty method signs as "POST".
  static void sign(HTTPRequest& request, std::string_view body, const Credentials& credentials,
                   std::string_view region, std::string_view service, std::chrono::system_clock::time_point date);

  // The "host" value signed for `url`: the host, with ":" and the port when the URL
  // names one. None when the URL has no host.
  static std::optional<std::string> hostValue(std::string_view url);
  // "yyyyMMdd'T'HHmmss'Z'" in UTC.
  static std::string amzDate(std::chrono::system_clock::time_point date);
  static std::string awsURIEncode(std::string_view text, bool encodeSlash);
  static std::string canonicalURI(std::string_view url);
  static std::string canonicalQuery(std::string_view url);
  static std::string sha256Hex(std::string_view bytes);
};

}  // namespace orvel
