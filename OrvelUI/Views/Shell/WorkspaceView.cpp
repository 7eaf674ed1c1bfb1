/*
 * Assembles the main window's content and connects the model, the window state and the menus.
 * Model changes are gathered into one queued refresh that brings toolbar, sidebar, detail area,
 * rail and alerts up to date; state changes first present sheets or resize columns and then queue
 * the same refresh. Menu commands are handed out as a record of flags and guarded closures,
 * announced anew by menuActionsChanged. Whatever replaces the connection or closes the active tab
 * passes through a confirmation first, so its real work sits in a callback that may run later or
 * not at all. An event filter on the application supplies pane focus, file drops and splitter
 * sizes.
 */
#include "OrvelUI/Views/Shell/WorkspaceView.h"
#include "OrvelUI/Views/Common/FileDialogs.h"

#include <QApplication>
#include <set>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelUI/Models/Assistant/AIPanelWorkspace.h"
#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"
#include "OrvelUI/Views/Assistant/AIPanelView.h"
#include "OrvelUI/Views/Assistant/PaletteQuestionRouting.h"
#include "OrvelUI/Views/Common/AlertDangerConfirmer.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"
#include "OrvelUI/Views/Shell/OpenTransactionQuestion.h"
#include "OrvelUI/Views/Shell/WindowAlerts.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"
#include "OrvelUI/Views/Shell/WorkspacePane.h"
#include "OrvelUI/Views/Sidebar/WorkspaceSidebar.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"

namespace orvel {

namespace {
constexpr int sidebarIdealWidth = 250;
constexpr int aiPanelIdealWidth = 340;

std::shared_ptr<WorkspaceViewModel> makeDefaultModel() {
  WorkspaceServices services;
  services.dangerConfirmer = std::make_shared<AlertDangerConfirmer>();
  services.schemaIntelligence = std::make_shared<SchemaIntelligence>();
  return WorkspaceViewModel::make(std::move(services));
}

// Empty text counts as blank too. The parameter is an unsigned char because std::isspace is
// undefined for negative values, which the bytes of non-ASCII UTF-8 text would be where char is
// signed.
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
  // Database files dropped from the file manager (see eventFilter).
  setAcceptDrops(true);
  // The widgets must exist before the watches and the event filter are set up, since their
  // handlers reach into them.
  build();
  modelWatch_ = viewModel_->changed.connect([this](const WorkspaceProperty&) { scheduleRefresh(); });
  stateWatch_ = state_.changed.connect([this](WindowStateField field) { stateChanged(field); });
  // Installed on the application and not on this widget, because the events of interest go to
  // nested children. The filter therefore sees the events of other windows as well and has to
  // check that a target belongs here.
  qApp->installEventFilter(this);
  refresh();
}

// A connect still running when the window closes must not become a session nobody shows.
WorkspaceView::~WorkspaceView() { viewModel_->connection().abandonConnect(); }

QWidget* WorkspaceView::sidebar() const { return sidebar_; }

void WorkspaceView::build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  toolbar_ = new WorkspaceToolbar(context(), this);
  root->addWidget(toolbar_);

  columns_ = new QSplitter(Qt::Horizontal, this);
  columns_->setObjectName("columns");
  columns_->setChildrenCollapsible(true);
  sidebar_ = new WorkspaceSidebar(context(), this);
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
  detail_ = new WorkspaceDetailArea(context(), this);
  detail_->setAutoFillBackground(true);
  QPalette canvas = detail_->palette();
  canvas.setColor(QPalette::Window, OrvelTheme::canvas().resolve(this));
  detail_->setPalette(canvas);
  detail_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  detailSplit_->addWidget(detail_);
  detailSplit_->setStretchFactor(0, 1);
  detailRow->addWidget(detailSplit_, 1);
  columns_->addWidget(detailColumn);
  columns_->setCollapsible(1, false);
  columns_->setStretchFactor(1, 1);
  // Comes after the sidebar is made, because sidebarWidth may ask it for its content width.
  // QSplitter treats the sizes as shares of the space it really has, so the 900 need not match the
  // window.
  columns_->setSizes({sidebarWidth(), 900});
  // Dragging the sidebar closed hides its column; the rail then stands in for it. A width
  // the user drags to is kept for the next start.
  connect(columns_, &QSplitter::splitterMoved, this, [this] {
    int width = columns_->sizes().value(0);
    // A width of 0 is not stored, so reopening the sidebar returns to the last real width. Storing
    // comes before the visibility changes: stateChanged then reads the width just dragged to and
    // does not jump back to an older one.
    if (width > 0) defaults_.set(sidebarWidthKey, width);
    bool hidden = width == 0;
    // The state is written only when it differs, as this runs for every step of a drag.
    if (hidden != (state_.columnVisibility() == ColumnVisibility::detailOnly))
      state_.setColumnVisibility(hidden ? ColumnVisibility::detailOnly : ColumnVisibility::all);
  });
  root->addWidget(columns_, 1);

  sheets_ = new WindowSheets(context(), this);
  alerts_ = new WindowAlerts(context(), this);
}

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
    // refresh finds the selected button by this name, so the prefix and the raw value must be
    // composed the same way in both places.
    button->setObjectName(QStringLiteral("rail_") + QString::fromLatin1(rawValue(tab).data()));
    button->setLabelStyle({false});
    button->setFixedSize(28, 28);
    connect(button, &QAbstractButton::clicked, this, [this, tab] {
      // The tab is chosen before the column opens, so the sidebar comes up on the wanted page.
      state_.setSidebarTab(tab);
      state_.setColumnVisibility(ColumnVisibility::all);
    });
    stack->addWidget(button);
  }
  stack->addStretch();
  rail->hide();
  return rail;
}

// ---- Redrawing ------------------------------------------------------------------------

void WorkspaceView::scheduleRefresh() {
  // Ten model changes in one turn of the event loop lead to one refresh. The queued call tests the
  // flag again, so a refresh that ran directly in the meantime makes it do nothing.
  if (refreshPending_) return;
  refreshPending_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (refreshPending_) refresh();
      },
      Qt::QueuedConnection);
}

void WorkspaceView::refreshNow() { refresh(); }

void WorkspaceView::refresh() {
  // Cleared at the start, so that a change made while refreshing queues another pass and is not
  // lost.
  refreshPending_ = false;
  QString title = QString::fromStdString(viewModel_->connection().connectionTitle());
  setWindowTitle(title);
  // When the view is embedded, the title has to go to the top-level window as well, since that is
  // the one with a title bar.
  if (window() != this) window()->setWindowTitle(title);
  toolbar_->refresh();
  sidebar_->refresh();
  detail_->refresh();
  bool railShown = state_.columnVisibility() == ColumnVisibility::detailOnly;
  rail_->setVisible(railShown);
  railDivider_->setVisible(railShown);
  for (auto* button : rail_->findChildren<SharedIconButton*>()) {
    bool selected = button->objectName() == QStringLiteral("rail_") + rawValue(state_.sidebarTab()).data();
    button->setButtonStyle(IconButtonStyle{13, false, selected});
  }
  if (aiPanel_) aiPanel_->setVisible(state_.showAIPanel());
  alerts_->sync();
  // Held back until startUp has run, because the watch takes its first reading there through
  // appear.
  if (startedUp_) bindAI(aiWatch_.update(*viewModel_));
  watchActiveTable();
  // Sent last, so that listeners calling menuActions see the state that was just drawn.
  Q_EMIT menuActionsChanged();
}

// Follows the table of the active tab, so that the menus learn of its edits without a full
// refresh. Assigning a new ScopedConnection ends the previous one, so only one table is watched at
// a time; a tab without a table leaves none.
void WorkspaceView::watchActiveTable() {
  auto active = viewModel_->tabs().activeTab();
  auto table = active ? active->table() : nullptr;
  if (table == watchedTable_.lock()) return;
  // Held weakly, so that watching does not keep the table of a closed tab alive.
  watchedTable_ = table;
  tableWatch_ = table ? ScopedConnection(table->changed.connect([this] { Q_EMIT menuActionsChanged(); }))
                      : ScopedConnection();
}

// Joins the assistant's controller to this window and puts its panel to the right of the detail
// area. Calling it again replaces the earlier callbacks, router, binder and panel.
void WorkspaceView::installAIPanel(std::shared_ptr<AIPanelController> controller) {
  aiController_ = controller;
  // The palette services have to be added while the callbacks are still a local value; the next
  // step moves them into the controller.
  auto callbacks = assistantWorkspaceCallbacks(viewModel_);
  QPointer<WorkspaceView> self(this);
  addPaletteServices(
      callbacks, [self] { return self ? self->menuActions() : WorkspaceMenuActions{}; }, defaults_, this);
  controller->setCallbacks(std::move(callbacks));
  paletteQuestionRouter = makePaletteQuestionRouter(controller, this);
  // The binder shares ownership of the controller, which thus lives at least as long as the binder
  // is installed.
  setAIBinder([controller](const WorkspaceAIBinding& b) {
    controller->bind(
        {b.session, b.dataSourceSession, b.collections, b.catalog, b.objects, b.profileID, b.keyValueStore});
  });
  auto* panel = new AIPanelView(controller, [this] { state_.setShowAIPanel(false); }, this);
  // The panel may have been opened in the state before it existed; stateChanged skips its part
  // while there is no panel, so the state is applied here.
  panel->setVisible(state_.showAIPanel());
  if (aiPanel_)
    delete detailSplit_->replaceWidget(detailSplit_->indexOf(aiPanel_), panel);
  else
    detailSplit_->addWidget(panel);
  aiPanel_ = panel;
  // After start-up the new controller needs one binding at once. Before it, startUp does the
  // binding and a call here would come too early.
  if (startedUp_) bindAI(1);
}

void WorkspaceView::bindAI(int times) {
  // The count comes from the watch, and 0 means nothing to bind. The binding is built from the
  // model in each round, and without a binder the loop does not run.
  for (int i = 0; i < times && aiBinder_; ++i) aiBinder_(WorkspaceAIBinding::of(*viewModel_));
}

void WorkspaceView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  startUp();
}

void WorkspaceView::startUp() {
  // A widget gets a show event each time it is shown again, but this part must run only once.
  if (startedUp_) return;
  startedUp_ = true;
  // The query service keeps its own copy of the setting, so the stored value is passed on here and
  // again whenever it is toggled.
  QueryService::setConfirmsDataDeletion(warnDataDeletion());
  bindAI(aiWatch_.appear(*viewModel_));
}

// A click anywhere in a pane focuses it; the click still reaches its target.
QString WorkspaceView::droppedDatabaseFile(const QMimeData* data) {
  // Returns the first local file with a fitting suffix, or an empty string; further files in the
  // same drag are ignored. Only the part after the last dot counts, in any case: Shop.DB3 fits,
  // shop.db.gz does not. A folder named data.db fails the isFile test.
  if (!data || !data->hasUrls()) return {};
  static const QStringList suffixes{QStringLiteral("sqlite"), QStringLiteral("sqlite3"), QStringLiteral("db"),
                                    QStringLiteral("db3")};
  for (const auto& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    QFileInfo file(url.toLocalFile());
    if (suffixes.contains(file.suffix().toLower()) && file.isFile()) return file.absoluteFilePath();
  }
  return {};
}

bool WorkspaceView::eventFilter(QObject* watched, QEvent* event) {
  auto type = event->type();
  // A splitter does not tell what holds it when the least size of its widgets changes
  // (another pane opens, the assistant's header gains its buttons): passed on here, so
  // that the splitters around it give way in turn.
  if (type == QEvent::LayoutRequest) {
    // The zero timer lets the splitter deal with its own layout request first, so that its least
    // size is already the new one when it is read. With the splitter as context, the call is
    // dropped if it is deleted before then.
    if (auto* splitter = qobject_cast<QSplitter*>(watched); splitter && isAncestorOf(splitter))
      QTimer::singleShot(0, splitter, [splitter] { passOnLeastSize(splitter); });
    return false;
  }
  // A database file dragged from the file manager onto any part of this window opens as
  // File > Open would; before the part under the pointer sees it (the panes take text
  // drags as tab moves).
  if ((type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) && watched->isWidgetType() &&
      (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
    // The cast holds for all three types, because QDragEnterEvent derives from QDragMoveEvent and
    // that from QDropEvent.
    auto* drop = static_cast<QDropEvent*>(event);
    auto file = droppedDatabaseFile(drop->mimeData());
    // Drags without a database file go on to their target untouched, which keeps tab drags between
    // panes working.
    if (file.isEmpty()) return false;
    // The file is only opened, so the source is told of a copy; a reported move could lead it to
    // remove its original.
    drop->setDropAction(Qt::CopyAction);
    drop->accept();
    if (type == QEvent::Drop) openSQLiteFile(file);
    // True ends the delivery here, so no widget under the pointer handles the same drag a second
    // time.
    return true;
  }
  if (type != QEvent::MouseButtonPress || !watched->isWidgetType()) return false;
  // Climbs from the pressed widget to the nearest pane. For a press in another window the climb
  // can find that window's pane, which the ancestor test then rules out.
  for (auto* widget = static_cast<QWidget*>(watched); widget && widget != this; widget = widget->parentWidget()) {
    if (auto* pane = qobject_cast<WorkspacePane*>(widget)) {
      if (isAncestorOf(pane)) viewModel_->tabs().setFocusedGroupID(pane->groupID());
      break;
    }
  }
  // The press is only observed and still reaches its target.
  return false;
}

// ---- View state -----------------------------------------------------------------------

void WorkspaceView::stateChanged(WindowStateField field) {
  using F = WindowStateField;
  // Each case applies what a plain refresh does not do, such as presenting a sheet or setting
  // sizes. Whatever the case, a refresh is queued at the end.
  switch (field) {
    case F::connectionSheetTarget:
      // Each target gets a sheet of its own.
      sheets_->present(WindowSheet::connection, false);
      if (state_.connectionSheetTarget()) sheets_->present(WindowSheet::connection, true);
      break;
    case F::showAIPanel:
      if (!aiPanel_) break;
      // Opening also sets the widths: in a split 1200 wide the detail area gets 860 and the panel
      // 340. In one narrower than 341 the detail area's share is held at 1, so it never becomes
      // zero or negative.
      aiPanel_->setVisible(state_.showAIPanel());
      if (state_.showAIPanel())
        detailSplit_->setSizes({std::max(detailSplit_->width() - aiPanelIdealWidth, 1), aiPanelIdealWidth});
      break;
    case F::showAbout: sheets_->present(WindowSheet::about, state_.showAbout()); break;
    case F::showQuickOpen: sheets_->present(WindowSheet::quickOpen, state_.showQuickOpen()); break;
    case F::showCommandPalette: sheets_->present(WindowSheet::commandPalette, state_.showCommandPalette()); break;
    case F::showNewCollectionSheet:
      sheets_->present(WindowSheet::newCollection, state_.showNewCollectionSheet());
      break;
    case F::ddlObject:
      // Closed first, as with the connection sheet, so that moving from one object straight to
      // another opens a new sheet for the second.
      sheets_->present(WindowSheet::ddl, false);
      if (state_.ddlObject()) sheets_->present(WindowSheet::ddl, true);
      break;
    case F::statsObject:
      sheets_->present(WindowSheet::tableStats, false);
      if (state_.statsObject()) sheets_->present(WindowSheet::tableStats, true);
      break;
    case F::showSaveSQL: alerts_->presentSaveSQL(state_.showSaveSQL()); break;
    case F::columnVisibility: {
      int width = sidebarWidth();
      // The total is at least twice the sidebar's width, so the detail column gets a positive
      // share even before the columns have a real width. With a sidebar of 250, columns 1000 wide
      // are split into 250 and 750, while columns 100 wide are treated as 500 and split evenly.
      int total = std::max(columns_->width(), width * 2);
      if (state_.columnVisibility() == ColumnVisibility::all)
        columns_->setSizes({width, total - width});
      else
        columns_->setSizes({0, total});
      break;
    }
    // These fields need no step of their own; the widgets read them in the refresh queued below.
    case F::sidebarTab:
    case F::objectTree:
    case F::dropTargetGroup: break;
  }
  scheduleRefresh();
}

// Tells the layout around a splitter that its least size has changed. updateGeometry can cause a
// layout request further out, which comes back through eventFilter for the next splitter, so the
// news travels outwards one level at a time.
void WorkspaceView::passOnLeastSize(QSplitter* splitter) {
  static const char* const passedOn = "orvelLeastSizePassedOn";
  const QSize least = splitter->minimumSizeHint();
  // Ends the chain: a least size already passed on is not reported again. On the first call the
  // property is unset and reads as an invalid size, which differs from any real one.
  if (splitter->property(passedOn).toSize() == least) return;
  splitter->setProperty(passedOn, least);
  splitter->updateGeometry();
}

int WorkspaceView::sidebarWidth() const {
  // 0 stands for nothing remembered. A stored 200 is used as it is, even if the content is wider;
  // without a stored value, content 280 wide gives 280 and content 180 wide gives 250.
  auto remembered = defaults_.integerValue(sidebarWidthKey, 0);
  if (remembered > 0) return static_cast<int>(remembered);
  return std::max(sidebarIdealWidth, sidebar_->contentWidth());
}

// The warning is on until the user turns it off; the button labels are off until the user turns
// them on.
bool WorkspaceView::warnDataDeletion() const { return defaults_.boolValue(warnDataDeletionKey, true); }
bool WorkspaceView::showButtonLabels() const { return defaults_.boolValue(showButtonLabelsKey, false); }

// ---- Actions --------------------------------------------------------------------------

WorkspaceMenuActions WorkspaceView::menuActions() {
  // The flags are a snapshot taken now, whereas the closures look up the window, the tab and the
  // session when they run. A caller has to fetch the record again after menuActionsChanged to have
  // current flags.
  const auto& model = *viewModel_;
  auto active = model.tabs().activeTab();
  WorkspaceMenuActions a;
  a.hasSession = model.connection().session().has_value();
  a.canOpenQueryTab = model.connection().session() || model.connection().dataSourceSession();
  a.hasAnySession = a.canOpenQueryTab;
  if (const auto& store = model.connection().dataSourceSession())
    a.goToTitle = store->kind == DataSourceKind::search ? "Go to Index\xE2\x80\xA6" : "Go to Collection\xE2\x80\xA6";
  a.canImport = !model.schema().importableTables().empty();
  a.processListSupported = model.schema().processListSupported();
  a.userManagementSupported = model.schema().userManagementSupported();
  a.focusedTabIsEditor = active && active->kind() == WorkspaceTab::Kind::editor;
  // Needs both an editor in front and an SQL session whose capabilities include explain.
  a.focusedTabExplains = a.focusedTabIsEditor && model.connection().session() &&
                         model.connection().session()->capabilities.explain;
  a.focusedTabIsQueryable =
      active && (active->kind() == WorkspaceTab::Kind::editor || active->kind() == WorkspaceTab::Kind::mongoShell);
  // Wider than the flag before it: the two JSON query tabs can be run but do not count as
  // queryable.
  a.focusedTabRuns = a.focusedTabIsQueryable ||
                     (active && (active->kind() == WorkspaceTab::Kind::qdrantQuery ||
                                 active->kind() == WorkspaceTab::Kind::elasticsearchQuery));
  a.warnsOnDataDeletion = warnDataDeletion();
  a.showsButtonLabels = showButtonLabels();

  // The actions act on the live window, which may be gone by the time a menu runs one.
  QPointer<WorkspaceView> self(this);
  // Wraps a body so that it runs with the live window, or does nothing once the window is gone.
  // The QPointer turns null by itself when the view is destroyed.
  auto on = [self](auto body) {
    return [self, body] {
      if (self) body(*self);
    };
  };
  auto tool = [on](WorkspaceToolKind kind) {
    return on([kind](WorkspaceView& w) { w.viewModel()->tabs().openTool(kind); });
  };
  a.newConnection = on([](WorkspaceView& w) { w.state().setConnectionSheetTarget(ConnectionSheetTarget::makeNew()); });
  a.openFile = on([](WorkspaceView& w) { w.openFilePanel(); });
  a.newSQLTab = on([](WorkspaceView& w) { w.viewModel()->tabs().newQueryTab(); });
  a.runCurrent = on([](WorkspaceView& w) { w.viewModel()->tabs().runFocusedEditor(false); });
  a.runAll = on([](WorkspaceView& w) { w.runAll(); });
  a.format = on([](WorkspaceView& w) { w.viewModel()->tabs().formatFocusedEditor(); });
  a.explain = on([](WorkspaceView& w) { w.viewModel()->tabs().explainFocusedEditor(); });
  a.toggleComment = on([](WorkspaceView& w) { w.viewModel()->tabs().toggleCommentFocusedEditor(); });
  a.saveCurrentSQL = on([](WorkspaceView& w) { w.beginSaveSQL(); });
  a.splitEditor = on([](WorkspaceView& w) { w.viewModel()->tabs().splitFocusedGroup(false); });
  a.toggleDeleteWarnings = on([](WorkspaceView& w) { w.toggleDeleteWarnings(); });
  a.toggleButtonLabels = on([](WorkspaceView& w) { w.toggleButtonLabels(); });
  a.showHistory = tool(WorkspaceToolKind::history);
  a.showSavedQueries = tool(WorkspaceToolKind::savedQueries);
  a.showArtifacts = tool(WorkspaceToolKind::artifacts);
  a.showInsights = tool(WorkspaceToolKind::insights);
  a.showGraphExplorer = tool(WorkspaceToolKind::graphExplorer);
  a.showTimeline = tool(WorkspaceToolKind::timeline);
  a.newTable = tool(WorkspaceToolKind::newTable);
  a.importCSV = tool(WorkspaceToolKind::importCSV);
  a.showProcesses = tool(WorkspaceToolKind::processes);
  a.showUsers = tool(WorkspaceToolKind::users);
  a.refreshSchema = on([](WorkspaceView& w) { w.viewModel()->connection().refreshSchema(); });
  a.showAbout = on([](WorkspaceView& w) { w.state().setShowAbout(true); });
  // Disconnecting closes every tab: unsaved text is asked about first.
  a.disconnect = on([](WorkspaceView& w) {
    // The answer may come later, so the callback holds the model weakly and does nothing once it
    // is gone.
    std::weak_ptr<WorkspaceViewModel> weak = w.viewModel();
    w.confirmReplacingTabs([weak] {
      if (auto model = weak.lock()) model->connection().disconnect();
    });
  });
  a.toggleAI = on([](WorkspaceView& w) { w.state().setShowAIPanel(!w.state().showAIPanel()); });
  a.backup = tool(WorkspaceToolKind::backup);
  a.goToTable = on([](WorkspaceView& w) { w.state().setShowQuickOpen(true); });
  a.commandPalette = on([](WorkspaceView& w) { w.state().setShowCommandPalette(true); });
  auto group = model.tabs().focusedGroup();
  a.hasAnyConnection = a.hasAnySession || model.connection().keyValueSession();
  a.hasActiveTab = active.has_value();
  // Switching needs at least two tabs in the focused pane, the same limit that switchTab checks.
  a.canSwitchTabs = group && group->tabIDs.size() > 1;
  a.closeTab = on([](WorkspaceView& w) { w.closeActiveTab(); });
  a.nextTab = on([](WorkspaceView& w) { w.switchTab(1); });
  a.previousTab = on([](WorkspaceView& w) { w.switchTab(-1); });
  // Edits that are being applied do not count as pending, so the flag is false while an apply is
  // under way.
  if (auto table = active ? active->table() : nullptr)
    a.hasPendingChanges = table->edits()->pendingCount() > 0 && !table->edits()->isApplying();
  a.applyChanges = on([](WorkspaceView& w) {
    const auto& connection = w.viewModel()->connection();
    // The tab is looked up when the command runs, so the edits applied are those of the tab in
    // front at that moment.
    auto tab = w.viewModel()->tabs().activeTab();
    auto table = tab ? tab->table() : nullptr;
    if (!table || !connection.session()) return;
    // Inside the user's own open transaction the edits join it.
    bool inside = connection.transaction() && connection.transaction()->isActive();
    table->apply(*connection.session(), inside);
  });
  a.discardChanges = on([](WorkspaceView& w) {
    auto tab = w.viewModel()->tabs().activeTab();
    if (auto table = tab ? tab->table() : nullptr) table->discard();
  });
  return a;
}

void WorkspaceView::askAssistantFromPalette(const std::string& query, std::function<bool()> isCurrent,
                                            std::function<void(PaletteAnswer)> done) {
  // Without a router the caller still gets its callback, at once and with an empty answer, so it
  // is not left waiting.
  if (!paletteQuestionRouter) return done(PaletteAnswer{});
  paletteQuestionRouter(query, std::move(isCurrent), std::move(done));
}

void WorkspaceView::connectProfile(const ConnectionProfile& profile) {
  // Connecting replaces the tabs: unsaved text is asked about first, once. A retry of the
  // connect the user agreed to, while its error shows, asks no second time about the same
  // tabs.
  std::set<std::string> unsaved;
  // Tabs are remembered by ID in an ordered set, which the std::includes test below relies on.
  for (const auto& tab : viewModel_->tabs().tabs())
    if (WorkspaceTabs::hasUnsavedChanges(tab)) unsaved.insert(tab.id());
  const auto& failed = viewModel_->connection().failedConnect();
  // The question is skipped only if the earlier consent was for this profile, the failed attempt
  // shown is also of this profile, and each tab unsaved now was covered then. After consent for
  // tabs a and b, a retry with only a unsaved goes straight on, while one with a and c asks again.
  if (replaceAgreed_ && replaceAgreed_->first == profile.id && failed && failed->profileID == profile.id &&
      std::includes(replaceAgreed_->second.begin(), replaceAgreed_->second.end(), unsaved.begin(), unsaved.end()))
    return connectProfileNow(profile);
  QPointer<WorkspaceView> self(this);
  confirmReplacingTabs([self, profile, unsaved] {
    if (!self) return;
    // Noted before connecting, so that the consent is in place if this very attempt fails and is
    // retried. The profile is captured by value, because the caller's reference may be gone when
    // the answer comes.
    self->replaceAgreed_ = std::make_pair(profile.id, unsaved);
    self->connectProfileNow(profile);
  });
}

// Runs the action once both questions are settled: first the open transaction, then the unsaved
// tabs. If either is declined the action does not run; if neither applies there is no prompt about
// unsaved tabs.
void WorkspaceView::confirmReplacingTabs(std::function<void()> action) {
  // An open transaction ends with the connection: its changes are asked about before the tabs.
  const auto& transaction = viewModel_->connection().transaction();
  QPointer<WorkspaceView> self(this);
  askBeforeEndingOpenTransaction(this, transaction && transaction->isActive(), [self, action = std::move(action)] {
    if (!self) return;
    // Collected only after the transaction question, so that the set matches the tabs the next
    // question is about.
    std::set<std::string> unsaved;
    for (const auto& tab : self->viewModel_->tabs().tabs())
      if (WorkspaceTabs::hasUnsavedChanges(tab)) unsaved.insert(tab.id());
    std::weak_ptr<WorkspaceViewModel> weak = self->viewModel_;
    self->closeTabWithConfirmation(self->viewModel_->tabs().tabs(), [weak, unsaved, action] {
      // The tabs that were unsaved when the question was put are handed to the model before the
      // action replaces the connection.
      if (auto model = weak.lock()) model->tabs().closeOnReplace(unsaved);
      action();
    });
  });
}

void WorkspaceView::connectProfileNow(const ConnectionProfile& profile) {
  // The user's newest choice wins over an attempt still waiting for its server.
  viewModel_->connection().abandonConnect();
  // The earlier attempt has to be given up first; if the model still refuses a new one, nothing is
  // started.
  if (!viewModel_->connection().beginConnect()) return;
  // The driver decides which of three kinds of session is opened. An ID that matches none of the
  // four named drivers takes the SQL path.
  auto driver = fromRawValue<DriverID>(profile.driverID);
  if (driver == DriverID::mongodb || driver == DriverID::qdrant || driver == DriverID::elasticsearch)
    viewModel_->connection().connectDataSource(profile, true);
  else if (driver == DriverID::redis)
    viewModel_->connection().connectKeyValue(profile, true);
  else
    viewModel_->connection().connect(profile, true);
}

void WorkspaceView::openFilePanel() {
  QFileDialog panel(this, L("Open SQLite File"));
  prepareFileDialog(panel);
  panel.setFileMode(QFileDialog::ExistingFile);
  // These are the same four suffixes that droppedDatabaseFile accepts; a change to one list
  // belongs in the other too.
  panel.setNameFilter(L("SQLite databases") + QStringLiteral(" (*.sqlite *.db *.sqlite3 *.db3)"));
  // exec blocks until the dialog is closed; a cancelled dialog or an empty selection changes
  // nothing.
  if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return;
  rememberFileDialogChoice(panel.selectedFiles().first());
  openSQLiteFile(panel.selectedFiles().first());
}

void WorkspaceView::openSQLiteFile(const QString& path) { openSQLiteFile(path, nullptr); }

void WorkspaceView::openSQLiteFile(const QString& path, std::function<void()> ended) {
  // `ended` runs as the last hold on it goes: the attempt's own end, or the question's
  // answer that begins none. Either may let go off the main thread.
  std::shared_ptr<void> end;
  // A shared_ptr runs its deleter even for a null pointer, once the last copy goes. Without
  // `ended` the pointer stays empty and nothing is posted.
  if (ended)
    end = std::shared_ptr<void>(nullptr, [ended = std::move(ended)](void*) { MainActor::post(ended); });
  // Opening another database closes every tab: unsaved text is asked about first, and
  // the user's newest choice wins over an attempt still waiting for its server.
  std::weak_ptr<WorkspaceViewModel> weak = viewModel_;
  confirmReplacingTabs([weak, file = path.toStdString(), end] {
    auto model = weak.lock();
    if (!model) return;
    model->connection().abandonConnect();
    if (!model->connection().beginConnect()) return;
    // The empty completion callback exists only to hold `end`. If the question is cancelled or an
    // early return is taken, the copy in the outer closure goes instead, so `ended` is posted on
    // those paths too.
    model->connection().openSQLiteFile(file, true, [end] {});
  });
}

void WorkspaceView::open(const SchemaObject& object) {
  // Tables and views are selected in the schema; every other kind of object opens as a routine
  // tab.
  if (object.kind == SchemaObjectKind::table || object.kind == SchemaObjectKind::view)
    viewModel_->schema().select(object);
  else
    viewModel_->schema().openRoutineTab(object);
}

// Only editors and shell tabs have text to offer. Other tabs, and no tab at all, give nullopt,
// which beginSaveSQL takes as nothing to save.
std::optional<WindowCommands::ActiveQuery> WorkspaceView::activeQuery() const {
  auto tab = viewModel_->tabs().activeTab();
  if (!tab) return std::nullopt;
  if (auto document = tab->editor()) return ActiveQuery{document->script(), document->title};
  if (auto shell = tab->mongoShell()) return ActiveQuery{shell->scriptText, shell->title};
  return std::nullopt;
}

void WorkspaceView::beginSaveSQL() {
  auto query = activeQuery();
  if (!query || isBlank(query->sql)) return;
  // If the model has updated a saved query linked to the tab, the work is done and no name is
  // asked for.
  if (viewModel_->library().updateLinkedSavedQuery()) return;
  QString title = QString::fromStdString(query->title);
  // The name is set before the flag, because it is the flag that makes stateChanged present the
  // alert. The placeholder title is compared in its translated form and gives an empty name.
  state_.setSaveSQLName(title == L("Untitled") ? QString() : title);
  state_.setShowSaveSQL(true);
}

// Shell and JSON query tabs run against the data source session and do nothing without one.
// Everything else, including having no active tab, is left to runFocusedEditor.
void WorkspaceView::runAll() {
  auto tab = viewModel_->tabs().activeTab();
  using K = WorkspaceTab::Kind;
  if (tab && tab->kind() == K::mongoShell) {
    auto session = viewModel_->connection().dataSourceSession();
    if (!session) return;
    std::weak_ptr<WorkspaceViewModel> weak = viewModel_;
    // A script may have added or dropped collections, so the list is read again after the run. The
    // weak pointer keeps a long run from holding the model alive.
    tab->mongoShell()->run(*session, viewModel_->dataSources().dataSourceWritePath(), [weak] {
      if (auto m = weak.lock()) m->connection().refreshCollections();
    });
    return;
  }
  if (tab && (tab->kind() == K::elasticsearchQuery || tab->kind() == K::qdrantQuery)) {
    auto session = viewModel_->connection().dataSourceSession();
    // Both kinds of state convert to the common JSON type, so one run call serves either tab; the
    // second lookup applies when the first gives none.
    std::shared_ptr<JSONQueryTabState> state = tab->qdrantQuery();
    if (!state) state = tab->elasticsearchQuery();
    if (!session || !state) return;
    std::weak_ptr<WorkspaceViewModel> weak = viewModel_;
    state->run(*session, viewModel_->dataSources().dataSourceWritePath(), [weak] {
      if (auto m = weak.lock()) m->connection().refreshSchema();
    });
    return;
  }
  viewModel_->tabs().runFocusedEditor(false);
}

void WorkspaceView::closeActiveTab() {
  auto group = viewModel_->tabs().focusedGroup();
  auto tab = viewModel_->tabs().activeTab();
  if (!group || !tab) return;
  std::weak_ptr<WorkspaceViewModel> weak = viewModel_;
  // The IDs are captured now, so a later answer closes the tab that was asked about, even if the
  // focus has moved on since.
  closeTabWithConfirmation({*tab}, [weak, id = tab->id(), groupID = group->id] {
    if (auto model = weak.lock()) model->tabs().closeTab(id, groupID);
  });
}

// Steps through the focused pane's tabs, wrapping at either end.
void WorkspaceView::switchTab(int step) {
  auto group = viewModel_->tabs().focusedGroup();
  if (!group || group->tabIDs.size() < 2) return;
  auto count = static_cast<long>(group->tabIDs.size());
  auto at = std::find(group->tabIDs.begin(), group->tabIDs.end(), group->activeTabID.value_or(""));
  // An active tab that is missing from the list counts as the first one.
  long index = at == group->tabIDs.end() ? 0 : at - group->tabIDs.begin();
  // In C++ the remainder of a negative number is negative, hence the added count. With three tabs,
  // going back from index 0 gives (-1 + 3) % 3 = 2, and going forward from index 2 gives 0. The
  // arithmetic is signed so that -1 does not wrap around.
  long next = ((index + step) % count + count) % count;
  viewModel_->tabs().focusTab(group->tabIDs[static_cast<std::size_t>(next)], group->id);
}

void WorkspaceView::toggleDeleteWarnings() {
  defaults_.set(warnDataDeletionKey, !warnDataDeletion());
  // The setting is read back after the write, so the service gets the new value. The refresh then
  // lets the menus update their flag.
  QueryService::setConfirmsDataDeletion(warnDataDeletion());
  scheduleRefresh();
}

void WorkspaceView::toggleButtonLabels() {
  defaults_.set(showButtonLabelsKey, !showButtonLabels());
  scheduleRefresh();
}

void WorkspaceView::openWindow(const std::string& sceneID, const std::string& value) {
  // Without a handler the request is dropped.
  if (openWindowHandler) openWindowHandler(sceneID, value);
}

void WorkspaceView::checkForUpdates() {
  if (checkForUpdates_) checkForUpdates_();
}

// Runs the action at once if no tab in the list has unsaved changes; otherwise it asks, and runs
// it only on consent. Callers must cope with both: the action may finish before this returns, or
// run much later.
void WorkspaceView::closeTabWithConfirmation(const std::vector<WorkspaceTab>& tabs, std::function<void()> action) {
  auto unsaved = std::count_if(tabs.begin(), tabs.end(), &WorkspaceTabs::hasUnsavedChanges);
  if (unsaved == 0) return action();
  // One question for the whole list: close everything or nothing.
  auto* alert = new QMessageBox(QMessageBox::Warning, QStringLiteral("DizuvAD"), L("Unsaved Changes"),
                                QMessageBox::NoButton, this);
  alert->setObjectName("unsavedChangesAlert");
  // The alert frees itself on closing, and with it goes the stored action, along with whatever
  // that keeps alive.
  alert->setAttribute(Qt::WA_DeleteOnClose);
  alert->setWindowModality(Qt::WindowModal);
  // The question names the tabs it is about, as their chips read.
  QStringList names;
  // Filtered by the same test as the count, so with a count of 1 there is exactly one name and
  // front() is valid.
  for (const auto& tab : tabs)
    if (WorkspaceTabs::hasUnsavedChanges(tab))
      names << QStringLiteral("\u201C") + QString::fromStdString(tab.title()) + QStringLiteral("\u201D");
  // For several tabs the number is filled in first and the names then replace the remaining
  // placeholder: with a and b unsaved, the text begins with 2 and lists both in quotation marks,
  // separated by a comma.
  alert->setInformativeText(
      unsaved == 1 ? L("%@ has unsaved changes. Are you sure you want to close it?", names.front())
                   : L("%lld tabs have unsaved changes: %@. Are you sure you want to close them?",
                       static_cast<long long>(unsaved))
                         .replace(QStringLiteral("%@"), names.join(QStringLiteral(", "))));
  auto* closeAnyway = alert->addButton(L("Close Anyway"), QMessageBox::AcceptRole);
  auto* cancel = alert->addButton(L("Cancel"), QMessageBox::RejectRole);
  alert->setDefaultButton(closeAnyway);
  // Escape counts as Cancel, so dismissing the alert with the keyboard closes no tab.
  alert->setEscapeButton(cancel);
  keepTitleWhole(alert);
  connect(alert, &QMessageBox::buttonClicked, this, [closeAnyway, action](QAbstractButton* clicked) {
    // Only the consenting button runs the action; Cancel just lets the alert close.
    if (clicked == closeAnyway) action();
  });
  // open returns immediately and the answer arrives through the signal, so code after this call
  // must not assume a decision.
  alert->open();
}

}  // namespace orvel
