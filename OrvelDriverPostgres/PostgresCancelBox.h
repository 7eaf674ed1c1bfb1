#pragma once
// What cancelling needs, readable from any thread: the backend's process id, which
// statement runs now, and the configuration for the second connection that sends
// pg_cancel_backend.
//
// Every statement gets a generation number when it starts. A cancel names the
// generation it is meant for and is sent only while that generation still runs (checked
// under the lock, which is held while the cancel is sent), so a late cancel never hits
// the next statement and a cancel after the end does nothing.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

// The generation a stream's statement got; guarded by the box's lock.
struct StatementTicket {
  std::optional<std::uint64_t> generation;
};

class PostgresCancelBox : public std::enable_shared_from_this<PostgresCancelBox> {
 public:
  explicit PostgresCancelBox(ConnectionConfig config) : config_(std::move(config)) {}

  std::optional<std::int32_t> backendPID() const;
  void setBackendPID(std::optional<std::int32_t> pid);

  // Marks a statement as running and records its generation in `ticket`; false (and
  // nothing marked) when `stop` was requested first, so a stream ended before its
  // statement started never runs it.
  bool begin(StatementTicket& ticket, const std::stop_token& stop = {});
  void end();

  // Cancels the statement of `ticket` if it still runs; returns at once.
  void cancel(const StatementTicket& ticket);
  // Cancels whatever statement runs now; returns at once.
  void cancelRunning();
  // When the running statement was first asked to stop; none when none runs or it was
  // not asked.
  std::optional<std::chrono::steady_clock::time_point> stopAskedAt() const;

 private:
  void startCancel(std::uint64_t generation);
  void sendCancel(std::uint64_t generation);

  mutable std::mutex lock_;
  std::optional<std::int32_t> backendPID_;
  std::uint64_t generation_ = 0;
  bool running_ = false;
  std::optional<std::chrono::steady_clock::time_point> stopAskedAt_;  // of the running statement
  const ConnectionConfig config_;
};

}  // namespace orvel
