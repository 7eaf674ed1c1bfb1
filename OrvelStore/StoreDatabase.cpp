/*
 * Runs SQL text with bound values over one SQLite connection, hands back rows that own their data,
 * and turns failures into StoreError. Queries, and statements with arguments, go through kept(),
 * which prepares a text once and caches it; execute() without arguments walks a script and
 * prepares its statements one at a time. On both paths the arguments are counted and bound, then
 * the statement is stepped to its end. A guard rewinds a kept statement even when an exception
 * leaves the method. Cached pointers last until the cache is emptied, so none may be held across
 * another call to kept().
 */
#include "OrvelStore/StoreDatabase.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <memory>

#include "OrvelStore/StoreError.h"

namespace orvel {

// A linear search in column order, so the first of two equal names wins. After a join that yields
// two `id` columns, the second can be reached through at(index).
const DatabaseValue& StoreRow::operator[](std::string_view column) const {
  for (std::size_t i = 0; i < names_->size(); ++i)
    if ((*names_)[i] == column) return values_[i];
  throw StoreError::decoding("Could not decode column `" + std::string(column) + "`: the row has no such column");
}

// An inner quote is doubled, as SQL asks: a"b becomes "a""b". This is for names, which cannot be
// bound as arguments; values go through placeholders.
std::string quoteStoreIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

struct StatementDeleter {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// The type is read first, because SQLite leaves it undefined once another accessor has converted
// the value. For text the pointer is fetched before the byte count, and the count sets the length,
// so a text with an embedded NUL is copied whole.
DatabaseValue columnValue(sqlite3_stmt* s, int i) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER: return std::int64_t{sqlite3_column_int64(s, i)};
    case SQLITE_FLOAT: return sqlite3_column_double(s, i);
    case SQLITE_TEXT: {
      auto text = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
      return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(s, i)));
    }
    case SQLITE_BLOB: {
      auto data = static_cast<const std::uint8_t*>(sqlite3_column_blob(s, i));
      auto size = static_cast<std::size_t>(sqlite3_column_bytes(s, i));
      // SQLite gives a null pointer for a BLOB of length zero. It becomes an empty StoreBlob here,
      // which stays distinct from a NULL column.
      return StoreBlob{data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>{}};
    }
    default: return {};
  }
}

}  // namespace

StoreDatabase::StoreDatabase(const std::string& path) {
  // A new store file is made 0600 before SQLite opens it: SQLite gives the write-ahead log
  // and the shared-memory file the mode of the database file, so the query history in the
  // log stays private too. A missing folder is left for SQLite to report.
  if (!path.empty() && path != ":memory:" && path.rfind("file:", 0) != 0) {
    // With O_EXCL an existing file makes this call fail, so its mode and contents stay as they
    // are. The failure is ignored on purpose: the open below works on the existing file or reports
    // the real error.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
  }
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                           nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands out a connection even when opening fails, and it must be closed here
    // since the destructor does not run after a throwing constructor. The message is copied before
    // the close because it belongs to the connection. Without a connection only the code's general
    // text is left.
    std::string message = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw StoreError::sqlite(rc, message);
  }
  // Later errors then carry the precise code: a UNIQUE failure gives 2067, whose low byte 19 is
  // what primaryResultCode() returns.
  sqlite3_extended_result_codes(db_, 1);
}

StoreDatabase::~StoreDatabase() {
  kept_.clear();  // statements before their connection
  sqlite3_close_v2(db_);
}

void StoreDatabase::StatementDeleter::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

// Must be called straight after the failing SQLite call: sqlite3_errmsg tells of the most recent
// one on this connection, so a call in between could replace the text.
void StoreDatabase::fail(int resultCode, std::string_view sql) const {
  throw StoreError::sqlite(resultCode, sqlite3_errmsg(db_), std::string(sql));
}

void StoreDatabase::rollbackQuietly() {
  // Autocommit is off just while a transaction is open. SQLite ends the transaction itself after
  // some errors, such as a full disk, and a second rollback would then fail.
  if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK TRANSACTION", nullptr, nullptr, nullptr);
}

int StoreDatabase::changes() const { return sqlite3_changes(db_); }

namespace {

// The first complete statement of a script, for error texts.
std::string_view firstStatement(std::string_view script) {
  // sqlite3_complete tells a closing semicolon from one inside a string, a comment or a trigger
  // body: from "SELECT ';'; SELECT 2" the result is "SELECT ';';". A script without a complete
  // statement is returned whole.
  for (std::size_t i = 0; i < script.size(); ++i)
    if (script[i] == ';' && sqlite3_complete(std::string(script.substr(0, i + 1)).c_str())) return script.substr(0, i + 1);
  return script;
}

// Compiles the first statement of `sql` and sets `tail` just behind it. The length is passed
// along, so the view needs no terminating NUL. Text with nothing but white space or comments
// succeeds with an empty Statement, which callers must test for.
Statement prepare(sqlite3* db, std::string_view sql, const char** tail, const StoreDatabase& owner) {
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &raw, tail);
  if (rc != SQLITE_OK) owner.fail(rc, firstStatement(sql));
  return Statement(raw);
}

void bindArguments(sqlite3_stmt* s, const StoreArguments& arguments, std::string_view sql, const StoreDatabase& owner) {
  int expected = sqlite3_bind_parameter_count(s);
  // SQLite would run an unbound placeholder as NULL without complaint, so a forgotten argument has
  // to be caught here. The error is built by hand because the connection itself has none to
  // report.
  if (expected != static_cast<int>(arguments.size()))
    throw StoreError::sqlite(SQLITE_RANGE,
                             "wrong number of arguments: " + std::to_string(arguments.size()) + " for " +
                                 std::to_string(expected) + " placeholders",
                             std::string(sql));
  for (int i = 0; i < expected; ++i) {
    const auto& v = arguments[static_cast<std::size_t>(i)];
    int rc = SQLITE_OK;
    // SQLite counts placeholders from 1, the vector from 0. Texts and blobs are bound as
    // SQLITE_TRANSIENT, so SQLite takes its own copy and the caller may change or free the
    // arguments afterwards.
    int index = i + 1;
    if (auto n = std::get_if<std::int64_t>(&v))
      rc = sqlite3_bind_int64(s, index, *n);
    else if (auto d = std::get_if<double>(&v))
      rc = sqlite3_bind_double(s, index, *d);
    else if (auto t = std::get_if<std::string>(&v))
      rc = sqlite3_bind_text64(s, index, t->data(), t->size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    else if (auto b = std::get_if<StoreBlob>(&v))
      rc = sqlite3_bind_blob64(s, index, b->bytes.data(), b->bytes.size(), SQLITE_TRANSIENT);
    else
      rc = sqlite3_bind_null(s, index);
    if (rc != SQLITE_OK) owner.fail(rc, sql);
  }
}

// A kept statement is left ready for the next run however this one ends: reset, and no
// argument kept.
struct Rewind {
  sqlite3_stmt* s;
  ~Rewind() {
    // A statement abandoned midway would otherwise stay active and keep its read transaction open.
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
};

}  // namespace

// With arguments, the text must be a single statement: it is taken from the cache and nothing
// behind the first statement is run. Without arguments, the text is a script whose statements are
// not cached. The script opens no transaction of its own, so after a failure the earlier
// statements stand unless the caller has one open.
void StoreDatabase::execute(std::string_view sql, const StoreArguments& arguments) {
  if (!arguments.empty()) {
    // Run to its end; rows it may answer are not kept.
    sqlite3_stmt* s = kept(sql);
    if (!s) return;
    Rewind rewind{s};
    bindArguments(s, arguments, sql, *this);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(rc, sql);
    return;
  }
  // A script: each statement in turn.
  std::string_view rest = sql;
  // Each statement is prepared after the one before it has run, so a script may create a table and
  // then fill it. For "A; B;" the first pass runs "A;" and leaves " B;".
  while (!rest.empty()) {
    const char* tail = nullptr;
    Statement s = prepare(db_, rest, &tail, *this);
    std::string_view current = rest.substr(0, static_cast<std::size_t>(tail - rest.data()));
    // Removed before the test for an empty statement, so that `continue` moves past a comment
    // instead of reading it forever.
    rest.remove_prefix(current.size());
    if (!s) continue;  // white space or a comment
    // Binding no arguments still checks the count: a placeholder in a script is reported instead
    // of being run as NULL.
    bindArguments(s.get(), {}, current, *this);
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE) fail(rc, current);
  }
}

sqlite3_stmt* StoreDatabase::kept(std::string_view sql) {
  if (auto found = kept_.find(sql); found != kept_.end()) return found->second.get();
  const char* tail = nullptr;
  Statement fresh = prepare(db_, sql, &tail, *this);
  if (!fresh) return nullptr;
  // Emptied after the new text was prepared, so a text with a syntax error costs no cached
  // statement. Clearing finalizes every kept statement, including those whose pointers were
  // returned earlier.
  if (kept_.size() >= kKeptStatements) kept_.clear();
  return kept_.emplace(std::string(sql), PreparedStatement(fresh.release())).first->second.get();
}

std::vector<StoreRow> StoreDatabase::query(std::string_view sql, const StoreArguments& arguments) {
  sqlite3_stmt* s = kept(sql);
  if (!s) return {};
  Rewind rewind{s};
  bindArguments(s, arguments, sql, *this);
  int count = sqlite3_column_count(s);
  // The rows share one list of names, and their values are copies, so they stay valid after the
  // statement is rewound or dropped from the cache.
  auto names = std::make_shared<std::vector<std::string>>();
  for (int i = 0; i < count; ++i) names->emplace_back(sqlite3_column_name(s, i));
  std::vector<StoreRow> rows;
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    std::vector<DatabaseValue> values;
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) values.push_back(columnValue(s, i));
    rows.emplace_back(names, std::move(values));
  }
  // Any end other than SQLITE_DONE throws, so a caller does not get the rows read up to an error
  // as if they were the full result.
  if (rc != SQLITE_DONE) fail(rc, sql);
  return rows;
}

}  // namespace orvel
