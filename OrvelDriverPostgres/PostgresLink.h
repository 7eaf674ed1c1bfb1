#pragma once
// The libpq connection of one PostgreSQL session and what guards it, shared by the
// session's statements, its prepared statements and close().
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrvelDriverPostgres/PostgresCancelBox.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelDriverPostgres/PostgresRawConnection.h"

namespace orvel {

struct PostgresDriverConnection::Link {
  std::mutex mutex;  // one statement at a time on `conn`
  PGconnPtr conn;
  ConnectionConfig config;
  std::atomic<bool> closed{false};
  // Held to replace or free `conn` and to shut its socket down, so close() can reach the
  // socket while a statement holds `mutex` without touching a freed handle.
  std::mutex socketMutex;
  // Prepared statements given up inside a transaction that had failed, where the server
  // takes no DEALLOCATE; dropped once no transaction is open. Guarded by `mutex`.
  std::vector<std::string> abandonedStatements;
  // Counts the server connections `conn` has been (setDatabase opens a new one), so a
  // statement prepared on an earlier one is not released on this one. Guarded by `mutex`.
  std::uint64_t connectionNumber = 0;
  // standard_conforming_strings as the server last reported it: -1 not known, 0 off, 1 on.
  // The server reports every change of it (SET, RESET, a transaction's end), so it is read
  // again after each use of `conn`.
  std::atomic<int> standardConformingStrings{-1};

  // Under `mutex`.
  void noteSessionSettings() {
    const char* value = conn ? PQparameterStatus(conn.get(), "standard_conforming_strings") : nullptr;
    standardConformingStrings = !value ? -1 : std::string_view(value) == "on" ? 1 : 0;
  }

  void release() {
    std::lock_guard guard(socketMutex);
    conn.reset();
  }
  // Outside a transaction, where a DEALLOCATE that fails harms nothing.
  void dropAbandonedStatements() {
    if (abandonedStatements.empty() || !conn || PQtransactionStatus(conn.get()) != PQTRANS_IDLE) return;
    for (const auto& name : std::exchange(abandonedStatements, {}))
      PGresultPtr ignored(PQexec(conn.get(), ("DEALLOCATE " + name).c_str()));
  }
};

// Holds the link for one use of its connection. Whoever holds it when the connection
// has been closed meanwhile frees the server connection on leaving.
class LinkUse {
 public:
  using Link = PostgresDriverConnection::Link;
  explicit LinkUse(Link& link) : link_(link), guard_(link.mutex) {}
  ~LinkUse() {
    if (link_.closed) {
      link_.release();
    } else {
      link_.dropAbandonedStatements();
      link_.noteSessionSettings();
    }
  }
  LinkUse(const LinkUse&) = delete;
  LinkUse& operator=(const LinkUse&) = delete;
  // Throws notConnected once the connection was closed.
  PGconn* conn() const {
    if (link_.closed || !link_.conn) throw DriverError::notConnected();
    return link_.conn.get();
  }

 private:
  Link& link_;
  std::lock_guard<std::mutex> guard_;
};

// A failure seen while the connection was being closed is the close, not the server.
inline DriverError statementError(const PostgresDriverConnection::Link& link, DriverError error) {
  return link.closed ? DriverError::notConnected() : std::move(error);
}

// Marks the box's statement ended however the statement leaves.
struct StatementScope {
  PostgresCancelBox& box;
  ~StatementScope() { box.end(); }
};

}  // namespace orvel
