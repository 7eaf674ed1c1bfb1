#pragma once
// What interrupting a connection's statement needs, readable from any thread: the
// server connection id, the configuration for a second connection, and which
// statement runs now. Each statement run has a generation number; a cancel names the
// generation it means and sends KILL QUERY only while that very statement still runs,
// so a late cancel can never interrupt a later statement.
//
// The lock is held while KILL QUERY travels, which on a server that stopped answering
// can be long. Asking for a stop and reading whether one is pending therefore never take
// it: the running generation, the connection id and the stop mark are atomics.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

class MySQLCancelBox : public std::enable_shared_from_this<MySQLCancelBox> {
 public:
  // `config` is the session's; the second connection waits for the answer to its KILL
  // QUERY no longer than for its login, where a statement's read waits for hours.
  explicit MySQLCancelBox(ConnectionConfig config) : config_(killerConfig(std::move(config))) {}

  void setConnectionID(std::optional<std::uint64_t> id);
  std::optional<std::uint64_t> connectionID() const;

  // Marks a statement as running on the server; returns its generation (never 0).
  std::uint64_t beginStatement();
  // The same for a statement of work that `stop` stops: 0, and nothing marked, when the
  // stop was asked before the statement was marked (a stop asked then found nothing
  // running to interrupt).
  std::uint64_t beginStatement(const std::stop_token& stop);
  // Marks the statement of `generation` as ended.
  void endStatement(std::uint64_t generation);
  // The generation of the statement running now; 0 when none runs.
  std::uint64_t runningGeneration() const;

  // Interrupts the statement of `generation` (0: whichever runs now) from a second
  // connection, off the calling thread; returns at once, never waiting on the lock.
  void cancel(std::uint64_t generation);
  // The same, on the calling thread: true when KILL QUERY was sent.
  bool cancelNow(std::uint64_t generation);
  // When the running statement was first asked to stop; none when none runs or it was
  // not asked. Never waits on the lock.
  std::optional<std::chrono::steady_clock::time_point> stopAskedAt() const;

 private:
  // Records that the statement of `generation` was asked to stop (the first ask counts).
  void noteStop(std::uint64_t generation);

  static constexpr int kKillAttempts = 10;
  static constexpr std::chrono::milliseconds kKillInterval{200};

  static ConnectionConfig killerConfig(ConnectionConfig config) {
    config.timeouts.read = config.timeouts.connect;
    return config;
  }

  const ConnectionConfig config_;  // of the second connection
  // Held to change which statement runs and while KILL QUERY is sent, so the kill cannot
  // reach a statement after the one it was meant for.
  mutable std::mutex lock_;
  // The server numbers sessions from 1: 0 is "no id known".
  std::atomic<std::uint64_t> connectionID_{0};
  std::uint64_t lastGeneration_ = 0;  // under lock_
  std::atomic<std::uint64_t> running_{0};
  // The generation last asked to stop and when; pending while it is still the running one.
  std::atomic<std::uint64_t> stoppedGeneration_{0};
  std::atomic<std::chrono::steady_clock::rep> stopAskedAt_{0};
  std::atomic<std::uint64_t> killing_{0};  // the generation whose kill is on its way, if any
};

}  // namespace orvel
