/*
 * Turns a workspace tab into the widget that shows it. `makeTabContent` picks a builder by the
 * tab's kind; each builder fills an inputs struct with the tab's state, values read from the
 * window's model at that moment, and callbacks that go back to the model, then hands it to the
 * view. Most callbacks hold the model weakly and lock it on each call, so a view that outlives the
 * workspace gets an empty answer or does nothing. `refreshTabContent` later replaces the inputs of
 * an existing editor view when the values copied into it have changed.
 */
#include "OrvelUI/Views/Shell/TabContentView.h"

#include "OrvelUI/Views/Administration/AdministrationTools.h"
#include "OrvelUI/Views/Intelligence/IntelligenceTools.h"
#include "OrvelUI/Views/Grids/BufferStatusBar.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/DataSource/CollectionTabView.h"
#include "OrvelUI/Views/DataSource/ElasticsearchQueryTabView.h"
#include "OrvelUI/Views/DataSource/MongoShellTabView.h"
#include "OrvelUI/Views/DataSource/QdrantQueryTabView.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Table/ImportCSVSheet.h"
#include "OrvelUI/Views/Table/TableDesignerSheet.h"
#include "OrvelUI/Views/Table/TableTabView.h"
#include "OrvelUI/Views/Assistant/MermaidViews.h"
#include "OrvelUI/Views/Tools/ArtifactsView.h"
#include "OrvelUI/Views/Tools/HistoryView.h"
#include "OrvelUI/Views/Tools/ProcessListView.h"
#include "OrvelUI/Views/Tools/SavedQueriesView.h"

namespace orvel {

namespace {

// A table tab: its own view over the tab's state, on the window's session.
QWidget* tableContent(WindowContext window, const WorkspaceTab& tab, QWidget* parent) {
  auto model = window.model;
  // The callbacks below capture this instead of `model`, so the view they are stored in does not
  // keep the workspace alive.
  std::weak_ptr<WorkspaceViewModel> weak = model;
  TableTabInputs inputs;
  inputs.state = tab.table();
  inputs.session = model->connection().session();
  inputs.isProduction = model->connection().isProductionSession();
  inputs.onOpenReference = [weak](const ForeignKeyInfo& key, const OrvelValue& value) {
    if (auto m = weak.lock()) m->schema().jumpToReference(key, value);
  };
  // Asked anew on each call, unlike the session and production flag above, which are copies from
  // when the view was built. No model or no transaction object counts as not open.
  inputs.userTransactionOpen = [weak] {
    auto m = weak.lock();
    return m && m->connection().transaction() && m->connection().transaction()->isActive();
  };
  return new TableTabView(std::move(inputs), parent);
}

// A collection tab, writing through the workspace's write path.
QWidget* collectionContent(WindowContext window, const WorkspaceTab& tab, QWidget* parent) {
  CollectionTabInputs inputs;
  inputs.state = tab.collection();
  inputs.session = window.model->connection().dataSourceSession();
  inputs.isProduction = window.model->connection().isProductionSession();
  // The write path is fetched once, here, and handed over as a callable; the tab does not look it
  // up again for each write.
  inputs.onWrite = window.model->dataSources().dataSourceWritePath();
  return new CollectionTabView(std::move(inputs), parent);
}

// What either designer needs of the schema for its foreign keys: the tables a key may
// point at (as they are when the view is built), their columns, and the engine.
void giveSchemaTo(TableDesignerInputs& inputs, const std::shared_ptr<WorkspaceViewModel>& model) {
  std::weak_ptr<WorkspaceViewModel> weak = model;
  inputs.tableNames = model->schema().referencableTableNames();
  // Answers through `done` even when the workspace is gone, with an empty list, so the designer is
  // not left waiting for columns.
  inputs.columnsProvider = [weak](const std::string& table, std::function<void(std::vector<std::string>)> done) {
    if (auto m = weak.lock()) return m->schema().columns(table, std::move(done));
    done({});
  };
  const auto& session = model->connection().session();
  // Without a session there is no configuration to read the engine from, so SQLite stands in.
  inputs.driver = session ? session->config.driver : DriverID::sqlite;
}

// The designer over an existing table: what it previews is what the alteration runs.
QWidget* alterTableContent(WindowContext window, const TableDesign& original, const std::string& groupID,
                           QWidget* parent) {
  auto model = window.model;
  std::weak_ptr<WorkspaceViewModel> weak = model;
  // Taken from the design the tab was opened with and kept as text: `held` below may change after
  // a reload, but closing must still name the same tab.
  std::string tabID = WorkspaceTab::alterTabID(original);
  TableDesignerInputs inputs;
  inputs.editingExisting = original;
  // The table as the server holds it: read again after an Apply that failed part-way.
  auto held = std::make_shared<TableDesign>(original);
  inputs.preview = [weak, held](const TableDesign& edited) {
    auto m = weak.lock();
    return m ? m->schema().alterStatements(*held, edited) : std::vector<std::string>{};
  };
  inputs.alterWarnings = [weak, held](const TableDesign& edited) {
    auto m = weak.lock();
    return m ? m->schema().alterWarnings(*held, edited) : std::vector<std::string>{};
  };
  // Looks the table up by the name and database in `held`. Only a successful read replaces the
  // baseline; a failed one leaves it as it was, and `done` hears the result in both cases.
  inputs.reloadExisting = [weak, held](std::function<void(std::optional<TableDesign>)> done) {
    auto m = weak.lock();
    if (!m) return done(std::nullopt);
    m->schema().tableDesign(SchemaObject{SchemaObjectKind::table, held->name, held->database},
                            [held, done](std::optional<TableDesign> now) {
                              // The baseline is updated before `done` runs, so a preview made from
                              // within `done` already compares with the new state.
                              if (now) *held = *now;
                              done(now);
                            });
  };
  inputs.migrationPreview = [weak](const TableDesign& edited) {
    auto m = weak.lock();
    return m ? m->intelligence().migrationPreview(edited) : std::vector<Insight>{};
  };
  // Runs against `*held` as it is at the moment of the call, the same baseline the preview used.
  inputs.onApply = [weak, held](const TableDesign& edited, std::function<void(std::optional<std::string>)> done) {
    if (auto m = weak.lock()) m->schema().applyAlteration(*held, edited, std::move(done));
  };
  inputs.onClose = [weak, tabID, groupID] {
    if (auto m = weak.lock()) m->tabs().closeTab(tabID, groupID);
  };
  giveSchemaTo(inputs, model);
  return new TableDesignerSheet(std::move(inputs), parent);
}

// The designer of a new table, as a tool tab. A Create that failed once its table was made
// (MariaDB commits the CREATE TABLE on its own) leaves it altering that table.
QWidget* newTableContent(WindowContext window, const std::function<void()>& onClose, QWidget* parent) {
  auto model = window.model;
  std::weak_ptr<WorkspaceViewModel> weak = model;
  TableDesignerInputs inputs;
  // The table the sheet alters, as the server holds it, once a Create made it; and the
  // table a failed Create made, until it is read.
  auto held = std::make_shared<std::optional<TableDesign>>();
  auto made = std::make_shared<std::optional<SchemaObject>>();
  inputs.preview = [weak, held](const TableDesign& design) {
    auto m = weak.lock();
    if (!m) return std::vector<std::string>{};
    // Create statements as long as nothing is held, alter statements against the held table
    // afterwards.
    return *held ? m->schema().alterStatements(**held, design) : m->schema().designPreview(design);
  };
  inputs.alterWarnings = [weak, held](const TableDesign& edited) {
    auto m = weak.lock();
    // Warnings concern changes to an existing table, so there are none before `held` is filled.
    return m && *held ? m->schema().alterWarnings(**held, edited) : std::vector<std::string>{};
  };
  inputs.migrationPreview = [weak](const TableDesign& edited) {
    auto m = weak.lock();
    return m ? m->intelligence().migrationPreview(edited) : std::vector<Insight>{};
  };
  inputs.onApply = [weak, held, made](const TableDesign& design, std::function<void(std::optional<std::string>)> done) {
    auto m = weak.lock();
    if (!m) return;
    // Once a table is held, a second Apply must alter it; running the create again would meet the
    // table already there.
    if (*held) return m->schema().applyAlteration(**held, design, std::move(done));
    // The last argument only notes which table was made, by name and database; the outcome itself
    // travels through `done`.
    m->schema().applyTableDesign(design, std::move(done), [made, design] {
      *made = SchemaObject{SchemaObjectKind::table, design.name, design.database};
    });
  };
  inputs.reloadExisting = [weak, held, made](std::function<void(std::optional<TableDesign>)> done) {
    auto m = weak.lock();
    if (!m) return done(std::nullopt);
    if (!*held && !*made) return done(std::nullopt);  // the failed Create made nothing
    // The held name wins over the made one because it comes from a later read. One of the two is
    // set here, as the line above returned otherwise.
    const SchemaObject table = *held ? SchemaObject{SchemaObjectKind::table, (*held)->name, (*held)->database} : **made;
    m->schema().tableDesign(table, [held, done](std::optional<TableDesign> now) {
      // Filling `held` is what switches preview, warnings and Apply to altering. After a failed
      // read it stays as it was, and `made` still allows another try.
      if (now) *held = *now;
      done(now);
    });
  };
  inputs.onClose = onClose;
  giveSchemaTo(inputs, model);
  return new TableDesignerSheet(std::move(inputs), parent);
}

// The CSV import, as a tool tab; it stays open after an import and shows its outcome.
QWidget* importCSVContent(WindowContext window, const std::function<void()>& onClose, QWidget* parent) {
  auto model = window.model;
  std::weak_ptr<WorkspaceViewModel> weak = model;
  ImportCSVInputs inputs;
  // The list at the time of building; `watchTables` below delivers later ones.
  inputs.tables = model->schema().importableTables();
  // Returns the connection to the caller, whose lifetime ends the subscription. With the workspace
  // gone it returns an empty one.
  inputs.watchTables = [weak](std::function<void(std::vector<SchemaObject>)> changed) -> ScopedConnection {
    auto m = weak.lock();
    if (!m) return {};
    return m->changed.connect([weak, changed = std::move(changed)](const WorkspaceProperty& property) {
      // The signal reports every kind of workspace change; only a change of the object list can
      // alter what may be imported into.
      if (property != WorkspaceProperty::objects) return;
      if (auto current = weak.lock()) changed(current->schema().importableTables());
    });
  };
  inputs.loadColumns = [weak](const SchemaObject& table, std::function<void(std::vector<std::string>)> done) {
    // Same contract as the designers' column lookup: `done` is called with an empty list when
    // there is no workspace.
    if (auto m = weak.lock()) return m->schema().columns(table, std::move(done));
    done({});
  };
  inputs.onImport = [weak](const std::filesystem::path& path, char32_t delimiter, bool hasHeader,
                           const std::optional<CSVImporter::FileCheck>& unchangedSince, const SchemaObject& table,
                           const std::vector<CSVImporter::ColumnMapping>& mapping, long long batchSize,
                           std::stop_token stop, std::function<void(std::string)> done) {
    // `runImport` takes its arguments in another order than this callback: `unchangedSince` comes
    // after the batch size, and `done` before the stop token.
    if (auto m = weak.lock())
      return m->schema().runImport(path, delimiter, hasHeader, table, mapping, batchSize, unchangedSince,
                                   std::move(done), std::move(stop));
    // The outcome is reported as text, so a missing workspace is reported the same way and the
    // sheet still gets its answer.
    done("No connection");
  };
  inputs.onClose = onClose;
  return new ImportCSVSheet(std::move(inputs), parent);
}

// The artifacts panel over the workspace's artifacts of the connected profile.
QWidget* artifactsContent(const std::shared_ptr<WorkspaceViewModel>& model, std::function<void()> onClose,
                          QWidget* parent) {
  std::weak_ptr<WorkspaceViewModel> weak = model;
  ArtifactsInputs inputs;
  inputs.artifacts = model->library().artifacts();
  // Looks up what could be saved at the moment of asking, since the active tab may have changed
  // since the panel was built.
  inputs.currentPayload = [weak] {
    auto m = weak.lock();
    return m ? m->library().activeArtifactPayload() : std::nullopt;
  };
  inputs.onOpen = [weak](const Artifact& artifact) {
    if (auto m = weak.lock()) m->library().openArtifact(artifact);
  };
  inputs.onSave = [weak](const std::string& title) {
    if (auto m = weak.lock()) m->library().saveArtifact(title);
  };
  inputs.onDelete = [weak](const Uuid& id) {
    if (auto m = weak.lock()) m->library().deleteArtifact(id);
  };
  // The refresh has to come first: `artifacts()` would otherwise return the list from before it.
  inputs.reload = [weak] {
    auto m = weak.lock();
    if (!m) return std::vector<Artifact>{};
    m->library().refreshArtifacts();
    return m->library().artifacts();
  };
  inputs.onClose = std::move(onClose);
  inputs.watchPayload = [weak](std::function<void()> changed) -> ScopedConnection {
    auto m = weak.lock();
    if (!m) return {};
    // Not filtered by property, unlike the import's table watch: any workspace change tells the
    // panel to look at the payload again.
    return m->changed.connect([changed = std::move(changed)](const WorkspaceProperty&) { changed(); });
  };
  return new ArtifactsView(std::move(inputs), parent);
}

// Tries the administration tools, then the intelligence tools; a null result means the kind is not
// theirs and the search goes on. A new kind needs a branch here or in one of those two, or its tab
// shows an empty widget.
QWidget* toolContent(WindowContext window, WorkspaceToolKind kind, const std::string& groupID, QWidget* parent) {
  auto model = window.model;
  // Built from the kind alone, so it has to match the id under which the tool's tab was opened for
  // `closeTab` to find it.
  std::string tabID = "tool:" + std::string(rawValue(kind));
  auto onClose = [model, tabID, groupID] { model->tabs().closeTab(tabID, groupID); };
  if (auto* administration = administrationTool(window, kind, groupID, parent)) return administration;
  if (auto* intelligence = intelligenceTool(window, kind, groupID, parent)) return intelligence;
  if (kind == WorkspaceToolKind::newTable) return newTableContent(window, onClose, parent);
  if (kind == WorkspaceToolKind::importCSV) return importCSVContent(window, onClose, parent);
  switch (kind) {
    case WorkspaceToolKind::history: return new HistoryView(model, onClose, parent);
    case WorkspaceToolKind::savedQueries: return new SavedQueriesView(model, groupID, onClose, parent);
    case WorkspaceToolKind::processes: return new ProcessListView(model, window.state.processBuffer(), onClose, parent);
    case WorkspaceToolKind::artifacts: return artifactsContent(model, onClose, parent);
    default: break;
  }
  // Every other kind has its view above; a users tab on a connection with nothing to
  // manage stays empty.
  return new QWidget(parent);
}

}  // namespace

// What an editor calls when it takes the keyboard: its pane becomes the focused one. Its
// tab is not made active again: a closing menu hands the focus back to the editor just
// before the tab the menu opened is shown, which would then be pushed back.
static std::function<void()> focusPane(const std::weak_ptr<WorkspaceViewModel>& weak, const std::string& groupID) {
  // Captures the group by value, so the callback stays tied to the pane the view was built for.
  return [weak, groupID] {
    if (auto m = weak.lock()) m->tabs().setFocusedGroupID(groupID);
  };
}

// What an editor tab's view is given: the document and the window's session and schema.
static EditorTabInputs editorInputs(WindowContext& window, const WorkspaceTab& tab, const std::string& groupID) {
  // Used both to build an editor view and to refresh one, so the two cannot drift apart: a value
  // added here reaches new views and the refreshed inputs alike.
  auto model = window.model;
  std::weak_ptr<WorkspaceViewModel> weak = model;
  EditorTabInputs inputs;
  inputs.document = tab.editor();
  inputs.session = model->connection().session();
  inputs.isProduction = model->connection().isProductionSession();
  inputs.objects = model->connection().objects();
  inputs.catalog = model->connection().catalog();
  inputs.transaction = model->connection().transaction();
  inputs.onFocus = focusPane(weak, groupID);
  // Captures this tab's own document, so what is saved does not depend on which tab is active when
  // the call comes.
  inputs.onPersist = [weak, document = inputs.document] {
    if (auto m = weak.lock()) m->tabs().persistEditor(*document);
  };
  inputs.onRefreshSchema = [weak] {
    if (auto m = weak.lock()) m->connection().refreshObjects();
  };
  inputs.onReconnect = [weak] {
    if (auto m = weak.lock()) m->connection().reconnect();
  };
  // `done` gets none when the workspace is gone or there is no comparison; otherwise the
  // comparison is reduced to the two durations, their difference and the percentage.
  inputs.onSaveQueryReplay = [weak](const std::string& sql, double ms, auto done) {
    auto m = weak.lock();
    if (!m) return done(std::nullopt);
    m->intelligence().saveQueryReplay(sql, ms, [done](std::optional<QueryReplayComparator::Comparison> c) {
      if (!c) return done(std::nullopt);
      done(EditorReplayComparison{c->earlier.durationMS, c->later.durationMS, c->deltaMS, c->percentChange});
    });
  };
  return inputs;
}

// The names of the store's collections (or indexes), as the script tabs complete them.
static std::vector<std::string> collectionNames(const WorkspaceViewModel& model) {
  // A copy of the names in the order the connection lists them, taken when the inputs are built.
  std::vector<std::string> names;
  for (const auto& ref : model.connection().collections()) names.push_back(ref.name);
  return names;
}

// What a search or vector query tab's view is given: the session, the write path, the
// refresh after a run, the save of its query and the focus report of its pane.
static JSONQueryTabInputs jsonQueryInputs(WindowContext& window, const WorkspaceTab& tab, const std::string& groupID) {
  auto model = window.model;
  std::weak_ptr<WorkspaceViewModel> weak = model;
  JSONQueryTabInputs inputs;
  inputs.session = model->connection().dataSourceSession();
  inputs.isProduction = model->connection().isProductionSession();
  inputs.collections = collectionNames(*model);
  inputs.onApplyWrite = model->dataSources().dataSourceWritePath();
  inputs.onRefreshSchema = [weak] {
    if (auto m = weak.lock()) m->connection().refreshSchema();
  };
  // Settled now and captured as a flag, so the save callback needs no copy of the tab.
  bool vector = tab.kind() == WorkspaceTab::Kind::qdrantQuery;
  // Saves the active query of the matching store: the model picks it, the callback passes none
  // along.
  inputs.onSave = [weak, vector] {
    auto m = weak.lock();
    if (!m) return;
    if (vector) return m->library().saveActiveQdrantQuery();
    m->library().saveActiveElasticsearchQuery();
  };
  inputs.onFocus = focusPane(weak, groupID);
  return inputs;
}

QWidget* makeTabContent(WindowContext window, const std::optional<WorkspaceTab>& tab, const std::string& groupID,
                        QWidget* parent) {
  // A pane without a tab still gets a widget, so the caller need not handle null.
  if (!tab) return new QWidget(parent);
  using K = WorkspaceTab::Kind;
  // The kind tells which of the tab's accessors holds a value. The tool, alter-table and diagram
  // cases dereference theirs directly and rely on that; the shell and query cases test their state
  // first.
  switch (tab->kind()) {
    case K::table: return tableContent(window, *tab, parent);
    case K::collection: return collectionContent(window, *tab, parent);
    case K::tool: return toolContent(window, *tab->tool(), groupID, parent);
    case K::alterTable: return alterTableContent(window, *tab->alterTable(), groupID, parent);
    case K::mermaidDiagram: return new MermaidTabView(tab->mermaid()->source, parent);
    case K::editor: return new EditorTabView(editorInputs(window, *tab, groupID), parent);
    case K::mongoShell: {
      std::weak_ptr<WorkspaceViewModel> weak = window.model;
      MongoShellTabInputs inputs;
      inputs.state = tab->mongoShell();
      inputs.session = window.model->connection().dataSourceSession();
      inputs.isProduction = window.model->connection().isProductionSession();
      inputs.collections = collectionNames(*window.model);
      inputs.onApplyWrite = window.model->dataSources().dataSourceWritePath();
      inputs.onRefreshSchema = [weak] {
        if (auto m = weak.lock()) m->connection().refreshCollections();
      };
      inputs.onFocus = focusPane(weak, groupID);
      // Without a state the case breaks out to the empty widget at the end, as the two query kinds
      // below do.
      if (inputs.state) return new MongoShellTabView(std::move(inputs), parent);
      break;
    }
    case K::qdrantQuery:
      if (auto state = tab->qdrantQuery())
        return new QdrantQueryTabView(state, jsonQueryInputs(window, *tab, groupID), parent);
      break;
    case K::elasticsearchQuery:
      if (auto state = tab->elasticsearchQuery())
        return new ElasticsearchQueryTabView(state, jsonQueryInputs(window, *tab, groupID), parent);
      break;
  }
  return new QWidget(parent);
}

// Only editor views are refreshed; for other content, no tab, or a tab without a document it
// returns at once. The view itself is kept, so the caller does not have to rebuild it.
void refreshTabContent(QWidget* content, WindowContext window, const std::optional<WorkspaceTab>& tab,
                       const std::string& groupID) {
  auto* editor = qobject_cast<EditorTabView*>(content);
  if (!editor || !tab || !tab->editor()) return;
  auto fresh = editorInputs(window, *tab, groupID);
  const auto& now = editor->inputs();
  // Sessions are compared by id, with none as a value of its own: connecting, disconnecting and
  // switching to another session each count as a change, while a copy of the same session does
  // not.
  auto sessionID = [](const std::optional<Session>& s) { return s ? std::optional<Uuid>(s->id) : std::nullopt; };
  // Inputs are set only when one of these five values differs, so a call that finds nothing new
  // leaves the editor untouched. The callbacks are not compared and are replaced along with the
  // rest.
  if (now.objects != fresh.objects || now.catalog != fresh.catalog ||
      sessionID(now.session) != sessionID(fresh.session) || now.isProduction != fresh.isProduction ||
      now.transaction != fresh.transaction)
    editor->setInputs(std::move(fresh));
}

}  // namespace orvel
