#include "OrvelDriverSQLite/SQLiteConnection.h"

#include <sqlite3.h>
#include <unicode/unistr.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string_view>
#include <utility>

#include "OrvelDriverKit/RowBatchPace.h"
#include "OrvelDriverKit/ThreadStop.h"
#include "OrvelDriverSQLite/SQLiteIntrospector.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelPlatform/Memory.h"

namespace orvel {

namespace {

// The connection's last error: an interrupt is a cancellation, everything else a query
// failure with the library's message and primary code.
DriverError lastError(sqlite3* db) {
  const int code = sqlite3_errcode(db);
  if (code == SQLITE_INTERRUPT) return DriverError::cancelled();
  return DriverError::queryFailed(sqlite3_errmsg(db), code);
}

DriverError outOfMemory(sqlite3* db) {
  if (sqlite3_errcode(db) == SQLITE_NOMEM) return lastError(db);
  return DriverError::queryFailed(sqlite3_errstr(SQLITE_NOMEM), SQLITE_NOMEM);
}

struct PreparedStatement {
  sqlite3_stmt* stmt = nullptr;
  PreparedStatement() = default;
  PreparedStatement(const PreparedStatement&) = delete;
  PreparedStatement& operator=(const PreparedStatement&) = delete;
  ~PreparedStatement() { sqlite3_finalize(stmt); }
};

// Marks one statement as running on the handle (and in the stream's slot) for its life.
class RunningStatement {
 public:
  RunningStatement(SQLiteHandle& handle, std::atomic<std::uint64_t>* slot)
      : handle_(handle), slot_(slot), generation_(handle.beginStatement()) {
    if (slot_) slot_->store(generation_);
  }
  RunningStatement(const RunningStatement&) = delete;
  RunningStatement& operator=(const RunningStatement&) = delete;
  ~RunningStatement() {
    if (slot_) slot_->store(0);
    handle_.endStatement(generation_);
  }

 private:
  SQLiteHandle& handle_;
  std::atomic<std::uint64_t>* slot_;
  std::uint64_t generation_;
};

// TEXT cells keep every byte the library reports, embedded NULs included; ill-formed
// UTF-8 is shown as U+FFFD, and its bytes are kept with the value, so that a backup or an
// export writes back what the file holds.
OrvelValue textCell(const unsigned char* bytes, int length) {
  std::string_view text(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
  if (unicode::isASCII(text) || unicode::isValidUTF8(text)) return OrvelValue::text(text);
  std::string repaired;
  icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), length)).toUTF8String(repaired);
  return OrvelValue::textWithBytes(repaired, text);
}

// The value of one cell of the current row by its storage class; the declared type plays
// no part. Each cell is fetched once as a value and read through it: every sqlite3_column_*
// call looks the column up and checks for a failed allocation again, a third of the reading
// cost at three calls a cell. The connection is opened without the library's mutex, where
// its values need no protection of their own.
OrvelValue cellValue(sqlite3* db, sqlite3_stmt* stmt, int column) {
  sqlite3_value* cell = sqlite3_column_value(stmt, column);
  switch (sqlite3_value_type(cell)) {
    case SQLITE_INTEGER: return OrvelValue::fromInt(sqlite3_value_int64(cell));
    case SQLITE_FLOAT: return OrvelValue::fromDouble(sqlite3_value_double(cell));
    case SQLITE_TEXT: {
      // A TEXT value gives no pointer only when converting it ran out of memory, which
      // a value (unlike the column calls) does not record on the connection.
      const unsigned char* text = sqlite3_value_text(cell);
      const int length = sqlite3_value_bytes(cell);
      if (!text) throw outOfMemory(db);
      return textCell(text, length);
    }
    case SQLITE_BLOB: {
      const void* blob = sqlite3_value_blob(cell);
      const int length = sqlite3_value_bytes(cell);
      if (!blob && length > 0) throw outOfMemory(db);
      return OrvelValue::bytes(blob && length > 0
                                   ? std::string_view(static_cast<const char*>(blob), static_cast<std::size_t>(length))
                                   : std::string_view());
    }
    default: return OrvelValue::null();
  }
}

Row readRow(sqlite3* db, sqlite3_stmt* stmt, int columnCount) {
  Row row;
  row.reserve(static_cast<std::size_t>(columnCount));
  for (int i = 0; i < columnCount; ++i) row.push_back(cellValue(db, stmt, i));
  return row;
}

// The rows of one batch, made right in one block of cells that the batch hands on whole:
// a store that keeps the rows keeps that block as it is, so the consumer's thread never
// reads cells this thread will write again. Filling rows that the consumer had read (a
// batch handed back to be filled again, or memory it freed) made this thread wait for
// each cache line to come back from the consumer's core, which on a busy machine doubled
// the time of reading the rows in some runs and not in others.
class CellBlock {
 public:
  CellBlock(std::size_t rows, std::size_t width)
      : width_(width), bytes_(std::max(std::max<std::size_t>(rows * width, 1) * sizeof(OrvelValue), memory::directlyMappedSize)) {
    // At least memory::directlyMappedSize, so that the block is a mapping of its own whose
    // pages go back to the system when it is freed. In this thread's allocator arena
    // instead, a dropped result's blocks left that arena's free top resident for good: the
    // allocator hands back only the main heap's top (malloc_trim), and another arena's
    // only past the main heap's trim threshold, down to its top pad. The pages past the
    // rows are never touched, and a batch that came out short gives them back.
    cells_ = static_cast<OrvelValue*>(std::malloc(bytes_));
    if (!cells_) throw std::bad_alloc();
  }
  ~CellBlock() {
    if (!cells_) return;
    std::destroy_n(cells_, rows_ * width_);
    std::free(cells_);
  }
  CellBlock(const CellBlock&) = delete;
  CellBlock& operator=(const CellBlock&) = delete;

  std::size_t rows() const { return rows_; }
  // Makes the current row's cells after the last row; their long payloads go to
  // `payloads`, as a store that keeps rows would copy them there.
  void readRow(sqlite3* db, sqlite3_stmt* stmt, PayloadArena& payloads) {
    OrvelValue* to = cells_ + rows_ * width_;
    std::size_t made = 0;
    try {
      while (made < width_) {
        ::new (static_cast<void*>(to + made)) OrvelValue(cellValue(db, stmt, static_cast<int>(made)));
        payloads.keep(to[made++]);
      }
    } catch (...) {
      std::destroy_n(to, made);
      throw;
    }
    ++rows_;
  }
  // The rows made, as a batch that owns them; this block is left empty. The block's pages
  // past them go back to the system.
  ResultEvent handOn() {
    const std::size_t used = std::max<std::size_t>(rows_ * width_, 1) * sizeof(OrvelValue);
    // A block moved by the shrink keeps its cells whole: none of them points into it.
    if (used < bytes_)
      if (void* fitted = std::realloc(static_cast<void*>(cells_), used)) cells_ = static_cast<OrvelValue*>(fitted);
    auto event = ResultEvent::rows(EncodedRows::ofCells(std::exchange(cells_, nullptr), rows_, width_));
    rows_ = 0;
    return event;
  }

 private:
  OrvelValue* cells_ = nullptr;
  std::size_t width_;
  std::size_t bytes_;
  std::size_t rows_ = 0;
};

std::vector<ColumnMeta> columnsOf(sqlite3_stmt* stmt, int columnCount) {
  std::vector<ColumnMeta> columns;
  columns.reserve(static_cast<std::size_t>(columnCount));
  for (int i = 0; i < columnCount; ++i) {
    const char* name = sqlite3_column_name(stmt, i);
    const char* declared = sqlite3_column_decltype(stmt, i);
    columns.push_back({name && *name ? std::string(name) : "col" + std::to_string(i), declared ? declared : ""});
  }
  return columns;
}

// One integer setting of the connection, read by its PRAGMA.
int pragmaValue(sqlite3* db, const char* sql) {
  PreparedStatement prepared;
  if (sqlite3_prepare_v2(db, sql, -1, &prepared.stmt, nullptr) != SQLITE_OK) throw lastError(db);
  if (sqlite3_step(prepared.stmt) != SQLITE_ROW) throw lastError(db);
  return sqlite3_column_int(prepared.stmt, 0);
}

void runPragma(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw lastError(db);
}

// PRAGMA query_only on for one statement and back to what it was however the statement
// leaves: the library then refuses every change of the database, a function's included.
class QueryOnlyScope {
 public:
  explicit QueryOnlyScope(sqlite3* db) : db_(db) {
    // Inside the user's transaction the statement would join it.
    if (!sqlite3_get_autocommit(db)) throw DriverError::refusedAsWrite("a transaction is open on this connection");
    was_ = pragmaValue(db, "PRAGMA query_only") != 0;
    if (!was_) runPragma(db, "PRAGMA query_only = ON");
  }
  ~QueryOnlyScope() {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    if (!was_) sqlite3_exec(db_, "PRAGMA query_only = OFF", nullptr, nullptr, nullptr);
  }
  QueryOnlyScope(const QueryOnlyScope&) = delete;
  QueryOnlyScope& operator=(const QueryOnlyScope&) = delete;

 private:
  sqlite3* db_;
  bool was_ = false;
};

// A failure of a statement run under query_only: a refused change is the engine's word
// that the statement writes.
DriverError readOnlyError(sqlite3* db) {
  if ((sqlite3_extended_errcode(db) & 0xff) == SQLITE_READONLY) return DriverError::refusedAsWrite(sqlite3_errmsg(db));
  return lastError(db);
}

}  // namespace

std::shared_ptr<SQLiteConnection> SQLiteConnection::open(const std::string& path) {
  // Without SQLITE_OPEN_CREATE a missing file is an error, never a new empty database.
  // Every use of the connection takes its turn lock (sqlite3_interrupt alone may come
  // from any thread), so the library's own per-call mutex is left out: without it a
  // result's rows are read a fifth faster.
  sqlite3* db = nullptr;
  constexpr int kNoMutex = SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | kNoMutex, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    db = nullptr;
    rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | kNoMutex, nullptr);
  }
  if (rc == SQLITE_OK && db) {
    sqlite3_busy_timeout(db, 3000);
    return std::make_shared<SQLiteConnection>(Passkey{}, db);
  }
  std::string message = db ? sqlite3_errmsg(db) : "cannot open file";
  sqlite3_close_v2(db);
  throw DriverError::connectionFailed(std::move(message));
}

SQLiteConnection::SQLiteConnection(Passkey, sqlite3* db) : handle_(std::make_shared<SQLiteHandle>(db)) {}

SQLiteConnection::~SQLiteConnection() { close(); }

Stream<ResultEvent> SQLiteConnection::execute(std::string sql) { return start(std::move(sql), false); }

Stream<ResultEvent> SQLiteConnection::executeReadOnly(std::string sql) { return start(std::move(sql), true); }

void SQLiteConnection::withLibraryConnection(const std::function<void(sqlite3*)>& use) {
  std::lock_guard turn(turn_);
  if (isClosed_) throw DriverError::notConnected();
  use(handle_->db());
}

Stream<ResultEvent> SQLiteConnection::start(std::string sql, bool readOnly) {
  auto self = shared_from_this();
  return Stream<ResultEvent>::make([self, sql = std::move(sql), readOnly](const Stream<ResultEvent>::Continuation& out) {
    auto slot = std::make_shared<RunSlot>(0);
    // Ending the stream early interrupts this stream's statement only; one that has ended
    // already is left alone, so the interrupt cannot reach a later statement.
    out.onTermination([handle = self->handle_, slot](StreamTermination reason) {
      if (reason == StreamTermination::cancelled) handle->interrupt(slot->load());
    });
    self->run(sql, out, *slot, readOnly);
  });
}

void SQLiteConnection::run(const std::string& sql, const Stream<ResultEvent>::Continuation& out, RunSlot& slot,
                           bool readOnly) {
  std::unique_lock turn(turn_);
  if (isClosed_) throw DriverError::notConnected();
  sqlite3* const db = handle_->db();
  std::optional<QueryOnlyScope> queryOnly;
  if (readOnly) queryOnly.emplace(db);
  const auto failure = [&] { return readOnly ? readOnlyError(db) : lastError(db); };
  const auto start = std::chrono::steady_clock::now();
  RowBatchPace pace;
  std::optional<CellBlock> batch;
  // Long texts and byte strings, kept together rather than in a block of their own each.
  PayloadArena payloads;
  // Hands the rows read so far on; false when the consumer has gone.
  const auto handOn = [&] {
    pace.handedOn();
    const bool taken = out.yield(batch->handOn());
    batch.reset();
    return taken;
  };

  const char* cursor = sql.c_str();
  while (*cursor != '\0') {
    PreparedStatement prepared;
    const char* tail = nullptr;
    if (sqlite3_prepare_v2(db, cursor, -1, &prepared.stmt, &tail) != SQLITE_OK) throw failure();
    cursor = tail ? tail : "";
    if (!prepared.stmt) continue;  // only white space or comments
    // query_only is no answer to a statement that ends the transaction or changes the
    // setting itself, nor to a second statement the caller never judged.
    if (readOnly && (!sqlite3_stmt_readonly(prepared.stmt) || std::string_view(cursor).find_first_not_of(" \t\r\n;") != std::string_view::npos))
      throw DriverError::refusedAsWrite("the library does not take the text for one read");

    RunningStatement running(*handle_, &slot);
    // A consumer that has gone stops the text before its next statement.
    if (out.hasEnded()) return;

    sqlite3_stmt* stmt = prepared.stmt;
    const int columnCount = sqlite3_column_count(stmt);
    if (columnCount > 0 && !out.yield(ResultEvent::columns(columnsOf(stmt, columnCount)))) return;
    const auto changesBefore = sqlite3_total_changes64(db);

    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_ROW) {
        if (!batch) batch.emplace(pace.limit(), static_cast<std::size_t>(columnCount));
        batch->readRow(db, stmt, payloads);
        if (!pace.due(batch->rows())) continue;
        if (!handOn()) return;
        // Give the turn to whatever waits (close, catalogue reads, other runs); never
        // while query_only is on, which would refuse their changes too.
        if (readOnly) continue;
        turn.unlock();
        turn.lock();
        if (isClosed_) throw DriverError::notConnected();
        continue;
      }
      if (batch && batch->rows() > 0) handOn();
      if (rc != SQLITE_DONE) throw failure();
      QueryStats stats;
      // sqlite3_changes64 keeps the figure of the last INSERT, UPDATE or DELETE, so a
      // statement that changed no row (DDL among them) reports 0 rather than that figure.
      if (columnCount == 0) stats.rowsAffected = sqlite3_total_changes64(db) > changesBefore ? sqlite3_changes64(db) : 0;
      stats.duration = std::chrono::steady_clock::now() - start;
      if (!out.yield(ResultEvent::complete(stats))) return;
      break;
    }
  }
}

class SQLiteConnection::Bound final : public BoundStatement {
 public:
  Bound(std::shared_ptr<SQLiteConnection> connection, sqlite3_stmt* stmt)
      : connection_(std::move(connection)), stmt_(stmt), parameters_(sqlite3_bind_parameter_count(stmt)) {}
  ~Bound() override {
    std::lock_guard turn(connection_->turn_);
    sqlite3_finalize(stmt_);  // after close too: the closed handle waits for it
  }

  void run(const Row& values) override {
    std::lock_guard turn(connection_->turn_);
    if (connection_->isClosed_) throw DriverError::notConnected();
    sqlite3* const db = connection_->handle_->db();
    if (static_cast<int>(values.size()) != parameters_)
      throw DriverError::queryFailed("The statement takes " + std::to_string(parameters_) + " values, not " +
                                     std::to_string(values.size()));
    for (int i = 0; i < parameters_; ++i) bind(i + 1, values[static_cast<std::size_t>(i)]);
    RunningStatement running(*connection_->handle_, nullptr);
    int rc;
    while ((rc = sqlite3_step(stmt_)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) {
      const DriverError error = lastError(db);  // read before the reset clears it
      sqlite3_reset(stmt_);
      throw error;
    }
    sqlite3_reset(stmt_);
  }

 private:
  void bind(int at, const OrvelValue& value) {
    int rc = SQLITE_OK;
    switch (value.kind()) {
      case OrvelValue::Kind::null:
        rc = sqlite3_bind_null(stmt_, at);
        break;
      case OrvelValue::Kind::bool_:
        rc = sqlite3_bind_int(stmt_, at, value.boolValue() ? 1 : 0);
        break;
      case OrvelValue::Kind::int_:
        rc = sqlite3_bind_int64(stmt_, at, value.intValue());
        break;
      case OrvelValue::Kind::double_:
        rc = sqlite3_bind_double(stmt_, at, value.doubleValue());
        break;
      case OrvelValue::Kind::bytes: {
        const auto bytes = value.bytesValue();
        rc = sqlite3_bind_blob64(stmt_, at, bytes.data(), bytes.size(), SQLITE_STATIC);
        break;
      }
      case OrvelValue::Kind::decimal:
      case OrvelValue::Kind::text:
      case OrvelValue::Kind::json: {
        // The value outlives the step, so the library may read the bytes where they are.
        const auto text = value.textValue();
        rc = sqlite3_bind_text64(stmt_, at, text.data(), text.size(), SQLITE_STATIC, SQLITE_UTF8);
        break;
      }
      default: {
        // The export text: whole (an instant to the microsecond, "Z" when it has a zone),
        // and in a form SQLite's date functions read.
        std::string text;
        value.appendExportText(text);
        rc = sqlite3_bind_text64(stmt_, at, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
      }
    }
    if (rc != SQLITE_OK) throw lastError(connection_->handle_->db());
  }

  const std::shared_ptr<SQLiteConnection> connection_;
  sqlite3_stmt* const stmt_;
  const int parameters_;
};

std::unique_ptr<BoundStatement> SQLiteConnection::prepare(const std::string& sql) {
  std::lock_guard turn(turn_);
  if (isClosed_) throw DriverError::notConnected();
  sqlite3* const db = handle_->db();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) throw lastError(db);
  if (!stmt) throw DriverError::queryFailed("The text holds no statement");
  return std::make_unique<Bound>(shared_from_this(), stmt);
}

void SQLiteConnection::cancelCurrentQuery() { handle_->interruptRunning(); }

void SQLiteConnection::setDatabase(const std::string& /*name*/) {
  throw DriverError::unsupported("SQLite has a single database per connection");
}

std::shared_ptr<Introspector> SQLiteConnection::introspector() {
  return std::make_shared<SQLiteIntrospector>(shared_from_this());
}

bool SQLiteConnection::ping() { return !isClosed_; }

void SQLiteConnection::close() {
  std::lock_guard turn(turn_);
  if (isClosed_.exchange(true)) return;
  handle_->close();
}

std::vector<Row> SQLiteConnection::queryAll(const std::string& sql, const std::vector<std::string>& binds) {
  std::lock_guard turn(turn_);
  if (isClosed_) throw DriverError::notConnected();
  // A catalogue read of work that was stopped meanwhile does not start.
  const std::stop_token& stop = ThreadStop::current();
  if (stop.stop_requested()) throw DriverError::cancelled();
  sqlite3* const db = handle_->db();
  PreparedStatement prepared;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &prepared.stmt, nullptr) != SQLITE_OK || !prepared.stmt)
    throw lastError(db);
  for (std::size_t i = 0; i < binds.size(); ++i)
    sqlite3_bind_text(prepared.stmt, static_cast<int>(i + 1), binds[i].data(), static_cast<int>(binds[i].size()),
                      SQLITE_TRANSIENT);  // the library copies the bytes at once

  RunningStatement running(*handle_, nullptr);
  // A stop asked just now may have looked for a running statement before this one was
  // marked, and interrupted nothing.
  if (stop.stop_requested()) throw DriverError::cancelled();
  const int columnCount = sqlite3_column_count(prepared.stmt);
  std::vector<Row> rows;
  for (;;) {
    const int rc = sqlite3_step(prepared.stmt);
    if (rc == SQLITE_ROW) {
      rows.push_back(readRow(db, prepared.stmt, columnCount));
    } else if (rc == SQLITE_DONE) {
      return rows;
    } else {
      throw lastError(db);
    }
  }
}

}  // namespace orvel
