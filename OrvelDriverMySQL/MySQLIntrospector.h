#pragma once
// Reads a MySQL or MariaDB server's structure from information_schema and its SHOW
// statements, over the text protocol of the connection it was made from.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverMySQL/MySQLDialect.h"

namespace orvel {

class MySQLDriverConnection;

class MySQLIntrospector : public Introspector {
 public:
  explicit MySQLIntrospector(std::shared_ptr<MySQLDriverConnection> connection)
      : connection_(std::move(connection)) {}

  std::vector<DatabaseInfo> databases() override;
  std::vector<SchemaObject> objects(const std::optional<std::string>& database) override;
  TableDetail tableDetail(const TableRef& table) override;
  // Three catalogue queries per database named (and per few hundred tables), not three
  // per table; a table the catalogue does not list is left out.
  std::vector<TableDetail> tableDetails(const std::vector<TableRef>& tables) override;
  TableStats tableStats(const TableRef& table) override;
  std::string ddl(const SchemaObject& object) override;
  // Rows go into the unqualified table, and a view's or table's text loses its own
  // database's name (a default drawing from `db`.`seq` draws from the restored sequence).
  BackupScript backupScript(const SchemaObject& object) override;
  // Reads in sql_mode '' (names in backquotes, texts with backslash escapes, CHAR values
  // unpadded), utf8mb4 and time zone +00:00, as the engine's dump tool does; the file
  // sets utf8mb4, time zone +00:00 and sql_mode NO_AUTO_VALUE_ON_ZERO (a stored id 0
  // stays 0) at its head, and the restoring session's own back at its end.
  BackupReading backupReading() override;
  // As its backup, after the sequences its defaults draw from (made where missing, and
  // set to their position).
  BackupScript tableFileScript(const SchemaObject& table) override;
  // The file's text is UTF-8: so a client that reads it (the engine's own, whatever its
  // default character set) is told first.
  std::vector<std::string> backupPreamble(const std::vector<SchemaObject>& objects) override;
  // The events of each database all of whose objects are backed up.
  std::vector<std::pair<std::string, std::string>> backupEpilogue(const std::vector<SchemaObject>& objects) override;
  // Views after the views their text reads, tables after the sequences their defaults
  // draw from, and triggers of one table, time and event in their firing order (each made
  // last fires last, so the order needs no FOLLOWS).
  std::vector<std::pair<std::size_t, std::size_t>> backupDependencies(const std::vector<SchemaObject>& objects) override;
  // Routines another account defined whose text this account may not read (the server
  // answers NULL for it), and the history rows of system-versioned tables.
  std::vector<BackupLeftOut> backupLeftOut(const std::vector<SchemaObject>& objects) override;
  // max_allowed_packet.
  std::optional<std::int64_t> statementByteLimit() override;
  // Whether the table's engine has transactions; for a view, each table it reads.
  bool undoesFailedStatements(const TableRef& table) override;

 private:
  // `depth` counts the views passed through on the way to a view's tables.
  bool undoesFailedStatements(const TableRef& table, int depth);
  // "= '<name>'" for a named database, "= DATABASE()" for the current one.
  std::string schemaFilter(const std::optional<std::string>& database) const;
  // "TABLE_SCHEMA = <schema> AND TABLE_NAME = '<name>'" for a table's catalogue rows.
  // `alias` ("k.") qualifies the columns where a query joins two catalogue tables.
  std::string tableFilter(const TableRef& table, const std::string& alias = "") const;

  // The details of `tables`, all in `schema` (a literal or DATABASE()), by position.
  std::vector<std::optional<TableDetail>> readDetails(const std::string& schema, const std::vector<TableRef>& tables);

  // The row of the object's SHOW CREATE statement; `column` is set to where its text is.
  Row showCreate(const SchemaObject& object, std::size_t& column);
  // What an object was read under, as its SHOW CREATE statement gives it; `body`: it holds
  // statements of its own, and stands between DELIMITER lines.
  struct ObjectSettings {
    std::optional<std::string> sqlMode, timeZone;
    std::string client, collation;
    bool body = false;
  };
  // `create` between the statements that set the object's own settings and those that set
  // the session's back.
  std::string underOwnSettings(const ObjectSettings& settings, const std::string& create) const;
  // The same for a routine, trigger or view from `row` of its SHOW CREATE statement.
  std::string underOwnSettings(SchemaObjectKind kind, const Row& row, std::size_t column,
                               const std::string& create) const;

  std::shared_ptr<MySQLDriverConnection> connection_;
  MySQLDialect dialect_;
};

}  // namespace orvel
