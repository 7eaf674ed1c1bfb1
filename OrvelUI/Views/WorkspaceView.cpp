/*
 * Lays out the main widget of a workspace, with a toolbar above a splitter that holds the sidebar
 * and the detail column, and keeps it in step with the view model. Model changes arrive through
 * one watch and are gathered into a single queued refresh. View state such as sheets, panels and
 * column visibility lives here: its setters return early when nothing changes, otherwise store the
 * value, and end in viewStateChanged. Menu commands leave as closures from menuActions and come
 * back into these setters or the model. Work that needs a visible window waits for the first show
 * event.
 */
#include "OrvelUI/Views/WorkspaceView.h"

#include <QApplication>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Views/AlertDangerConfirmer.h"
#include "OrvelUI/Views/Localized.h"
#include "OrvelUI/Views/SharedControls.h"
#include "OrvelUI/Views/ThemeTokens.h"
#include "OrvelUI/Views/WindowAlerts.h"
#include "OrvelUI/Views/WindowSheets.h"
#include "OrvelUI/Views/WorkspaceDetailArea.h"
#include "OrvelUI/Views/WorkspacePane.h"
#include "OrvelUI/Views/WorkspaceSidebarStandIn.h"
#include "OrvelUI/Views/WorkspaceToolbar.h"

namespace orvel {

namespace {
// Used for the first layout and again whenever the sidebar is reopened; a width the user dragged
// to is not remembered.
constexpr int sidebarIdealWidth = 250;
constexpr int aiPanelIdealWidth = 340;

std::shared_ptr<WorkspaceViewModel> makeDefaultModel() {
  WorkspaceServices services;
  services.dangerConfirmer = std::make_shared<AlertDangerConfirmer>();
  return WorkspaceViewModel::make(std::move(services));
}

// An empty text counts as blank, since all_of is true for an empty range. The unsigned char
// parameter matters: isspace is undefined for negative values, which bytes above 127 can be as
// plain char.
bool isBlank(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}
}  // namespace

WorkspaceView::WorkspaceView(std::function<void()> checkForUpdates, QWidget* parent)
    : WorkspaceView(makeDefaultModel(), UserDefaults::standard(), std::move(checkForUpdates), parent) {}

WorkspaceView::WorkspaceView(std::shared_ptr<WorkspaceViewModel> model, UserDefaults& defaults,
                             std::function<void()> checkForUpdates, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(model)), defaults_(defaults), checkForUpdates_(std::move(checkForUpdates)) {
  setObjectName("workspaceView");
  // The widgets must exist before the first refresh, which uses the toolbar, sidebar, rail and
  // detail area without checking for null.
  build();
  // The handler ignores which property changed; a refresh goes through the whole view.
  modelWatch_ = viewModel_->changed.connect([this](const WorkspaceProperty&) { scheduleRefresh(); });
  // The filter sits on the application because a press is delivered to the innermost child widget,
  // so a filter on this view alone would not see it.
  qApp->installEventFilter(this);
  refresh();
}

WorkspaceView::~WorkspaceView() = default;

QWidget* WorkspaceView::sidebar() const { return sidebar_; }

void WorkspaceView::build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  toolbar_ = new WorkspaceToolbar(*this);
  root->addWidget(toolbar_);

  columns_ = new QSplitter(Qt::Horizontal, this);
  columns_->setObjectName("columns");
  // Lets the sidebar be dragged down to zero width; column 1, the detail column, is exempted below
  // so that it cannot vanish as well.
  columns_->setChildrenCollapsible(true);
  sidebar_ = new WorkspaceSidebarStandIn(*this);
  columns_->addWidget(sidebar_);

  auto* detailColumn = new QWidget(columns_);
  auto* detailRow = new QHBoxLayout(detailColumn);
  detailRow->setContentsMargins(0, 0, 0, 0);
  detailRow->setSpacing(0);
  rail_ = makeRail();
  detailRow->addWidget(rail_);
  railDivider_ = new SharedHoverDivider(Qt::Vertical, detailColumn);
  detailRow->addWidget(railDivider_);
  detailSplit_ = new QSplitter(Qt::Horizontal, detailColumn);
  detailSplit_->setChildrenCollapsible(false);
  detail_ = new WorkspaceDetailArea(*this);
  detail_->setAutoFillBackground(true);
  QPalette canvas = detail_->palette();
  canvas.setColor(QPalette::Window, OrvelTheme::canvas().resolve(this));
  detail_->setPalette(canvas);
  detail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  detailSplit_->addWidget(detail_);
  aiPanel_ = makeAIPanelStandIn();
  detailSplit_->addWidget(aiPanel_);
  // Extra width goes to the detail area, while the AI panel keeps its own when the window grows.
  detailSplit_->setStretchFactor(0, 1);
  detailRow->addWidget(detailSplit_, 1);
  columns_->addWidget(detailColumn);
  columns_->setCollapsible(1, false);
  columns_->setStretchFactor(1, 1);
  columns_->setSizes({sidebarIdealWidth, 900});
  // Dragging the sidebar closed hides its column; the rail then stands in for it.
  connect(columns_, &QSplitter::splitterMoved, this, [this] {
    // Only a crossing between zero and non-zero changes the state: dragging from 250 to 180 does
    // nothing here. Dragging a closed sidebar open to 120 sets the visibility to all, which moves
    // the column on to its ideal width. Setting sizes from code does not emit splitterMoved, so
    // this cannot loop.
    bool hidden = columns_->sizes().value(0) == 0;
    if (hidden != (columnVisibility_ == ColumnVisibility::detailOnly))
      setColumnVisibility(hidden ? ColumnVisibility::detailOnly : ColumnVisibility::all);
  });
  root->addWidget(columns_, 1);

  sheets_ = new WindowSheets(*this);
  alerts_ = new WindowAlerts(*this);
}

// The narrow strip shown while the sidebar is closed, with one button per sidebar tab. It starts
// hidden, and refresh decides when it shows.
QWidget* WorkspaceView::makeRail() {
  auto* rail = new QWidget(this);
  rail->setObjectName("sidebarRail");
  rail->setFixedWidth(36);
  rail->setAutoFillBackground(true);
  auto* stack = new QVBoxLayout(rail);
  stack->setContentsMargins(4, 8, 4, 8);
  stack->setSpacing(10);
  for (auto tab : allCases<SidebarTab>()) {
    QString symbol = tab == SidebarTab::connections ? "rectangle.stack" : "cylinder.split.1x2";
    auto* button = new SharedIconButton(symbol, title(tab), IconButtonStyle{13, false, false}, rail);
    // refresh finds the selected button by this name, so the "rail_" prefix and the raw value must
    // stay the same in both places.
    button->setObjectName(QStringLiteral("rail_") + QString::fromLatin1(rawValue(tab).data()));
    button->setLabelStyle({false});
    button->setFixedSize(28, 28);
    connect(button, &QAbstractButton::clicked, this, [this, tab] {
      // Both calls are needed: a click on the tab already selected changes nothing in the first,
      // yet still has to reopen the sidebar.
      setSidebarTab(tab);
      setColumnVisibility(ColumnVisibility::all);
    });
    stack->addWidget(button);
  }
  stack->addStretch();
  rail->hide();
  return rail;
}

// Stands in for the AI panel until it exists; its close button hides the panel.
QWidget* WorkspaceView::makeAIPanelStandIn() {
  auto* panel = new QWidget(this);
  panel->setObjectName("aiPanel");
  // The width setShowAIPanel asks for, 340, has to stay within these limits to take effect.
  panel->setMinimumWidth(280);
  panel->setMaximumWidth(720);
  auto* layout = new QVBoxLayout(panel);
  auto* header = new QHBoxLayout;
  header->addWidget(new QLabel(L("AI Assistant"), panel));
  header->addStretch();
  auto* close = new SharedIconButton("xmark", L("Close AI Assistant"), IconButtonStyle{11, false, false}, panel);
  close->setObjectName("aiPanelClose");
  close->setLabelStyle({false});
  connect(close, &QAbstractButton::clicked, this, [this] { setShowAIPanel(false); });
  header->addWidget(close);
  layout->addLayout(header);
  auto* note = new QLabel(L("The assistant's panel is not available yet."), panel);
  note->setWordWrap(true);
  layout->addWidget(note);
  layout->addStretch();
  panel->hide();
  return panel;
}

// ---- Redrawing ------------------------------------------------------------------------

void WorkspaceView::scheduleRefresh() {
  // Several changes made before control returns to the event loop cost one refresh: the first
  // queues it, the others stop here.
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        // A direct refresh in the meantime clears the flag, so the queued call then has nothing to
        // do. With `this` as the context object, Qt drops the call if the view is destroyed first.
        if (refreshPending_) refresh();
      },
      Qt::QueuedConnection);
}

// Redraws at once instead of waiting for the event loop; a refresh already queued is thereby used
// up.
void WorkspaceView::refreshNow() { refresh(); }

void WorkspaceView::refresh() {
  // Cleared first, so that a model change made during this pass queues another one instead of
  // being lost.
  refreshPending_ = false;
  QString title = QString::fromStdString(viewModel_->connectionTitle());
  setWindowTitle(title);
  // When the view is embedded, the title has to go to the top-level window, as that is the one
  // whose title bar is seen.
  if (window() != this) window()->setWindowTitle(title);
  toolbar_->refresh();
  sidebar_->refresh();
  detail_->refresh();
  bool railShown = columnVisibility_ == ColumnVisibility::detailOnly;
  rail_->setVisible(railShown);
  railDivider_->setVisible(railShown);
  for (auto* button : rail_->findChildren<SharedIconButton*>()) {
    bool selected = button->objectName() == QStringLiteral("rail_") + rawValue(sidebarTab_).data();
    button->setButtonStyle(IconButtonStyle{13, false, selected});
  }
  aiPanel_->setVisible(showAIPanel_);
  alerts_->sync();
  // Held back until startUp has called appear on the watch, so the first binding comes from there
  // and not from the refresh in the constructor.
  if (startedUp_) bindAI(aiWatch_.update(*viewModel_));
  Q_EMIT menuActionsChanged();
}

// Calls the binder the given number of times, with a binding built afresh from the model for each
// call. Zero, or no binder set, does nothing.
void WorkspaceView::bindAI(int times) {
  for (int i = 0; i < times && aiBinder_; ++i) aiBinder_(WorkspaceAIBinding::of(*viewModel_));
}

void WorkspaceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  startUp();
}

void WorkspaceView::startUp() {
  // Show events come again each time the view is hidden and shown, but this setup must run once.
  if (startedUp_) return;
  startedUp_ = true;
  // Hands the stored setting to the query service, which does not read it from this view;
  // toggleDeleteWarnings does the same after a change.
  QueryService::setConfirmsDataDeletion(warnDataDeletion());
  bindAI(aiWatch_.appear(*viewModel_));
}

// A click anywhere in a pane focuses it; the click still reaches its target.
bool WorkspaceView::eventFilter(QObject* watched, QEvent* event) {
  // The filter sees the events of every object in the application, so the widget check must come
  // before the cast below.
  if (event->type() != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  // Climbs from the clicked widget to the nearest pane, and gives up at this view or at a widget
  // without a parent.
  for (auto* widget = static_cast<QWidget*>(watched); widget && widget != this; widget = widget->parentWidget()) {
    if (auto* pane = qobject_cast<WorkspacePane*>(widget)) {
      // A pane can belong to another workspace window, whose presses pass through this filter too;
      // that one must not change the focus here.
      if (isAncestorOf(pane)) viewModel_->setFocusedGroupID(pane->groupID());
      break;
    }
  }
  return false;
}

// ---- View state -----------------------------------------------------------------------

void WorkspaceView::setConnectionSheetTarget(std::optional<ConnectionSheetTarget> target) {
  // Targets are compared by id alone, so a target with the id of the open one is ignored even if
  // its other contents differ.
  auto id = [](const std::optional<ConnectionSheetTarget>& t) { return t ? std::optional(t->id()) : std::nullopt; };
  if (id(connectionSheetTarget_) == id(target)) return;
  // Each target gets a sheet of its own.
  if (connectionSheetTarget_) sheets_->present(WindowSheet::connection, false);
  // Stored between the two calls: the old sheet closes while the old target is still set, and the
  // new one opens with the new target in place.
  connectionSheetTarget_ = std::move(target);
  if (connectionSheetTarget_) sheets_->present(WindowSheet::connection, true);
  viewStateChanged();
}

void WorkspaceView::setShowAIPanel(bool show) {
  if (show == showAIPanel_) return;
  showAIPanel_ = show;
  aiPanel_->setVisible(show);
  // The panel gets its ideal width and the detail area the rest: 1000 becomes 660 and 340. In a
  // split narrower than the panel, the lower bound of 1 keeps the first size from going to zero or
  // below.
  if (show) detailSplit_->setSizes({std::max(detailSplit_->width() - aiPanelIdealWidth, 1), aiPanelIdealWidth});
  viewStateChanged();
}

// Generates a setter for a sheet that carries no object, just a flag. The flag is stored before
// the sheet is opened or closed.
#define ORVEL_SHEET_FLAG(setter, field, sheet)  \
  void WorkspaceView::setter(bool show) {       \
    if (show == field) return;                  \
    field = show;                               \
    sheets_->present(sheet, show);              \
    viewStateChanged();                         \
  }
ORVEL_SHEET_FLAG(setShowAbout, showAbout_, WindowSheet::about)
ORVEL_SHEET_FLAG(setShowQuickOpen, showQuickOpen_, WindowSheet::quickOpen)
ORVEL_SHEET_FLAG(setShowCommandPalette, showCommandPalette_, WindowSheet::commandPalette)
ORVEL_SHEET_FLAG(setShowNewCollectionSheet, showNewCollectionSheet_, WindowSheet::newCollection)
#undef ORVEL_SHEET_FLAG

void WorkspaceView::setDDLObject(std::optional<SchemaObject> object) {
  // Unlike the connection target, the whole object is compared. Going from one object to another
  // closes the sheet and opens a new one; nullopt only closes it.
  if (ddlObject_ == object) return;
  if (ddlObject_) sheets_->present(WindowSheet::ddl, false);
  ddlObject_ = std::move(object);
  if (ddlObject_) sheets_->present(WindowSheet::ddl, true);
  viewStateChanged();
}

void WorkspaceView::setStatsObject(std::optional<SchemaObject> object) {
  // Follows the same close, store, open order as setDDLObject.
  if (statsObject_ == object) return;
  if (statsObject_) sheets_->present(WindowSheet::tableStats, false);
  statsObject_ = std::move(object);
  if (statsObject_) sheets_->present(WindowSheet::tableStats, true);
  viewStateChanged();
}

void WorkspaceView::setShowSaveSQL(bool show) {
  if (show == showSaveSQL_) return;
  showSaveSQL_ = show;
  alerts_->presentSaveSQL(show);
  viewStateChanged();
}

void WorkspaceView::setColumnVisibility(ColumnVisibility visibility) {
  if (visibility == columnVisibility_) return;
  columnVisibility_ = visibility;
  // Before the first layout the splitter may be narrower than the sidebar. With a width of 100 the
  // plain difference would be -150; the minimum of 500 gives 250 and 250 instead.
  int total = std::max(columns_->width(), sidebarIdealWidth * 2);
  if (visibility == ColumnVisibility::all)
    columns_->setSizes({sidebarIdealWidth, total - sidebarIdealWidth});
  else
    columns_->setSizes({0, total});
  viewStateChanged();
}

void WorkspaceView::setSidebarTab(SidebarTab tab) {
  if (tab == sidebarTab_) return;
  sidebarTab_ = tab;
  viewStateChanged();
}

void WorkspaceView::setDropTargetGroup(std::optional<std::string> groupID) {
  if (groupID == dropTargetGroup_) return;
  dropTargetGroup_ = std::move(groupID);
  viewStateChanged();
}

// With nothing stored, deletion warnings are on and button labels are off.
bool WorkspaceView::warnDataDeletion() const { return defaults_.boolValue(warnDataDeletionKey, true); }
bool WorkspaceView::showButtonLabels() const { return defaults_.boolValue(showButtonLabelsKey, false); }

// ---- Actions --------------------------------------------------------------------------

WorkspaceMenuActions WorkspaceView::menuActions() {
  // The flags are a snapshot of this moment, while the closures look at the view when they run.
  // Callers need a new set after menuActionsChanged to keep the enabled states right.
  const auto& model = *viewModel_;
  auto active = model.activeTab();
  WorkspaceMenuActions a;
  a.hasSession = model.session().has_value();
  // Either kind of session is enough for a query tab, whereas hasSession above looks at the first
  // kind alone.
  a.canOpenQueryTab = model.session() || model.dataSourceSession();
  a.hasAnySession = a.canOpenQueryTab;
  a.canImport = !model.importableTables().empty();
  a.processListSupported = model.processListSupported();
  a.userManagementSupported = model.userManagementSupported();
  a.focusedTabIsEditor = active && active->kind() == WorkspaceTab::Kind::editor;
  // Wider than focusedTabIsEditor: a Mongo shell tab counts here as well.
  a.focusedTabIsQueryable =
      active && (active->kind() == WorkspaceTab::Kind::editor || active->kind() == WorkspaceTab::Kind::mongoShell);
  a.warnsOnDataDeletion = warnDataDeletion();
  a.showsButtonLabels = showButtonLabels();

  // The actions act on the live window, which may be gone by the time a menu runs one.
  QPointer<WorkspaceView> self(this);
  // Turns a body that takes the view into a closure without arguments, which does nothing once the
  // view is destroyed.
  auto on = [self](auto body) {
    return [self, body] {
      if (self) body(*self);
    };
  };
  auto tool = [on](WorkspaceToolKind kind) { return on([kind](WorkspaceView& w) { w.viewModel()->openTool(kind); }); };
  a.newConnection = on([](WorkspaceView& w) { w.setConnectionSheetTarget(ConnectionSheetTarget::makeNew()); });
  a.openFile = on([](WorkspaceView& w) { w.openFilePanel(); });
  a.newSQLTab = on([](WorkspaceView& w) { w.viewModel()->newQueryTab(); });
  a.runCurrent = on([](WorkspaceView& w) { w.viewModel()->runFocusedEditor(false); });
  a.runAll = on([](WorkspaceView& w) { w.runAll(); });
  a.format = on([](WorkspaceView& w) { w.viewModel()->formatFocusedEditor(); });
  a.toggleComment = on([](WorkspaceView& w) { w.viewModel()->toggleCommentFocusedEditor(); });
  a.saveCurrentSQL = on([](WorkspaceView& w) { w.beginSaveSQL(); });
  a.splitEditor = on([](WorkspaceView& w) { w.viewModel()->splitFocusedGroup(false); });
  a.toggleDeleteWarnings = on([](WorkspaceView& w) { w.toggleDeleteWarnings(); });
  a.toggleButtonLabels = on([](WorkspaceView& w) { w.toggleButtonLabels(); });
  a.showHistory = tool(WorkspaceToolKind::history);
  a.showSavedQueries = tool(WorkspaceToolKind::savedQueries);
  a.showInsights = tool(WorkspaceToolKind::insights);
  a.showGraphExplorer = tool(WorkspaceToolKind::graphExplorer);
  a.showTimeline = tool(WorkspaceToolKind::timeline);
  a.newTable = tool(WorkspaceToolKind::newTable);
  a.importCSV = tool(WorkspaceToolKind::importCSV);
  a.showProcesses = tool(WorkspaceToolKind::processes);
  a.showUsers = tool(WorkspaceToolKind::users);
  a.refreshSchema = on([](WorkspaceView& w) { w.viewModel()->refreshSchema(); });
  a.showAbout = on([](WorkspaceView& w) { w.setShowAbout(true); });
  a.disconnect = on([](WorkspaceView& w) { w.viewModel()->disconnect(); });
  // The current state is read when the action runs, so an action made while the panel was closed
  // still closes it if it has been opened since.
  a.toggleAI = on([](WorkspaceView& w) { w.setShowAIPanel(!w.showAIPanel()); });
  a.backup = tool(WorkspaceToolKind::backup);
  a.goToTable = on([](WorkspaceView& w) { w.setShowQuickOpen(true); });
  a.commandPalette = on([](WorkspaceView& w) { w.setShowCommandPalette(true); });
  return a;
}

void WorkspaceView::connectProfile(const ConnectionProfile& profile) {
  // beginConnect has to succeed before any connect call; when it refuses, the profile is dropped
  // and nothing is queued for later.
  if (!viewModel_->beginConnect()) return;
  // Selects the connect path by driver: document, vector and search stores go to
  // connectDataSource, Redis to connectKeyValue, and whatever is not named here falls through to
  // the SQL path.
  auto driver = fromRawValue<DriverID>(profile.driverID);
  if (driver == DriverID::mongodb || driver == DriverID::qdrant || driver == DriverID::elasticsearch)
    viewModel_->connectDataSource(profile, true);
  else if (driver == DriverID::redis)
    viewModel_->connectKeyValue(profile, true);
  else
    viewModel_->connect(profile, true);
}

void WorkspaceView::openFilePanel() {
  QFileDialog panel(this, L("Open SQLite File"));
  panel.setFileMode(QFileDialog::ExistingFile);
  panel.setNameFilter(L("SQLite databases") + QStringLiteral(" (*.sqlite *.db *.sqlite3 *.db3)"));
  // Cancelling returns before beginConnect is reached, so no connection attempt is left begun.
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
  openSQLiteFile(panel.selectedFiles().first());
}

void WorkspaceView::openSQLiteFile(const QString& path) {
  // A file chosen while another attempt runs is not opened.
  if (!viewModel_->beginConnect()) return;
  viewModel_->openSQLiteFile(path.toStdString(), true);
}

void WorkspaceView::open(const SchemaObject& object) {
  // Tables and views are selected in the model; every other kind is opened as a routine tab.
  if (object.kind == SchemaObjectKind::table || object.kind == SchemaObjectKind::view)
    viewModel_->select(object);
  else
    viewModel_->openRoutineTab(object);
}

// The text and title of the active tab if it is an editor or a Mongo shell; nullopt for other tabs
// and when no tab is active.
std::optional<WorkspaceView::ActiveQuery> WorkspaceView::activeQuery() const {
  auto tab = viewModel_->activeTab();
  if (!tab) return std::nullopt;
  if (auto document = tab->editor()) return ActiveQuery{document->script(), document->title};
  if (auto shell = tab->mongoShell()) return ActiveQuery{shell->scriptText, shell->title};
  return std::nullopt;
}

void WorkspaceView::beginSaveSQL() {
  auto query = activeQuery();
  // Checked before the linked query is updated, so that an emptied editor does not overwrite a
  // saved query with blank text.
  if (!query || isBlank(query->sql)) return;
  // True means the text went to the saved query this tab is linked to, so no name has to be asked
  // for.
  if (viewModel_->updateLinkedSavedQuery()) return;
  QString title = QString::fromStdString(query->title);
  // A tab titled "Orders" suggests that name, while an untitled one starts with an empty field.
  // The comparison uses the localized word, as the title is shown to the user. The name is set
  // before the alert is presented.
  saveSQLName_ = title == L("Untitled") ? QString() : title;
  setShowSaveSQL(true);
}

void WorkspaceView::runAll() {
  auto tab = viewModel_->activeTab();
  using K = WorkspaceTab::Kind;
  if (tab && (tab->kind() == K::elasticsearchQuery || tab->kind() == K::qdrantQuery || tab->kind() == K::mongoShell)) {
    // The query tabs run through their own views, which do not exist yet; without a
    // data-source session nothing would run either.
    return;
  }
  viewModel_->runFocusedEditor(false);
}

void WorkspaceView::toggleDeleteWarnings() {
  // With nothing stored the warning reads as on, so the first toggle stores false. The next line
  // reads the setting back, so the service gets what was stored.
  defaults_.set(warnDataDeletionKey, !warnDataDeletion());
  QueryService::setConfirmsDataDeletion(warnDataDeletion());
  viewStateChanged();
}

void WorkspaceView::toggleButtonLabels() {
  defaults_.set(showButtonLabelsKey, !showButtonLabels());
  viewStateChanged();
}

void WorkspaceView::closeTabWithConfirmation(const std::vector<WorkspaceTab>& tabs, std::function<void()> action) {
  auto unsaved = std::count_if(tabs.begin(), tabs.end(), &WorkspaceViewModel::hasUnsavedChanges);
  // With nothing unsaved, or an empty list, the action runs before this method returns. Otherwise
  // it runs later, after the answer, so it must own what it captures and callers must not assume
  // the tabs are closed on return.
  if (unsaved == 0) return action();
  // One question for the whole list: close everything or nothing.
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("DizuvAD"), L("Unsaved Changes"),
                                QMessageBox::NoButton, this);
  alert->setObjectName("unsavedChangesAlert");
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  // Three tabs of which two are unsaved give one question that mentions 2; the action then covers
  // the whole list.
  alert->setInformativeText(
      L("There are %lld tab(s) with unsaved changes. Are you sure you want to close them?", unsaved));
  auto* closeAnyway = alert->addButton(L("Close Anyway"), QMessageBox::AcceptRole);
  auto* cancel = alert->addButton(L("Cancel"), QMessageBox::RejectRole);
  alert->setDefaultButton(closeAnyway);
  // Escape counts as Cancel, which leaves all tabs open.
  alert->setEscapeButton(cancel);
  // The lambda holds its own copy of the action, since the parameter is gone by the time of the
  // click. With the view as context, the action is not run after the view is destroyed.
  connect(alert, &QMessageBox::buttonClicked, this, [closeAnyway, action](QAbstractButton* clicked) {
    if (clicked == closeAnyway) action();
  });
  alert->open();
}

}  // namespace orvel
