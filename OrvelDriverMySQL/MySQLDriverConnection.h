#pragma once
// One open session with a MySQL or MariaDB server. Statements run one at a time, in
// the order they were given; each streams its rows as prepared statements do (falling
// back to the text protocol for what the server will not prepare) in batches of 500.
// A cancel sends KILL QUERY for this session's connection id over a second connection.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverMySQL/MySQLCancelBox.h"
#include "OrvelDriverMySQL/MySQLClient.h"

namespace orvel {

class MySQLPreparedResult;

class MySQLDriverConnection : public DriverConnection,
                              public std::enable_shared_from_this<MySQLDriverConnection> {
 public:
  // Connects, learns the connection id and sets the session's time zone to UTC.
  // Throws DriverError.
  static std::shared_ptr<MySQLDriverConnection> open(const ConnectionConfig& config);
  ~MySQLDriverConnection() override;

  Stream<ResultEvent> execute(std::string sql) override;
  // START TRANSACTION READ ONLY, the statement, ROLLBACK, in one use of the session.
  Stream<ResultEvent> executeReadOnly(std::string sql) override;
  // START TRANSACTION READ ONLY, the relations read once (their metadata locks held), the
  // fingerprint compared, the statement, ROLLBACK, in one use of the session.
  Stream<ResultEvent> executeProven(std::string sql, ReadProofCheck check) override;
  // Prepares `sql` once; its runs are held and sent as arrays of rows, one bulk request
  // each (when the held rows reach a megabyte, when a column's kind of value changes, and
  // at flush()). Throws unsupported on servers without bulk requests (MySQL's own).
  std::unique_ptr<BoundStatement> prepare(const std::string& sql) override;
  void cancelCurrentQuery() override;
  std::optional<std::chrono::steady_clock::time_point> stopPendingSince() const override;
  void setDatabase(const std::string& name) override;
  std::shared_ptr<Introspector> introspector() override;
  bool ping() override;
  void close() override;
  // The server's version and the sql_mode flags that change how it reads text, read when
  // connecting and followed through the server's session-state reports after each
  // statement; without those reports the flags are unknown once a statement has run.
  SQLSessionMode sessionMode() const override;

  // Runs one text over the text protocol and returns every row. Throws DriverError.
  std::vector<Row> queryAll(const std::string& sql);

  // The server's id of this session; none when the server did not tell it.
  std::optional<std::uint64_t> connectionID() const { return cancelBox_->connectionID(); }
  const std::shared_ptr<MySQLCancelBox>& cancelBox() const { return cancelBox_; }

 private:
  MySQLDriverConnection(const ConnectionConfig& config, MySQLHandle mysql);
  struct RunContext;

  void refreshConnectionID();
  // Reads the version and sql_mode and asks the server to report sql_mode changes.
  void readSessionMode();
  // After a statement: the sql_mode the server reported it set, if any.
  void noteSessionChanges();
  // After a statement that changed the session: its sql_mode, and whether the server
  // still reports changes to it, read back.
  void rereadSessionModeIfChanged();
  void setSQLMode(std::string_view sqlMode);
  void setCharacterSets(std::string_view client, std::string_view results);
  static bool mayChangeSessionUnreported(std::string_view sql);
  void forgetSQLMode();
  Stream<ResultEvent> start(std::string sql, bool readOnly, std::optional<ReadProofCheck> proof = std::nullopt);
  void run(const std::string& sql, const Stream<ResultEvent>::Continuation& out,
           const std::shared_ptr<std::atomic<std::uint64_t>>& generation, bool readOnly, const ReadProofCheck* proof);
  void holdProof(const ReadProofCheck& check);
  // queryAll's rows, in a use of the session already held.
  std::vector<Row> rowsOf(const std::string& sql);
  bool runPrepared(const std::string& sql, RunContext& context);
  void readRows(MySQLPreparedResult& result, RunContext& context);
  void runText(const std::string& sql, RunContext& context);
  // Sends a text-protocol statement; throws DriverError on failure.
  void sendText(const std::string& sql);
  // Frees the session; called by whoever holds sessionLock_ once the connection is closed.
  void release();

  // Holds sessionLock_ for one use of the session; whoever holds it when the connection
  // has been closed meanwhile frees the session on leaving.
  class SessionUse {
   public:
    explicit SessionUse(MySQLDriverConnection& owner) : owner_(owner), guard_(owner.sessionLock_) {}
    ~SessionUse() {
      if (owner_.isClosed_) owner_.release();
    }
    SessionUse(const SessionUse&) = delete;
    SessionUse& operator=(const SessionUse&) = delete;

   private:
    MySQLDriverConnection& owner_;
    std::lock_guard<std::mutex> guard_;
  };
  class Bound;

  const ConnectionConfig config_;
  const std::shared_ptr<MySQLCancelBox> cancelBox_;
  std::mutex sessionLock_;  // serialises every use of mysql_
  MySQLHandle mysql_;
  std::atomic<bool> isClosed_{false};
  // Held to free mysql_ or to shut its socket down, so close() can reach the socket of a
  // statement blocked on a server that stopped answering without touching a freed session.
  std::mutex socketLock_;
  int socket_ = -1;
  mutable std::mutex modeLock_;
  SQLSessionMode mode_;          // guarded by modeLock_
  bool tracksSQLMode_ = false;   // the server reports sql_mode changes; under sessionLock_
  bool sessionChanged_ = false;  // the last statement changed the session; under sessionLock_
  std::string client_ = "utf8mb4", results_ = "utf8mb4";  // character sets; under modeLock_
};

}  // namespace orvel
