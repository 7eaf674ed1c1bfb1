// Acting on schema objects: definitions, statistics and designs, opening data tabs,
// following foreign keys, alterations, new tables, CSV import, and drops behind the
// danger gate.
#include <algorithm>

#include "OrvelCore/ExplainTreeParser.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/TableAlteration.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Workspace/DestructiveStatementRunner.h"
#include "OrvelUI/Models/Sidebar/SidebarObjectActions.h"
#include "OrvelUI/Models/Table/TableDesignerState.h"
#include "OrvelUI/Models/Workspace/WorkspaceConnection.h"
#include "OrvelUI/Models/Workspace/WorkspaceDataSources.h"
#include "OrvelUI/Models/Workspace/WorkspaceSchemaActions.h"
#include "OrvelUI/Models/Workspace/WorkspaceTabs.h"

namespace orvel {
namespace {

// Handed to the callback as the outcome when an alteration, a new table or an import is asked for
// without a session.
const std::string noConnection = "No connection";

// The lambda takes each byte as unsigned char because tolower is undefined for negative values,
// which the bytes of UTF-8 text beyond ASCII would be where char is signed.
std::string lowercaseASCII(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Meant as the second pass of a lookup, after an exact comparison has found nothing: "Orders" and
// "orders" are equal here.
bool equalIgnoringCase(const std::string& a, const std::string& b) { return lowercaseASCII(a) == lowercaseASCII(b); }

}  // namespace

WorkspaceSchemaActions::WorkspaceSchemaActions(WorkspaceContext& context, WorkspaceConnection& connection,
                                               WorkspaceTabs& tabs, WorkspaceDataSources& dataSources)
    : context_(context), connection_(connection), tabs_(tabs), dataSources_(dataSources) {}

void WorkspaceSchemaActions::setQuickActionError(std::optional<std::string> text) {
  setOnChange(quickActionError_, std::move(text), WorkspaceProperty::quickActionError);
}

// Without a catalog the callback runs before this method returns; otherwise it runs later, from
// the closure the background work hands back. An absent text stands for both a missing catalog and
// a failed read, so a caller cannot tell them apart.
void WorkspaceSchemaActions::ddl(const SchemaObject& object, Handler<std::optional<std::string>> done) {
  auto catalog = connection_.catalog();
  if (!catalog) return done(std::nullopt);
  // The task holds its own copy of the catalog handle, the object and the callback, since this
  // call has returned by the time they are used.
  context_.offMain([catalog, object, done]() -> std::function<void()> {
    std::optional<std::string> text;
    try {
      text = catalog->ddl(object);
    } catch (...) {
    }
    return [text, done] { done(text); };
  });
}

// Follows the same pattern as ddl: absent statistics mean no catalog or a failed read. Only the
// database and name of the object reach the catalog, not its kind.
void WorkspaceSchemaActions::tableStats(const SchemaObject& object, Handler<std::optional<TableStats>> done) {
  auto catalog = connection_.catalog();
  if (!catalog) return done(std::nullopt);
  context_.offMain([catalog, object, done]() -> std::function<void()> {
    std::optional<TableStats> stats;
    try {
      stats = catalog->tableStats(TableRef{object.database, object.name});
    } catch (...) {
    }
    return [stats, done] { done(stats); };
  });
}

void WorkspaceSchemaActions::tableDesign(const SchemaObject& object, Handler<std::optional<TableDesign>> done) {
  auto catalog = connection_.catalog();
  if (!catalog) return done(std::nullopt);
  context_.offMain([catalog, object, done]() -> std::function<void()> {
    std::optional<TableDesign> design;
    try {
      // The conversion to a design sits inside the try as well, so a detail that cannot be turned
      // into one also ends as an absent design.
      design = TableDesign(catalog->tableDetail(TableRef{object.database, object.name}));
    } catch (...) {
    }
    return [design, done] { done(design); };
  });
}

// Only plain tables, without views or other kinds. The names carry no database, so a name held by
// two databases appears twice.
std::vector<std::string> WorkspaceSchemaActions::referencableTableNames() const {
  std::vector<std::string> names;
  for (const auto& o : connection_.objects())
    if (o.kind == SchemaObjectKind::table) names.push_back(o.name);
  // Compares bytes, so capitals come before small letters: "Zeta" sorts ahead of "alpha".
  std::stable_sort(names.begin(), names.end());
  return names;
}

// Returns whole objects in the order of the connection's list, so the caller still has the
// database of each table for the import.
std::vector<SchemaObject> WorkspaceSchemaActions::importableTables() const {
  std::vector<SchemaObject> tables;
  for (const auto& o : connection_.objects()) {
    if (o.kind == SchemaObjectKind::table) tables.push_back(o);
  }
  return tables;
}

// Wider than referencableTableNames: whatever kind isRelational accepts is listed, under the same
// byte order.
std::vector<std::string> WorkspaceSchemaActions::relationalTableNames() const {
  std::vector<std::string> names;
  for (const auto& o : connection_.objects()) {
    if (isRelational(o.kind)) names.push_back(o.name);
  }
  std::stable_sort(names.begin(), names.end());
  return names;
}

// An empty list can mean no catalog, a failed read or an object without columns; the callback is
// told nothing more.
void WorkspaceSchemaActions::columns(const SchemaObject& object, Handler<std::vector<std::string>> done) {
  auto catalog = connection_.catalog();
  if (!catalog) return done({});
  context_.offMain([catalog, object, done]() -> std::function<void()> {
    std::vector<std::string> names;
    try {
      for (const auto& column : catalog->tableDetail(TableRef{object.database, object.name}).columns) {
        names.push_back(column.name);
      }
    } catch (...) {
      // A throw partway through the loop would otherwise deliver the first few names as if they
      // were the full list.
      names.clear();
    }
    return [names, done] { done(names); };
  });
}

// Finds the object for a name that may be qualified, then hands over to the overload that takes an
// object. If no object matches, the callback gets an empty list.
void WorkspaceSchemaActions::columns(const std::string& tableName, Handler<std::vector<std::string>> done) {
  std::string last;
  std::size_t start = 0;
  while (start <= tableName.size()) {
    auto dot = tableName.find('.', start);
    auto piece = tableName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    // Keeps the last piece that is not empty: "shop.public.orders" gives "orders", and so does
    // "orders." because the empty piece after the final dot is passed over.
    if (!piece.empty()) last = piece;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // Reached for a text with no piece at all, such as "." or an empty one; the text is then looked
  // up as it stands.
  if (last.empty()) last = tableName;
  // The exact name first: where case keeps names apart, "A" and "a" are two tables.
  for (const auto& o : connection_.objects())
    if (isRelational(o.kind) && o.name == last) return columns(o, std::move(done));
  for (const auto& o : connection_.objects()) {
    // The callback is moved only on a path that returns at once, so the call after the loop still
    // has a valid one.
    if (isRelational(o.kind) && equalIgnoringCase(o.name, last)) return columns(o, std::move(done));
  }
  done({});
}

// Both halves are needed: the session has to report the capability and its dialect has to supply a
// statement for it.
bool WorkspaceSchemaActions::processListSupported() const {
  return connection_.session() && connection_.session()->capabilities.processList &&
         connection_.session()->dialect->processListSQL().has_value();
}

bool WorkspaceSchemaActions::userManagementSupported() const {
  // A SQL session decides alone, even when its answer is no; the data source session is asked only
  // when there is no SQL session.
  if (connection_.session())
    return connection_.session()->capabilities.userManagement &&
           connection_.session()->dialect->listUsersSQL().has_value();
  if (connection_.dataSourceSession()) return connection_.dataSourceSession()->capabilities.userManagement;
  return false;
}

// Needs an open session, which it dereferences without a check: select and jumpToReference both
// return early when there is none.
void WorkspaceSchemaActions::openTableTab(const SchemaObject& object, const std::optional<std::string>& filter) {
  auto state = TableTabState::make(object);
  // Set before load, so that the first load already finds the filter in place.
  if (filter) state->filterClause = *filter;
  state->load(*connection_.session(), connection_.catalog());
  WorkspaceTab tab(state);
  tabs_.appendTab(tab);
  tabs_.setActiveTab(tab.id());
}

// Opens one tab per object: selecting it again brings the existing tab to the front without
// reloading it or touching its filter.
void WorkspaceSchemaActions::select(const SchemaObject& object) {
  if (!connection_.session()) return;
  connection_.setSelectedObjectID(std::optional<std::string>(object.id()));
  auto id = WorkspaceTab::tableTabID(object);
  if (tabs_.tab(id)) return tabs_.setActiveTab(id);
  openTableTab(object, std::nullopt);
}

// An id that is not in the current object list changes nothing.
void WorkspaceSchemaActions::selectObject(const std::string& id) {
  for (const auto& o : connection_.objects()) {
    if (o.id() == id) return select(o);
  }
}

// Takes the first object with exactly this name, whatever its kind; case counts, and an unknown
// name does nothing.
void WorkspaceSchemaActions::revealObject(const std::string& name) {
  for (const auto& o : connection_.objects()) {
    if (o.name == name) return select(o);
  }
}

// Shows the rows a foreign key value points to by opening or reusing the tab of the referenced
// table with a filter on the referenced column.
void WorkspaceSchemaActions::jumpToReference(const ForeignKeyInfo& key, const OrvelValue& value) {
  if (!connection_.session()) return;
  // The referenced table in its own schema or database: tables of the same name elsewhere
  // are other tables. The exact name first, then one that differs only in case.
  auto inItsDatabase = [&](const SchemaObject& o) {
    // A database missing on either side counts as a match, since there is nothing to compare. A
    // key into "sales" accepts a table in "sales" or one without a database, but not one in
    // "archive".
    return o.kind == SchemaObjectKind::table &&
           (!key.referencedDatabase || !o.database || *o.database == *key.referencedDatabase);
  };
  auto target = std::find_if(connection_.objects().begin(), connection_.objects().end(), [&](const SchemaObject& o) {
    return inItsDatabase(o) && o.name == key.referencedTable;
  });
  if (target == connection_.objects().end())
    target = std::find_if(connection_.objects().begin(), connection_.objects().end(), [&](const SchemaObject& o) {
      return inItsDatabase(o) && equalIgnoringCase(o.name, key.referencedTable);
    });
  // No such table in the list: the selection and the tabs stay as they were.
  if (target == connection_.objects().end()) return;
  // A copy, so that the steps below do not depend on the list the iterator points into.
  auto table = *target;
  // The dialect quotes the column and writes the value, as both depend on the engine. With
  // double-quoted identifiers, column id and the number 42 give "id" = 42.
  std::string filter = connection_.session()->dialect->quoteIdentifier(key.referencedColumn) + " = " +
                       connection_.session()->dialect->literal(value);
  connection_.setSelectedObjectID(std::optional<std::string>(table.id()));
  auto id = WorkspaceTab::tableTabID(table);
  if (auto existing = tabs_.tab(id)) {
    // A tab with unsaved edits is only brought to the front and keeps its own filter, because a
    // reload under the new filter would replace the rows being edited.
    if (auto state = existing->table(); state && !state->hasUnsavedEdits()) {
      state->filterClause = filter;
      // The sort belonged to the earlier view of the table; the jump starts without one.
      state->sortColumn.reset();
      state->reload(*connection_.session());
    }
    return tabs_.setActiveTab(id);
  }
  openTableTab(table, filter);
}

void WorkspaceSchemaActions::openRoutineTab(const SchemaObject& object, Done done) {
  connection_.setSelectedObjectID(std::optional<std::string>(object.id()));
  for (const auto& t : tabs_.tabs()) {
    // The match is by title, which is also what a tab opened below receives, so a second call for
    // the same routine finds the first tab.
    if (auto editor = t.editor(); editor && editor->title == object.name) {
      tabs_.setActiveTab(t.id());
      if (done) done();
      return;
    }
  }
  // When the definition cannot be read no tab opens, yet the callback still runs: it marks the end
  // of the attempt, not its success.
  ddl(object, [this, object, done](std::optional<std::string> text) {
    if (text) tabs_.newEditorTab(*text, object.name);
    if (done) done();
  });
}

void WorkspaceSchemaActions::openAlterTable(const TableDesign& design) {
  auto id = WorkspaceTab::alterTabID(design);
  // A tab already open for this table stays as it is, with the changes made in it; the design
  // passed in is used only for a new tab.
  if (!tabs_.tab(id)) tabs_.appendTab(design);
  tabs_.setActiveTab(id);
}

// Builds the statements for display and runs nothing. An empty result can also mean that there is
// no session.
std::vector<std::string> WorkspaceSchemaActions::alterStatements(const TableDesign& original,
                                                             const TableDesign& edited) const {
  if (!connection_.session()) return {};
  return TableAlteration{original, edited, connection_.session()->config.driver}.statements(
      *connection_.session()->dialect);
}

std::vector<std::string> WorkspaceSchemaActions::alterWarnings(const TableDesign& original,
                                                               const TableDesign& edited) const {
  if (!connection_.session()) return {};
  return TableAlteration{original, edited, connection_.session()->config.driver}.warnings();
}

// The callback receives the failure text, or nothing on success.
void WorkspaceSchemaActions::applyAlteration(const TableDesign& original, const TableDesign& edited, TextDone done) {
  // Nothing can be altered without a connection; saying so keeps the designer from
  // taking an absent text for success.
  if (!connection_.session()) return done(noConnection);
  // The task works on this copy of the session, so a disconnect or a switch of profile meanwhile
  // does not change which session the alteration is sent to.
  auto session = *connection_.session();
  TableAlteration alteration{original, edited, session.config.driver};
  context_.offMain([this, alteration, session, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      alteration.apply(session);
    } catch (...) {
      // The exception has to be picked up inside the handler; outside it std::current_exception
      // would return null.
      failure = TableDesignerState::applyFailureText(std::current_exception());
    }
    return [this, failure, done] {
      if (!failure) connection_.refreshSchema();
      done(failure);
    };
  });
}

std::vector<std::string> WorkspaceSchemaActions::designPreview(const TableDesign& design) const {
  if (!connection_.session()) return {};
  return design.statements(*connection_.session()->dialect);
}

// There are three outcomes: the design was applied in full, it failed before the table existed, or
// the table was made and a later step failed. madeTheTable is called only in the third.
void WorkspaceSchemaActions::applyTableDesign(const TableDesign& design, TextDone done, Done madeTheTable) {
  if (!connection_.session()) return done(noConnection);
  auto session = *connection_.session();
  context_.offMain([this, design, session, done, madeTheTable]() -> std::function<void()> {
    std::optional<std::string> failure;
    bool made = false;
    try {
      design.apply(session);
    } catch (const PartlyAppliedAlteration&) {
      // Kept apart from other failures, because here the table exists although the design was not
      // applied in full.
      made = true;
      failure = TableDesignerState::applyFailureText(std::current_exception());
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [this, failure, made, done, madeTheTable] {
      // The callback goes to the refresh, so the caller hears back through it, with whatever text
      // the refresh gives.
      if (!failure) return connection_.refreshObjects(done);
      if (!made) return done(failure);
      // Called ahead of the callback, so the caller knows the table exists before it is told of
      // the failure. The refresh that follows ignores its own outcome and passes on the original
      // failure text.
      if (madeTheTable) madeTheTable();
      // The table is there: the sidebar lists it.
      connection_.refreshObjects([done, failure](std::optional<std::string>) { done(failure); });
    };
  });
}

// The callback gets one sentence for every outcome, success included, so the text alone tells the
// caller how the import ended.
void WorkspaceSchemaActions::runImport(const std::filesystem::path& path, char32_t delimiter, bool hasHeader,
                                       const SchemaObject& table, const std::vector<CSVImporter::ColumnMapping>& mapping,
                                       long long batchSize, std::optional<CSVImporter::FileCheck> unchangedSince,
                                       Handler<std::string> done, std::stop_token stop) {
  if (!connection_.session()) return done(noConnection);
  auto session = *connection_.session();
  context_.offMain([this, path, delimiter, hasHeader, table, mapping, batchSize, check = std::move(unchangedSince),
                    session, done, stop]() -> std::function<void()> {
    // Stays empty only when importFile throws, and then the exception's text is reported. A stop
    // during the import arrives as a result that carries a failure.
    std::optional<CSVImporter::Result> result;
    std::string failure;
    try {
      result = CSVImporter::importFile(path, delimiter, hasHeader, TableRef{table.database, table.name}, mapping, true,
                                       batchSize, session, check, stop);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    return [this, result, failure, table, session, done] {
      if (!result) return done(failure);
      // Checked before the general failure, since a cancelled import is also recorded as one and
      // would otherwise be reported as an error at a line.
      if (result->failure && result->failure->cancelled) {
        // With transactions the message says nothing was imported; without them, batches already
        // sent cannot be taken back, and the message says so.
        return done(session.capabilities.transactions ? "Import cancelled: nothing was imported"
                                                      : "Import cancelled: the rows sent before it stay in the table");
      }
      if (result->failure) {
        return done("Import failed at line " + std::to_string(result->failure->line) + ": " + result->failure->message);
      }
      // An open tab of the table would go on showing the rows from before the import. Nothing is
      // reloaded when no such tab exists.
      if (auto open = tabs_.tab(WorkspaceTab::tableTabID(table)); open && open->table()) open->table()->reload(session);
      done("Imported " + std::to_string(result->insertedRows) + " rows");
    };
  });
}

// The statements follow the order of the object list, not the order of selection. Objects for
// which no drop statement exists are left out.
std::vector<std::string> WorkspaceSchemaActions::dropStatementsForSelection() const {
  std::vector<std::string> statements;
  if (!connection_.session()) return statements;
  for (const auto& o : connection_.objects()) {
    if (!connection_.selectedObjectIDs().count(o.id())) continue;
    if (auto drop =
            SchemaObjectStatements::drop(o, connection_.session()->config.driver, *connection_.session()->dialect))
      statements.push_back(*drop);
  }
  return statements;
}

// With a data source session the selected collections are dropped one after another; otherwise the
// selection becomes a list of SQL statements run as one task.
void WorkspaceSchemaActions::dropSelectedObjects(Done done) {
  if (connection_.dataSourceSession()) {
    // Shared, because the steps outlive this call: each outcome arrives through a callback.
    auto names = std::make_shared<std::vector<std::string>>();
    for (const auto& c : connection_.collections()) {
      if (connection_.selectedObjectIDs().count(c.id())) names->push_back(c.name);
    }
    if (names->empty()) {
      if (done) done();
      return;
    }
    auto self = context_.share(this);
    // Each step drops the collection at its index and starts the next from the outcome callback,
    // so two drops never overlap.
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [self, names, step, done](std::size_t i) {
      if (i >= names->size()) {
        *step = nullptr;  // ends the self-reference
        if (done) done();
        return;
      }
      self->dataSources_.applyDataSourceWriteOutcome(DataSourceChangeSet::DropCollection{(*names)[i]},
                                        [self, step, i, done](DataSourceWriteOutcome outcome) {
                                          // The first failure ends the chain. With A, B and C
                                          // selected and B failing, A is already gone and C is not
                                          // attempted.
                                          if (outcome.kind == DataSourceWriteOutcome::Kind::failed) {
                                            self->setQuickActionError(outcome.message);
                                            *step = nullptr;
                                            if (done) done();
                                            return;
                                          }
                                          // An outcome that is neither a failure nor a success
                                          // moves on to the next collection without refreshing the
                                          // schema.
                                          if (outcome.kind == DataSourceWriteOutcome::Kind::succeeded)
                                            self->connection_.refreshSchema();
                                          (*step)(i + 1);
                                        });
    };
    (*step)(0);
    return;
  }
  auto statements = dropStatementsForSelection();
  // Also the case without a session, which yields no statements. It is answered here because
  // runDestructiveStatements returns on an empty list without calling its callback.
  if (statements.empty()) {
    if (done) done();
    return;
  }
  runDestructiveStatements(statements, done);
}

// The callback runs after a failure too, so it means that the run has ended; the failure itself
// goes to the quick action error.
void WorkspaceSchemaActions::runDestructiveStatements(const std::vector<std::string>& statements, Done onCompleted) {
  if (!connection_.session() || statements.empty()) return;
  auto session = *connection_.session();
  context_.offMain([this, statements, session, onCompleted]() -> std::function<void()> {
    auto failure = DestructiveStatementRunner::run(statements, session);
    return [this, failure, onCompleted] {
      if (failure) setQuickActionError(failure);
      // Refreshed after a failure as well, since statements ahead of the failing one may already
      // have changed the schema.
      connection_.refreshSchema();
      if (onCompleted) onCompleted();
    };
  });
}

// An absent plan covers every way of not getting one: no session, no explain support, a statement
// not proven to be a read, an engine error or output that does not parse.
void WorkspaceSchemaActions::explainAnalyzePlanJSON(const std::string& sql, const std::optional<Session>& session,
                                                Handler<std::optional<std::string>> done) {
  if (!session || !session->capabilities.explain) return done(std::nullopt);
  auto s = *session;
  // The task captures the statement, the session copy and the callback but not this object, so it
  // does not depend on the object staying alive.
  runDetached([sql, s, done] {
    std::optional<std::string> json;
    try {
      // Nothing here is asked: ANALYZE runs the statement, and a plain plan may evaluate
      // parts of it (MariaDB runs derived tables). Only a read whose every function and
      // view is known to be free of effects is explained at all, inside the engine's
      // read-only mode where it has one.
      if (!ReadEffects::isProvenRead(sql, s)) return MainActor::post([done] { done(std::nullopt); });
      const bool readOnlyMode = hasReadOnlyMode(s.config.driver);
      // Declared outside the helper because they are filled by whichever of the two attempts
      // succeeds and parsed afterwards.
      std::vector<ColumnMeta> columns;
      std::vector<Row> rows;
      auto read = [&](bool timed) {
        // A first attempt may have delivered part of its output before it was refused; the second
        // must not append to that.
        columns.clear();
        rows.clear();
        // Behind the prefix, or inside the session's plan mode, turned on and off around
        // the statement in one unit on the connection.
        auto mode = s.dialect->explainMode(timed);
        // With a plan mode the statement is sent unchanged; without one the prefix goes in front,
        // so a prefix of EXPLAIN turns SELECT 1 into EXPLAIN SELECT 1.
        auto planned = QueryService::plan(mode ? sql : s.dialect->explainPrefix(timed) + " " + sql, s, std::nullopt);
        planned.readOnly = readOnlyMode;
        // Moved only now, since the line that builds the text still had to look at it.
        planned.mode = std::move(mode);
        auto stream = QueryService::execute(std::move(planned), s, true, false);
        while (auto event = stream.next()) {
          if (event->kind() == ResultEvent::Kind::columns) columns = event->columnList();
          else if (event->kind() == ResultEvent::Kind::rows) {
            // Rows arrive in batches, which are appended in order until the stream ends; events of
            // other kinds are passed over.
            const auto& batch = event->rowBatch();
            rows.insert(rows.end(), batch.begin(), batch.end());
          }
        }
      };
      try {
        // The timed plan comes first, as it holds measured figures; the untimed one is only the
        // fallback.
        read(true);
      } catch (const DriverError& error) {
        // The engine refused it as a write: the plan without running it.
        if (error.kind() != DriverError::Kind::refusedAsWrite) throw;
        // Runs only after a refusal as a write. Any other driver error is thrown on to the outer
        // handler and ends as an absent plan.
        read(false);
      }
      if (auto plan = ExplainTreeParser::parse(columns, rows)) json = PlanNode::jsonString(*plan);
    } catch (...) {
      json.reset();
    }
    // The callback is posted to the main actor, as this code runs on a detached task.
    MainActor::post([json, done] { done(json); });
  });
}

}  // namespace orvel
