/*
 * Runs SQL batches on one DB-Library session and turns their results into stream events or rows.
 * Each operation that talks to the server takes a turn from turns_, waits for it, checks isClosed_
 * and closing_, and only then touches the DBPROCESS. The helpers send a batch and read it to its
 * end; on failure they throw the text which the library callbacks left in SQLServerErrorBox, after
 * cancelling what is pending. close() raises closing_ first and logs out in a turn of its own, so
 * operations that were queued earlier wake up, see the flag and report a lost connection.
 */
#include "OrvelDriverSQLServer/SQLServerConnection.h"

#include <sybdb.h>
#include <sybfront.h>
#include <sys/socket.h>

#include <chrono>
#include <thread>

#include "OrvelDriverKit/DriverError.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"
#include "OrvelDriverSQLServer/SQLServerErrorBox.h"
#include "OrvelDriverSQLServer/SQLServerIntrospector.h"
#include "OrvelDriverSQLServer/SQLServerValues.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

constexpr int kDefaultPort = 1433;

// Taking the text also removes it from the box, so a second call for the same failure would return
// only the fallback text.
DriverError currentError(DBPROCESS* dbproc) {
  auto text = SQLServerErrorBox::shared().take(dbproc);
  return DriverError::queryFailed(text ? *text : "Unknown SQL Server error");
}

// Takes the recorded error, then discards whatever the failed batch still has pending so
// that the connection takes the next command.
DriverError failure(DBPROCESS* dbproc) {
  // The text has to be taken before the clear below erases it. Clearing after dbcancel also drops
  // anything the cancel itself recorded.
  DriverError error = currentError(dbproc);
  dbcancel(dbproc);
  SQLServerErrorBox::shared().clear(dbproc);
  return error;
}

// Starts a batch: forgets texts of earlier statements, then sends and executes `sql`.
bool send(DBPROCESS* dbproc, const std::string& sql) {
  SQLServerErrorBox::shared().clear(dbproc);
  // dbcmd takes a C string and would stop at the NUL, so the server would run only the front part:
  // "DELETE FROM t", NUL, " WHERE id = 1" would empty the table.
  if (sql.find('\0') != std::string::npos)
    throw DriverError::queryFailed("The statement contains a NUL character");
  return dbcmd(dbproc, sql.c_str()) == SUCCEED && dbsqlexec(dbproc) == SUCCEED;
}

// Reads the remaining results to their end; false when the library reports a failure.
bool drainResults(DBPROCESS* dbproc) {
  RETCODE rc;
  // dbresults gives SUCCEED once per result, and the rows of one result must be read before it is
  // called for the next. An error in a later statement of the batch shows up only here, which is
  // why callers drain even when they want no rows.
  while ((rc = dbresults(dbproc)) == SUCCEED) {
    RETCODE row;
    while ((row = dbnextrow(dbproc)) != NO_MORE_ROWS)
      if (row == FAIL) return false;
  }
  return rc == NO_MORE_RESULTS;
}

// For an SQL NULL dbdata gives a null pointer and dbdatlen gives 0; both are passed on to the
// conversion.
OrvelValue orvelValue(DBPROCESS* dbproc, int column) {
  return sqlServerValue(dbcoltype(dbproc, column), dbdata(dbproc, column), dbdatlen(dbproc, column));
}

// Must run before the next dbnextrow, which reuses the library's row buffer. DB-Library numbers
// columns from 1, hence the loop bounds.
Row readRow(DBPROCESS* dbproc, int columnCount) {
  Row row;
  row.reserve(columnCount);
  for (int c = 1; c <= columnCount; ++c) row.push_back(orvelValue(dbproc, c));
  return row;
}

// For batches whose rows do not matter, such as USE or SET. The results are still drained, because
// the DBPROCESS takes no new command while some are pending.
void runCommand(DBPROCESS* dbproc, const std::string& sql) {
  if (!send(dbproc, sql) || !drainResults(dbproc)) throw failure(dbproc);
}

// Keeps the rows of the first result and discards later ones, but reads them so that a late error
// still throws. The batch must produce at least one result: if dbresults reports NO_MORE_RESULTS
// straight away, this throws as well.
std::vector<Row> queryAll(DBPROCESS* dbproc, const std::string& sql) {
  if (!send(dbproc, sql) || dbresults(dbproc) != SUCCEED) throw failure(dbproc);
  std::vector<Row> rows;
  int columnCount = dbnumcols(dbproc);
  RETCODE rc;
  while ((rc = dbnextrow(dbproc)) != NO_MORE_ROWS) {
    if (rc == FAIL) throw failure(dbproc);
    // Compute rows come back with a positive id instead of REG_ROW and are skipped, since their
    // columns differ from those counted above.
    if (rc == REG_ROW) rows.push_back(readRow(dbproc, columnCount));
  }
  if (!drainResults(dbproc)) throw failure(dbproc);
  return rows;
}

std::int32_t queryScalarInt(DBPROCESS* dbproc, const std::string& sql) {
  auto rows = queryAll(dbproc, sql);
  if (rows.empty() || rows.front().empty() || rows.front().front().kind() != OrvelValue::Kind::int_)
    throw DriverError::queryFailed("Expected a scalar integer result from: " + sql);
  return static_cast<std::int32_t>(rows.front().front().intValue());
}

// An expression without an alias has an empty name and is named after its position: SELECT 1, 2 AS
// b gives "col1" and "b".
std::vector<ColumnMeta> columnsOf(DBPROCESS* dbproc, int columnCount) {
  std::vector<ColumnMeta> columns;
  columns.reserve(columnCount);
  for (int c = 1; c <= columnCount; ++c) {
    const char* name = dbcolname(dbproc, c);
    columns.push_back({name && *name ? std::string(name) : "col" + std::to_string(c),
                       sqlServerTypeName(dbcoltype(dbproc, c))});
  }
  return columns;
}

std::string bracketQuoted(const std::string& name) { return SQLServerDialect().quoteIdentifier(name); }

}  // namespace

std::shared_ptr<SQLServerConnection> SQLServerConnection::open(const ConnectionConfig& config) {
  if (!config.host || config.host->empty()) throw DriverError::connectionFailed("Missing host");
  SQLServerEndpoint endpoint{*config.host, config.port.value_or(kDefaultPort), config.tlsMode, config.caCertPath};
  auto handle = SQLServerRuntime::shared().open(endpoint, config.username.value_or("sa"),
                                                config.password.value_or(""), "DizuvAD");
  // The constructor is private, so make_shared cannot reach it. A shared_ptr has to own the object
  // before close() or execute() is called, because both use shared_from_this().
  std::shared_ptr<SQLServerConnection> connection(new SQLServerConnection(config, std::move(handle)));
  if (config.database && !config.database->empty()) {
    try {
      connection->setDatabase(*config.database);
    } catch (...) {
      // The login has succeeded by now, so the session must be ended. close() leaves the logout to
      // its own thread, and the caller gets the error of the USE without waiting for it.
      connection->close();
      throw;
    }
  }
  return connection;
}

// handle_ is declared before socket_ and so is initialised first. The socket is read through the
// member because the parameter has been moved from by then.
SQLServerConnection::SQLServerConnection(ConnectionConfig config, std::unique_ptr<SQLServerHandle> handle)
    : config_(std::move(config)), handle_(std::move(handle)), socket_(DBIORDESC(handle_->dbproc())) {}

// isClosed_ keeps the DBPROCESS from being closed a second time after the logout that close()
// started.
SQLServerConnection::~SQLServerConnection() {
  // Nothing else can hold a turn now: every pending statement keeps the connection alive.
  if (!isClosed_) dbclose(handle_->dbproc());
}

// The turn is taken here and not inside the closure, so statements run in the order of the calls
// to execute(), however late a stream starts. The closure holds self, which keeps the connection
// alive until the stream is done.
Stream<ResultEvent> SQLServerConnection::execute(std::string sql) {
  auto turn = std::make_shared<TurnQueue::Turn>(turns_->take());
  auto self = shared_from_this();
  return Stream<ResultEvent>::make(
      [self, turn, sql = std::move(sql)](const Stream<ResultEvent>::Continuation& out) mutable {
        // Later operations need not wait for this closure to be destroyed.
        struct PassOn {
          std::shared_ptr<TurnQueue::Turn>& turn;
          ~PassOn() { turn.reset(); }
        } passOn{turn};
        turn->wait();
        try {
          self->run(sql, out);
        } catch (const DriverError&) {
          // A failure while the connection was being closed is the close, not the server.
          if (self->closing_) throw DriverError::notConnected();
          throw;
        }
      });
}

// Serves modes such as SET SHOWPLAN_XML ON and OFF, each of which needs its own batch. Holding one
// turn for all three batches keeps another operation from running while the mode is on.
Stream<ResultEvent> SQLServerConnection::executeBetween(std::string on, std::string sql, std::string off) {
  auto turn = std::make_shared<TurnQueue::Turn>(turns_->take());
  auto self = shared_from_this();
  return Stream<ResultEvent>::make([self, turn, on = std::move(on), sql = std::move(sql),
                                    off = std::move(off)](const Stream<ResultEvent>::Continuation& out) mutable {
    struct PassOn {
      std::shared_ptr<TurnQueue::Turn>& turn;
      ~PassOn() { turn.reset(); }
    } passOn{turn};
    turn->wait();
    if (self->isClosed_ || self->closing_) throw DriverError::notConnected();
    DBPROCESS* dbproc = self->handle_->dbproc();
    try {
      // A failure here leaves before turnOff exists, so neither the statement nor `off` is sent.
      runCommand(dbproc, on);
    } catch (const DriverError&) {
      if (self->closing_) throw DriverError::notConnected();
      throw;
    }
    // Before the turn passes on, whatever the statement did: the next request on the
    // connection is answered as usual again.
    struct TurnOff {
      SQLServerConnection& connection;
      const std::string& off;
      ~TurnOff() {
        // This also runs while an exception from run() is unwinding, so a DriverError must not
        // leave the destructor. A session that is being closed takes its modes with it and needs
        // no `off`.
        if (connection.isClosed_ || connection.closing_) return;
        try {
          runCommand(connection.handle_->dbproc(), off);
        } catch (const DriverError&) {
          // a connection that no longer answers has no mode left to turn off
        }
      }
    } turnOff{*self, off};
    // turnOff is declared after passOn and is therefore destroyed first: `off` goes out while the
    // turn is still held.
    try {
      self->run(sql, out);
    } catch (const DriverError&) {
      if (self->closing_) throw DriverError::notConnected();
      throw;
    }
  });
}

// The caller must hold the turn. A normal end yields one completion event; a stream abandoned by
// its consumer just returns, with the batch cancelled and no completion.
void SQLServerConnection::run(const std::string& sql, const Stream<ResultEvent>::Continuation& out) {
  if (isClosed_ || closing_) throw DriverError::notConnected();
  DBPROCESS* dbproc = handle_->dbproc();
  auto stop = out.stopToken();
  auto started = std::chrono::steady_clock::now();
  // The consumer left: stop the batch on the server instead of reading it to its end.
  auto abandoned = [&] {
    if (!stop.stop_requested()) return false;
    dbcancel(dbproc);
    return true;
  };

  if (!send(dbproc, sql)) throw failure(dbproc);
  // dbsqlexec can block for as long as the server works on the batch, so the consumer may have
  // left in the meantime.
  if (abandoned()) return;
  std::int64_t rowsAffected = 0;
  RETCODE rc;
  while ((rc = dbresults(dbproc)) == SUCCEED) {
    if (abandoned()) return;
    int columnCount = dbnumcols(dbproc);
    // A result without columns comes from a statement such as UPDATE. dbcount is -1 when no count
    // applies, which the check leaves out: an UPDATE of 3 rows and a DELETE of 2 add up to 5.
    if (columnCount <= 0) {
      DBINT count = dbcount(dbproc);
      if (count >= 0) rowsAffected += count;
      continue;
    }
    // Sent before any row is read, so the consumer learns the columns of an empty result set too.
    out.yield(ResultEvent::columns(columnsOf(dbproc, columnCount)));
    std::vector<Row> batch;
    batch.reserve(kRowBatchSize);
    RETCODE row;
    while ((row = dbnextrow(dbproc)) != NO_MORE_ROWS) {
      if (row == FAIL) throw failure(dbproc);
      if (row != REG_ROW) continue;  // compute rows
      batch.push_back(readRow(dbproc, columnCount));
      // Full batches go out at once and the remainder after the loop. Two full batches and 3 more
      // rows make three events; an exact multiple makes no empty last one.
      if (batch.size() == kRowBatchSize) {
        out.yield(ResultEvent::rows(std::move(batch)));
        // A moved-from vector has unspecified contents, so a new one is started.
        batch = {};
        batch.reserve(kRowBatchSize);
        std::this_thread::yield();
      }
      if (abandoned()) return;
    }
    if (!batch.empty()) out.yield(ResultEvent::rows(std::move(batch)));
  }
  if (rc != NO_MORE_RESULTS) throw failure(dbproc);
  QueryStats stats;
  // A sum of zero leaves the field at its default, just as for a batch made only of SELECTs.
  if (rowsAffected > 0) stats.rowsAffected = rowsAffected;
  // The time runs from before the send to after the last row, so it includes what the consumer
  // spent in yield.
  stats.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  out.yield(ResultEvent::complete(stats));
}

void SQLServerConnection::setDatabase(const std::string& name) {
  auto turn = turns_->take();
  turn.wait();
  // Tested after the wait, because close() may have been called while this operation was queued.
  if (isClosed_ || closing_) throw DriverError::notConnected();
  runCommand(handle_->dbproc(), "USE " + bracketQuoted(name));
}

std::shared_ptr<Introspector> SQLServerConnection::introspector() {
  return std::make_shared<SQLServerIntrospector>(shared_from_this());
}

// Waits behind a running statement, so it can take as long as that one does. The first check
// avoids queueing on a session that is already closing; the second catches a close during the
// wait.
bool SQLServerConnection::ping() {
  if (closing_) return false;
  auto turn = turns_->take();
  turn.wait();
  if (isClosed_ || closing_) return false;
  try {
    queryScalarInt(handle_->dbproc(), "SELECT 1");
    return true;
  } catch (const DriverError&) {
    return false;
  }
}

void SQLServerConnection::close() {
  // exchange lets only the first caller go on. The flag is raised before the socket is shut down,
  // so a statement that fails because of the shutdown reports notConnected instead of a server
  // error.
  if (closing_.exchange(true)) return;
  // Must be read before the next line, as the turn taken there would itself make the queue look
  // busy.
  const bool busy = !turns_->idle();
  auto turn = std::make_shared<TurnQueue::Turn>(turns_->take());
  // Whatever holds a turn now may be blocked on a server that stopped answering.
  if (busy && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
  // The closure holds self, so the connection survives until the logout even if the caller drops
  // its last pointer right after close().
  runDetached([self = shared_from_this(), turn] {
    turn->wait();
    if (self->isClosed_) return;
    self->isClosed_ = true;
    dbclose(self->handle_->dbproc());
  });
}

std::vector<Row> SQLServerConnection::queryAll(const std::string& sql) {
  auto turn = turns_->take();
  turn.wait();
  if (isClosed_ || closing_) throw DriverError::notConnected();
  // The qualification is needed because inside the class the plain name finds this method and not
  // the helper above.
  return orvel::queryAll(handle_->dbproc(), sql);
}

}  // namespace orvel
