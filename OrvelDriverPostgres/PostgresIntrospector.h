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
  // A table's foreign keys, indexes, sequence positions, rules, statistics, columns'
  // settings, row security and privileges run after every table's rows; a view's rules, indexes and privileges
  // follow it, as a routine's privileges do. An aggregate is made from its functions.
  BackupScript backupScript(const SchemaObject& object) override;
  // The table as its backup writes it, but standing alone: no table it inherits from or is
  // a partition of (its columns and constraints all its own), the sequences its defaults
  // name made where they are not, each sequence set past the rows so that the next value
  // drawn is free, and its keys to other tables apart.
  BackupScript tableFileScript(const SchemaObject& table) override;
  // What extensions make is theirs to make again: their members are left out. Where the
  // backup holds whole schemas, their aggregates join the functions.
  std::vector<SchemaObject> backupObjects(std::vector<SchemaObject> objects) override;
  // Lets functions be created before the tables their bodies read, and makes the schemas
  // (with their privileges), extensions, collations, text search dictionaries and
  // configurations, enumerated, composite and range types (a range after the functions of
  // the user's it calls), domains and sequences owned by no column that the objects live
  // in or use.
  std::vector<std::string> backupPreamble(const std::vector<SchemaObject>& objects) override;
  // An empty search_path, standard_conforming_strings on, client_encoding UTF8, as pg_dump
  // reads and writes. A routine's name holds its argument types, which the empty
  // search_path qualifies: routines are renamed so.
  std::vector<std::string> pinBackupReading(std::vector<SchemaObject>& objects) override;
  // search_path, standard_conforming_strings, client_encoding and what else a backup's file
  // (this one's or pg_dump's) sets.
  std::function<void()> keepReading() override;
  // The kinds of object pg_dump writes that the backup does not (operators, casts, text
  // search parsers, foreign-data objects, event triggers, publications, …), each with how many
  // there are; the owners, where they are others than the account backing up; and the
  // tables whose row security may hide rows from it.
  std::vector<std::string> backupKindsLeftOut(const std::vector<SchemaObject>& objects) override;
  // A backup of the whole database that holds its data (only its data, too) ends with its
  // large objects, their contents, comments and privileges.
  std::vector<std::pair<std::string, std::string>> backupDataEpilogue(const std::vector<SchemaObject>& objects) override;
  // Views (plain and materialized) after the views their rules select from, partitions
  // after their partitioned tables, tables after those whose row types their columns take.
  std::vector<std::pair<std::size_t, std::size_t>> backupDependencies(const std::vector<SchemaObject>& objects) override;

 private:
  // The table's name as regclass input: "schema"."name", quoted so it resolves exactly.
  std::string relationName(const std::optional<std::string>& schema, const std::string& name) const;
  // The details of `tables`, each looked up by name; where `strict`, a table that does not
  // exist fails the read as the server words it, else it is left out.
  std::vector<TableDetail> readDetails(const std::vector<TableRef>& tables, bool strict);
  // What a table's script is for: its DDL text, its part of a backup, a file of it alone.
  enum class TableScriptUse { definition, backup, ownFile };
  BackupScript tableScript(const std::string& schema, const std::string& name, TableScriptUse use);
  // The backup script of any object but a table, without its comments.
  BackupScript definitionScript(const SchemaObject& object);
  // "[AS <type>] START WITH … [NO] CYCLE" from seven text cells of `row` from `first` on.
  std::string sequenceOptions(const Row& row, std::size_t first, bool withType) const;
  // The setval statement that puts the sequence back where it stands; empty when unread.
  std::string sequencePosition(const std::string& quotedSequence);
  // The schemas a backup of `objects` makes with their types and sequences: every schema
  // of the database when `objects` is all of it, else those of `objects` holding nothing
  // else; none when neither. `whole` tells which.
  std::vector<std::string> wholeSchemas(const std::vector<SchemaObject>& objects, bool& whole);
  // `objects` without the tables, views and routines an extension made, or the server
  // along with another object (a range type's constructors).
  void dropExtensionMembers(std::vector<SchemaObject>& objects);
  // GRANT statements that give `on` ("TABLE a.b", "SCHEMA a") the privileges of the ACL
  // `aclQuery` reads (one row: acl, owner; none where the object keeps its defaults),
  // after REVOKE ALL from PUBLIC and from the owner, which the restoring account is.
  // `columns` (" (a)") narrows them to a column, which starts with no privileges.
  std::vector<std::string> grants(const std::string& on, const std::string& aclQuery,
                                  const std::vector<std::string>& parameters, const std::string& columns = {});
  // A view's or table's rules (but a view's own query) and extended statistics, and with
  // `withIndexes` its indexes (a materialized view's), each with its comment.
  std::vector<std::string> relationExtras(const std::string& relation, bool withIndexes);
  // CREATE AGGREGATE of the aggregate `name(arguments)` in `schema`; empty when it is none.
  std::string aggregateDefinition(const std::string& schema, const std::string& name);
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
