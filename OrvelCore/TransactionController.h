#pragma once
// The explicit-transaction state of one editor on one session (main actor). Each
// transaction statement runs through the query service like any other statement.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvelCore/Session.h"
#include "OrvelPlatform/Signal.h"

namespace orvel {

class TransactionController : public std::enable_shared_from_this<TransactionController> {
 public:
  using Done = std::function<void(bool succeeded)>;

  static std::shared_ptr<TransactionController> make();

  bool isActive() const { return isActive_; }
  bool autoCommit() const { return autoCommit_; }
  const std::optional<std::string>& lastError() const { return lastError_; }

  // Each runs its statement and calls `done` on the main actor with the outcome.
  void beginIfNeeded(const Session& session, Done done);
  void begin(const Session& session, Done done);
  void commit(const Session& session, Done done);
  void rollback(const Session& session, Done done);
  // Turning auto-commit on commits an open transaction; turning it off sends nothing.
  void setAutoCommit(bool on, const Session& session, Done done = nullptr);

  Signal<> changed;

 private:
  TransactionController() = default;
  void run(const std::string& sql, const Session& session, bool activeAfter, Done done);
  void setActive(bool active);
  void setLastError(std::optional<std::string> error);

  bool isActive_ = false;
  bool autoCommit_ = true;
  std::optional<std::string> lastError_;
};

}  // namespace orvel
