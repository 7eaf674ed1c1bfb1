#pragma once
// The one error type through which every SQL-family driver reports a failure;
// description() (of the root orvel::Error) is the text the user sees.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "OrvelPlatform/Error.h"

namespace orvel {

class DriverError : public Error {
 public:
  enum class Kind {
    connectionFailed,
    connectionLost,
    queryFailed,
    unsupported,
    sshHostKeyChanged,
    cancelled,
    notConnected,
    // A statement run in the engine's read-only mode that the engine would not run there
    // (it writes), or that could not be run so because a transaction is open: the user is
    // asked instead.
    refusedAsWrite,
  };

  static DriverError connectionFailed(std::string reason);
  static DriverError connectionLost(std::string reason);
  static DriverError queryFailed(std::string message, std::optional<std::int32_t> code = std::nullopt);
  static DriverError unsupported(std::string what);
  static DriverError sshHostKeyChanged(std::string host, int port, std::string stored, std::string presented);
  static DriverError cancelled();
  static DriverError notConnected();
  static DriverError refusedAsWrite(std::string reason);
  // refusedAsWrite for a read a catalogue check vouched for whose check no longer held at
  // its run (a definition it reaches changed, or what it reads could not be held): a
  // proof made anew over the catalogue as it now is may hold, where the server's own
  // refusal of a write would only come again.
  static DriverError staleProof(std::string reason);

  Kind kind() const { return kind_; }
  // The reason, message or unsupported feature; the host for sshHostKeyChanged.
  const std::string& message() const { return message_; }
  std::optional<std::int32_t> code() const { return code_; }
  bool isStaleProof() const { return staleProof_; }
  const std::string& host() const { return message_; }
  int port() const { return port_; }
  const std::string& storedFingerprint() const { return stored_; }
  const std::string& presentedFingerprint() const { return presented_; }

  Category category() const noexcept override {
    return kind_ == Kind::cancelled ? Category::cancelled : Category::failure;
  }

 private:
  DriverError(Kind kind, std::string message);
  Kind kind_;
  std::string message_;
  std::optional<std::int32_t> code_;
  int port_ = 0;
  bool staleProof_ = false;
  std::string stored_, presented_;
};

}  // namespace orvel
