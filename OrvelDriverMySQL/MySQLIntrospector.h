#pragma once
// Reads a MySQL or MariaDB server's structure from information_schema and its SHOW
// statements, over the text protocol of the connection it was made from.
#include <memory>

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
  TableStats tableStats(const TableRef& table) override;
  std::string ddl(const SchemaObject& object) override;
  // Rows go into the unqualified table, and a view's text loses its own database's name.
  BackupScript backupScript(const SchemaObject& object) override;

 private:
  // "= '<name>'" for a named database, "= DATABASE()" for the current one.
  std::string schemaFilter(const std::optional<std::string>& database) const;
  // "TABLE_SCHEMA = <schema> AND TABLE_NAME = '<name>'" for a table's catalogue rows.
  // `alias` ("k.") qualifies the columns where a query joins two catalogue tables.
  std::string tableFilter(const TableRef& table, const std::string& alias = "") const;

  std::shared_ptr<MySQLDriverConnection> connection_;
  MySQLDialect dialect_;
};

}  // namespace orvel
