#pragma once
// One open PostgreSQL session over libpq.
//
// Statements run one at a time on the session's one server connection, in the order
// they take its lock. execute() streams rows in binary format, 500 a batch; ending the
// stream early cancels the statement through a second connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"

namespace orvel {

class PostgresCancelBox;

class PostgresDriverConnection : public DriverConnection,
                                 public std::enable_shared_from_this<PostgresDriverConnection> {
 public:
  // Connects and reads the backend's process id; throws DriverError::connectionFailed.
  explicit PostgresDriverConnection(ConnectionConfig config);
  ~PostgresDriverConnection() override;

  Stream<ResultEvent> execute(std::string sql) override;
  // BEGIN READ ONLY, the statement, ROLLBACK, all under the session's lock.
  Stream<ResultEvent> executeReadOnly(std::string sql) override;
  // BEGIN READ ONLY, the relations locked (ACCESS SHARE), the fingerprint compared, the
  // statement, ROLLBACK, in one use of the link; inside the user's open transaction (where
  // the check allows it) the locks are taken in a savepoint and the statement joins it.
  Stream<ResultEvent> executeProven(std::string sql, ReadProofCheck check) override;
  // Prepares `sql` as a named statement of this session. Its runs go out in pipeline
  // mode, one after another without waiting for answers; between a run and the next
  // flush() the statement holds the session's connection. A COPY ... FROM STDIN is a
  // load instead, each run one row of it (PostgresCopyLoad).
  std::unique_ptr<BoundStatement> prepare(const std::string& sql) override;
  // COPY (...) TO STDOUT in CSV, after the statement's columns were described (outside a
  // transaction only: a statement the server refuses would end the user's transaction).
  std::optional<Stream<EngineCSVPiece>> engineCSV(const std::string& sql, const EngineCSVOptions& options) override;
  void cancelCurrentQuery() override;
  std::optional<std::chrono::steady_clock::time_point> stopPendingSince() const override;
  // Reconnects to another database of the same server. Refused while a transaction is
  // open, which reconnecting would silently drop.
  void setDatabase(const std::string& name) override;
  // The introspector holds the connection, so the connection must be owned by a shared_ptr.
  std::shared_ptr<Introspector> introspector() override;
  bool ping() override;
  void close() override;
  // standard_conforming_strings as the server reports it.
  SQLSessionMode sessionMode() const override;

  // Every row of one statement. `parameters` are bound as text to $1, $2, ...
  std::vector<Row> queryAll(const std::string& sql, const std::vector<std::string>& parameters = {});

  std::optional<std::int32_t> debugBackendPID() const;

  struct Link;  // the libpq connection and what guards it

 private:
  Stream<ResultEvent> start(std::string sql, bool readOnly, std::optional<ReadProofCheck> proof = std::nullopt);

  std::shared_ptr<Link> link_;
  std::shared_ptr<PostgresCancelBox> cancelBox_;
};

}  // namespace orvel
