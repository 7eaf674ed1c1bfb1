#pragma once
// One SQLite connection of the store: statements with bound arguments, rows read by
// column name, and the error texts of the store. Not thread-safe: DatabaseQueue owns it
// and runs everything on one thread.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrvelStore/StoredValue.h"

struct sqlite3;
struct sqlite3_stmt;

namespace orvel {

// One result row; columns are looked up by name.
class StoreRow {
 public:
  StoreRow(std::shared_ptr<const std::vector<std::string>> names, std::vector<DatabaseValue> values)
      : names_(std::move(names)), values_(std::move(values)) {}

  // Throws StoreError::decoding when the row has no such column.
  const DatabaseValue& operator[](std::string_view column) const;
  const DatabaseValue& at(std::size_t index) const { return values_.at(index); }
  std::size_t size() const { return values_.size(); }

  template <class T>
  T get(std::string_view column) const {
    return decodeStored<T>((*this)[column], column);
  }

 private:
  std::shared_ptr<const std::vector<std::string>> names_;
  std::vector<DatabaseValue> values_;
};

using StoreArguments = std::vector<DatabaseValue>;

class StoreDatabase {
 public:
  // Opens (creating when missing) the file; ":memory:" gives a private in-memory database.
  // Throws StoreError with SQLite's code and message.
  explicit StoreDatabase(const std::string& path);
  ~StoreDatabase();
  StoreDatabase(const StoreDatabase&) = delete;
  StoreDatabase& operator=(const StoreDatabase&) = delete;

  // Runs one statement (or, without arguments, a script of several) to its end. A
  // statement with arguments is prepared once and kept for its next run with other
  // arguments, as the store's writes repeat a few texts many times over.
  void execute(std::string_view sql, const StoreArguments& arguments = {});
  std::vector<StoreRow> query(std::string_view sql, const StoreArguments& arguments = {});
  // Ends an open transaction, if any, ignoring errors: for clean-up paths.
  void rollbackQuietly();
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;

  // The raw connection, for the extension loader.
  sqlite3* handle() const { return db_; }

  // Throws the connection's current error as a StoreError.
  [[noreturn]] void fail(int resultCode, std::string_view sql) const;

 private:
  struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const;
  };
  using PreparedStatement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;
  // The statement for `sql`, prepared on first use; empty for a text that holds none.
  sqlite3_stmt* kept(std::string_view sql);

  // The statements kept: few distinct texts, so a full cache is simply emptied.
  static constexpr std::size_t kKeptStatements = 128;
  // Looked up by the text as given, without a copy of it.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, PreparedStatement, TextHash, std::equal_to<>> kept_;
  sqlite3* db_ = nullptr;
};

// Double-quoted SQL identifier.
std::string quoteStoreIdentifier(std::string_view name);

}  // namespace orvel
