/*
 * Turns a failure kind and its message into the text shown to the user. The factories choose the
 * kind and the constructor composes description_ from it. Those with more to tell construct first,
 * then set the extra fields and, where needed, replace the text.
 */
#include "OrvelDriverKit/DriverError.h"

namespace orvel {

// The text is built from the member message_, as the parameter has been moved from by then.
DriverError::DriverError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {
  switch (kind_) {
    case Kind::connectionFailed:
      description_ = "Connection failed: " + message_;
      break;
    case Kind::connectionLost:
      description_ = "Connection lost: " + message_;
      break;
    case Kind::queryFailed:
      description_ = "Query failed: " + message_;
      break;
    case Kind::unsupported:
      description_ = "Unsupported: " + message_;
      break;
    case Kind::sshHostKeyChanged:
      break;  // filled in by the factory, which knows the port
    case Kind::cancelled:
      description_ = "Query cancelled";
      break;
    case Kind::notConnected:
      description_ = "Not connected";
      break;
    case Kind::refusedAsWrite:
      description_ = "Not run as a read: " + message_;
      break;
  }
}

DriverError DriverError::connectionFailed(std::string r) { return {Kind::connectionFailed, std::move(r)}; }
DriverError DriverError::connectionLost(std::string r) { return {Kind::connectionLost, std::move(r)}; }
DriverError DriverError::unsupported(std::string w) { return {Kind::unsupported, std::move(w)}; }
DriverError DriverError::cancelled() { return {Kind::cancelled, {}}; }
DriverError DriverError::notConnected() { return {Kind::notConnected, {}}; }
DriverError DriverError::refusedAsWrite(std::string r) { return {Kind::refusedAsWrite, std::move(r)}; }

DriverError DriverError::staleProof(std::string r) {
  DriverError e(Kind::refusedAsWrite, std::move(r));
  // The kind stays refusedAsWrite, so only isStaleProof() tells the two apart.
  e.staleProof_ = true;
  return e;
}

DriverError DriverError::queryFailed(std::string message, std::optional<std::int32_t> code) {
  DriverError e(Kind::queryFailed, std::move(message));
  e.code_ = code;
  // Any code replaces the constructor's text, even 0: code 7 with "bad table" gives "Query failed
  // (7): bad table".
  if (code) e.description_ = "Query failed (" + std::to_string(*code) + "): " + e.message_;
  return e;
}

DriverError DriverError::sshHostKeyChanged(std::string host, int port, std::string stored, std::string presented) {
  // The host is stored as message_, which host() also returns; the text below reads it there
  // because the parameter is now moved from.
  DriverError e(Kind::sshHostKeyChanged, std::move(host));
  e.port_ = port;
  e.stored_ = std::move(stored);
  e.presented_ = std::move(presented);
  e.description_ = "The SSH host key for " + e.message_ + ":" + std::to_string(port) +
                   " has changed. This could be a man-in-the-middle attack. The connection was refused.";
  return e;
}

}  // namespace orvel
