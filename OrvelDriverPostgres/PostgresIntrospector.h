#pragma once
// Reads the PostgreSQL system catalogue. A schema object's `database` is its schema
// (namespace); none means "public". Names reach the server as bound parameters.
#include <memory>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverPostgres/PostgresDialect.h"

namespace orvel {

class PostgresDriverConnection;

class PostgresIntrospector : public Introspector {
 public:
  explicit PostgresIntrospector(std::shared_ptr<PostgresDriverConnection> connection)
      : connection_(std::move(connection)) {}

  std::vector<DatabaseInfo> databases() override;
  // Tables and views, then functions and procedures (named with their argument lists,
  // so overloads stay apart), then triggers. No schema: every schema but the system ones.
  std::vector<SchemaObject> objects(const std::optional<std::string>& schema) override;
  TableDetail tableDetail(const TableRef& table) override;
  // Reads the tables in a few catalogue queries per thousand tables rather than three
  // round trips each; tables that do not exist are left out.
  std::vector<TableDetail> tableDetails(const std::vector<TableRef>& tables) override;
  TableStats tableStats(const TableRef& table) override;
  // A table's text holds its serial sequences, constraints and indexes too.
  std::string ddl(const SchemaObject& object) override;
  // A table's foreign keys, indexes and sequence positions run after every table's rows.
  BackupScript backupScript(const SchemaObject& object) override;
  // Lets functions be created before the tables their bodies read, and makes the schemas,
  // enumerated types, domains and sequences owned by no column that the objects live in or use.
  std::vector<std::string> backupPreamble(const std::vector<SchemaObject>& objects) override;
  // Views (plain and materialized) after the views their rules select from, partitions
  // after their partitioned tables.
  std::vector<std::pair<std::size_t, std::size_t>> backupDependencies(const std::vector<SchemaObject>& objects) override;

 private:
  // The table's name as regclass input: "schema"."name", quoted so it resolves exactly.
  std::string relationName(const std::optional<std::string>& schema, const std::string& name) const;
  // The details of `tables`, each looked up by name; where `strict`, a table that does not
  // exist fails the read as the server words it, else it is left out.
  std::vector<TableDetail> readDetails(const std::vector<TableRef>& tables, bool strict);
  BackupScript tableScript(const std::string& schema, const std::string& name, bool forBackup);
  // The backup script of any object but a table, without its comments.
  BackupScript definitionScript(const SchemaObject& object);
  // "[AS <type>] START WITH … [NO] CYCLE" from seven text cells of `row` from `first` on.
  std::string sequenceOptions(const Row& row, std::size_t first, bool withType) const;
  // The setval statement that puts the sequence back where it stands; empty when unread.
  std::string sequencePosition(const std::string& quotedSequence);
  // The COMMENT ON statements of a view (and its columns), a routine or a trigger.
  std::vector<std::string> objectComments(const SchemaObject& object);
  // "COMMENT ON <target> IS <text>", the text as a literal.
  std::string commentOn(const std::string& target, const std::string& text) const;
  // commentOn for each row of (target, description) that has both.
  std::vector<std::string> commentStatements(const std::vector<Row>& rows) const;

  std::shared_ptr<PostgresDriverConnection> connection_;
  PostgresDialect dialect_;
};

}  // namespace orvel
