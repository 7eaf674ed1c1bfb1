#pragma once
// What cancelling needs, readable from any thread: the backend's process id, which
// statement runs now, and the configuration for the second connection that sends
// pg_cancel_backend.
//
// Every statement gets a generation number when it starts. A cancel names the
// generation it is meant for and is sent only while that generation still runs (checked
// under the lock, which is held while the cancel travels), so a late cancel never hits
// the next statement and a cancel after the end does nothing.
//
// The cancel travels on a connection of its own, which on a server that stopped
// answering can take long; it gives up after the connect time-out. Asking for a stop and
// reading whether one is pending therefore never take the lock: the running generation,
// the backend's id and the stop mark are atomics.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

// The generation a stream's statement got (0: none yet), written by the statement's thread
// and read by whoever cancels the stream.
struct StatementTicket {
  std::atomic<std::uint64_t> generation{0};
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
  // not asked. Never waits on the lock.
  std::optional<std::chrono::steady_clock::time_point> stopAskedAt() const;

 private:
  // Records that the statement of `generation` was asked to stop (the first ask counts)
  // and sends the cancel off the calling thread.
  void startCancel(std::uint64_t generation);
  void sendCancel(std::uint64_t generation);

  const ConnectionConfig config_;
  // Held to change which statement runs and while the cancel travels, so the cancel
  // cannot reach a statement after the one it was meant for.
  mutable std::mutex lock_;
  std::uint64_t lastGeneration_ = 0;  // under lock_
  // The server numbers backends from 1: 0 is "no process id known".
  std::atomic<std::int32_t> backendPID_{0};
  std::atomic<std::uint64_t> running_{0};  // the running statement's generation; 0: none
  // The generation last asked to stop and when; pending while it is still the running one.
  std::atomic<std::uint64_t> stoppedGeneration_{0};
  std::atomic<std::chrono::steady_clock::rep> stopAskedAt_{0};
  std::atomic<std::uint64_t> cancelling_{0};  // the generation whose cancel is on its way, if any
};

}  // namespace orvel
