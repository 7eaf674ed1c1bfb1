#pragma once
// The one error type through which every document, search and vector driver reports a
// failure; description() is the text the user sees.
#include <exception>
#include <string>

#include "OrvelPlatform/Error.h"

namespace orvel {

class DataSourceError : public Error {
 public:
  enum class Kind { connectionFailed, connectionLost, queryFailed, unsupported, cancelled, notConnected };

  static DataSourceError connectionFailed(std::string message) { return {Kind::connectionFailed, std::move(message)}; }
  static DataSourceError connectionLost(std::string message) { return {Kind::connectionLost, std::move(message)}; }
  static DataSourceError queryFailed(std::string message) { return {Kind::queryFailed, std::move(message)}; }
  static DataSourceError unsupported(std::string message) { return {Kind::unsupported, std::move(message)}; }
  static DataSourceError cancelled() { return {Kind::cancelled, {}}; }
  static DataSourceError notConnected() { return {Kind::notConnected, {}}; }

  Kind kind() const { return kind_; }
  // Empty for `cancelled` and `notConnected`.
  const std::string& message() const { return message_; }

  Category category() const noexcept override {
    return kind_ == Kind::cancelled ? Category::cancelled : Category::failure;
  }

 private:
  DataSourceError(Kind kind, std::string message);
  Kind kind_;
  std::string message_;
};

}  // namespace orvel
