/*
 * Composes an error's user-facing text once, at construction, from its kind and message.
 */
#include "OrvelDataSourceKit/DataSourceError.h"

namespace orvel {

// The body reads message_, not message, which has already been moved from.
DataSourceError::DataSourceError(Kind kind, std::string message) : kind_(kind), message_(std::move(message)) {
  switch (kind_) {
    case Kind::connectionFailed: description_ = "Connection failed: " + message_; break;
    case Kind::connectionLost: description_ = "Connection lost: " + message_; break;
    case Kind::queryFailed: description_ = "Query failed: " + message_; break;
    case Kind::unsupported: description_ = "Unsupported: " + message_; break;
    // The fixed texts take no message; their factories pass an empty one.
    case Kind::cancelled: description_ = "Query cancelled"; break;
    case Kind::notConnected: description_ = "Not connected"; break;
  }
}

}  // namespace orvel
