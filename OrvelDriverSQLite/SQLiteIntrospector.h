#pragma once
// Reads an SQLite file's schema from sqlite_master and the library's PRAGMA statements.
// Identifiers written into statement texts are quoted through the dialect; names compared
// against catalogue columns are bound.
#include <memory>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"

namespace orvel {

class SQLiteConnection;

class SQLiteIntrospector final : public Introspector {
 public:
  explicit SQLiteIntrospector(std::shared_ptr<SQLiteConnection> connection) : connection_(std::move(connection)) {}

  // The one database "main"; runs nothing.
  std::vector<DatabaseInfo> databases() override;
  // Tables, triggers and views (in that order, each by name); the argument is ignored.
  std::vector<SchemaObject> objects(const std::optional<std::string>& container) override;
  // Columns, indexes (the automatic ones included) and foreign-key column pairs; only the
  // reference's name is used. A missing table has three empty lists.
  TableDetail tableDetail(const TableRef& table) override;
  // An exact row count, and the table's own pages from dbstat when the library has it.
  TableStats tableStats(const TableRef& table) override;
  // The CREATE text as stored; queryFailed("DDL of <name> not found") when there is none.
  // A table's is followed by its explicit indexes.
  std::string ddl(const SchemaObject& object) override;
  // A table's explicit indexes run after its rows.
  BackupScript backupScript(const SchemaObject& object) override;
  // Without the shadow tables of virtual tables (FTS5 and the like): the virtual table
  // makes them when it is created and fills them as its rows go in. A contentless FTS5
  // table (content='') keeps no rows to read back, only its index: its shadow tables are
  // written instead of its rows, emptied and filled after the table makes them.
  std::vector<SchemaObject> backupObjects(std::vector<SchemaObject> objects) override;
  // The shadow tables written after their virtual table.
  std::vector<std::pair<std::size_t, std::size_t>> backupDependencies(const std::vector<SchemaObject>& objects) override;
  // The file's user_version and application_id where set.
  std::vector<std::string> backupPreamble(const std::vector<SchemaObject>& objects) override;
  // The AUTOINCREMENT counters of the backed-up tables (sqlite_sequence), set once their
  // rows are in: a restored table goes on from where the original stood.
  std::vector<std::pair<std::string, std::string>> backupEpilogue(const std::vector<SchemaObject>& objects) override;
  // As its backup, and its AUTOINCREMENT counter set once its rows are in.
  BackupScript tableFileScript(const SchemaObject& table) override;
  // A contentless FTS4 table (content=""): the engine refuses to read its rows, and its
  // index is not written; the table is made empty.
  std::vector<BackupLeftOut> backupLeftOut(const std::vector<SchemaObject>& objects) override;

 private:
  std::string storedSQL(const SchemaObject& object);
  std::string indexSQL(const std::string& table);
  // The contentless FTS5 tables of the file and the shadow tables of each.
  std::vector<std::pair<std::string, std::vector<std::string>>> contentlessIndexes();
  // The contentless FTS4 tables.
  std::vector<std::string> contentlessFTS4Tables();

  std::shared_ptr<SQLiteConnection> connection_;
  SQLiteDialect dialect_;
};

}  // namespace orvel
