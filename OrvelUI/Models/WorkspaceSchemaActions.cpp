// Acting on schema objects: definitions, statistics and designs, opening data tabs,
// following foreign keys, alterations, new tables, CSV import, and drops behind the
// danger gate.
#include <algorithm>

#include "OrvelCore/ExplainTreeParser.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/DestructiveStatementRunner.h"
#include "OrvelUI/Models/SidebarObjectActions.h"
#include "OrvelUI/Models/WorkspaceViewModel.h"

namespace orvel {
namespace {

const std::string noConnection = "No connection";

// Errors are caught as std::exception, so the cast is what recovers the fuller description of a
// driver error.
std::string describe(const std::exception& e) {
  if (auto d = dynamic_cast<const DriverError*>(&e)) return d->description();
  return e.what();
}

// Works byte by byte. In the default C locale only A to Z change, so names that differ in the case
// of an accented letter remain different.
std::string lowercaseASCII(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool equalIgnoringCase(const std::string& a, const std::string& b) { return lowercaseASCII(a) == lowercaseASCII(b); }

}  // namespace

// Runs in a fixed order: drop the cached catalog, reload the objects, reload the collections, call
// done. Invalidating after the reload would let old cached entries answer it. The model holds
// itself alive across these steps, so it must be owned by a shared_ptr.
void WorkspaceViewModel::refreshSchema(Done done) {
  auto self = shared_from_this();
  MainActor::post([self, done] {
    // The catalog is read when the posted task runs, so a connection switched in the meantime is
    // the one refreshed.
    auto catalog = self->catalog_;
    // The error text of either reload is dropped: collections are reloaded even if the objects
    // failed, and done is called regardless.
    auto reloadCollections = [self, done](std::optional<std::string>) {
      self->refreshCollections([done](std::optional<std::string>) {
        if (done) done();
      });
    };
    if (!catalog) return reloadCollections(std::nullopt);
    runDetached([self, catalog, reloadCollections] {
      catalog->invalidate();
      MainActor::post([self, reloadCollections] { self->refreshObjects(reloadCollections); });
    });
  });
}

// No catalog and a failed read both give no text. Without a catalog done is called before this
// returns, otherwise later, so callers must cope with both.
void WorkspaceViewModel::ddl(const SchemaObject& object, Handler<std::optional<std::string>> done) {
  auto catalog = catalog_;
  if (!catalog) return done(std::nullopt);
  offMain([catalog, object, done]() -> std::function<void()> {
    std::optional<std::string> text;
    try {
      text = catalog->ddl(object);
    } catch (...) {
    }
    return [text, done] { done(text); };
  });
}

void WorkspaceViewModel::tableStats(const SchemaObject& object, Handler<std::optional<TableStats>> done) {
  auto catalog = catalog_;
  if (!catalog) return done(std::nullopt);
  offMain([catalog, object, done]() -> std::function<void()> {
    std::optional<TableStats> stats;
    try {
      // The table is addressed by database and name only.
      stats = catalog->tableStats(TableRef{object.database, object.name});
    } catch (...) {
    }
    return [stats, done] { done(stats); };
  });
}

void WorkspaceViewModel::tableDesign(const SchemaObject& object, Handler<std::optional<TableDesign>> done) {
  auto catalog = catalog_;
  if (!catalog) return done(std::nullopt);
  offMain([catalog, object, done]() -> std::function<void()> {
    std::optional<TableDesign> design;
    try {
      // The design is built from the table's details on the worker too, so an exception from
      // either step ends as an absent design.
      design = TableDesign(catalog->tableDetail(TableRef{object.database, object.name}));
    } catch (...) {
    }
    return [design, done] { done(design); };
  });
}

// Views and other kinds are left out: only tables are offered as targets of an import.
std::vector<SchemaObject> WorkspaceViewModel::importableTables() const {
  std::vector<SchemaObject> tables;
  for (const auto& o : objects_) {
    if (o.kind == SchemaObjectKind::table) tables.push_back(o);
  }
  return tables;
}

std::vector<std::string> WorkspaceViewModel::relationalTableNames() const {
  std::vector<std::string> names;
  for (const auto& o : objects_) {
    if (isRelational(o.kind)) names.push_back(o.name);
  }
  // The order is by byte, so uppercase ASCII names come before lowercase ones. Names that occur in
  // several databases are repeated.
  std::stable_sort(names.begin(), names.end());
  return names;
}

void WorkspaceViewModel::columns(const SchemaObject& object, Handler<std::vector<std::string>> done) {
  auto catalog = catalog_;
  if (!catalog) return done({});
  offMain([catalog, object, done]() -> std::function<void()> {
    std::vector<std::string> names;
    try {
      for (const auto& column : catalog->tableDetail(TableRef{object.database, object.name}).columns) {
        names.push_back(column.name);
      }
    } catch (...) {
      // Names gathered before an exception are discarded, so a caller gets the whole list or none.
      names.clear();
    }
    return [names, done] { done(names); };
  });
}

// Accepts a qualified name and keeps its last part that is not empty: "shop.orders" and "orders."
// both lead to orders. The qualifier is not compared; the first relational object with that name,
// in any case, supplies the columns.
void WorkspaceViewModel::columns(const std::string& tableName, Handler<std::vector<std::string>> done) {
  std::string last;
  std::size_t start = 0;
  while (start <= tableName.size()) {
    auto dot = tableName.find('.', start);
    auto piece = tableName.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (!piece.empty()) last = piece;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // A text of nothing but dots has no part to use, so the whole of it is looked up.
  if (last.empty()) last = tableName;
  for (const auto& o : objects_) {
    if (isRelational(o.kind) && equalIgnoringCase(o.name, last)) return columns(o, std::move(done));
  }
  done({});
}

// Both conditions are needed: the server must offer the feature and the dialect must have a
// statement for it.
bool WorkspaceViewModel::processListSupported() const {
  return session_ && session_->capabilities.processList && session_->dialect->processListSQL().has_value();
}

// An SQL session decides alone; the data source is asked only when there is none.
bool WorkspaceViewModel::userManagementSupported() const {
  if (session_) return session_->capabilities.userManagement && session_->dialect->listUsersSQL().has_value();
  if (dataSourceSession_) return dataSourceSession_->capabilities.userManagement;
  return false;
}

// Uses the session without a check, so callers must have made sure there is one, as select and
// jumpToReference do.
void WorkspaceViewModel::openTableTab(const SchemaObject& object, const std::optional<std::string>& filter) {
  auto state = TableTabState::make(object);
  // The filter is set before loading, so the first rows to arrive are already filtered.
  if (filter) state->filterClause = *filter;
  state->load(*session_, catalog_);
  WorkspaceTab tab(state);
  appendTab(tab);
  setActiveTab(tab.id());
}

// The tab id is derived from the object, which keeps one tab per table. An open tab is shown as it
// is, without a reload or a change of its filter.
void WorkspaceViewModel::select(const SchemaObject& object) {
  if (!session_) return;
  setOnChange(selectedObjectID_, std::optional<std::string>(object.id()), WorkspaceProperty::selectedObjectID);
  auto id = WorkspaceTab::tableTabID(object);
  if (tab(id)) return setActiveTab(id);
  openTableTab(object, std::nullopt);
}

void WorkspaceViewModel::selectObject(const std::string& id) {
  for (const auto& o : objects_) {
    if (o.id() == id) return select(o);
  }
}

// Picks the first object with exactly this name, whatever its kind or database; selectObject is
// the precise way when the id is known.
void WorkspaceViewModel::revealObject(const std::string& name) {
  for (const auto& o : objects_) {
    if (o.name == name) return select(o);
  }
}

void WorkspaceViewModel::jumpToReference(const ForeignKeyInfo& key, const OrvelValue& value) {
  if (!session_) return;
  // The referenced table in its own schema or database: tables of the same name elsewhere
  // are other tables. The exact name first, then one that differs only in case.
  auto inItsDatabase = [&](const SchemaObject& o) {
    return o.kind == SchemaObjectKind::table &&
           (!key.referencedDatabase || !o.database || *o.database == *key.referencedDatabase);
  };
  auto target = std::find_if(objects_.begin(), objects_.end(), [&](const SchemaObject& o) {
    return inItsDatabase(o) && o.name == key.referencedTable;
  });
  if (target == objects_.end())
    target = std::find_if(objects_.begin(), objects_.end(), [&](const SchemaObject& o) {
      return inItsDatabase(o) && equalIgnoringCase(o.name, key.referencedTable);
    });
  if (target == objects_.end()) return;
  // A copy, so the table stays valid even if a listener of the selection change replaces objects_.
  auto table = *target;
  // The dialect quotes the column and writes the value as a literal. With double quotes as its
  // identifier quotes, column id and value 7 give "id" = 7.
  std::string filter = session_->dialect->quoteIdentifier(key.referencedColumn) + " = " + session_->dialect->literal(value);
  setOnChange(selectedObjectID_, std::optional<std::string>(table.id()), WorkspaceProperty::selectedObjectID);
  auto id = WorkspaceTab::tableTabID(table);
  if (auto existing = tab(id)) {
    // A tab with unsaved edits is only brought to the front, with its old filter, so that no
    // reload runs over the edits.
    if (auto state = existing->table(); state && !state->hasUnsavedEdits()) {
      state->filterClause = filter;
      // The previous sort is dropped along with the filter, and the reload follows because both
      // must be in place before it.
      state->sortColumn.reset();
      state->reload(*session_);
    }
    return setActiveTab(id);
  }
  openTableTab(table, filter);
}

// An open routine is recognised by the editor's title, which is the object's name when this method
// opened it. If no definition can be read no tab opens, but done is still called.
void WorkspaceViewModel::openRoutineTab(const SchemaObject& object, Done done) {
  setOnChange(selectedObjectID_, std::optional<std::string>(object.id()), WorkspaceProperty::selectedObjectID);
  for (const auto& t : tabs_) {
    if (auto editor = t.editor(); editor && editor->title == object.name) {
      setActiveTab(t.id());
      if (done) done();
      return;
    }
  }
  ddl(object, [this, object, done](std::optional<std::string> text) {
    if (text) newEditorTab(*text, object.name);
    if (done) done();
  });
}

// Asking again for a design with the same id returns to the open designer with its state, rather
// than starting over from the design passed in.
void WorkspaceViewModel::openAlterTable(const TableDesign& design) {
  auto id = WorkspaceTab::alterTabID(design);
  if (!tab(id)) appendTab(design);
  setActiveTab(id);
}

// The statements come from the difference between the two designs, worded for the connected
// driver. Nothing is executed.
std::vector<std::string> WorkspaceViewModel::alterStatements(const TableDesign& original,
                                                             const TableDesign& edited) const {
  if (!session_) return {};
  return TableAlteration{original, edited, session_->config.driver}.statements(*session_->dialect);
}

std::vector<std::string> WorkspaceViewModel::alterWarnings(const TableDesign& original, const TableDesign& edited) const {
  if (!session_) return {};
  return TableAlteration{original, edited, session_->config.driver}.warnings();
}

// An absent text means success, so every failure has to carry one.
void WorkspaceViewModel::applyAlteration(const TableDesign& original, const TableDesign& edited, TextDone done) {
  // Nothing can be altered without a connection; saying so keeps the designer from
  // taking an absent text for success.
  if (!session_) return done(noConnection);
  auto session = *session_;
  TableAlteration alteration{original, edited, session.config.driver};
  offMain([this, alteration, session, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      alteration.apply(session);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [this, failure, done] {
      // The refresh is only started here; done does not wait for it, so the object list may still
      // be the old one when the caller continues.
      if (!failure) refreshSchema();
      done(failure);
    };
  });
}

std::vector<std::string> WorkspaceViewModel::designPreview(const TableDesign& design) const {
  if (!session_) return {};
  return design.statements(*session_->dialect);
}

// Unlike applyAlteration this calls done only after the object list has been reloaded, so the new
// table can be found there.
void WorkspaceViewModel::applyTableDesign(const TableDesign& design, TextDone done) {
  if (!session_) return done(noConnection);
  auto session = *session_;
  offMain([this, design, session, done]() -> std::function<void()> {
    std::optional<std::string> failure;
    try {
      design.apply(session);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [this, failure, done] {
      if (failure) return done(failure);
      // Passes done on, so the caller receives whatever refreshObjects reports.
      refreshObjects(done);
    };
  });
}

// The handler gets a plain sentence for success and failure alike; it is meant for display, and
// callers cannot tell the cases apart except by its wording.
void WorkspaceViewModel::runImport(const std::vector<CSVParser::Record>& records, const SchemaObject& table,
                                   const std::vector<CSVImporter::ColumnMapping>& mapping, long long batchSize,
                                   Handler<std::string> done) {
  if (!session_) return done(noConnection);
  auto session = *session_;
  offMain([this, records, table, mapping, batchSize, session, done]() -> std::function<void()> {
    std::optional<CSVImporter::Result> result;
    std::string failure;
    try {
      result = CSVImporter::importRecords(records, TableRef{table.database, table.name}, mapping, true, batchSize,
                                          session);
    } catch (const std::exception& e) {
      failure = describe(e);
    }
    return [this, result, failure, table, session, done] {
      // Failures come in two forms: an exception leaves no result at all, while a record that
      // could not be imported is reported inside the result with its line.
      if (!result) return done(failure);
      if (result->failure) {
        return done("Import failed at line " + std::to_string(result->failure->line) + ": " + result->failure->message);
      }
      // The tab is looked up when the import ends, so one opened in the meantime is reloaded too.
      // The reload uses the session the import ran on.
      if (auto open = tab(WorkspaceTab::tableTabID(table)); open && open->table()) open->table()->reload(session);
      done("Imported " + std::to_string(result->insertedRows) + " rows");
    };
  });
}

// Statements follow the order of objects_, not that in which the user selected. Selected ids that
// are no longer listed, and objects for which there is no drop statement, add nothing.
std::vector<std::string> WorkspaceViewModel::dropStatementsForSelection() const {
  std::vector<std::string> statements;
  if (!session_) return statements;
  for (const auto& o : objects_) {
    if (!selectedObjectIDs_.count(o.id())) continue;
    if (auto drop = SchemaObjectStatements::drop(o, session_->config.driver, *session_->dialect))
      statements.push_back(*drop);
  }
  return statements;
}

// Takes one of two ways: collections of a data source are dropped one at a time, each after the
// outcome of the one before, while SQL objects go as a list of statements to
// runDestructiveStatements.
void WorkspaceViewModel::dropSelectedObjects(Done done) {
  if (dataSourceSession_) {
    // The names are gathered before the first drop, because each success refreshes the schema and
    // so may change collections_ during the run.
    auto names = std::make_shared<std::vector<std::string>>();
    for (const auto& c : collections_) {
      if (selectedObjectIDs_.count(c.id())) names->push_back(c.name);
    }
    if (names->empty()) {
      if (done) done();
      return;
    }
    auto self = shared_from_this();
    auto step = std::make_shared<std::function<void(std::size_t)>>();
    *step = [self, names, step, done](std::size_t i) {
      if (i >= names->size()) {
        *step = nullptr;  // ends the self-reference
        if (done) done();
        return;
      }
      self->applyDataSourceWriteOutcome(DataSourceChangeSet::DropCollection{(*names)[i]},
                                        [self, step, i, done](DataSourceWriteOutcome outcome) {
                                          // A failure ends the run. If the second of three drops
                                          // fails, the first collection is gone, the third is
                                          // untouched and the message is shown.
                                          if (outcome.kind == DataSourceWriteOutcome::Kind::failed) {
                                            self->setQuickActionError(outcome.message);
                                            *step = nullptr;
                                            if (done) done();
                                            return;
                                          }
                                          // An outcome that is neither failure nor success changes
                                          // nothing in the lists, so the run goes on without a
                                          // refresh.
                                          if (outcome.kind == DataSourceWriteOutcome::Kind::succeeded) self->refreshSchema();
                                          (*step)(i + 1);
                                        });
    };
    (*step)(0);
    return;
  }
  auto statements = dropStatementsForSelection();
  // Handled here because runDestructiveStatements returns on an empty list without calling its
  // completion.
  if (statements.empty()) {
    if (done) done();
    return;
  }
  runDestructiveStatements(statements, done);
}

// Without a session or statements it returns silently, and onCompleted is not called. Otherwise
// onCompleted runs after failure as well as success.
void WorkspaceViewModel::runDestructiveStatements(const std::vector<std::string>& statements, Done onCompleted) {
  if (!session_ || statements.empty()) return;
  auto session = *session_;
  offMain([this, statements, session, onCompleted]() -> std::function<void()> {
    auto failure = DestructiveStatementRunner::run(statements, session);
    return [this, failure, onCompleted] {
      if (failure) setQuickActionError(failure);
      // Refreshes after a failure too, since statements ahead of the failing one may already have
      // taken effect.
      refreshSchema();
      if (onCompleted) onCompleted();
    };
  });
}

// Gives the plan as JSON, or nothing if the connection cannot explain, the statement fails or the
// output cannot be parsed. The first case answers within the call, the others later on the main
// actor.
void WorkspaceViewModel::explainAnalyzePlanJSON(const std::string& sql, const std::optional<Session>& session,
                                                Handler<std::optional<std::string>> done) {
  if (!session || !session->capabilities.explain) return done(std::nullopt);
  auto s = *session;
  runDetached([sql, s, done] {
    std::optional<std::string> json;
    try {
      // ANALYZE runs the statement: only a single read may be run to time it.
      bool analyze = isSingleReadStatement(sql, s.config.driver);
      auto stream = QueryService::execute(s.dialect->explainPrefix(analyze) + " " + sql, s, std::nullopt, true, false);
      std::vector<ColumnMeta> columns;
      std::vector<Row> rows;
      // Rows may arrive in several batches and the parser needs the complete output, so everything
      // is collected before parsing.
      while (auto event = stream.next()) {
        if (event->kind() == ResultEvent::Kind::columns) columns = event->columnList();
        else if (event->kind() == ResultEvent::Kind::rows) {
          const auto& batch = event->rowBatch();
          rows.insert(rows.end(), batch.begin(), batch.end());
        }
      }
      if (auto plan = ExplainTreeParser::parse(columns, rows)) json = PlanNode::jsonString(*plan);
    } catch (...) {
      json.reset();
    }
    MainActor::post([json, done] { done(json); });
  });
}

}  // namespace orvel
