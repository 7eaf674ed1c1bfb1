#include "OrvelDriverPostgres/PostgresDriverConnection.h"

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "OrvelDriverKit/ThreadStop.h"
#include "OrvelDriverKit/WireBytes.h"
#include "OrvelDriverPostgres/PostgresBoundStatement.h"
#include "OrvelDriverPostgres/PostgresCopyLoad.h"
#include "OrvelDriverPostgres/PostgresCancelBox.h"
#include "OrvelDriverPostgres/PostgresEngineCSV.h"
#include "OrvelDriverPostgres/PostgresIntrospector.h"
#include "OrvelDriverPostgres/PostgresLink.h"
#include "OrvelDriverPostgres/PostgresRawConnection.h"
#include "OrvelDriverPostgres/PostgresResultRows.h"

namespace orvel {

namespace {

using Link = PostgresDriverConnection::Link;
using Continuation = Stream<ResultEvent>::Continuation;

// Stores the backend's process id, or none when it cannot be read.
void refreshBackendPID(PGconn* conn, PostgresCancelBox& box) {
  PGresultPtr result(PQexecParams(conn, "SELECT pg_backend_pid()", 0, nullptr, nullptr, nullptr, nullptr, 1));
  std::optional<std::int32_t> pid;
  if (result && PQresultStatus(result.get()) == PGRES_TUPLES_OK && PQntuples(result.get()) >= 1 &&
      PQnfields(result.get()) >= 1) {
    auto rows = convertAllRows(result.get());
    if (rows[0][0].kind() == OrvelValue::Kind::int_) pid = static_cast<std::int32_t>(rows[0][0].intValue());
  }
  box.setBackendPID(pid);
}

// Reads whatever a COPY statement left on the connection so it can take the next one.
void abandonCopy(PGconn* conn, ExecStatusType status) {
  if (status == PGRES_COPY_IN) {
    PQputCopyEnd(conn, "COPY from the client is not supported");
  } else {
    char* buffer = nullptr;
    while (PQgetCopyData(conn, &buffer, 0) > 0) PQfreemem(buffer);
  }
}

// The server's read-only transaction around one statement, rolled back however the
// statement leaves, so that nothing it did (or tried) stays.
class ReadOnlyTransaction {
 public:
  ReadOnlyTransaction(Link& link, PGconn* conn) : conn_(conn) {
    // Inside the user's transaction the statement would join it, and its end with it.
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
      throw DriverError::refusedAsWrite("a transaction is open on this connection");
    PGresultPtr begun(PQexec(conn, "BEGIN READ ONLY"));
    if (!begun || PQresultStatus(begun.get()) != PGRES_COMMAND_OK)
      throw statementError(link, mapResultError(begun.get(), conn));
  }
  ~ReadOnlyTransaction() {
    if (PQstatus(conn_) == CONNECTION_OK) PGresultPtr ignored(PQexec(conn_, "ROLLBACK"));
  }
  ReadOnlyTransaction(const ReadOnlyTransaction&) = delete;
  ReadOnlyTransaction& operator=(const ReadOnlyTransaction&) = delete;

 private:
  PGconn* conn_;
};

// The server's own word that a statement writes: read_only_sql_transaction.
bool refusedInReadOnly(const PGresult* result) {
  const char* state = PQresultErrorField(result, PG_DIAG_SQLSTATE);
  return state && std::string_view(state) == "25006";
}

// This window sends and shows text as UTF-8 (the connection asks for it): a statement
// that moved the client encoding away (SET client_encoding or SET NAMES in any spelling,
// set_config, a function that calls it) would have the server read every later text in
// another encoding, where a byte of a character may be a quote or a backslash. The
// encoding is put back at once and the statement fails with the reason; none when it
// stayed. A database whose own encoding is SQL_ASCII converts nothing, whichever the
// client's is: there SQL_ASCII reads the same text and only lets bytes that are no UTF-8
// through rather than failing (a backup reads so), and is kept.
std::optional<DriverError> restoredClientEncoding(PGconn* conn) {
  const char* encoding = PQparameterStatus(conn, "client_encoding");
  if (!encoding || std::string_view(encoding) == "UTF8") return std::nullopt;
  const char* serverEncoding = PQparameterStatus(conn, "server_encoding");
  if (std::string_view(encoding) == "SQL_ASCII" && serverEncoding && std::string_view(serverEncoding) == "SQL_ASCII")
    return std::nullopt;
  const std::string moved = encoding;
  PGresultPtr restored(PQexec(conn, "SET client_encoding = 'UTF8'"));
  return DriverError::queryFailed("The client encoding stays UTF-8: this window sends and shows text as UTF-8, "
                                  "and the server would read it as " + moved + ". The change was undone.");
}

// Inside the read-only transaction of a proven read: the relations the proof read (none
// when the query is empty) are
// locked in ACCESS SHARE mode, which CREATE OR REPLACE VIEW, ALTER, DROP and the policy
// commands wait for until the transaction ends; then what the proof relied on (the
// definitions it followed, what its names resolve to), read once the locks are granted,
// must be as the proof found it (a replacement committed before them shows). Anything
// else: refused as a stale proof, before the statement ran.
void holdProof(Link& link, PGconn* conn, const ReadProofCheck& check) {
  const auto refused = [&](const std::string& why, const PGresult* result) {
    if (PQstatus(conn) != CONNECTION_OK) return statementError(link, mapConnectionError(conn));
    std::string text = "The read was not run unasked: " + why;
    if (result && PQresultStatus(result) == PGRES_FATAL_ERROR) text += " (" + mapResultError(result, conn).message() + ")";
    return DriverError::staleProof(std::move(text));
  };
  std::string names;
  if (!check.relationsQuery.empty()) {
    PGresultPtr relations(PQexec(conn, check.relationsQuery.c_str()));
    if (!relations || PQresultStatus(relations.get()) != PGRES_TUPLES_OK)
      throw refused("the relations it reads could not be found", relations.get());
    for (int row = 0; row < PQntuples(relations.get()); ++row)
      names += (row ? ", " : "") + std::string(PQgetvalue(relations.get(), row, 0));
  }
  if (!names.empty()) {
    const std::string lock = "LOCK TABLE " + names + " IN ACCESS SHARE MODE";
    PGresultPtr locked(PQexec(conn, lock.c_str()));
    if (!locked || PQresultStatus(locked.get()) != PGRES_COMMAND_OK)
      throw refused("the relations it reads could not be held against a change", locked.get());
  }
  PGresultPtr now(PQexec(conn, check.fingerprintQuery.c_str()));
  if (!now || PQresultStatus(now.get()) != PGRES_TUPLES_OK || PQntuples(now.get()) != 1 || PQnfields(now.get()) < 1)
    throw refused("the definitions it reaches could not be read again", now.get());
  if (check.fingerprint != PQgetvalue(now.get(), 0, 0))
    throw refused("a definition it reaches changed since it was checked", nullptr);
}

// The same inside the user's open transaction: in a savepoint, so that a failure leaves
// that transaction as it was; the locks stay with the transaction once the savepoint is
// released. A snapshot older than the statement (REPEATABLE READ, SERIALIZABLE) would
// show the fingerprint as it was then: refused.
void holdProofInOpenTransaction(Link& link, PGconn* conn, const ReadProofCheck& check) {
  const auto command = [&](const char* sql) {
    PGresultPtr result(PQexec(conn, sql));
    return result && PQresultStatus(result.get()) == PGRES_COMMAND_OK;
  };
  if (!command("SAVEPOINT orvel_read_proof"))
    throw DriverError::refusedAsWrite("The read was not run unasked: the open transaction took no savepoint");
  try {
    PGresultPtr isolation(PQexec(conn, "SELECT pg_catalog.current_setting('transaction_isolation')"));
    if (!isolation || PQresultStatus(isolation.get()) != PGRES_TUPLES_OK || PQntuples(isolation.get()) != 1 ||
        std::string_view(PQgetvalue(isolation.get(), 0, 0)) != "read committed")
      throw DriverError::refusedAsWrite(
          "The read was not run unasked: the open transaction reads the catalogue as it was when it began");
    holdProof(link, conn, check);
  } catch (const DriverError&) {
    if (PQstatus(conn) == CONNECTION_OK) {
      command("ROLLBACK TO SAVEPOINT orvel_read_proof");
      command("RELEASE SAVEPOINT orvel_read_proof");
    }
    throw;
  }
  if (!command("RELEASE SAVEPOINT orvel_read_proof"))
    throw statementError(link, mapConnectionError(conn));
}

void runStatement(Link& link, PostgresCancelBox& box, StatementTicket& ticket, const std::string& sql,
                  const Continuation& out, bool readOnly, const ReadProofCheck* proof) {
  LinkUse use(link);
  PGconn* conn = use.conn();
  if (!box.begin(ticket, out.stopToken())) return;  // the stream ended before it started
  StatementScope scope{box};
  std::optional<ReadOnlyTransaction> readOnlyTransaction;
  const bool joinsOpenTransaction =
      proof && proof->mayJoinOpenTransaction && PQtransactionStatus(conn) == PQTRANS_INTRANS;
  if (joinsOpenTransaction) {
    holdProofInOpenTransaction(link, conn, *proof);
  } else {
    if (readOnly || proof) readOnlyTransaction.emplace(link, conn);
    if (proof) holdProof(link, conn, *proof);
  }

  const auto started = std::chrono::steady_clock::now();
  if (!PQsendQueryParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1))
    throw statementError(link, mapConnectionError(conn));
  PQsetSingleRowMode(conn);

  std::shared_ptr<const std::vector<ColumnShape>> shapes;
  // The reader only copies each row out of libpq's result, so it keeps up with the server
  // as a plain libpq loop does; the rows' values are made where they are read.
  WireBatches<WireRows> batches;
  bool delivering = true;  // false once the consumer has gone; the rest is only drained
  auto handOn = [&] { delivering = out.yield(ResultEvent::rows(encodedRows(batches.take(), shapes))); };
  std::optional<DriverError> failure;
  std::optional<std::int64_t> rowsAffected;  // none for a statement that sends rows back
  // Every result must be read, even after a failure or a cancel, before the connection
  // takes another statement.
  for (;;) {
    // Rows read before the server pauses go on once no more come for a moment, not with
    // the rows after the pause: when the next row is not in yet and the socket stays quiet.
    if (delivering && !failure && !batches.empty() && PQisBusy(conn) && PQconsumeInput(conn) && PQisBusy(conn)) {
      pollfd socket{PQsocket(conn), POLLIN, 0};
      if (poll(&socket, 1, static_cast<int>(kRowBatchHeldAtMost.count())) == 0) handOn();
    }
    PGresultPtr result{PQgetResult(conn)};
    if (!result) break;
    const ExecStatusType status = PQresultStatus(result.get());
    switch (status) {
      case PGRES_SINGLE_TUPLE:
        if (!delivering || failure) break;
        if (!shapes) {
          shapes = std::make_shared<const std::vector<ColumnShape>>(columnShapes(result.get()));
          delivering = out.yield(ResultEvent::columns(columnMetas(result.get())));
          if (!delivering) break;
        }
        appendWireRow(result.get(), 0, shapes->size(), batches.filling());
        if (batches.due()) handOn();
        break;
      case PGRES_COMMAND_OK:
        // The count of an INSERT, UPDATE, DELETE, MERGE, MOVE or COPY without rows sent
        // back; other commands have none ("").
        if (const char* count = PQcmdTuples(result.get()); count && *count) rowsAffected = std::atoll(count);
        break;
      case PGRES_TUPLES_OK:
      case PGRES_EMPTY_QUERY:
        break;
      case PGRES_COPY_IN:
      case PGRES_COPY_OUT:
        abandonCopy(conn, status);
        if (!failure) failure = DriverError::unsupported("COPY to or from the client");
        break;
      default:
        if (!failure)
          failure = readOnly && refusedInReadOnly(result.get())
                        ? DriverError::refusedAsWrite(mapResultError(result.get(), conn).message())
                        : mapResultError(result.get(), conn);
        break;
    }
  }
  if (auto encoding = restoredClientEncoding(conn); encoding && !failure) failure = std::move(encoding);
  if (failure) throw statementError(link, lostIfBroken(conn, *failure));
  if (delivering && !batches.empty()) handOn();
  out.yield(ResultEvent::complete({rowsAffected, std::chrono::steady_clock::now() - started}));
}

// The COPY statement that writes `sql`'s rows as CSV, or none when the statement cannot
// stand in a subquery or a column's text cannot be made the driver's own. Describing runs
// nothing; outside a transaction a statement the server refuses harms nothing.
std::optional<std::string> describedCopy(PGconn* conn, const std::string& sql, const EngineCSVOptions& options) {
  if (PQtransactionStatus(conn) != PQTRANS_IDLE) return std::nullopt;
  const auto body = subqueryText(sql);
  if (!body) return std::nullopt;
  PGresultPtr settings(PQexec(conn, "SELECT current_setting('extra_float_digits'), current_setting('IntervalStyle')"));
  if (!settings || PQresultStatus(settings.get()) != PGRES_TUPLES_OK || PQntuples(settings.get()) != 1)
    return std::nullopt;
  PostgresOutputSettings output;
  output.extraFloatDigits = std::atoi(PQgetvalue(settings.get(), 0, 0));
  output.intervalStyle = PQgetvalue(settings.get(), 0, 1);
  const std::string probe = "SELECT * FROM (\n" + *body + "\n) AS q";
  PGresultPtr prepared(PQprepare(conn, "", probe.c_str(), 0, nullptr));
  if (!prepared || PQresultStatus(prepared.get()) != PGRES_COMMAND_OK) return std::nullopt;
  PGresultPtr described(PQdescribePrepared(conn, ""));
  if (!described || PQresultStatus(described.get()) != PGRES_COMMAND_OK) return std::nullopt;
  std::vector<std::string> names;
  std::vector<pgtype::Oid> types;
  for (int i = 0; i < PQnfields(described.get()); ++i) {
    names.emplace_back(PQfname(described.get(), i));
    types.push_back(PQftype(described.get(), i));
  }
  return engineCSVStatement(*body, names, types, output, options);
}

// Lines gather here and are handed on in pieces of about this size.
constexpr std::size_t kCSVPieceSize = 1 << 20;

void runCopyOut(Link& link, PostgresCancelBox& box, StatementTicket& ticket, const std::string& copy, bool header,
                const Stream<EngineCSVPiece>::Continuation& out) {
  LinkUse use(link);
  PGconn* conn = use.conn();
  if (!box.begin(ticket, out.stopToken())) return;
  StatementScope scope{box};
  if (!PQsendQuery(conn, copy.c_str())) throw statementError(link, mapConnectionError(conn));
  std::optional<DriverError> failure;
  EngineCSVPiece piece;
  piece.bytes.reserve(kCSVPieceSize + (kCSVPieceSize >> 2));
  bool delivering = true, headerLeft = header;
  std::string headerLine;
  while (PGresultPtr result{PQgetResult(conn)}) {
    const ExecStatusType status = PQresultStatus(result.get());
    if (status != PGRES_COPY_OUT) {
      if (status != PGRES_COMMAND_OK && !failure) failure = mapResultError(result.get(), conn);
      continue;
    }
    // One message per line; a cancel ends them with an error result.
    char* line = nullptr;
    int length = 0;
    while ((length = PQgetCopyData(conn, &line, 0)) > 0) {
      if (delivering) {
        // The header line waits for a first row: a result without rows announces no
        // columns on the row road either, and its export is empty there.
        if (headerLeft) {
          headerLeft = false;
          headerLine.assign(line, static_cast<std::size_t>(length));
          PQfreemem(line);
          continue;
        }
        if (!headerLine.empty()) piece.bytes += std::exchange(headerLine, {});
        piece.bytes.append(line, static_cast<std::size_t>(length));
        ++piece.rows;
        if (piece.bytes.size() >= kCSVPieceSize) {
          delivering = out.yield(std::move(piece));
          piece = {};
          piece.bytes.reserve(kCSVPieceSize + (kCSVPieceSize >> 2));
        }
      }
      PQfreemem(line);
    }
    if (length == -2 && !failure) failure = mapConnectionError(conn);
  }
  // The lines read before a failure are written too, as the encoder road writes its rows.
  if (delivering && !piece.bytes.empty()) out.yield(std::move(piece));
  if (failure) throw statementError(link, lostIfBroken(conn, *failure));
}

}  // namespace

PostgresDriverConnection::PostgresDriverConnection(ConnectionConfig config)
    : link_(std::make_shared<Link>()), cancelBox_(std::make_shared<PostgresCancelBox>(config)) {
  link_->conn = makeRawConnection(config);
  link_->config = std::move(config);
  refreshBackendPID(link_->conn.get(), *cancelBox_);
  link_->noteSessionSettings();
}

SQLSessionMode PostgresDriverConnection::sessionMode() const {
  SQLSessionMode mode;
  const int standard = link_->standardConformingStrings;
  if (standard >= 0) mode.standardConformingStrings = standard == 1;
  return mode;
}

// A stream still running keeps the link (and its server connection) until it ends.
PostgresDriverConnection::~PostgresDriverConnection() = default;

Stream<ResultEvent> PostgresDriverConnection::execute(std::string sql) { return start(std::move(sql), false); }

Stream<ResultEvent> PostgresDriverConnection::executeReadOnly(std::string sql) { return start(std::move(sql), true); }

Stream<ResultEvent> PostgresDriverConnection::executeProven(std::string sql, ReadProofCheck check) {
  return start(std::move(sql), true, std::move(check));
}

Stream<ResultEvent> PostgresDriverConnection::start(std::string sql, bool readOnly, std::optional<ReadProofCheck> proof) {
  return Stream<ResultEvent>::make(
      [link = link_, box = cancelBox_, sql = std::move(sql), readOnly, proof = std::move(proof)](const Continuation& out) {
        auto ticket = std::make_shared<StatementTicket>();
        out.onTermination([box, ticket](StreamTermination how) {
          if (how == StreamTermination::cancelled) box->cancel(*ticket);
        });
        runStatement(*link, *box, *ticket, sql, out, readOnly, proof ? &*proof : nullptr);
      });
}

std::unique_ptr<BoundStatement> PostgresDriverConnection::prepare(const std::string& sql) {
  if (PostgresCopyLoad::isCopyFromStdin(sql)) return std::make_unique<PostgresCopyLoad>(link_, cancelBox_, sql);
  return PostgresBoundStatement::prepare(link_, cancelBox_, sql);
}

std::optional<Stream<EngineCSVPiece>> PostgresDriverConnection::engineCSV(const std::string& sql,
                                                                          const EngineCSVOptions& options) {
  std::optional<std::string> copy;
  {
    LinkUse use(*link_);
    copy = describedCopy(use.conn(), sql, options);
  }
  if (!copy) return std::nullopt;
  return Stream<EngineCSVPiece>::make([link = link_, box = cancelBox_, copy = std::move(*copy),
                                       header = options.header](const Stream<EngineCSVPiece>::Continuation& out) {
    auto ticket = std::make_shared<StatementTicket>();
    out.onTermination([box, ticket](StreamTermination how) {
      if (how == StreamTermination::cancelled) box->cancel(*ticket);
    });
    runCopyOut(*link, *box, *ticket, copy, header, out);
  });
}

void PostgresDriverConnection::cancelCurrentQuery() { cancelBox_->cancelRunning(); }

std::optional<std::chrono::steady_clock::time_point> PostgresDriverConnection::stopPendingSince() const {
  return cancelBox_->stopAskedAt();
}

void PostgresDriverConnection::setDatabase(const std::string& name) {
  LinkUse use(*link_);
  const PGTransactionStatusType status = PQtransactionStatus(use.conn());
  if (status == PQTRANS_INTRANS || status == PQTRANS_INERROR)
    throw DriverError::queryFailed("Cannot switch to database \"" + name +
                                   "\" while a transaction is open; commit or roll back first");
  ConnectionConfig next = link_->config;
  next.database = name;
  PGconnPtr fresh = makeRawConnection(next);  // on failure the current connection stays
  {
    std::lock_guard socket(link_->socketMutex);
    std::swap(link_->conn, fresh);
  }
  fresh.reset();  // the old connection, with the statements prepared on it
  link_->abandonedStatements.clear();
  ++link_->connectionNumber;
  link_->config = std::move(next);
  refreshBackendPID(link_->conn.get(), *cancelBox_);
  link_->noteSessionSettings();
}

std::shared_ptr<Introspector> PostgresDriverConnection::introspector() {
  return std::make_shared<PostgresIntrospector>(shared_from_this());
}

bool PostgresDriverConnection::ping() {
  if (link_->closed) return false;
  LinkUse use(*link_);
  if (link_->closed || !link_->conn) return false;
  PGresultPtr result(PQexecParams(link_->conn.get(), "SELECT 1", 0, nullptr, nullptr, nullptr, nullptr, 1));
  return result && PQresultStatus(result.get()) == PGRES_TUPLES_OK;
}

// Never waits for the server: an idle connection is freed at once; a busy one (possibly
// blocked on a server that stopped answering) has its socket shut down so the blocked
// read returns, and the statement frees the connection as it leaves.
void PostgresDriverConnection::close() {
  if (link_->closed.exchange(true)) return;
  std::unique_lock idle(link_->mutex, std::try_to_lock);
  if (idle.owns_lock()) {
    link_->release();
    return;
  }
  // The server may still be running the statement; ask it to stop (on a connection of
  // its own, bounded by the connect time-out).
  cancelBox_->cancelRunning();
  std::lock_guard socket(link_->socketMutex);
  if (link_->conn) ::shutdown(PQsocket(link_->conn.get()), SHUT_RDWR);
}

std::vector<Row> PostgresDriverConnection::queryAll(const std::string& sql, const std::vector<std::string>& parameters) {
  LinkUse use(*link_);
  PGconn* conn = use.conn();
  StatementTicket ticket;
  // A catalogue read of work that was stopped meanwhile does not start.
  if (!cancelBox_->begin(ticket, ThreadStop::current())) throw DriverError::cancelled();
  StatementScope scope{*cancelBox_};

  std::vector<const char*> values;
  std::vector<Oid> types(parameters.size(), pgtype::kText);
  for (const auto& p : parameters) values.push_back(p.c_str());
  PGresultPtr result(PQexecParams(conn, sql.c_str(), static_cast<int>(parameters.size()), types.data(),
                                  values.data(), nullptr, nullptr, 1));
  if (!result) throw statementError(*link_, mapConnectionError(conn));
  switch (PQresultStatus(result.get())) {
    case PGRES_TUPLES_OK:
      return convertAllRows(result.get());
    case PGRES_COMMAND_OK:
    case PGRES_EMPTY_QUERY:
      return {};
    default:
      throw statementError(*link_, mapResultError(result.get(), conn));
  }
}

std::optional<std::int32_t> PostgresDriverConnection::debugBackendPID() const { return cancelBox_->backendPID(); }

}  // namespace orvel
