#pragma once
// Reads a SQL Server database's structure from its catalogue views. For this engine the
// `database` of objects and table references is the schema; none means "dbo".
#include <memory>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"

namespace orvel {

class SQLServerConnection;

class SQLServerIntrospector final : public Introspector {
 public:
  explicit SQLServerIntrospector(std::shared_ptr<SQLServerConnection> connection);

  std::vector<DatabaseInfo> databases() override;
  // Tables and views (by type, then name), routines by name, then triggers by name.
  std::vector<SchemaObject> objects(const std::optional<std::string>& schema) override;
  TableDetail tableDetail(const TableRef& table) override;
  TableStats tableStats(const TableRef& table) override;
  // sp_helptext for views, routines and triggers; a CREATE TABLE assembled from the
  // columns and the primary key for tables.
  std::string ddl(const SchemaObject& object) override;

  // The type as written in DDL: the catalogue's type name with its length, precision or
  // scale, e.g. nvarchar(100), varbinary(max), decimal(10, 2), datetime2(3).
  static std::string declaredType(const std::string& typeName, std::int64_t maxLength, std::int64_t precision,
                                  std::int64_t scale);

 private:
  // The literal naming a table for OBJECT_ID and sp_helptext: [schema].[name], so that
  // names holding dots or brackets resolve to the right object.
  std::string objectNameLiteral(const std::optional<std::string>& schema, const std::string& name) const;

  std::shared_ptr<SQLServerConnection> connection_;
  SQLServerDialect dialect_;
};

}  // namespace orvel
