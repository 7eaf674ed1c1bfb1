/*
 * Turns a caught exception into a URLLoadingCode. The kind of an HTTPError settles the code
 * directly, except for transport failures, which transportCode sorts by searching the message.
 */
#include "OrvelAI/URLLoadingError.h"

#include <string>

#include "OrvelAI/AIText.h"
#include "OrvelPlatform/HTTPSession.h"

namespace orvel {

namespace {

// The order of the tests matters because a message can match several: "Failed to connect to h:
// Connection timed out" also holds "connect to", but counts as timedOut. The pieces must be lower
// case, as the text is lowered first.
URLLoadingCode transportCode(const std::string& message) {
  const std::string text = aitext::asciiLowercased(message);
  auto has = [&](const char* piece) { return text.find(piece) != std::string::npos; };
  if (has("timed out") || has("timeout")) return URLLoadingCode::timedOut;
  if (has("resolve")) return URLLoadingCode::cannotFindHost;
  if (has("network is unreachable") || has("no route to host")) return URLLoadingCode::notConnectedToInternet;
  if (has("connection refused") || has("connect to") || has("couldn't connect") || has("could not connect"))
    return URLLoadingCode::cannotConnectToHost;
  if (has("reset") || has("recv failure") || has("send failure") || has("empty reply") || has("broken pipe") ||
      has("transfer closed") || has("receiving data") || has("connection lost") || has("connection died"))
    return URLLoadingCode::networkConnectionLost;
  return URLLoadingCode::other;
}

}  // namespace

std::optional<URLLoadingCode> urlLoadingCode(std::exception_ptr error) {
  if (!error) return std::nullopt;
  // Rethrowing is how the type behind an exception_ptr is found; the last handler keeps anything
  // else from escaping.
  try {
    std::rethrow_exception(error);
  } catch (const HTTPError& e) {
    switch (e.kind()) {
      case HTTPError::Kind::timedOut: return URLLoadingCode::timedOut;
      case HTTPError::Kind::cancelled: return URLLoadingCode::cancelled;
      case HTTPError::Kind::invalidRequest: return URLLoadingCode::other;
      case HTTPError::Kind::transport: return transportCode(e.what());
    }
    return URLLoadingCode::other;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace orvel
