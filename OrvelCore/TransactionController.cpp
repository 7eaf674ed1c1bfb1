/*
 * Opens and closes transactions by sending statements, and moves the active flag only once a
 * statement has succeeded. The public calls decide whether anything has to be sent and hand it to
 * run(), which records the error, then the flag, and then reports to `done`. When nothing needs
 * sending, `done` is called with true before the call returns.
 */
#include "OrvelCore/TransactionController.h"

#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"

namespace orvel {

// run() uses shared_from_this(), which needs a shared_ptr owner; the private constructor makes
// this the way to get one, and also rules out std::make_shared.
std::shared_ptr<TransactionController> TransactionController::make() {
  return std::shared_ptr<TransactionController>(new TransactionController);
}

void TransactionController::beginIfNeeded(const Session& session, Done done) {
  if (autoCommit_ || isActive_) {
    if (done) done(true);
    return;
  }
  begin(session, std::move(done));
}

// Sends the statement even if a transaction is already active; beginIfNeeded() is the call that
// checks first.
void TransactionController::begin(const Session& session, Done done) {
  run(session.dialect->beginTransactionSQL(), session, true, std::move(done));
}

void TransactionController::commit(const Session& session, Done done) {
  if (!isActive_) {
    if (done) done(true);
    return;
  }
  run("COMMIT", session, false, std::move(done));
}

void TransactionController::rollback(const Session& session, Done done) {
  if (!isActive_) {
    if (done) done(true);
    return;
  }
  run("ROLLBACK", session, false, std::move(done));
}

void TransactionController::setAutoCommit(bool on, const Session& session, Done done) {
  // The mode changes and is announced before the COMMIT is sent, so listeners can see auto-commit
  // on while the transaction is still active.
  if (on != autoCommit_) {
    autoCommit_ = on;
    changed.emit();
  }
  if (on && isActive_) {
    run("COMMIT", session, false, std::move(done));
    return;
  }
  if (done) done(true);
}

void TransactionController::run(const std::string& sql, const Session& session, bool activeAfter, Done done) {
  auto buffer = ResultBuffer::make();
  buffer->consume(QueryService::execute(sql, session, std::nullopt, true, false));
  // The controller lives until its statement ends: whoever waits for the outcome (a
  // disconnect that closes the session after its rollback) may hold nothing else of it.
  buffer->whenFinished([self = shared_from_this(), buffer, activeAfter, done = std::move(done)] {
    const auto& state = buffer->state();
    // A refused or cancelled statement did not run: the transaction did not move.
    if (state.kind == ResultBuffer::State::Kind::failed || state.kind == ResultBuffer::State::Kind::cancelled) {
      self->setLastError(state.kind == ResultBuffer::State::Kind::failed ? state.message : DriverError::cancelled().description());
      if (done) done(false);
      return;
    }
    // Both setters run before `done`, so the callback reads the new state. After an earlier error
    // `changed` can fire twice, the first time with the old active flag.
    self->setLastError(std::nullopt);
    self->setActive(activeAfter);
    if (done) done(true);
  });
}

void TransactionController::setActive(bool active) {
  if (active == isActive_) return;
  isActive_ = active;
  changed.emit();
}

void TransactionController::setLastError(std::optional<std::string> error) {
  if (error == lastError_) return;
  lastError_ = std::move(error);
  changed.emit();
}

}  // namespace orvel
