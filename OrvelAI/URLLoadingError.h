#pragma once
// The URL-loading failure codes the chat words and classifies, read from the HTTP layer's
// errors. The layer reports name resolution, connection and protocol failures as one
// kind, so those are told apart by libcurl's message text.
#include <exception>
#include <optional>

namespace orvel {

enum class URLLoadingCode {
  notConnectedToInternet,
  networkConnectionLost,
  dataNotAllowed,
  cannotConnectToHost,
  cannotFindHost,
  timedOut,
  dnsLookupFailed,
  cancelled,
  other,
};

// None when the error is not a failure of the HTTP layer.
std::optional<URLLoadingCode> urlLoadingCode(std::exception_ptr error);

}  // namespace orvel
