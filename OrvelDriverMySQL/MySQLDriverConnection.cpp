#include "OrvelDriverMySQL/MySQLDriverConnection.h"

#include <sys/socket.h>

#include <cctype>
#include <chrono>
#include <charconv>

#include <errmsg.h>

#include "OrvelDriverKit/ThreadStop.h"
#include "OrvelDriverKit/WireBytes.h"
#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverMySQL/MySQLIntrospector.h"
#include "OrvelDriverMySQL/MySQLPreparedResult.h"
#include "OrvelDriverMySQL/MySQLValueConversion.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

// One statement run: where its events go and what it has gathered so far.
struct MySQLDriverConnection::RunContext {
  const Stream<ResultEvent>::Continuation& out;
  std::chrono::steady_clock::time_point started;
  bool sentColumns = false;
  bool consumerGone = false;  // the stream has ended: rows are read off and dropped
  std::vector<Row> batch;
  std::optional<std::int64_t> affectedRows;

  void announce(const std::vector<ColumnMeta>& columns) {
    sentColumns = true;
    if (!out.yield(ResultEvent::columns(columns))) consumerGone = true;
  }
  void add(Row&& row) {
    batch.push_back(std::move(row));
    if (batch.size() == kRowBatchSize) flush();
  }
  void flush() {
    if (batch.empty()) return;
    if (!out.yield(ResultEvent::rows(std::move(batch)))) consumerGone = true;
    batch = {};
    batch.reserve(kRowBatchSize);
  }
};

namespace {
const MySQLDialect& dialect() {
  static const MySQLDialect instance;
  return instance;
}

DriverError closedError() { return DriverError::queryFailed(mysqlErrorText(CR_SERVER_GONE_ERROR, nullptr)); }
}  // namespace

std::shared_ptr<MySQLDriverConnection> MySQLDriverConnection::open(const ConnectionConfig& config) {
  std::shared_ptr<MySQLDriverConnection> connection(new MySQLDriverConnection(config, openMySQLSession(config)));
  connection->refreshConnectionID();
  // TIMESTAMP values are read and written as UTC instants; the session must agree.
  try {
    connection->sendText("SET time_zone = '+00:00'");
  } catch (const DriverError& error) {
    throw DriverError::connectionFailed(error.message());
  }
  connection->readSessionMode();
  return connection;
}

void MySQLDriverConnection::readSessionMode() {
  SQLSessionMode mode;
  try {
    const auto rows = queryAll("SELECT VERSION(), @@SESSION.sql_mode, @@SESSION.character_set_client, "
                               "COALESCE(@@SESSION.character_set_results, 'NULL')");
    if (!rows.empty() && rows[0].size() == 4 && rows[0][0].kind() == OrvelValue::Kind::text &&
        rows[0][1].kind() == OrvelValue::Kind::text) {
      const std::string version(rows[0][0].textValue());
      mode.serverVersion = versionCommentNumber(version.c_str());
      mode.mariaDB = version.find("MariaDB") != std::string::npos;
      std::lock_guard lock(modeLock_);
      mode_ = mode;
      setSQLMode(rows[0][1].textValue());
      setCharacterSets(rows[0][2].displayString().value_or(""), rows[0][3].displayString().value_or(""));
    }
  } catch (const DriverError&) {
    return;  // nothing known: every reading stays possible
  }
  // The server reports each change of sql_mode, and that the session changed at all: a
  // change it reports without the mode may be to the tracking itself (both trackers are
  // tracked too), and the mode is then read back before the statement ends.
  try {
    sendText("SET SESSION session_track_system_variables = "
             "CONCAT_WS(',', NULLIF(@@SESSION.session_track_system_variables, ''), "
             "'sql_mode,character_set_client,character_set_results,session_track_system_variables,"
             "session_track_state_change'), "
             "session_track_state_change = ON");
    tracksSQLMode_ = true;
  } catch (const DriverError&) {
    tracksSQLMode_ = false;
  }
}

// Under the session, with no result pending.
void MySQLDriverConnection::rereadSessionModeIfChanged() {
  if (!sessionChanged_ || !mysql_) return;
  sessionChanged_ = false;
  MYSQL* mysql = mysql_.get();
  static constexpr std::string_view query =
      "SELECT @@SESSION.sql_mode, @@SESSION.session_track_system_variables, @@SESSION.session_track_state_change, "
      "@@SESSION.character_set_client, COALESCE(@@SESSION.character_set_results, 'NULL')";
  if (mysql_real_query(mysql, query.data(), query.size())) return;  // the mode stays unknown
  MySQLResultHandle result(mysql_store_result(mysql));
  MYSQL_ROW row = result ? mysql_fetch_row(result.get()) : nullptr;
  if (!row || !row[0] || !row[1] || !row[2] || !row[3] || !row[4]) return;
  const std::string tracked = std::string(",") + row[1] + ",";
  const auto lists = [&](const char* name) {
    return tracked.find(std::string(",") + name + ",") != std::string::npos || tracked.find(",*,") != std::string::npos;
  };
  // Without either report a later change would go unseen: the mode is unknown from now on.
  tracksSQLMode_ = lists("sql_mode") && lists("session_track_system_variables") &&
                   lists("session_track_state_change") && std::string_view(row[2]) == "1";
  std::lock_guard lock(modeLock_);
  if (tracksSQLMode_) setSQLMode(row[0]);
  setCharacterSets(row[3], row[4]);
}

// Under modeLock_. The window sends and reads UTF-8: any other set of either is named.
void MySQLDriverConnection::setCharacterSets(std::string_view client, std::string_view results) {
  const auto utf8 = [](std::string_view set) { return set.starts_with("utf8"); };
  if (!client.empty()) client_ = std::string(client);
  if (!results.empty()) results_ = std::string(results);
  mode_.nonUTF8CharacterSet = !utf8(client_) ? client_ : !utf8(results_) ? results_ : std::string();
}

// Whether a statement may change sql_mode or a character set without the server's report
// of it: MariaDB reports no change made as SET @@name (no scope written), nor reliably one
// made by a statement run from text (EXECUTE IMMEDIATE, EXECUTE of a prepared one).
bool MySQLDriverConnection::mayChangeSessionUnreported(std::string_view sql) {
  const std::string lower = [&] {
    std::string out(sql);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }();
  return lower.find("@@") != std::string::npos || lower.find("execute") != std::string::npos ||
         lower.find("sql_mode") != std::string::npos || lower.find("character") != std::string::npos ||
         lower.find("names") != std::string::npos || lower.find("charset") != std::string::npos;
}

// Under modeLock_.
void MySQLDriverConnection::setSQLMode(std::string_view sqlMode) {
  bool ansiQuotes = false, noBackslashEscapes = false, oracle = false;
  std::size_t begin = 0;
  while (begin <= sqlMode.size()) {
    std::size_t end = sqlMode.find(',', begin);
    if (end == std::string_view::npos) end = sqlMode.size();
    const std::string_view flag = sqlMode.substr(begin, end - begin);
    ansiQuotes = ansiQuotes || flag == "ANSI_QUOTES";
    noBackslashEscapes = noBackslashEscapes || flag == "NO_BACKSLASH_ESCAPES";
    oracle = oracle || flag == "ORACLE";
    begin = end + 1;
  }
  mode_.ansiQuotes = ansiQuotes;
  mode_.noBackslashEscapes = noBackslashEscapes;
  mode_.oracleMode = oracle;
}

// Under modeLock_: every reading the sql_mode flags change stays open.
void MySQLDriverConnection::forgetSQLMode() {
  mode_.ansiQuotes.reset();
  mode_.noBackslashEscapes.reset();
  mode_.oracleMode.reset();
}

void MySQLDriverConnection::noteSessionChanges() {
  if (!tracksSQLMode_) {
    std::lock_guard lock(modeLock_);
    forgetSQLMode();
    return;
  }
  const char* data = nullptr;
  std::size_t length = 0;
  bool changed = mysql_session_track_get_first(mysql_.get(), SESSION_TRACK_STATE_CHANGE, &data, &length) == 0;
  // Name and value come as two entries, in the order the server set them.
  if (mysql_session_track_get_first(mysql_.get(), SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) == 0) {
    std::optional<std::string> name;
    do {
      const std::string entry(data, length);
      if (!name) {
        name = entry;
        continue;
      }
      if (*name == "sql_mode") {
        std::lock_guard lock(modeLock_);
        setSQLMode(entry);
      } else if (*name == "character_set_client") {
        std::lock_guard lock(modeLock_);
        setCharacterSets(entry, {});
      } else if (*name == "character_set_results") {
        std::lock_guard lock(modeLock_);
        setCharacterSets({}, entry.empty() ? "NULL" : entry);
      } else {
        changed = true;  // one of the trackers
      }
      name.reset();
    } while (mysql_session_track_get_next(mysql_.get(), SESSION_TRACK_SYSTEM_VARIABLES, &data, &length) == 0);
  }
  if (!changed) return;
  // Until it is read back, after the statement's last result, the mode is not known.
  sessionChanged_ = true;
  std::lock_guard lock(modeLock_);
  forgetSQLMode();
}

SQLSessionMode MySQLDriverConnection::sessionMode() const {
  std::lock_guard lock(modeLock_);
  return mode_;
}

MySQLDriverConnection::MySQLDriverConnection(const ConnectionConfig& config, MySQLHandle mysql)
    : config_(config),
      cancelBox_(std::make_shared<MySQLCancelBox>(config)),
      mysql_(std::move(mysql)),
      socket_(static_cast<int>(mysql_get_socket(mysql_.get()))) {}

void MySQLDriverConnection::release() {
  std::lock_guard socket(socketLock_);
  mysql_.reset();
}

MySQLDriverConnection::~MySQLDriverConnection() = default;

void MySQLDriverConnection::sendText(const std::string& sql) {
  if (mysql_real_query(mysql_.get(), sql.data(), sql.size())) throw mapMySQLError(mysql_.get());
  // Read off whatever the statement returned so the session is ready for the next one.
  do {
    MySQLResultHandle result(mysql_store_result(mysql_.get()));
    if (!result && mysql_field_count(mysql_.get()) > 0) throw mapMySQLError(mysql_.get());
  } while (mysql_next_result(mysql_.get()) == 0);
  if (mysql_errno(mysql_.get())) throw mapMySQLError(mysql_.get());
}

void MySQLDriverConnection::refreshConnectionID() {
  std::optional<std::uint64_t> id;
  try {
    auto rows = queryAll("SELECT CONNECTION_ID() AS id");
    if (!rows.empty() && !rows[0].empty() && rows[0][0].kind() == OrvelValue::Kind::int_ && rows[0][0].intValue() >= 0)
      id = static_cast<std::uint64_t>(rows[0][0].intValue());
    else
      return;  // nothing usable: leave the box as it was
  } catch (const DriverError&) {
    id.reset();  // the connection still works; it just cannot be interrupted
  }
  cancelBox_->setConnectionID(id);
}

Stream<ResultEvent> MySQLDriverConnection::execute(std::string sql) { return start(std::move(sql), false); }

Stream<ResultEvent> MySQLDriverConnection::executeReadOnly(std::string sql) { return start(std::move(sql), true); }

Stream<ResultEvent> MySQLDriverConnection::executeProven(std::string sql, ReadProofCheck check) {
  return start(std::move(sql), true, std::move(check));
}

Stream<ResultEvent> MySQLDriverConnection::start(std::string sql, bool readOnly, std::optional<ReadProofCheck> proof) {
  auto pair = Stream<ResultEvent>::makeWithContinuation();
  auto out = pair.second;
  // Which statement this stream runs, once it runs; a cancel of a finished stream
  // must not reach the statements after it.
  auto generation = std::make_shared<std::atomic<std::uint64_t>>(0);
  out.onTermination([box = cancelBox_, generation](StreamTermination reason) {
    if (reason != StreamTermination::cancelled) return;
    if (auto running = generation->load()) box->cancel(running);
  });
  runDetached([self = shared_from_this(), sql = std::move(sql), out, generation, readOnly, proof = std::move(proof)] {
    try {
      self->run(sql, out, generation, readOnly, proof ? &*proof : nullptr);
    } catch (const DriverError& error) {
      out.fail(error);
    } catch (...) {
      out.fail(std::current_exception());
    }
    out.finish();
  });
  return std::move(pair.first);
}

void MySQLDriverConnection::run(const std::string& sql, const Stream<ResultEvent>::Continuation& out,
                                const std::shared_ptr<std::atomic<std::uint64_t>>& generation, bool readOnly,
                                const ReadProofCheck* proof) {
  if (isClosed_) return out.fail(DriverError::notConnected());
  const auto started = std::chrono::steady_clock::now();
  SessionUse session(*this);
  if (isClosed_ || !mysql_) return out.fail(DriverError::notConnected());

  const std::uint64_t statement = cancelBox_->beginStatement();
  struct EndStatement {
    MySQLCancelBox& box;
    std::uint64_t statement;
    ~EndStatement() { box.endStatement(statement); }
  } endStatement{*cancelBox_, statement};
  generation->store(statement);
  // Checked after publishing the generation: a consumer that left before this point
  // either sees the generation (and kills the statement) or is seen here.
  if (out.stopToken().stop_requested()) return;

  // A read-only transaction around the statement, rolled back however it leaves. Inside
  // the user's own transaction the statement would join it (and its end with it).
  struct RollBack {
    MySQLDriverConnection* owner = nullptr;
    std::uint64_t statement = 0;
    ~RollBack() {
      if (!owner) return;
      // The statement is over: a stop asked for it from now on (a kill sent again) must
      // not reach the ROLLBACK, which would leave the transaction open.
      owner->cancelBox_->endStatement(statement);
      try {
        owner->sendText("ROLLBACK");
      } catch (const DriverError&) {
        // a broken session has nothing left to undo
      }
    }
  } rollBack{nullptr, statement};
  if (readOnly || proof) {
    unsigned int status = 0;
    mariadb_get_infov(mysql_.get(), MARIADB_CONNECTION_SERVER_STATUS, &status);
    if (status & SERVER_STATUS_IN_TRANS)
      return out.fail(DriverError::refusedAsWrite("a transaction is open on this connection"));
    try {
      sendText("START TRANSACTION READ ONLY");
    } catch (const DriverError& error) {
      return out.fail(isClosed_ ? DriverError::notConnected() : error);
    }
    rollBack.owner = this;
  }
  if (proof) {
    try {
      holdProof(*proof);
    } catch (const DriverError& error) {
      return out.fail(isClosed_ ? DriverError::notConnected() : error);
    }
  }

  RunContext context{out, started, false, false, {}, std::nullopt};
  context.batch.reserve(kRowBatchSize);
  // Read back after it whatever the server's reports may leave out.
  if (mayChangeSessionUnreported(sql)) sessionChanged_ = true;
  try {
    if (!runPrepared(sql, context)) runText(sql, context);
    // A query that KILL QUERY interrupts can still end without an error (SLEEP() alone
    // returns 1 when interrupted); asked to stop, it was stopped all the same. A statement
    // without rows that ended without an error did its work, which stands.
    if (context.sentColumns && cancelBox_->stopAskedAt()) throw DriverError::cancelled();
  } catch (const DriverError& error) {
    context.flush();  // rows already read reach the consumer before the error
    rereadSessionModeIfChanged();
    // A failure while the connection was being closed is the close, not the server.
    return out.fail(isClosed_ ? DriverError::notConnected() : error);
  }
  context.flush();
  rereadSessionModeIfChanged();
  QueryStats stats;
  stats.rowsAffected = context.sentColumns ? std::nullopt : context.affectedRows;
  stats.duration = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
  out.yield(ResultEvent::complete(stats));
  out.finish();
}

// Fetching here only copies each row's cells off the library's packet, so that it keeps up
// with the server as a plain Connector/C loop does; the rows' values are made where they
// are read.
void MySQLDriverConnection::readRows(MySQLPreparedResult& result, RunContext& context) {
  context.flush();  // rows of an earlier result set go first
  WireBatches<MySQLWireRows> batches;
  auto handOn = [&] {
    if (!context.out.yield(ResultEvent::rows(result.encoded(batches.take())))) context.consumerGone = true;
  };
  // The rows fetched and not handed on yet go out before an error too.
  auto handOnTheRest = [&] {
    if (!context.consumerGone && !batches.empty()) handOn();
  };
  bool announced = false;
  try {
    for (;;) {
      if (context.consumerGone) {
        if (!result.skip()) break;
        continue;
      }
      if (!result.fetchInto(batches.filling())) break;
      if (!announced) {
        announced = true;
        context.announce(result.columns());
        if (context.consumerGone) continue;
      }
      if (batches.due()) handOn();
    }
  } catch (const DriverError&) {
    handOnTheRest();
    throw;
  }
  handOnTheRest();
}

bool MySQLDriverConnection::runPrepared(const std::string& sql, RunContext& context) {
  MySQLStatementHandle stmt(mysql_stmt_init(mysql_.get()));
  if (!stmt) throw mapMySQLError(mysql_.get());
  if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) || mysql_stmt_execute(stmt.get())) {
    if (isUnsupportedPreparedStatement(mysql_stmt_errno(stmt.get()))) return false;
    throw mapMySQLError(stmt.get());
  }
  for (;;) {
    if (mysql_stmt_field_count(stmt.get()) > 0) {
      MySQLPreparedResult result(stmt.get());
      readRows(result, context);
    } else {
      context.affectedRows = static_cast<std::int64_t>(mysql_stmt_affected_rows(stmt.get()));
    }
    noteSessionChanges();
    int more = mysql_stmt_next_result(stmt.get());
    if (more == -1) break;
    if (more > 0) throw mapMySQLError(stmt.get());
  }
  return true;
}

void MySQLDriverConnection::runText(const std::string& sql, RunContext& context) {
  MYSQL* mysql = mysql_.get();
  if (mysql_real_query(mysql, sql.data(), sql.size())) throw mapMySQLError(mysql);
  for (;;) {
    MySQLResultHandle result(mysql_use_result(mysql));
    if (result) {
      const unsigned count = mysql_num_fields(result.get());
      const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
      bool announced = false;
      while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        if (context.consumerGone) continue;
        if (!announced) {
          announced = true;
          context.announce(columnMetas(fields, count));
        }
        context.add(orvelValuesFromText(row, mysql_fetch_lengths(result.get()), fields, count));
      }
      if (mysql_errno(mysql)) throw mapMySQLError(mysql);
    } else if (mysql_field_count(mysql) == 0) {
      context.affectedRows = static_cast<std::int64_t>(mysql_affected_rows(mysql));
    } else {
      throw mapMySQLError(mysql);
    }
    noteSessionChanges();
    int more = mysql_next_result(mysql);
    if (more == -1) break;
    if (more > 0) throw mapMySQLError(mysql);
  }
}

void MySQLDriverConnection::cancelCurrentQuery() { cancelBox_->cancel(0); }

std::optional<std::chrono::steady_clock::time_point> MySQLDriverConnection::stopPendingSince() const {
  return cancelBox_->stopAskedAt();
}

void MySQLDriverConnection::setDatabase(const std::string& name) {
  SessionUse session(*this);
  if (!mysql_) throw closedError();
  sendText("USE " + dialect().quoteIdentifier(name));
}

std::shared_ptr<Introspector> MySQLDriverConnection::introspector() {
  return std::make_shared<MySQLIntrospector>(shared_from_this());
}

bool MySQLDriverConnection::ping() {
  if (isClosed_) return false;
  SessionUse session(*this);
  if (isClosed_ || !mysql_) return false;
  try {
    sendText("SELECT 1");
    return true;
  } catch (const DriverError&) {
    return false;
  }
}

// Never waits for the server: an idle session is freed at once; a busy one (possibly
// blocked on a server that stopped answering) has its socket shut down so the blocked
// read returns, and the statement frees the session as it leaves.
void MySQLDriverConnection::close() {
  if (isClosed_.exchange(true)) return;
  std::unique_lock idle(sessionLock_, std::try_to_lock);
  if (idle.owns_lock()) {
    release();
    return;
  }
  // The server may still be running the statement; KILL QUERY stops it there.
  cancelBox_->cancel(0);
  std::lock_guard socket(socketLock_);
  if (mysql_ && socket_ >= 0) ::shutdown(socket_, SHUT_RDWR);
}

std::vector<Row> MySQLDriverConnection::queryAll(const std::string& sql) {
  if (isClosed_) throw DriverError::notConnected();
  SessionUse session(*this);
  if (isClosed_ || !mysql_) throw DriverError::notConnected();
  // A catalogue read of work that was stopped meanwhile does not start; one that runs is
  // the statement a stop interrupts.
  const std::uint64_t statement = cancelBox_->beginStatement(ThreadStop::current());
  if (statement == 0) throw DriverError::cancelled();
  struct EndStatement {
    MySQLCancelBox& box;
    std::uint64_t statement;
    ~EndStatement() { box.endStatement(statement); }
  } endStatement{*cancelBox_, statement};
  return rowsOf(sql);
}

// Inside the read-only transaction of a proven read. A relation read in a transaction
// keeps its metadata lock until the transaction ends, which CREATE OR REPLACE VIEW, ALTER
// and DROP wait for: the relations the proof read are read once (no rows), then the
// catalogue's fingerprint must be the proof's. Opening a view may run what a view without
// tables computes; the fingerprint is compared before that as well, and the read-only
// mode refuses what would write. Anything else: refused, before the statement ran.
void MySQLDriverConnection::holdProof(const ReadProofCheck& check) {
  const auto refused = [](const std::string& why, const DriverError* error) {
    if (error && error->kind() != DriverError::Kind::queryFailed && error->kind() != DriverError::Kind::refusedAsWrite)
      return *error;
    std::string text = "The read was not run unasked: " + why;
    if (error) text += " (" + error->message() + ")";
    return DriverError::staleProof(std::move(text));
  };
  const auto fingerprintHolds = [&] {
    std::vector<Row> now;
    try {
      now = rowsOf(check.fingerprintQuery);
    } catch (const DriverError& error) {
      throw refused("the definitions it reaches could not be read again", &error);
    }
    if (now.size() != 1 || now[0].empty() || now[0][0].displayString().value_or("") != check.fingerprint)
      throw refused("a definition it reaches changed since it was checked", nullptr);
  };
  std::vector<Row> relations;
  try {
    if (!check.relationsQuery.empty()) relations = rowsOf(check.relationsQuery);
  } catch (const DriverError& error) {
    throw refused("the relations it reads could not be found", &error);
  }
  fingerprintHolds();
  if (!relations.empty()) {
    std::string touch = "SELECT 1 FROM ";
    for (std::size_t k = 0; k < relations.size(); ++k) {
      if (relations[k].empty()) throw refused("the relations it reads could not be found", nullptr);
      touch += (k ? ", " : "") + relations[k][0].displayString().value_or("") + " AS t" + std::to_string(k);
    }
    try {
      rowsOf(touch + " LIMIT 0");
    } catch (const DriverError& error) {
      throw refused("the relations it reads could not be held against a change", &error);
    }
  }
  fingerprintHolds();
}

std::vector<Row> MySQLDriverConnection::rowsOf(const std::string& sql) {
  MYSQL* mysql = mysql_.get();
  if (mysql_real_query(mysql, sql.data(), sql.size())) throw mapMySQLError(mysql);
  std::vector<Row> rows;
  for (;;) {
    MySQLResultHandle result(mysql_store_result(mysql));
    if (result) {
      const unsigned count = mysql_num_fields(result.get());
      const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
      rows.reserve(rows.size() + mysql_num_rows(result.get()));
      while (MYSQL_ROW row = mysql_fetch_row(result.get()))
        rows.push_back(orvelValuesFromText(row, mysql_fetch_lengths(result.get()), fields, count));
    } else if (mysql_field_count(mysql) > 0) {
      throw mapMySQLError(mysql);
    }
    int more = mysql_next_result(mysql);
    if (more == -1) break;
    if (more > 0) throw mapMySQLError(mysql);
  }
  return rows;
}

}  // namespace orvel
