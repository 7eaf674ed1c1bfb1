#pragma once
// One open SQLite database file.
//
// The file is opened read-write, else read-only, and never created. A text of several
// statements runs them one by one; each yields its own `columns` (when it has result
// columns), `rows` batches of at most 500 and `complete`. A failing statement ends the
// stream; the statements after it do not run and what the earlier ones changed stays.
//
// Threads: execute(), cancelCurrentQuery(), ping() and introspector() return at once from
// any thread. queryAll(), close(), prepared statements and every run take the
// connection's turn lock (the library connection is opened without a mutex of its own); a long
// result gives its turn away after each batch, so close() and catalogue reads run in that
// gap, while a statement that returns no rows holds the turn until it ends.
//
// Always owned by a shared_ptr (open() makes one): running streams and introspectors keep
// the connection alive.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverSQLite/SQLiteHandle.h"
#include "OrvelDriverSQLite/TurnLock.h"

namespace orvel {

class SQLiteConnection final : public DriverConnection, public std::enable_shared_from_this<SQLiteConnection> {
  struct Passkey {};

 public:
  // Opens the existing file at `path`; throws DriverError::connectionFailed with the
  // library's message (or "cannot open file") when neither way of opening works.
  static std::shared_ptr<SQLiteConnection> open(const std::string& path);
  SQLiteConnection(Passkey, sqlite3* db);
  // Closes the file when close() was never called.
  ~SQLiteConnection() override;

  Stream<ResultEvent> execute(std::string sql) override;
  // PRAGMA query_only on for the one statement of `sql`, then back as it was.
  Stream<ResultEvent> executeReadOnly(std::string sql) override;
  // The first statement of `sql`; each run takes the connection's turn and can be
  // interrupted like any statement. Throws DriverError.
  std::unique_ptr<BoundStatement> prepare(const std::string& sql) override;
  // Interrupts the statement running now on this connection, a user statement or a
  // catalogue read; it then fails as `cancelled`. Harmless after close().
  void cancelCurrentQuery() override;
  // Always throws unsupported("SQLite has a single database per connection").
  void setDatabase(const std::string& name) override;
  std::shared_ptr<Introspector> introspector() override;
  // True until close(); runs nothing.
  bool ping() override;
  // The first call releases the file; later calls do nothing. A result paused between
  // batches then fails with notConnected.
  void close() override;

  // Every row of the first statement of `sql`, with `binds` bound as texts at positions
  // 1, 2, ...; for catalogue reads. Throws DriverError.
  std::vector<Row> queryAll(const std::string& sql, const std::vector<std::string>& binds = {});
  // Runs `use` with the library connection on this connection's turn: for what is
  // registered on the connection itself (functions, collations). Throws notConnected.
  void withLibraryConnection(const std::function<void(sqlite3*)>& use);

 private:
  class Bound;
  // The statement generation a stream's run is in, 0 between statements.
  using RunSlot = std::atomic<std::uint64_t>;
  Stream<ResultEvent> start(std::string sql, bool readOnly);
  void run(const std::string& sql, const Stream<ResultEvent>::Continuation& out, RunSlot& slot, bool readOnly);

  const std::shared_ptr<SQLiteHandle> handle_;
  TurnLock turn_;
  std::atomic<bool> isClosed_{false};
};

}  // namespace orvel
