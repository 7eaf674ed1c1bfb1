#pragma once
// Acting on the schema objects of the SQL session: definitions, statistics and designs,
// opening data and routine tabs, following foreign keys, alterations, new tables, CSV
// import, and drops behind the danger gate.
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelUI/Models/Workspace/WorkspaceContext.h"

namespace orvel {

class WorkspaceConnection;
class WorkspaceTabs;
class WorkspaceDataSources;

class WorkspaceSchemaActions {
 public:
  using Done = WorkspaceContext::Done;
  using TextDone = WorkspaceContext::TextDone;
  template <class T>
  using Handler = WorkspaceContext::Handler<T>;

  // Drops collections through the write gate of `dataSources`.
  WorkspaceSchemaActions(WorkspaceContext& context, WorkspaceConnection& connection, WorkspaceTabs& tabs,
                         WorkspaceDataSources& dataSources);
  WorkspaceSchemaActions(const WorkspaceSchemaActions&) = delete;
  WorkspaceSchemaActions& operator=(const WorkspaceSchemaActions&) = delete;

  void ddl(const SchemaObject& object, Handler<std::optional<std::string>> done);
  void tableStats(const SchemaObject& object, Handler<std::optional<TableStats>> done);
  void tableDesign(const SchemaObject& object, Handler<std::optional<TableDesign>> done);
  std::vector<SchemaObject> importableTables() const;
  std::vector<std::string> relationalTableNames() const;
  // The names of the tables alone, sorted: what a foreign key may reference.
  std::vector<std::string> referencableTableNames() const;
  void columns(const SchemaObject& object, Handler<std::vector<std::string>> done);
  void columns(const std::string& tableName, Handler<std::vector<std::string>> done);
  bool processListSupported() const;
  bool userManagementSupported() const;
  void select(const SchemaObject& object);
  void selectObject(const std::string& id);
  void revealObject(const std::string& name);
  void jumpToReference(const ForeignKeyInfo& key, const OrvelValue& value);
  void openRoutineTab(const SchemaObject& object, Done done = nullptr);
  void openAlterTable(const TableDesign& design);
  std::vector<std::string> alterStatements(const TableDesign& original, const TableDesign& edited) const;
  std::vector<std::string> alterWarnings(const TableDesign& original, const TableDesign& edited) const;
  void applyAlteration(const TableDesign& original, const TableDesign& edited, TextDone done);
  std::vector<std::string> designPreview(const TableDesign& design) const;
  // `madeTheTable`, when given, is told (before `done`) of a failure that left the table
  // made: MariaDB commits the CREATE TABLE before the statements after it run.
  void applyTableDesign(const TableDesign& design, TextDone done, Done madeTheTable = nullptr);
  // Imports the file at `path` off the main actor, read as a stream; with `unchangedSince`
  // a file that changed since it was previewed fails instead. A stop asked through `stop`
  // ends it between batches or at the statement running and rolls it back.
  void runImport(const std::filesystem::path& path, char32_t delimiter, bool hasHeader, const SchemaObject& table,
                 const std::vector<CSVImporter::ColumnMapping>& mapping, long long batchSize,
                 std::optional<CSVImporter::FileCheck> unchangedSince, Handler<std::string> done,
                 std::stop_token stop = {});
  // A drop of each selected object (quoted and qualified by the dialect), in `objects` order;
  // objects the engine cannot drop by their listed name are left out.
  std::vector<std::string> dropStatementsForSelection() const;
  void dropSelectedObjects(Done done = nullptr);
  void runDestructiveStatements(const std::vector<std::string>& statements, Done onCompleted = nullptr);
  // The failure of the last quick action from the sidebar, shown as an alert.
  const std::optional<std::string>& quickActionError() const { return quickActionError_; }
  void setQuickActionError(std::optional<std::string> text);
  // Runs EXPLAIN ANALYZE of `sql` off the main actor; the plan tree as JSON, none when
  // it cannot be had.
  static void explainAnalyzePlanJSON(const std::string& sql, const std::optional<Session>& session,
                                     Handler<std::optional<std::string>> done);

 private:
  void openTableTab(const SchemaObject& object, const std::optional<std::string>& filter);
  template <class T>
  void setOnChange(T& field, T value, WorkspaceProperty property) {
    context_.setOnChange(field, std::move(value), property);
  }

  WorkspaceContext& context_;
  WorkspaceConnection& connection_;
  WorkspaceTabs& tabs_;
  WorkspaceDataSources& dataSources_;
  std::optional<std::string> quickActionError_;
};

}  // namespace orvel
