// The main window over a real workspace model and real SQLite files: the working area,
// the toolbar, the tab strips and panes, the menu actions, the sheets and the start-up.
#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QListWidget>
#include <fstream>
#include <QDragEnterEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>
#include <QTest>
#include <QUrl>

#include "OrvelCore/QueryService.h"
#include "OrvelDriverDynamoDB/DynamoDBDriver.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"
#include "OrvelUI/Models/Assistant/AIPanelController.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelUI/Models/Commands/ShortcutStore.h"
#include "OrvelUI/Views/Shell/AboutSheetView.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Shell/TabContentView.h"
#include "OrvelUI/Views/Shell/TabStrip.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"
#include "OrvelUI/Views/Shell/WorkspacePane.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"
#include "OrvelUI/Views/Sidebar/ConnectionListView.h"
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"
#include "OrvelUI/Views/Sidebar/WorkspaceSidebar.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

using Mode = WorkspaceDetailArea::Mode;

class WorkspaceWindow : public WindowShellTest {
 protected:
  WorkspaceDetailArea& detail() { return *view->detailArea(); }
  WorkspaceEmptyState* emptyState() { return qobject_cast<WorkspaceEmptyState*>(detail().content()); }
  WorkspacePaneContainer* panes() { return detail().panes(); }
  WorkspacePane* onlyPane() {
    auto rows = panes()->rows();
    return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : nullptr;
  }
  std::string connectTo(const std::string& sql = "CREATE TABLE orders (id INTEGER PRIMARY KEY, total REAL);"
                                                 "INSERT INTO orders (total) VALUES (1.5), (2.5);") {
    auto file = makeDatabase("shop.sqlite", sql);
    openDatabase(file);
    EXPECT_TRUE(model->connection().session());
    return file;
  }
};

TEST(WorkspaceDropZone, EdgesSplitAndTheStripDropsIntoThePane) {
  struct Case {
    QPointF at;
    QSizeF size;
    DropZone zone;
  };
  const QSizeF pane(1000, 600);
  const Case cases[] = {
      {{100, 300}, pane, DropZone::left},    {{900, 300}, pane, DropZone::right},
      {{500, 60}, pane, DropZone::top},      {{500, 560}, pane, DropZone::bottom},
      {{500, 300}, pane, DropZone::center},  {{50, 50}, pane, DropZone::left},
      {{5, 20}, pane, DropZone::center},     {{995, 43.9}, pane, DropZone::center},
      {{120, 300}, pane, DropZone::center},  {{880, 300}, pane, DropZone::center},
      {{500, 72}, pane, DropZone::center},   {{500, 528}, pane, DropZone::center},
      {{500, 44}, {1000, 366}, DropZone::center}, {{500, 44}, {1000, 367}, DropZone::top},
  };
  for (const auto& c : cases) EXPECT_EQ(dropZone(c.at, c.size), c.zone) << c.at.x() << "," << c.at.y();
}

TEST_F(WorkspaceWindow, WorkingAreaFollowsTheConnectionState) {
  ASSERT_EQ(detail().mode(), Mode::noConnection);
  EXPECT_EQ(emptyState()->title(), "No connection");
  EXPECT_EQ(emptyState()->symbol(), "cylinder.split.1x2");
  EXPECT_EQ(emptyState()->description(), "Create a connection (Ctrl+Shift+N) or open a SQLite file (Ctrl+O)");

  // Counted before the first attempt: that attempt may already have registered its session
  // by the time the second file is chosen.
  const auto sessionsBefore = ConnectionManager::shared().openSessionCount();
  auto file = makeDatabase("shop.sqlite", "CREATE TABLE orders (id INTEGER);");
  view->openSQLiteFile(QString::fromStdString(file));
  view->refreshNow();
  EXPECT_EQ(detail().mode(), Mode::connecting);
  EXPECT_EQ(detail().content()->findChild<QLabel*>("connectingLabel")->text(), "Connecting\xE2\x80\xA6");
  // A second file chosen while connecting wins: the first attempt gives up its claim and
  // closes what it opened.
  auto other = makeDatabase("other.sqlite", "CREATE TABLE items (id INTEGER);");
  view->openSQLiteFile(QString::fromStdString(other));
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  settle();
  EXPECT_EQ(model->connection().session()->config.filePath, other);
  EXPECT_TRUE(pumpUntil([&] { return ConnectionManager::shared().openSessionCount() == sessionsBefore + 1; }));
  ASSERT_EQ(detail().mode(), Mode::noTabs);
  EXPECT_EQ(emptyState()->title(), "Select a table");
  EXPECT_EQ(emptyState()->description(), "Pick a table from the sidebar, or open an SQL tab (Ctrl+T)");

  model->tabs().newEditorTab("SELECT 1");
  settle();
  EXPECT_EQ(detail().mode(), Mode::panes);

  // A file that is no database: the error text as the model has it.
  std::ofstream(dir / "broken.sqlite") << "this is not a database file, not at all";
  openDatabase((dir / "broken.sqlite").string());
  ASSERT_EQ(detail().mode(), Mode::connectionError);
  EXPECT_EQ(emptyState()->title(), "Connection Error");
  EXPECT_EQ(emptyState()->description().toStdString(), *model->connection().errorMessage());
}

TEST_F(WorkspaceWindow, AFailedSwitchOffersRetryEditAndTheWayBackAndConnectingCanBeCancelled) {
  view->show();
  const auto file = connectTo();
  model->tabs().newEditorTab("SELECT 1");
  settle();
  ASSERT_EQ(detail().mode(), Mode::panes);

  // A file that is no database: its error, over the session that is still open.
  std::ofstream(dir / "broken.sqlite") << "this is not a database file, not at all";
  openDatabase((dir / "broken.sqlite").string());
  ASSERT_EQ(detail().mode(), Mode::connectionError);
  ASSERT_TRUE(model->connection().session());
  EXPECT_EQ(model->connection().session()->config.filePath, file);
  EXPECT_FALSE(emptyState()->findChild<QPushButton*>("editProfileButton"));  // no profile to edit
  auto* retry = emptyState()->findChild<QPushButton*>("retryConnectButton");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->text(), "Retry");
  EXPECT_FALSE(retry->toolTip().isEmpty());
  retry->click();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  settle();
  ASSERT_EQ(detail().mode(), Mode::connectionError);  // tried again, failed again
  auto* back = emptyState()->findChild<QPushButton*>("backToSessionButton");
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->text().startsWith("Back to shop.sqlite")) << back->text().toStdString();
  back->click();
  settle();
  ASSERT_EQ(detail().mode(), Mode::panes);
  EXPECT_EQ(model->tabs().tabs().size(), 1u);

  // A stored profile that fails can be edited from the error.
  ConnectionProfile bad;
  bad.id = Uuid::random();
  bad.name = "Gone";
  bad.driverID = "sqlite";
  bad.filePath = (dir / "missing" / "gone.sqlite").string();
  bad.createdAt = std::chrono::system_clock::now();
  saveProfile(bad);
  view->connectProfile(bad);
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  settle();
  ASSERT_EQ(detail().mode(), Mode::connectionError);
  auto* edit = emptyState()->findChild<QPushButton*>("editProfileButton");
  ASSERT_TRUE(edit);
  edit->click();
  ASSERT_TRUE(view->state().connectionSheetTarget());
  EXPECT_EQ(view->state().connectionSheetTarget()->profile->id, bad.id);
  view->state().setConnectionSheetTarget(std::nullopt);
  settle();

  // Connecting can be called off; the open session stays.
  view->openSQLiteFile(QString::fromStdString(makeDatabase("slow.sqlite", "CREATE TABLE s (x);")));
  view->refreshNow();
  ASSERT_EQ(detail().mode(), Mode::connecting);
  auto* cancel = detail().content()->findChild<QPushButton*>("cancelConnectButton");
  ASSERT_TRUE(cancel);
  EXPECT_FALSE(cancel->toolTip().isEmpty());
  cancel->click();
  EXPECT_FALSE(model->connection().isConnecting());
  settle();
  EXPECT_EQ(model->connection().session()->config.filePath, file);
  EXPECT_EQ(model->tabs().tabs().size(), 1u);
}

// A profile that fails while a tab holds unsaved text: the question is asked once, not
// again on Retry; the profile mended in Edit Profile and saved is tried again at once.
TEST_F(WorkspaceWindow, RetryAsksAboutUnsavedTabsOnceAndEditProfileSaveTriesAgain) {
  view->show();
  connectTo();
  model->tabs().newEditorTab("SELECT 1");
  model->tabs().tabs()[0].editor()->text = u"SELECT 1 -- edited";
  settle();
  ConnectionProfile bad;
  bad.id = Uuid::random();
  bad.name = "Moved";
  bad.driverID = "sqlite";
  bad.filePath = (dir / "missing" / "moved.sqlite").string();
  bad.createdAt = std::chrono::system_clock::now();
  saveProfile(bad);
  int asked = 0;
  auto answerCloseAnyway = [&] {
    auto* alert = shown<QMessageBox>("unsavedChangesAlert");
    if (!alert) return;
    ++asked;
    // The one tab, named as its chip reads.
    EXPECT_EQ(alert->informativeText(), QStringLiteral("\u201C") +
                                           QString::fromStdString(model->tabs().tabs()[0].title()) +
                                           QStringLiteral("\u201D has unsaved changes. Are you sure you want to close it?"));
    button(alert, "Close Anyway")->click();
    settle();
  };
  view->connectProfile(bad);
  settle();
  answerCloseAnyway();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  settle();
  ASSERT_EQ(detail().mode(), Mode::connectionError);
  EXPECT_EQ(asked, 1);
  emptyState()->findChild<QPushButton*>("retryConnectButton")->click();
  settle();
  answerCloseAnyway();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  settle();
  ASSERT_EQ(detail().mode(), Mode::connectionError);
  EXPECT_EQ(asked, 1) << "Retry asked about the same tabs again";

  // Edit Profile, the file where it is now, Save: the window connects to it.
  const auto moved = makeDatabase("moved.sqlite", "CREATE TABLE moved_here (x);");
  emptyState()->findChild<QPushButton*>("editProfileButton")->click();
  settle();
  auto* sheet = view->sheets()->sheet(WindowSheet::connection);
  ASSERT_TRUE(sheet && sheet->isVisible());
  auto* path = sheet->findChild<QLineEdit*>("filePath");
  ASSERT_TRUE(path);
  path->setText(QString::fromStdString(moved));
  QTest::mouseClick(sheet->findChild<QAbstractButton*>("sheetSave"), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] {
    settle();
    return model->connection().session() && model->connection().session()->config.filePath == moved;
  })) << model->connection().errorMessage().value_or("");
  EXPECT_EQ(detail().mode(), Mode::noTabs);
}

TEST_F(WorkspaceWindow, TheSidebarFitsItsContentAndKeepsTheWidthTheUserDragsTo) {
  view->resize(1240, 800);
  view->show();
  settle();
  auto* columns = view->findChild<QSplitter*>("columns");
  ASSERT_TRUE(columns);
  auto* sidebar = view->findChild<WorkspaceSidebar*>();
  ASSERT_TRUE(sidebar);
  // Its rows, filter chips and header are whole at the width it starts with.
  EXPECT_GE(columns->sizes().value(0), sidebar->contentWidth());
  QAbstractItemView* list = sidebar->connectionList();
  EXPECT_GE(list->viewport()->width(), list->sizeHintForColumn(0));
  for (auto tab : {SidebarTab::connections, SidebarTab::objects})
    EXPECT_GE(sidebar->tabButton(tab)->width(), sidebar->tabButton(tab)->sizeHint().width());

  // The user drags the divider; the next window starts at that width.
  auto* handle = columns->handle(1);
  const QPoint from = handle->rect().center();
  QTest::mousePress(handle, Qt::LeftButton, Qt::NoModifier, from);
  QMouseEvent move(QEvent::MouseMove, QPointF(from + QPoint(60, 0)), handle->mapToGlobal(QPointF(from + QPoint(60, 0))),
                   Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(handle, &move);
  QTest::mouseRelease(handle, Qt::LeftButton, Qt::NoModifier, from + QPoint(60, 0));
  settle();
  const int dragged = columns->sizes().value(0);
  ASSERT_GT(dragged, sidebar->contentWidth());
  view.reset();
  UserDefaults reread(dir / "settings.json");
  view = std::make_unique<WorkspaceView>(model, reread, [] {});
  view->resize(1240, 800);
  view->show();
  settle();
  EXPECT_EQ(view->findChild<QSplitter*>("columns")->sizes().value(0), dragged);
  view.reset();
  view = std::make_unique<WorkspaceView>(model, *defaults, [] {});
}

TEST_F(WorkspaceWindow, ToolbarFollowsTheSessionAndCallsTheModel) {
  auto* bar = view->toolbar();
  for (auto* item : std::initializer_list<QWidget*>{bar->newQueryTabButton(), bar->historyButton(),
                                                    bar->savedQueriesButton(), bar->aiButton(), bar->insightsButton(),
                                                    bar->graphExplorerButton(), bar->timeMachineButton(),
                                                    bar->backupButton()})
    EXPECT_FALSE(item->isEnabled()) << item->objectName().toStdString();
  EXPECT_FALSE(bar->isShown(bar->newTableButton()));
  EXPECT_FALSE(bar->isShown(bar->newCollectionButton()));
  // Each item whose command has a key names it; a rebound key shows at once.
  EXPECT_EQ(bar->historyButton()->toolTip(), "History  (Ctrl+H)");
  EXPECT_EQ(bar->newQueryTabButton()->toolTip(), "New SQL/Query Tab  (Ctrl+T)");
  EXPECT_EQ(bar->savedQueriesButton()->toolTip(), "Saved Queries  (Ctrl+B)");
  EXPECT_EQ(bar->insightsButton()->toolTip(), "Insights");
  ShortcutStore(*defaults).set({"h", {"cmd", "opt"}}, ShortcutAction::history);
  settle();
  EXPECT_EQ(bar->historyButton()->toolTip(), "History  (Ctrl+Alt+H)");
  ShortcutStore(*defaults).reset(ShortcutAction::history);
  settle();
  EXPECT_EQ(bar->historyButton()->toolTip(), "History  (Ctrl+H)");

  connectTo();
  EXPECT_TRUE(bar->insightsButton()->isEnabled());
  EXPECT_TRUE(bar->isShown(bar->newTableButton()));
  EXPECT_FALSE(bar->isShown(bar->newCollectionButton()));

  bar->newQueryTabButton()->click();
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  EXPECT_EQ(model->tabs().tabs()[0].kind(), WorkspaceTab::Kind::editor);
  struct Case {
    QAbstractButton* button;
    const char* tabID;
  };
  const Case cases[] = {{bar->historyButton(), "tool:history"},
                        {bar->savedQueriesButton(), "tool:savedQueries"},
                        {bar->newTableButton(), "tool:newTable"},
                        {bar->insightsButton(), "tool:insights"},
                        {bar->graphExplorerButton(), "tool:graphExplorer"},
                        {bar->timeMachineButton(), "tool:timeline"},
                        {bar->backupButton(), "tool:backup"}};
  for (const auto& c : cases) {
    c.button->click();
    EXPECT_EQ(model->tabs().activeTab()->id(), c.tabID);
  }

  EXPECT_EQ(bar->aiButton()->toolTip(), "AI Assistant  (Ctrl+J)");
  view->installAIPanel(AIPanelController::make({[] { return std::string(); }, [] {}}, "http://127.0.0.1:9/",
                                               model->store()));
  bar->aiButton()->click();
  settle();
  EXPECT_TRUE(view->state().showAIPanel());
  EXPECT_TRUE(view->aiPanel()->isVisibleTo(view.get()));
  EXPECT_EQ(bar->aiButton()->toolTip(), "Close AI Assistant  (Ctrl+J)");
  view->aiPanel()->findChild<QAbstractButton*>("aiPanelClose")->click();
  settle();
  EXPECT_FALSE(view->aiPanel()->isVisibleTo(view.get()));
  EXPECT_EQ(bar->aiButton()->toolTip(), "AI Assistant  (Ctrl+J)");
}

// Connecting and disconnecting again and again keeps the toolbar's AI button as it was
// drawn: the same palette, so the style's drawing of its panel in the shared pixmap cache
// is found again instead of another being added at every refresh. Its sheet still follows
// the panel being shown.
TEST_F(WorkspaceWindow, ConnectingAgainAndAgainKeepsTheAIButtonsDrawing) {
  view->show();
  auto* ai = view->toolbar()->aiButton();
  const auto file = connectTo();
  settle();
  const auto drawnWith = ai->palette().cacheKey();
  const auto sheet = ai->styleSheet();
  for (int i = 0; i < 3; ++i) {
    model->connection().disconnect();
    settle();
    openDatabase(file);
    ASSERT_TRUE(model->connection().session());
    EXPECT_EQ(ai->palette().cacheKey(), drawnWith) << "cycle " << i;
  }
  view->state().setShowAIPanel(true);
  settle();
  EXPECT_NE(ai->styleSheet(), sheet);
}

TEST_F(WorkspaceWindow, AnOpenEditorCompletesFromObjectsLoadedAfterItOpened) {
  auto file = makeDatabase("later.sqlite", "CREATE TABLE early (x);");
  openDatabase(file);
  model->tabs().newEditorTab("SELECT * FROM ");
  settle();
  auto* editor = view->findChild<EditorTabView*>();
  ASSERT_TRUE(editor);
  auto has = [&](const std::string& name) {
    const auto& objects = editor->inputs().objects;
    return std::any_of(objects.begin(), objects.end(), [&](const SchemaObject& o) { return o.name == name; });
  };
  EXPECT_TRUE(has("early"));
  EXPECT_FALSE(has("later_table"));
  makeDatabase("later.sqlite", "CREATE TABLE later_table (y);");
  bool reloaded = false;
  model->connection().refreshObjects([&](std::optional<std::string>) { reloaded = true; });
  ASSERT_TRUE(pumpUntil([&] { return reloaded; }));
  settle();
  EXPECT_EQ(view->findChild<EditorTabView*>(), editor);  // the same view, not a new one
  EXPECT_TRUE(has("later_table"));
}

// A tool chosen from the menu while an editor has the keyboard: closing the menu hands
// the focus back to the editor before the tool's tab is shown, and that focus only
// focuses the editor's pane; the tool stays the active tab.
TEST_F(WorkspaceWindow, AToolOpenedWhileAnEditorHasTheFocusStaysInFront) {
  connectTo();
  model->tabs().newEditorTab("SELECT 1");
  settle();
  auto* editor = view->findChild<EditorTabView*>();
  ASSERT_TRUE(editor);
  auto* text = editor->editor()->textView();
  QFocusEvent backFromMenu(QEvent::FocusIn, Qt::PopupFocusReason);
  QApplication::sendEvent(text, &backFromMenu);
  model->tabs().openTool(WorkspaceToolKind::newTable);
  settle();
  EXPECT_EQ(model->tabs().activeTabID(), std::optional<std::string>("tool:newTable"));
  EXPECT_EQ(model->tabs().focusedGroupID(), onlyPane()->groupID());
}

TEST_F(WorkspaceWindow, TabStripFollowsTheModelsTabs) {
  connectTo();
  model->tabs().newEditorTab("SELECT 1", std::string("First"));
  model->tabs().newEditorTab("SELECT 2", std::string("Second"));
  model->tabs().openTool(WorkspaceToolKind::history);
  settle();
  auto* strip = onlyPane()->tabStrip();
  ASSERT_EQ(strip->chips().size(), 3u);
  EXPECT_EQ(strip->chips()[0]->title(), "First");
  EXPECT_EQ(strip->chips()[2]->title(), "History");
  EXPECT_TRUE(strip->chips()[2]->isActive());
  EXPECT_FALSE(strip->paneBadge());  // one pane: no number

  // A click on a chip activates its tab; its content shows below.
  auto* first = strip->chips()[0];
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), first->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), first->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(first, &press);
  QApplication::sendEvent(first, &release);
  settle();
  EXPECT_EQ(model->tabs().activeTab()->title(), "First");
  EXPECT_TRUE(qobject_cast<EditorTabView*>(onlyPane()->tabContent()));  // the editor itself

  // A tool tab's menu starts with Close Tab; closing an unchanged tab asks nothing.
  auto menu = onlyPane()->tabStrip()->chips()[2]->makeContextMenu();
  ASSERT_FALSE(menu->actions().isEmpty());
  EXPECT_EQ(menu->actions()[0]->text(), "Close Tab");
  onlyPane()->tabStrip()->chips()[2]->closeButton()->click();
  settle();
  EXPECT_FALSE(model->tabs().tab("tool:history"));
  EXPECT_EQ(onlyPane()->tabStrip()->chips().size(), 2u);

  // An edited editor tab asks once before closing; Cancel keeps it.
  auto edited = model->tabs().tabs()[1].editor();
  edited->text = u"SELECT 2 -- edited";
  auto* chip = onlyPane()->tabStrip()->chip(model->tabs().tabs()[1].id());
  chip->closeButton()->click();
  auto* alert = shown<QMessageBox>("unsavedChangesAlert");
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->text(), "Unsaved Changes");
  EXPECT_EQ(alert->informativeText(), QStringLiteral("\u201C") +
                                         QString::fromStdString(model->tabs().tabs()[1].title()) +
                                         QStringLiteral("\u201D has unsaved changes. Are you sure you want to close it?"));
  button(alert, "Cancel")->click();
  settle();
  EXPECT_EQ(model->tabs().tabs().size(), 2u);
  onlyPane()->tabStrip()->chip(model->tabs().tabs()[1].id())->closeButton()->click();
  button(shown<QMessageBox>("unsavedChangesAlert"), "Close Anyway")->click();
  settle();
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  EXPECT_EQ(model->tabs().tabs()[0].title(), "First");

  // Several: counted in the plural and named in the strip's order.
  model->tabs().newEditorTab("SELECT 3", std::string("Third"));
  settle();
  model->tabs().tabs()[0].editor()->text = u"SELECT 1 -- edited";
  model->tabs().tabs()[1].editor()->text = u"SELECT 3 -- edited";
  auto menu2 = onlyPane()->tabStrip()->chips()[0]->makeContextMenu();
  QAction* closeAll = nullptr;
  for (auto* action : menu2->actions())
    if (action->text() == "Close All Tabs") closeAll = action;
  ASSERT_TRUE(closeAll);
  closeAll->trigger();
  auto* several = shown<QMessageBox>("unsavedChangesAlert");
  ASSERT_TRUE(several);
  EXPECT_EQ(several->informativeText(),
            QString::fromUtf8("2 tabs have unsaved changes: \u201CFirst\u201D, \u201CThird\u201D. Are you sure you "
                              "want to close them?"));
  button(several, "Cancel")->click();
  settle();
  EXPECT_EQ(model->tabs().tabs().size(), 2u);
}

// Editor tabs opened, typed in and saved through the window come back, once the window and
// its connection have closed, in the order the strips showed them (pane by pane) and with
// their names, whatever order they were last changed in.
TEST_F(WorkspaceWindow, EditorTabsReopenInTheOrderShownWithTheirNames) {
  auto file = connectTo();
  view->show();
  settle();
  auto click = [&](QWidget* chip) {
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), chip->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), chip->mapToGlobal(QPointF(5, 5)), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chip, &press);
    QApplication::sendEvent(chip, &release);
    settle();
  };
  auto type = [&](const QString& text) {
    auto* editor = qobject_cast<EditorTabView*>(onlyPane()->tabContent());
    ASSERT_TRUE(editor);
    auto* textView = editor->editor()->textView();
    textView->setFocus();
    textView->moveCursor(QTextCursor::End);
    QTest::keyClicks(textView, text);
    settle();
  };
  for (const char* text : {"-- one", "-- two", "-- three"}) {
    view->toolbar()->newQueryTabButton()->click();
    settle();
    type(text);
  }
  // Back to the first and the second, which are then the last changed; the second is saved
  // under a name.
  click(onlyPane()->tabStrip()->chips().at(0));
  type(" edited");
  click(onlyPane()->tabStrip()->chips().at(1));
  view->beginSaveSQL();
  settle();
  auto* alert = shown("saveSQLAlert");
  ASSERT_TRUE(alert);
  alert->findChild<QLineEdit*>("saveSQLName")->setText("Orders report");
  button(alert, "Save")->click();
  settle();
  // The first dropped on the pane's right edge: a pane of its own, right of the others.
  auto* pane = onlyPane();
  QMimeData data;
  data.setText(QString::fromStdString(tabDragPayload(pane->groupID(), model->tabs().tabs().at(0).id())));
  QPoint edge(pane->width() - 5, pane->height() / 2);
  QDragEnterEvent enter(edge, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pane, &enter);
  QDropEvent drop(edge, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(pane, &drop);
  settle();
  auto strips = [&] {
    std::vector<std::string> shown;
    for (const auto& row : panes()->rows())
      for (auto* p : row)
        for (auto* chip : p->tabStrip()->chips())
          shown.push_back(chip->title().toStdString() + ": " + model->tabs().tab(chip->tab().id())->editor()->script());
    return shown;
  };
  const std::vector<std::string> expected{"Orders report: -- two", "Untitled: -- three", "Untitled: -- one edited"};
  ASSERT_EQ(strips(), expected);
  auto shot = [&](const char* name) {
    if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
      view->grab().save(QString::fromUtf8(shots) + QStringLiteral("/") + QString::fromLatin1(name));
  };
  shot("tabs-before-closing.png");

  // The window and its connection close; a new window opens the same file again.
  view.reset();
  model->connection().disconnect();
  settle();
  model.reset();
  WorkspaceServices again;
  again.secrets = secrets;
  again.knownHosts = knownHosts.get();
  model = WorkspaceViewModel::make((dir / "store.sqlite").string(), again);
  view = std::make_unique<WorkspaceView>(model, *defaults, [] {});
  view->resize(1400, 900);
  view->show();
  openDatabase(file);
  ASSERT_TRUE(model->connection().session());
  ASSERT_TRUE(onlyPane());
  EXPECT_EQ(strips(), expected);
  shot("tabs-reopened.png");
}

TEST_F(WorkspaceWindow, PanesSplitNumberFocusAndTakeDroppedTabs) {
  connectTo();
  model->tabs().newEditorTab("SELECT 1", std::string("A"));
  model->tabs().newEditorTab("SELECT 2", std::string("B"));
  settle();
  EXPECT_FALSE(onlyPane()->showsFocusBar());  // one pane: never
  // The button is the menu's Split Editor for its pane, and says its key.
  EXPECT_EQ(onlyPane()->tabStrip()->splitRightButton()->toolTip(),
            "Split Right  (" + QKeySequence(Qt::CTRL | Qt::Key_Backslash).toString(QKeySequence::NativeText) + ")");
  onlyPane()->tabStrip()->splitRightButton()->click();
  settle();
  auto rows = panes()->rows();
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 2u);
  EXPECT_EQ(rows[0][0]->tabStrip()->paneBadge()->text(), "1");
  EXPECT_EQ(rows[0][1]->tabStrip()->paneBadge()->text(), "2");
  EXPECT_EQ(rows[0][1]->tabStrip()->paneBadge()->toolTip(), "Pane 2");
  std::string right = rows[0][1]->groupID();
  EXPECT_EQ(model->tabs().focusedGroupID(), right);
  EXPECT_TRUE(rows[0][1]->showsFocusBar());
  EXPECT_FALSE(rows[0][0]->showsFocusBar());

  // A click anywhere in a pane focuses it.
  QWidget* inside = rows[0][0]->tabContent();
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), inside->mapToGlobal(QPointF(10, 10)), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(inside, &press);
  settle();
  EXPECT_EQ(model->tabs().focusedGroupID(), rows[0][0]->groupID());

  rows[0][0]->tabStrip()->splitDownButton()->click();
  settle();
  rows = panes()->rows();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(panes()->rowSplit()->count(), 2);

  // A tab dropped on the right edge of a pane splits a new pane off it.
  auto* target = rows[1][0];
  std::string tabID = model->tabs().group(right)->tabIDs.at(0);
  QMimeData data;
  data.setText(QString::fromStdString(tabDragPayload(right, tabID)));
  QPoint edge(target->width() - 5, target->height() / 2);
  QDragEnterEvent enter(edge, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  settle();
  EXPECT_EQ(view->state().dropTargetGroup(), target->groupID());
  EXPECT_TRUE(panes()->pane(target->groupID())->showsDropHighlight());
  QDropEvent drop(edge, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  settle();
  EXPECT_FALSE(view->state().dropTargetGroup());
  rows = panes()->rows();
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), 2u);
  EXPECT_EQ(model->tabs().group(rows[1][1]->groupID())->activeTabID, tabID);
  view->show();
  settle();
  view->grab().save("/tmp/shell-panes.png");
}

// A drag of a divider, as the pointer does it: pressed at the divider's middle, moved by
// each of `steps` in turn (from where it was pressed), released at the last. `during` is
// called after each move.
void dragDivider(QSplitterHandle* divider, const std::vector<QPoint>& steps,
                 const std::function<void(QPoint)>& during) {
  const QPoint start = divider->mapToGlobal(divider->rect().center());
  auto send = [divider](QEvent::Type type, QPoint global, Qt::MouseButtons held) {
    QMouseEvent event(type, QPointF(divider->mapFromGlobal(global)), QPointF(global), Qt::LeftButton, held,
                      Qt::NoModifier);
    QApplication::sendEvent(divider, &event);
  };
  send(QEvent::MouseButtonPress, start, Qt::LeftButton);
  for (const QPoint& step : steps) {
    QMouseEvent move(QEvent::MouseMove, QPointF(divider->mapFromGlobal(start + step)), QPointF(start + step),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(divider, &move);
    during(step);
  }
  send(QEvent::MouseButtonRelease, start + (steps.empty() ? QPoint() : steps.back()), Qt::NoButton);
}

// The editor area's dividers: a double click shrinks the pane before the divider to the
// minimum extent (pane rows 140, panes in a row 320) and a second one splits the two panes
// equally; a drag moves space only between the two panes beside the divider, from their
// shares when it began, and stops at the minimum.
TEST_F(WorkspaceWindow, PaneDividersCollapseOnDoubleClickAndDragBetweenNeighboursOnly) {
  connectTo();
  view->resize(1900, 1000);
  view->show();
  model->tabs().newEditorTab("SELECT 1", std::string("A"));
  settle();
  onlyPane()->tabStrip()->splitRightButton()->click();
  settle();
  panes()->rows()[0][1]->tabStrip()->splitRightButton()->click();
  settle();
  panes()->rows()[0][0]->tabStrip()->splitDownButton()->click();
  settle();
  ASSERT_EQ(panes()->rows().size(), 2u);
  auto* row = qobject_cast<ResizableSplit*>(panes()->rowSplit()->widget(0));
  ASSERT_TRUE(row);
  ASSERT_EQ(row->count(), 3);
  const QList<int> start = row->sizes();
  const int width = start[0] + start[1] + start[2];
  ASSERT_GT(width, 3 * WorkspacePane::minimumWidth + 400);
  for (int size : start) EXPECT_NEAR(size, width / 3, 1);  // equal shares to begin with

  // {moved so far, first pane, second pane}: the third pane never changes.
  const std::vector<std::tuple<int, int, int>> drag = {
      {5, start[0], start[1]},                                      // under 10 points: no drag yet
      {100, start[0] + 100, start[1] - 100},                        // from the start, the whole way
      {2000, start[0] + start[1] - WorkspacePane::minimumWidth, WorkspacePane::minimumWidth},  // to the minimum
      {-40, start[0] - 40, start[1] + 40},                          // still from the shares at the start
  };
  std::vector<QPoint> steps;
  for (const auto& [moved, first, second] : drag) steps.push_back({moved, 0});
  std::size_t step = 0;
  dragDivider(row->handle(1), steps, [&](QPoint) {
    const auto& [moved, first, second] = drag[step++];
    const QList<int> sizes = row->sizes();
    EXPECT_NEAR(sizes[0], first, 1) << moved;
    EXPECT_NEAR(sizes[1], second, 1) << moved;
    EXPECT_EQ(sizes[2], start[2]) << moved;
  });
  const QList<int> dragged = row->sizes();

  doubleClickAt(row->handle(1), row->handle(1)->rect().center());
  QList<int> sizes = row->sizes();
  EXPECT_NEAR(sizes[0], WorkspacePane::minimumWidth, 1);
  EXPECT_NEAR(sizes[1], dragged[0] + dragged[1] - WorkspacePane::minimumWidth, 1);
  EXPECT_EQ(sizes[2], start[2]);
  doubleClickAt(row->handle(1), row->handle(1)->rect().center());
  sizes = row->sizes();
  EXPECT_NEAR(sizes[0], (dragged[0] + dragged[1]) / 2, 1);
  EXPECT_NEAR(sizes[1], (dragged[0] + dragged[1]) / 2, 1);
  EXPECT_EQ(sizes[2], start[2]);

  // The rows: the first one shrinks to 140 points and comes back to half.
  auto* rows = panes()->rowSplit();
  const QList<int> heights = rows->sizes();
  doubleClickAt(rows->handle(1), rows->handle(1)->rect().center());
  EXPECT_NEAR(rows->sizes()[0], WorkspacePaneContainer::minimumRowHeight, 1);
  EXPECT_NEAR(rows->sizes()[1], heights[0] + heights[1] - WorkspacePaneContainer::minimumRowHeight, 1);
  // Resizing the window keeps the shares.
  const double share = double(rows->sizes()[0]) / (rows->sizes()[0] + rows->sizes()[1]);
  view->resize(1900, 1200);
  settle();
  EXPECT_NEAR(double(rows->sizes()[0]) / (rows->sizes()[0] + rows->sizes()[1]), share, 0.01);
  EXPECT_GT(rows->sizes()[0], WorkspacePaneContainer::minimumRowHeight + 10);
  // Taller now, the row is above its minimum again: a double click takes it back there, the
  // next one halves the pair.
  doubleClickAt(rows->handle(1), rows->handle(1)->rect().center());
  EXPECT_NEAR(rows->sizes()[0], WorkspacePaneContainer::minimumRowHeight, 1);
  doubleClickAt(rows->handle(1), rows->handle(1)->rect().center());
  EXPECT_NEAR(rows->sizes()[0], rows->sizes()[1], 1);
}

TEST_F(WorkspaceWindow, TableTabsShowTheirRowsInTheResultGrid) {
  connectTo();
  auto it = std::find_if(model->connection().objects().begin(), model->connection().objects().end(),
                         [](const SchemaObject& o) { return o.name == "orders"; });
  ASSERT_NE(it, model->connection().objects().end());
  view->open(*it);
  settle();
  ASSERT_TRUE(onlyPane());
  auto* grid = onlyPane()->tabContent()->findChild<DataGridView*>("tableGrid");
  ASSERT_TRUE(grid);
  EXPECT_TRUE(pumpUntil([&] { return grid->model()->rowCount() == 2; }));
}

TEST_F(WorkspaceWindow, MenuActionsCarryFlagsAndActOnTheWindow) {
  auto none = view->menuActions();
  EXPECT_FALSE(none.hasSession || none.canOpenQueryTab || none.hasAnySession || none.focusedTabIsEditor);
  EXPECT_TRUE(none.warnsOnDataDeletion);
  EXPECT_FALSE(none.showsButtonLabels);

  connectTo();
  model->tabs().newEditorTab("SELECT 1");
  auto actions = view->menuActions();
  EXPECT_TRUE(actions.hasSession && actions.canOpenQueryTab && actions.hasAnySession);
  EXPECT_TRUE(actions.canImport);
  EXPECT_TRUE(actions.focusedTabIsEditor && actions.focusedTabIsQueryable);
  model->tabs().openTool(WorkspaceToolKind::history);
  EXPECT_FALSE(view->menuActions().focusedTabIsQueryable);

  QueryService::setConfirmsDataDeletion(true);
  actions.toggleDeleteWarnings();
  EXPECT_FALSE(QueryService::confirmsDataDeletion());
  EXPECT_FALSE(defaults->boolValue(WorkspaceView::warnDataDeletionKey, true));
  EXPECT_FALSE(view->menuActions().warnsOnDataDeletion);
  actions.toggleButtonLabels();
  EXPECT_TRUE(view->menuActions().showsButtonLabels);
  EXPECT_FALSE(QueryService::confirmsDataDeletion());  // untouched by the labels toggle
  actions.toggleDeleteWarnings();
  EXPECT_TRUE(QueryService::confirmsDataDeletion());

  actions.splitEditor();
  EXPECT_EQ(model->tabs().groups().size(), 2u);
  actions.showProcesses();
  EXPECT_EQ(model->tabs().activeTab()->id(), "tool:processes");
  actions.newSQLTab();
  EXPECT_EQ(model->tabs().activeTab()->kind(), WorkspaceTab::Kind::editor);
  actions.toggleAI();
  EXPECT_TRUE(view->state().showAIPanel());

  actions.newConnection();
  settle();
  auto* sheet = view->sheets()->sheet(WindowSheet::connection);
  ASSERT_TRUE(sheet && sheet->isVisible());
  EXPECT_EQ(sheet->property("targetID").toString(), "new");
  QStringList engines = sheet->property("engines").toStringList();
  QStringList sorted = engines;
  sorted.sort();
  EXPECT_EQ(engines, sorted);
  EXPECT_TRUE(engines.contains("sqlite"));
  sheet->findChild<QAbstractButton*>("sheetCancel")->click();
  settle();
  EXPECT_FALSE(view->state().connectionSheetTarget());

  actions.goToTable();
  settle();
  ASSERT_TRUE(view->sheets()->sheet(WindowSheet::quickOpen));
  auto* list = view->sheets()->sheet(WindowSheet::quickOpen)->findChild<QListWidget*>("quickOpenList");
  ASSERT_TRUE(list && list->count() >= 1);
  Q_EMIT list->itemActivated(list->item(0));
  settle();
  EXPECT_FALSE(view->state().showQuickOpen());
  EXPECT_EQ(model->tabs().activeTab()->kind(), WorkspaceTab::Kind::table);

  actions.disconnect();
  settle();
  EXPECT_FALSE(model->connection().session());
  EXPECT_EQ(detail().mode(), Mode::noConnection);
}

// A SQLite file dragged from the file manager onto the window opens as File > Open does, even
// over a pane (which takes text drags as tab moves); other files are not taken.
TEST_F(WorkspaceWindow, ADroppedDatabaseFileOpensLikeOpen) {
  view->show();
  openDatabase(makeDatabase("first.sqlite", "CREATE TABLE a (x);"));
  model->tabs().newEditorTab("SELECT 1");
  settle();
  auto rows = panes()->rows();
  ASSERT_FALSE(rows.empty());
  auto drag = [&](QWidget* target, const QString& path) {
    QMimeData data;
    // As file managers send it: the file's address, also as text.
    data.setUrls({QUrl::fromLocalFile(path)});
    data.setText(QUrl::fromLocalFile(path).toString());
    QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    bool accepted = enter.isAccepted() && enter.dropAction() == Qt::CopyAction;
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    settle();
    // Opening another file closes the tabs, asking first about unsaved text.
    if (auto* alert = shown<QMessageBox>("unsavedChangesAlert")) button(alert, "Close Anyway")->click();
    EXPECT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
    settle();
    return accepted;
  };
  auto dropped = makeDatabase("dropped.db", "CREATE TABLE b (y);");
  EXPECT_TRUE(drag(rows[0][0], QString::fromStdString(dropped)));
  ASSERT_TRUE(model->connection().session());
  EXPECT_EQ(model->connection().session()->config.filePath, dropped);

  std::ofstream(dir / "notes.txt") << "not a database";
  // The other file was opened: the tabs, and their panes, are gone; the sidebar is the target.
  drag(view->sidebar(), QString::fromStdString((dir / "notes.txt").string()));
  EXPECT_EQ(model->connection().session()->config.filePath, dropped);
  EXPECT_EQ(WorkspaceView::droppedDatabaseFile(nullptr), QString());
}

// With auto-commit off, a write leaves a transaction open: opening another file (here by a
// drop) would end it with the connection. The window asks first; Cancel keeps the
// connection and the transaction, and only "Roll Back" leaves it.
TEST_F(WorkspaceWindow, LeavingAConnectionWithAnOpenTransactionAsksFirst) {
  view->show();
  auto first = connectTo();
  model->tabs().newEditorTab("INSERT INTO orders (total) VALUES (9.5)", std::string("Write"));
  settle();
  auto* editor = qobject_cast<EditorTabView*>(onlyPane()->tabContent());
  ASSERT_TRUE(editor);
  auto* autoCommit = editor->findChild<QCheckBox*>("autoCommitCheckbox");
  ASSERT_TRUE(autoCommit);
  QTest::mouseClick(autoCommit, Qt::LeftButton, Qt::NoModifier, QPoint(6, autoCommit->height() / 2));
  const auto& transaction = model->connection().transaction();
  ASSERT_TRUE(pumpUntil([&] { return !transaction->autoCommit(); }));
  auto* run = editor->findChild<QToolButton*>("runButton");
  ASSERT_TRUE(run);
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return transaction->isActive(); }));
  settle();

  auto dropOnPane = [&](const std::string& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
    auto* target = onlyPane();
    QPoint at(target->width() / 2, target->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    settle();
  };
  auto other = makeDatabase("other.sqlite", "CREATE TABLE b (y);");
  dropOnPane(other);
  auto* alert = shown<QMessageBox>("openTransactionAlert");
  ASSERT_TRUE(alert) << "the file was opened over an open transaction without a question";
  EXPECT_EQ(alert->text(), "Roll back the open transaction?");
  // Escape is Cancel: nothing is left.
  QTest::keyClick(alert, Qt::Key_Escape);
  settle();
  EXPECT_FALSE(shown<QMessageBox>("openTransactionAlert"));
  ASSERT_TRUE(model->connection().session());
  EXPECT_EQ(model->connection().session()->config.filePath, first);
  EXPECT_TRUE(transaction->isActive());

  dropOnPane(other);
  alert = shown<QMessageBox>("openTransactionAlert");
  ASSERT_TRUE(alert);
  QTest::mouseClick(button(alert, "Roll Back"), Qt::LeftButton);
  settle();
  // The editor's tab has unsaved text: that question follows, as before.
  if (auto* tabs = shown<QMessageBox>("unsavedChangesAlert")) QTest::mouseClick(button(tabs, "Close Anyway"), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] {
    return !model->connection().isConnecting() && model->connection().session() &&
           model->connection().session()->config.filePath == other;
  }));
}

TEST(AboutSheetVersion, NeedsBothTexts) {
  struct Case {
    std::optional<QVariantMap> info;
    const char* shown;
  };
  const Case cases[] = {
      {QVariantMap{{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", "311"}}, "2.0 (Build 311)"},
      {QVariantMap{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "87"}}, "1.4.2 (Build 87)"},
      {QVariantMap{{"CFBundleShortVersionString", "2.0"}}, "Unknown"},
      {QVariantMap{{"CFBundleShortVersionString", "2.0"}, {"CFBundleVersion", 311}}, "Unknown"},
      {QVariantMap{}, "Unknown"},
      {std::nullopt, "Unknown"},
  };
  for (const auto& c : cases) EXPECT_EQ(AboutSheetView::versionString(c.info), c.shown);
}

TEST_F(WorkspaceWindow, AboutSheetChecksForUpdatesAndClosesWithReturn) {
  qApp->setProperty("bundleInfo", QVariantMap{{"CFBundleShortVersionString", "0.9"}, {"CFBundleVersion", "12"}});
  view->menuActions().showAbout();
  settle();
  auto* about = qobject_cast<AboutSheetView*>(view->sheets()->sheet(WindowSheet::about));
  qApp->setProperty("bundleInfo", QVariant());
  ASSERT_TRUE(about && about->isVisible());
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    about->grab().save(QString::fromUtf8(shots) + QStringLiteral("/about.png"));
  EXPECT_EQ(about->width(), 450);
  EXPECT_GE(about->height(), 452);
  EXPECT_EQ(about->versionLabel()->text(), "0.9 (Build 12)");
  // Every text gets the room it asks for, fits the sheet and none is drawn over another.
  std::vector<std::pair<QRect, QString>> drawn;
  for (auto* part : about->findChildren<QWidget*>()) {
    if (!part->isVisible() || !(qobject_cast<QLabel*>(part) || qobject_cast<QPushButton*>(part))) continue;
    if (auto* text = qobject_cast<QLabel*>(part); text && text->wordWrap()) {
      EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    } else {
      EXPECT_GE(part->width(), part->sizeHint().width()) << part->objectName().toStdString();
      EXPECT_GE(part->height(), part->sizeHint().height()) << part->objectName().toStdString();
    }
    QRect box(part->mapTo(about, QPoint(0, 0)), part->size());
    EXPECT_TRUE(about->rect().contains(box)) << part->objectName().toStdString();
    QString name = qobject_cast<QLabel*>(part) ? qobject_cast<QLabel*>(part)->text()
                                               : qobject_cast<QPushButton*>(part)->text();
    for (const auto& [other, otherName] : drawn)
      EXPECT_FALSE(other.intersects(box)) << name.toStdString() << " over " << otherName.toStdString();
    drawn.emplace_back(box, name);
  }
  std::vector<QUrl> opened;
  about->openURL = [&](const QUrl& url) { opened.push_back(url); };
  about->checkForUpdatesButton()->click();
  EXPECT_EQ(updateChecks, 1);
  EXPECT_TRUE(about->isVisible());
  auto links = about->findChildren<QPushButton*>("aboutLink");
  ASSERT_EQ(links.size(), 3);
  links[1]->click();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].scheme(), "mailto");
  pressKey(about, Qt::Key_Return);
  settle();
  EXPECT_FALSE(view->state().showAbout());
  EXPECT_FALSE(view->sheets()->sheet(WindowSheet::about));
}

TEST_F(WorkspaceWindow, StartUpCopiesTheDeletionWarningAndBindsTheAIPanel) {
  std::vector<WorkspaceAIBinding> binds;
  view->setAIBinder([&](const WorkspaceAIBinding& binding) { binds.push_back(binding); });
  QueryService::setConfirmsDataDeletion(false);
  view->show();
  settle();
  EXPECT_TRUE(QueryService::confirmsDataDeletion());  // the preference's default
  EXPECT_EQ(binds.size(), 2u);                          // once per session watch

  auto file = connectTo("CREATE TABLE a (x);");
  ASSERT_GE(binds.size(), 3u);
  EXPECT_TRUE(binds.back().session);
  auto afterConnect = binds.size();
  // The same names again: no bind; one more table: one bind.
  bool done = false;
  model->connection().refreshObjects([&](auto) { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  settle();
  EXPECT_EQ(binds.size(), afterConnect);
  makeDatabase("shop.sqlite", "CREATE TABLE b (y);");
  done = false;
  model->connection().refreshObjects([&](auto) { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  settle();
  EXPECT_EQ(binds.size(), afterConnect + 1);
  EXPECT_EQ(binds.back().objects.size(), 2u);
}

TEST_F(WorkspaceWindow, TheRailStandsInForAHiddenSidebar) {
  view->show();
  settle();
  EXPECT_FALSE(view->rail()->isVisible());
  view->state().setColumnVisibility(ColumnVisibility::detailOnly);
  settle();
  EXPECT_TRUE(view->rail()->isVisible());
  auto* objects = view->rail()->findChild<QAbstractButton*>("rail_objects");
  ASSERT_TRUE(objects);
  EXPECT_EQ(objects->toolTip(), "Objects");
  objects->click();
  settle();
  EXPECT_EQ(view->state().sidebarTab(), SidebarTab::objects);
  EXPECT_EQ(view->state().columnVisibility(), ColumnVisibility::all);
  EXPECT_FALSE(view->rail()->isVisible());
  EXPECT_GT(view->sidebar()->width(), 0);
  view->grab().save("/tmp/shell-workspace-view.png");
}


TEST_F(WorkspaceWindow, ClosingTheWindowEndsARunningAttemptsClaim) {
  auto file = makeDatabase("late.sqlite", "CREATE TABLE t (x);");
  const auto sessionsBefore = ConnectionManager::shared().openSessionCount();
  view->openSQLiteFile(QString::fromStdString(file));
  ASSERT_TRUE(model->connection().isConnecting());
  view.reset();  // closed before the attempt came back
  EXPECT_FALSE(model->connection().isConnecting());
  ASSERT_TRUE(pumpUntil([&] { return waitForDetachedWork(std::chrono::milliseconds(20)); }));
  QApplication::processEvents();
  ASSERT_TRUE(pumpUntil([&] { return ConnectionManager::shared().openSessionCount() == sessionsBefore; }));
  EXPECT_FALSE(model->connection().session());
  EXPECT_FALSE(model->connection().isConnecting());
}


// A DynamoDB table: items need not share attributes, so one that lacks an attribute shows
// nothing there, not the NULL that an item holding NULL shows; the sidebar and the table
// tab offer nothing that needs views, routines, triggers or a SQL script.
class DynamoDBWindow : public WindowShellTest {
 protected:
  void SetUp() override {
    WindowShellTest::SetUp();
    DriverRegistry::registerDriver<DynamoDBDriver>();
    view->show();
  }
  void connectDynamo() {
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.name = "dynamo";
    profile.driverID = "dynamodb";
    profile.host = "127.0.0.1";
    profile.port = dynamo.port();
    profile.database = "eu-west-1";
    profile.username = "AKIDWINDOW";
    profile.tlsMode = "disable";
    profile.createdAt = std::chrono::system_clock::now();
    secrets->savePassword("window-secret", KeychainService::SecretKind::database, profile.id);
    saveProfile(profile);
    view->connectProfile(profile);
    ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }))
        << model->connection().errorMessage().value_or("");
    ASSERT_TRUE(pumpUntil([&] { return !model->connection().objects().empty(); }));
    settle();
  }
  ScriptedFixture dynamo{ORVEL_PYTHON3, ORVEL_DYNAMODB_FIXTURE,
                         nlohmann::json::parse(R"({
    "accessKeyID": "AKIDWINDOW", "secretAccessKey": "window-secret", "region": "eu-west-1",
    "tables": {"books": {
      "description": {"KeySchema": [{"AttributeName": "id", "KeyType": "HASH"}],
                      "AttributeDefinitions": [{"AttributeName": "id", "AttributeType": "S"}]},
      "items": [{"id": {"S": "b1"}, "note": {"NULL": true}, "title": {"S": "Dune"}},
                {"id": {"S": "b2"}, "title": {"S": "Emma"}}]}}})"),
                         "DynamoDB"};
};

TEST_F(DynamoDBWindow, AnAbsentAttributeIsNotNullAndNoFilterOrExportNeedsSQL) {
  connectDynamo();

  auto* tree = view->findChild<ObjectTreeView*>();
  ASSERT_TRUE(tree);
  struct Chip {
    const char* name;
    bool shown;
  };
  for (const auto& chip : {Chip{"filter_all", true}, Chip{"filter_table", true}, Chip{"filter_view", false},
                           Chip{"filter_function", false}, Chip{"filter_trigger", false}}) {
    auto* button = tree->findChild<QToolButton*>(chip.name);
    ASSERT_TRUE(button) << chip.name;
    EXPECT_EQ(button->isVisibleTo(tree), chip.shown) << chip.name;
  }

  auto it = std::find_if(model->connection().objects().begin(), model->connection().objects().end(),
                         [](const SchemaObject& o) { return o.name == "books"; });
  ASSERT_NE(it, model->connection().objects().end());
  view->open(*it);
  settle();
  DataGridView* grid = nullptr;
  for (auto* candidate : view->findChildren<DataGridView*>("tableGrid"))
    if (candidate->isVisible()) grid = candidate;
  ASSERT_TRUE(grid);
  ASSERT_TRUE(pumpUntil([&] { return grid->model()->rowCount() == 2; }));
  auto* tab = grid->parentWidget();
  auto* exportSQL = tab->findChild<QAbstractButton*>("tableExportSQL");
  auto* exportRows = tab->findChild<QAbstractButton*>("tableExport");
  ASSERT_TRUE(exportSQL && exportRows);
  EXPECT_FALSE(exportSQL->isVisibleTo(tab));
  EXPECT_TRUE(exportRows->isVisibleTo(tab));

  auto* cells = grid->model();
  auto column = [&](const QString& name) {
    for (int c = 0; c < cells->columnCount(); ++c)
      if (cells->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString() == name) return c;
    return -1;
  };
  int note = column("note");
  ASSERT_GE(note, 0);
  int row1 = cells->index(0, column("id")).data().toString() == "b1" ? 0 : 1;
  auto heldNull = cells->index(row1, note);
  auto absent = cells->index(1 - row1, note);
  EXPECT_EQ(heldNull.data().toString(), "NULL");
  EXPECT_EQ(absent.data().toString(), "");
  // Both are dimmed as a NULL is.
  EXPECT_EQ(absent.data(Qt::ForegroundRole), heldNull.data(Qt::ForegroundRole));
  EXPECT_NE(absent.data(Qt::ForegroundRole), cells->index(0, column("title")).data(Qt::ForegroundRole));

  // An editor's result of that table offers the rows' export, never statements to replay.
  model->tabs().newEditorTab("SELECT * FROM \"books\"");
  settle();
  EditorTabView* editor = nullptr;
  for (auto* candidate : view->findChildren<EditorTabView*>())
    if (candidate->isVisible()) editor = candidate;
  ASSERT_TRUE(editor);
  QTest::mouseClick(editor->findChild<QToolButton*>("runButton"), Qt::LeftButton);
  // The result is read as the table's rows (it offers Add Row) before the strip is judged.
  ASSERT_TRUE(pumpUntil([&] { return editor->findChild<QToolButton*>("addRowAction") != nullptr; }));
  settle();
  EXPECT_TRUE(editor->findChild<QToolButton*>("exportAction"));
  EXPECT_FALSE(editor->findChild<QToolButton*>("exportSQLAction"));
}

// An INSERT run from the editor says it wrote one row, not that it returned none.
TEST_F(DynamoDBWindow, AnInsertFromTheEditorSaysItWroteOneRow) {
  connectDynamo();
  view->toolbar()->newQueryTabButton()->click();
  settle();
  EditorTabView* editor = nullptr;
  for (auto* candidate : view->findChildren<EditorTabView*>())
    if (candidate->isVisible()) editor = candidate;
  ASSERT_TRUE(editor);
  auto* text = editor->editor()->textView();
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, text->viewport()->rect().center());
  ASSERT_TRUE(pumpUntil([&] { return text->hasFocus(); }));
  QTest::keyClicks(text, "INSERT INTO \"books\" (\"id\", \"title\") VALUES ('b3', 'Kim')");
  QTest::keyClick(text, Qt::Key_R, Qt::ControlModifier);
  QLabel* line = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    auto* row = editor->findChild<QWidget*>("messageRow:1");
    line = row ? row->findChild<QLabel*>("messageLine") : nullptr;
    return line && !line->text().startsWith("Running");
  }));
  EXPECT_TRUE(line->text().startsWith("1 row affected")) << line->text().toStdString();
}

}  // namespace
}  // namespace orvel::testing
