#pragma once
// What interrupting a connection's statement needs, readable from any thread: the
// server connection id, the configuration for a second connection, and which
// statement runs now. Each statement run has a generation number; a cancel names the
// generation it means and sends KILL QUERY only while that very statement still runs,
// so a late cancel can never interrupt a later statement.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

class MySQLCancelBox : public std::enable_shared_from_this<MySQLCancelBox> {
 public:
  explicit MySQLCancelBox(ConnectionConfig config) : config_(std::move(config)) {}

  void setConnectionID(std::optional<std::uint64_t> id);
  std::optional<std::uint64_t> connectionID() const;

  // Marks a statement as running on the server; returns its generation (never 0).
  std::uint64_t beginStatement();
  // Marks the statement of `generation` as ended.
  void endStatement(std::uint64_t generation);
  // The generation of the statement running now; 0 when none runs.
  std::uint64_t runningGeneration() const;

  // Interrupts the statement of `generation` (0: whichever runs now) from a second
  // connection, off the calling thread; returns at once.
  void cancel(std::uint64_t generation);
  // The same, on the calling thread: true when KILL QUERY was sent.
  bool cancelNow(std::uint64_t generation);

 private:
  const ConnectionConfig config_;
  mutable std::mutex lock_;
  std::optional<std::uint64_t> connectionID_;
  std::uint64_t lastGeneration_ = 0;
  std::uint64_t running_ = 0;
};

}  // namespace orvel
