#pragma once
// A sequence of the application's own that must reach a session's connection as one unit:
// BEGIN, the statements and COMMIT or ROLLBACK of a generated run or an import; SQLite's
// key enforcement switched off, the rebuild, and switched back on; a restore's file, with
// the settings and transactions it has, until the session's reading is set back. Each of
// its statements is a request of its own to the driver, so without a hold another tab's or
// the sidebar's statement on the same connection could run between two of them: inside the
// unit's transaction (rolled back with it while reported done) or with its settings.
// Catalogue reads through the introspector and prepared statements do not pass here.
//
// While a unit holds a connection, every statement the query service starts on it from
// another thread waits until the unit ends; statements started from the unit's own thread
// (its steps, and what they read) go on. A unit waits until the statements already
// starting have reached the server: a statement counts as starting from the moment it is
// sent until its first event (the driver has it on the connection then) or its end. Units
// nest on one thread.
#include <memory>
#include <stop_token>

#include "OrvelCore/Session.h"

namespace orvel {

class SessionUnit {
 public:
  // Blocks until the connection is free of other units and of statements starting; then
  // holds it until destroyed. Nothing is held for a session without a connection.
  explicit SessionUnit(const Session& session);
  ~SessionUnit();
  SessionUnit(const SessionUnit&) = delete;
  SessionUnit& operator=(const SessionUnit&) = delete;

  class Gate;

  // A statement starting on a connection; released once (release() or destruction), from
  // any thread.
  class Start {
   public:
    Start() = default;
    explicit Start(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    ~Start() { release(); }
    Start(const Start&) = delete;
    Start& operator=(const Start&) = delete;
    void release();

   private:
    std::shared_ptr<Gate> gate_;
  };

  // Waits while another thread's unit holds the connection; none when `stop` is requested
  // first (the statement is then not to be sent).
  static std::unique_ptr<Start> starting(const DriverConnection& connection, const std::stop_token& stop);

 private:
  std::shared_ptr<DriverConnection> connection_;  // whose address keys the gate
  std::shared_ptr<Gate> gate_;
};

}  // namespace orvel
