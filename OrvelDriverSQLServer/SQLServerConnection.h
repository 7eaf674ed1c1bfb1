#pragma once
// One login to a SQL Server through DB-Library.
//
// The DBPROCESS carries one command at a time, so every operation takes a turn: a
// statement holds its turn until its results are exhausted (or cancelled), and later
// operations wait for it in the order they were made.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverSQLServer/SQLServerRuntime.h"
#include "OrvelDriverSQLServer/TurnQueue.h"

namespace orvel {

class SQLServerConnection final : public DriverConnection,
                                  public std::enable_shared_from_this<SQLServerConnection> {
 public:
  // Logs in and switches to the configured database. Throws DriverError.
  static std::shared_ptr<SQLServerConnection> open(const ConnectionConfig& config);
  ~SQLServerConnection() override;

  // Columns and row batches for every result set with columns, then one completion with
  // the summed counts of the statements without columns. Ending the stream early
  // cancels the batch on the server.
  Stream<ResultEvent> execute(std::string sql) override;
  // `on`, the statement and `off`, each a batch of its own, in one turn.
  Stream<ResultEvent> executeBetween(std::string on, std::string sql, std::string off) override;
  // DB-Library cannot interrupt a call blocked on another thread.
  void cancelCurrentQuery() override {}
  void setDatabase(const std::string& name) override;
  std::shared_ptr<Introspector> introspector() override;
  bool ping() override;
  // Never waits for the server: the session counts as closed at once, a statement
  // blocked on a server that stopped answering has its socket shut down under it, and
  // the logout runs on a thread of its own when the turns before it have passed.
  void close() override;

  // The rows of the first result of `sql`. Throws DriverError.
  std::vector<Row> queryAll(const std::string& sql);

  const ConnectionConfig& config() const { return config_; }

 private:
  SQLServerConnection(ConnectionConfig config, std::unique_ptr<SQLServerHandle> handle);
  void run(const std::string& sql, const Stream<ResultEvent>::Continuation& out);

  ConnectionConfig config_;
  std::unique_ptr<SQLServerHandle> handle_;
  bool isClosed_ = false;  // touched only while holding a turn
  std::atomic<bool> closing_{false};  // set by close(), read anywhere
  int socket_ = -1;  // the DBPROCESS's socket; valid until the logout
  std::shared_ptr<TurnQueue> turns_ = std::make_shared<TurnQueue>();
};

}  // namespace orvel
