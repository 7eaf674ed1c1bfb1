// The menu bar over a real window: every item against a window with no workspace, then
// triggered on a window connected to a real SQLite database; the rebindable shortcuts from
// the store, and keys reaching the items.
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QMenu>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QToolButton>
#include <QTest>
#include <fstream>
#include <sqlite3.h>
#include <set>

#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverQdrant/QdrantDriver.h"
#include "OrvelDriverQdrant/tests/QdrantFixture.h"
#include "OrvelUI/Views/Commands/ShortcutKeys.h"
#include "OrvelUI/Views/DataSource/MongoShellTextView.h"
#include "OrvelUI/Views/DataSource/QdrantQueryTabView.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Editor/CompletionListView.h"
#include "OrvelUI/Views/Editor/CompletionPopupController.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Shell/TabStrip.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "OrvelUI/Views/Shell/WorkspaceDetailArea.h"
#include "OrvelUI/Views/Shell/WorkspacePane.h"
#include "OrvelStore/OrvelStore.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

// Fixture for the menu bar tests. It makes the inherited view the central widget of a real
// QMainWindow and builds WorkspaceCommands on that window's menu bar, with a lookup for the view's
// current actions, four app callbacks that only record a name, and the shared defaults. Tests act
// through choose() or real key presses, then read the result from the model, the view's state or
// the items.
class MenuBarTest : public WindowShellTest {
 protected:
  // The base runs first, because view and defaults used below are inherited from it.
  void SetUp() override {
    WindowShellTest::SetUp();
    host = std::make_unique<QMainWindow>();
    host->resize(1400, 900);
    host->setCentralWidget(view.get());
    // A QPointer turns null when the view is destroyed, so the lookup below then answers nullopt
    // instead of calling through a dangling pointer.
    QPointer<WorkspaceView> target(view.get());
    commands = new WorkspaceCommands(
        host->menuBar(),
        [this, target]() -> std::optional<WorkspaceMenuActions> {
          // The flag is read at each lookup, not captured by value, so a test can set withWindow
          // to false, call rebuild() and see the menus as they are with no workspace window.
          if (!withWindow || !target) return std::nullopt;
          return target->menuActions();
        },
        {[this] { ran.push_back("settings"); }, [this] { ran.push_back("documentation"); },
         [this] { ran.push_back("updates"); }, [this] { ran.push_back("quit"); }},
        *defaults);
    // With this connection a change announced by the view rebuilds the menus by itself. Tests
    // still call rebuild() directly where they need the items up to date at a known point.
    QObject::connect(view.get(), &WorkspaceView::menuActionsChanged, commands, &WorkspaceCommands::rebuild);
  }
  // The view has two owners after SetUp, the inherited smart pointer and the main window as its
  // parent. It must be detached before the host is reset, since a QMainWindow deletes its children
  // and the smart pointer would later delete the view again.
  void TearDown() override {
    // The host owns the view now.
    view->setParent(nullptr);
    host.reset();
    WindowShellTest::TearDown();
  }
  // Looks an item up by its plain title, without the & that marks the Alt letter in the action's
  // text. A missing item records a failure but still returns null, because ASSERT cannot be used
  // in a function that returns a value, so callers that go on to use the pointer need the title to
  // exist.
  QAction* item(const char* title) {
    auto* action = commands->item(QString::fromUtf8(title));
    EXPECT_TRUE(action) << title;
    return action;
  }
  // Opens the item's menu as a user would, then chooses the item.
  void choose(const char* title) {
    QAction* action = item(title);
    // ASSERT leaves only choose(), not the test that called it, so the test carries on after a
    // missing or disabled item with the failure already recorded.
    ASSERT_TRUE(action);
    for (auto* menu : host->menuBar()->findChildren<QMenu*>()) {
      if (!menu->actions().contains(action)) continue;
      // The signals are emitted by hand so that whatever refreshes on opening a menu has run
      // before the enabled state is read, without a popup on screen that would grab the keyboard
      // and mouse.
      Q_EMIT menu->aboutToShow();
      ASSERT_TRUE(action->isEnabled()) << title;
      action->trigger();
      Q_EMIT menu->aboutToHide();
    }
    settle();
  }
  // Opens a database with three users, who get the ids 1 (ada), 2 (grace) and 3 (linus) because
  // the INTEGER PRIMARY KEY is left out of the insert. A session can exist before the schema has
  // been listed, so it also waits for the first object, then rebuilds the menus for the connected
  // state.
  void connectShop() {
    openDatabase(makeDatabase("shop.sqlite",
                              "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);"
                              "INSERT INTO users(name) VALUES ('ada'), ('grace'), ('linus');"));
    ASSERT_TRUE(model->connection().session());
    ASSERT_TRUE(pumpUntil([&] { return !model->connection().objects().empty(); }));
    settle();
    commands->rebuild();
  }
  // Gives nullopt both when no tab is active and when the active tab is not a tool, so comparing
  // it with an expected kind fails plainly in either case.
  std::optional<WorkspaceToolKind> activeTool() {
    auto tab = model->tabs().activeTab();
    if (!tab || !tab->tool()) return std::nullopt;
    return *tab->tool();
  }

  std::unique_ptr<QMainWindow> host;
  WorkspaceCommands* commands = nullptr;
  // Set to false to play an app without a workspace window. It takes effect at the next lookup, so
  // rebuild() has to follow.
  bool withWindow = true;
  // Names of the app callbacks in the order they ran. A repeated call adds a second entry, so both
  // the order and the number of calls can be checked.
  std::vector<std::string> ran;
};

// Titles that must be disabled when there is no window. The escaped bytes are the ellipsis
// character in UTF-8, written out so that the lookup does not depend on the source file's
// encoding.
const char* const windowItems[] = {
    "New SQL Tab",    "Run",        "Format",          "Toggle Comment", "Save SQL",  "Split Editor",
    "History",        "Saved Queries", "Artifacts", "Go to Table\xE2\x80\xA6", "New Table\xE2\x80\xA6",
    "Import CSV\xE2\x80\xA6", "Backup\xE2\x80\xA6", "Refresh Schema", "Disconnect", "AI Assistant",
    "Close Tab",      "Next Tab",   "Previous Tab",
};

TEST_F(MenuBarTest, MenusInDesktopOrderAndWithoutAWindowOnlyAppItemsWork) {
  QStringList titles;
  for (auto* action : host->menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, (QStringList{"&File", "&Edit", "&View", "&Query", "&Database", "&Intelligence", "&Help"}));
  withWindow = false;
  commands->rebuild();
  for (const char* title : windowItems) EXPECT_FALSE(item(title)->isEnabled()) << title;
  // These two are hidden rather than greyed out, so visibility is what has to be checked.
  EXPECT_FALSE(item("Processes")->isVisible());
  EXPECT_FALSE(item("Users")->isVisible());
  // With no window to ask, the two checkable items still show a definite state: the deletion
  // warning on and the button labels off.
  EXPECT_TRUE(item("Warn Before Deleting Data")->isChecked());
  EXPECT_FALSE(item("Show Button Labels")->isChecked());
  // Items without a rule do nothing without a window.
  for (const char* title : {"About DizuvAD", "New Connection\xE2\x80\xA6", "Command Palette", "Insights"}) {
    item(title)->trigger();
    settle();
  }
  // The view still exists inside the host here; only the lookup hides it. Its state can therefore
  // show that the triggers above did not reach it.
  EXPECT_FALSE(view->state().showAbout());
  EXPECT_FALSE(view->state().showCommandPalette());
  for (const char* title : {"DizuvAD Documentation", "Keyboard Shortcuts", "Settings\xE2\x80\xA6",
                            "Check for Updates\xE2\x80\xA6", "Quit DizuvAD"})
    item(title)->trigger();
  // Five items give five entries, with "settings" twice, because Keyboard Shortcuts and Settings
  // both run the settings callback.
  EXPECT_EQ(ran, (std::vector<std::string>{"documentation", "settings", "settings", "updates", "quit"}));
}

// One long session in which later steps use what earlier ones left behind: the tool tabs make Next
// Tab possible, and the text typed into the editor is what makes Disconnect ask. Disconnect comes
// last because it ends the session the other items need.
TEST_F(MenuBarTest, EveryItemActsOnAWindowConnectedToSQLite) {
  host->show();
  // Before connecting: only what needs no session.
  EXPECT_FALSE(item("New SQL Tab")->isEnabled());
  EXPECT_FALSE(item("Disconnect")->isEnabled());
  EXPECT_TRUE(item("Insights")->isEnabled());
  connectShop();

  choose("New SQL Tab");
  ASSERT_TRUE(model->tabs().activeTab());
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  EXPECT_TRUE(item("Format")->isEnabled());
  document->setText(u"select name from users order by id");
  // The request IDs go up by one for each request, so comparing them with the values taken here
  // shows that an item asked exactly once, whatever the formatter does with the text.
  int formats = document->formatRequestID, comments = document->commentToggleRequestID;
  choose("Format");
  EXPECT_EQ(document->formatRequestID, formats + 1);
  choose("Toggle Comment");
  EXPECT_EQ(document->commentToggleRequestID, comments + 1);
  settle();
  // Format and Toggle Comment have both been asked to change the text, so it is set again to give
  // Run a known statement that returns rows.
  document->setText(u"select name from users order by id");
  choose("Run");
  // Both conditions are needed: a document that has not started yet is also not running, and a
  // result may be present while the statement is still going.
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !document->results.empty(); }));
  settle();
  choose("Save SQL");
  EXPECT_TRUE(view->state().showSaveSQL());
  // The sheet is closed through the state so that it is not left open over the steps that follow.
  view->state().setShowSaveSQL(false);
  settle();

  // The starting value is read rather than assumed, so the checks hold for either setting: the
  // item shows it, choosing the item flips it, and the item then shows the flipped value.
  bool warned = view->warnDataDeletion();
  EXPECT_EQ(item("Warn Before Deleting Data")->isChecked(), warned);
  choose("Warn Before Deleting Data");
  EXPECT_EQ(view->warnDataDeletion(), !warned);
  EXPECT_EQ(item("Warn Before Deleting Data")->isChecked(), !warned);
  choose("Show Button Labels");
  EXPECT_TRUE(view->showButtonLabels());
  EXPECT_TRUE(item("Show Button Labels")->isChecked());

  auto groups = model->tabs().groups().size();
  choose("Split Editor");
  EXPECT_EQ(model->tabs().groups().size(), groups + 1);

  // Pairs a menu title with the kind of tool tab that must be active after choosing it.
  struct ToolCase {
    const char* item;
    WorkspaceToolKind kind;
  };
  const ToolCase tools[] = {{"History", WorkspaceToolKind::history},
                            {"Saved Queries", WorkspaceToolKind::savedQueries},
                            {"Artifacts", WorkspaceToolKind::artifacts},
                            {"New Table\xE2\x80\xA6", WorkspaceToolKind::newTable},
                            {"Import CSV\xE2\x80\xA6", WorkspaceToolKind::importCSV},
                            {"Backup\xE2\x80\xA6", WorkspaceToolKind::backup},
                            {"Insights", WorkspaceToolKind::insights},
                            {"Graph Explorer", WorkspaceToolKind::graphExplorer},
                            {"Time Machine", WorkspaceToolKind::timeline}};
  // Each item has to leave its own tool as the active tab. The tabs opened here also stay, which
  // gives the Next Tab and Previous Tab checks below something to move between.
  for (const auto& tool : tools) {
    choose(tool.item);
    EXPECT_EQ(activeTool(), tool.kind) << tool.item;
  }
  // SQLite has neither a process list nor users.
  EXPECT_FALSE(item("Processes")->isVisible());

  EXPECT_TRUE(item("Next Tab")->isEnabled());
  // Next followed by Previous must come back to this tab, which proves that the two move in
  // opposite directions. The same ID then shows that Close Tab took away the active tab.
  auto before = model->tabs().activeTabID();
  choose("Next Tab");
  EXPECT_NE(model->tabs().activeTabID(), before);
  choose("Previous Tab");
  EXPECT_EQ(model->tabs().activeTabID(), before);
  choose("Close Tab");
  EXPECT_FALSE(model->tabs().activeTabID() == before);

  choose("Go to Table\xE2\x80\xA6");
  EXPECT_TRUE(view->state().showQuickOpen());
  view->state().setShowQuickOpen(false);
  choose("Command Palette");
  EXPECT_TRUE(view->state().showCommandPalette());
  view->state().setShowCommandPalette(false);
  choose("About DizuvAD");
  EXPECT_TRUE(view->state().showAbout());
  view->state().setShowAbout(false);
  choose("AI Assistant");
  EXPECT_TRUE(view->state().showAIPanel());
  choose("New Connection\xE2\x80\xA6");
  EXPECT_TRUE(view->state().connectionSheetTarget());
  view->state().setConnectionSheetTarget(std::nullopt);
  settle();

  auto objects = model->connection().objects().size();
  choose("Refresh Schema");
  ASSERT_TRUE(pumpUntil([&] { return model->connection().objects().size() == objects; }));

  choose("Disconnect");
  // The editor typed into above holds unsaved text: Disconnect asks first.
  auto* unsaved = shown<QMessageBox>("unsavedChangesAlert");
  ASSERT_TRUE(unsaved);
  button(unsaved, "Close Anyway")->click();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().session(); }));
  settle();
  // The items that depend on a session must be disabled again once it has gone, not only before
  // the first connection.
  for (const char* title : {"New SQL Tab", "Split Editor", "History", "Refresh Schema", "Disconnect", "AI Assistant"})
    EXPECT_FALSE(item(title)->isEnabled()) << title;
}

// Tabs brought back from an earlier run of the window are asked about as they were before
// it closed: typed text kept in no saved query asks first, a tab as its saved query holds
// it does not.
TEST_F(MenuBarTest, DisconnectAsksAboutRestoredTabsAsBeforeTheWindowClosed) {
  auto store = model->store();
  ASSERT_TRUE(store);
  // The records are written to the store before connecting, because the tabs are restored from it
  // when the database is opened.
  SavedQuery saved;
  saved.id = Uuid::random();
  saved.name = "Everyone";
  saved.sql = "SELECT * FROM users";
  saved.createdAt = saved.updatedAt = std::chrono::system_clock::now();
  store->saveSavedQuery(saved);
  // This tab has text but no savedQueryID, so nothing else holds its text and it has to be asked
  // about.
  EditorSessionRecord typed;
  typed.id = Uuid::random();
  typed.title = "Scratch";
  typed.text = "SELECT name FROM users WHERE id = 2";
  typed.updatedAt = std::chrono::system_clock::now();
  typed.position = 0;
  // This tab points at the saved query and carries exactly the same text, so it counts as
  // unchanged. If it were taken for unsaved, the alert would no longer name Scratch alone.
  EditorSessionRecord linked;
  linked.id = Uuid::random();
  linked.title = saved.name;
  linked.text = saved.sql;
  linked.savedQueryID = saved.id;
  linked.updatedAt = typed.updatedAt;
  linked.position = 1;
  store->saveEditorSession(typed);
  store->saveEditorSession(linked);
  view->show();
  connectShop();
  // Both records must have come back as tabs; with only one restored, the check on the alert's
  // wording would prove nothing about the linked tab.
  ASSERT_EQ(model->tabs().tabs().size(), 2u);
  commands->rebuild();
  choose("Disconnect");
  QMessageBox* alert = nullptr;
  // The assignment inside the condition keeps the found alert for the checks below, while the
  // comparison with nullptr tells the pump when to stop.
  ASSERT_TRUE(pumpUntil([&] { return (alert = shown<QMessageBox>("unsavedChangesAlert")) != nullptr; }))
      << "a restored tab's typed text was closed without asking";
  EXPECT_EQ(alert->informativeText(),
            QStringLiteral("\u201CScratch\u201D has unsaved changes. Are you sure you want to close it?"));
  button(alert, "Cancel")->click();
  settle();
  // Cancel must leave the connection as it was, not merely keep the tab.
  EXPECT_TRUE(model->connection().session());
}

TEST_F(MenuBarTest, DisconnectAsksFirstForATabFilledFromTheHistory) {
  view->show();
  connectShop();
  // Text taken from the history belongs to no saved query, so the tab counts as unsaved although
  // the user typed nothing into it.
  model->library().openQueryFromHistory("SELECT name FROM users");
  settle();
  commands->rebuild();
  choose("Disconnect");
  auto* alert = shown<QMessageBox>("unsavedChangesAlert");
  ASSERT_TRUE(alert);
  // The one tab is named, as its chip reads.
  const auto title = QString::fromStdString(model->tabs().tabs()[0].title());
  ASSERT_FALSE(title.isEmpty());
  EXPECT_EQ(alert->informativeText(), QStringLiteral("\u201C") + title +
                                         QStringLiteral("\u201D has unsaved changes. Are you sure you want to close it?"));
  // The dialog has to be at least as wide as its title bar needs, or the title would be cut off.
  EXPECT_GE(alert->width(), titleBarWidth(alert));
  button(alert, "Cancel")->click();
  settle();
  EXPECT_TRUE(model->connection().session());
  // After Cancel the session and the tab are both still there, so the second Disconnect has to ask
  // again. Only Close Anyway ends the session and removes the tab.
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  choose("Disconnect");
  button(shown<QMessageBox>("unsavedChangesAlert"), "Close Anyway")->click();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().session(); }));
  EXPECT_TRUE(model->tabs().tabs().empty());
}

// Ctrl+R reaches a vector query tab in the form as in the JSON editor: each press runs
// the tab once.
TEST_F(MenuBarTest, RunReachesAVectorQueryTabInEitherMode) {
  // The fixture serves one collection, docs, with vectors of size 2 and three generated points,
  // and keeps the requests it receives so that the runs can be counted.
  QdrantFixture fixture{nlohmann::json{
      {"collections", {{"docs", {{"vectors", {{"size", 2}, {"distance", "Dot"}}}, {"generate", 3}}}}}}};
  // The driver is registered before connecting, since the profile names it only by its ID,
  // "qdrant".
  DataSourceRegistry::registerDriver<QdrantDriver>();
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "qdrant";
  profile.name = "Vectors";
  profile.host = "127.0.0.1";
  profile.port = fixture.port();
  profile.tlsMode = "disable";
  bool done = false;
  // The callback writes to a local by reference, which works because the pump below keeps this
  // frame alive until it has run.
  model->connection().connectDataSource(profile, false, [&] { done = true; });
  ASSERT_TRUE(pumpUntil([&] { return done; }));
  ASSERT_TRUE(model->connection().dataSourceSession());
  model->tabs().newQdrantQueryTab("", "docs", "docs");
  settle();
  QdrantQueryTabView* tab = nullptr;
  // More than one view of this type may exist as a child, so the one on screen is picked.
  for (auto* candidate : view->findChildren<QdrantQueryTabView*>())
    if (candidate->isVisible()) tab = candidate;
  ASSERT_TRUE(tab);
  auto state = model->tabs().activeTab()->qdrantQuery();
  // Adds up both kinds of request, so the total counts runs without depending on which of the two
  // the tab chooses for its current input.
  auto runs = [&] { return fixture.requests("POST", "search").size() + fixture.requests("POST", "scroll").size(); };
  auto pressRun = [&](QWidget* focus) {
    focus->setFocus();
    settle();
    // The key goes to whatever widget really holds the focus, which may be a child or proxy of the
    // one asked, just as a key from the keyboard would.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(pumpUntil([&] { return !state->isRunning; }));
    settle();
  };

  ASSERT_TRUE(tab->form()->isVisible());
  EXPECT_TRUE(item("Run")->isEnabled());
  // Two numbers, to match the collection's vector size of 2.
  QTest::keyClicks(tab->vectorField(), "[1, 0]");
  pressRun(tab->vectorField());
  // The count is compared exactly. If the menu's shortcut and a handler of the tab's own both took
  // the key, one press would give 2 here instead of 1.
  EXPECT_EQ(runs(), 1u);
  pressRun(tab->topKField());
  EXPECT_EQ(runs(), 2u);

  // The same tab is switched to its JSON editor, where a third press must bring the total from 2
  // to 3.
  tab->jsonModeButton()->click();
  settle();
  ASSERT_TRUE(tab->editor()->isVisible());
  pressRun(tab->editor());
  EXPECT_EQ(runs(), 3u);
}

TEST_F(MenuBarTest, RebindableShortcutsComeFromTheStoreAndChangeAtOnce) {
  EXPECT_EQ(item("Run")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
  EXPECT_EQ(item("Refresh Schema")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
  EXPECT_EQ(item("Split Editor")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Backslash));
  EXPECT_EQ(item("Toggle Comment")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Slash));
  EXPECT_EQ(item("New Connection\xE2\x80\xA6")->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+N");
  // This store works on the same defaults object the menus were built with, so what it saves is
  // what they read back.
  ShortcutStore store(*defaults);
  struct Case {
    StoredShortcut stored;
    QKeySequence shown;
  };
  // The stored names do not map to the Qt names one might expect: "cmd" gives Qt::CTRL, "ctrl"
  // gives Qt::META and "opt" gives Qt::ALT. So e with cmd and opt becomes Ctrl+Alt+E, while
  // "option" is dropped and leaves Ctrl+E. An empty modifier list is valid and gives the bare key
  // E.
  const Case cases[] = {
      {{"e", {"cmd", "opt"}}, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E)},
      {{"e", {"cmd", "option"}}, QKeySequence(Qt::CTRL | Qt::Key_E)},  // unknown names are ignored
      {{"ex", {"ctrl"}}, QKeySequence(Qt::META | Qt::Key_E)},          // only the first character
      {{"e", {}}, QKeySequence(Qt::Key_E)},
      {{"", {"shift"}}, QKeySequence(Qt::CTRL | Qt::Key_R)},  // an empty key: the whole default
  };
  for (const auto& c : cases) {
    store.set(c.stored, ShortcutAction::run);  // bumps the revision, which rebuilds the menus
    EXPECT_EQ(item("Run")->shortcut(), c.shown) << c.stored.key;
  }
  // This write bypasses the store, so resetting a shortcut afterwards is what makes the menus read
  // again. Format is reset rather than Run, which shows that Run falls back to its default because
  // the stored value cannot be read.
  defaults->set(ShortcutStore::storageKey, "garbage");
  store.reset(ShortcutAction::format);
  EXPECT_EQ(item("Run")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_R));
}

TEST_F(MenuBarTest, KeysReachTheItemsAndNoTwoEnabledItemsShareOne) {
  host->show();
  host->activateWindow();
  // Qt delivers window shortcuts only in the active window, so sending keys before this point
  // could fail without any fault in the menus.
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  connectShop();
  // The focus is put on the view itself, so the first Ctrl+T has to work with no editor open.
  view->setFocus();
  QTest::keyClick(host.get(), Qt::Key_T, Qt::ControlModifier);
  settle();
  ASSERT_TRUE(model->tabs().activeTab() && model->tabs().activeTab()->editor());
  QTest::keyClick(host.get(), Qt::Key_T, Qt::ControlModifier);
  settle();
  auto second = model->tabs().activeTabID();
  QTest::keyClick(host.get(), Qt::Key_Tab, Qt::ControlModifier);
  settle();
  EXPECT_NE(model->tabs().activeTabID(), second);
  // Ctrl+Shift+Tab as the keyboard delivers it (Shift+Tab comes as Backtab) reaches Previous
  // Tab, once.
  EXPECT_EQ(item("Previous Tab")->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+Tab");
  // The signal is counted because the active tab alone would not show a double trigger: with two
  // tabs, going back twice ends where it began.
  int previous = 0;
  auto counting = QObject::connect(item("Previous Tab"), &QAction::triggered, [&] { ++previous; });
  QTest::keyClick(host.get(), Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  // The lambda refers to a local variable, so it is disconnected as soon as the count has been
  // taken.
  QObject::disconnect(counting);
  EXPECT_EQ(previous, 1);
  QTest::keyClick(host.get(), Qt::Key_W, Qt::ControlModifier);
  settle();
  // Both tabs are empty, so Ctrl+W closes one at once without an alert.
  EXPECT_EQ(model->tabs().tabs().size(), 1u);

  commands->rebuild();
  // Maps each key to the text of the first owner found. A second owner makes emplace fail and
  // leaves the first in place, so the message can name both.
  std::map<QString, QString> seen;
  auto check = [&](const QKeySequence& key, const QString& owner) {
    if (key.isEmpty()) return;
    auto [it, fresh] = seen.emplace(key.toString(), owner);
    EXPECT_TRUE(fresh) << key.toString().toStdString() << ": " << owner.toStdString() << " and "
                       << it->second.toStdString();
  };
  // Disabled and hidden actions are left out, because they do not respond to their keys and so may
  // share one with an action that does.
  for (auto* action : host->findChildren<QAction*>())
    if (action->isEnabled() && action->isVisible())
      for (const auto& key : action->shortcuts()) check(key, action->text());
  // A shortcut limited to its own widget acts only while that widget has the focus, so it is not
  // counted as competing for the key across the window.
  for (auto* shortcut : host->findChildren<QShortcut*>())
    if (shortcut->isEnabled() && shortcut->context() != Qt::WidgetShortcut) check(shortcut->key(), "shortcut");
}

// Format has one key, the menu's (which the user may rebind): the editor's button names
// it, it formats the focused editor, and no second key of the editor's own formats too.
// Tabs closed by their chip's button and by Ctrl+W stay closed: once the window has hidden
// them and the file is opened again, only the tab left open comes back.
TEST_F(MenuBarTest, ClosedEditorTabsDoNotComeBackWhenTheFileIsOpenedAgain) {
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  auto file = makeDatabase("kept.sqlite", "CREATE TABLE t(x)");
  openDatabase(file);
  ASSERT_TRUE(model->connection().session());
  commands->rebuild();
  // Each round opens a tab by key and types into it through the real text view, so the text takes
  // the same path to the store as a user's. The three texts tell the tabs apart later.
  for (const char* text : {"-- by the button", "-- by the key", "-- left open"}) {
    QTest::keyClick(host.get(), Qt::Key_T, Qt::ControlModifier);
    settle();
    auto* editor = host->findChild<EditorTabView*>();
    for (auto* e : host->findChildren<EditorTabView*>())
      if (e->isVisible()) editor = e;
    ASSERT_TRUE(editor && editor->isVisible());
    editor->editor()->textView()->setFocus();
    QTest::keyClicks(editor->editor()->textView(), text);
    settle();
  }
  ASSERT_EQ(model->tabs().tabs().size(), 3u);
  // All three must count as unsaved first; otherwise closing them would raise no alert and
  // closeAnyway would have nothing to click.
  for (const auto& tab : model->tabs().tabs()) ASSERT_TRUE(WorkspaceTabs::hasUnsavedChanges(tab)) << tab.editor()->script();
  // The pane is looked up at each use rather than kept, since closing a tab may change the layout.
  auto pane = [&] { return view->detailArea()->panes()->rows().at(0).at(0); };
  auto first = model->tabs().tabs()[0].id();
  auto closeAnyway = [&] {
    auto* alert = shown<QMessageBox>("unsavedChangesAlert");
    ASSERT_TRUE(alert);
    button(alert, "Close Anyway")->click();
  };
  pane()->tabStrip()->chip(first)->closeButton()->click();
  closeAnyway();
  settle();
  ASSERT_EQ(model->tabs().tabs().size(), 2u);
  // The second is made active, then closed by its key.
  QTest::mouseClick(pane()->tabStrip()->chip(model->tabs().tabs()[0].id()), Qt::LeftButton, {}, QPoint(5, 5));
  settle();
  // Confirms that the click changed the active tab before Ctrl+W acts on it, so the key cannot
  // close the tab that is meant to stay.
  ASSERT_EQ(model->tabs().activeTab()->editor()->script(), "-- by the key");
  // The alert was a window of its own and may have taken the activation, so the host is made
  // active again before the next key.
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  QTest::keyClick(host.get(), Qt::Key_W, Qt::ControlModifier);
  closeAnyway();
  settle();
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  // Quitting hides every tab's view.
  host->hide();
  settle();
  // The store is checked before reopening: the closed tabs must have no record there even after
  // hiding has had its chance to save them again.
  ASSERT_EQ(model->store()->editorSessions(std::nullopt).size(), 1u);
  EXPECT_EQ(model->store()->editorSessions(std::nullopt)[0].text, "-- left open");
  host->show();
  openDatabase(file);
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  EXPECT_EQ(model->tabs().tabs()[0].editor()->script(), "-- left open");
}

TEST_F(MenuBarTest, FormatHasOneKeyAndTheButtonNamesIt) {
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  connectShop();
  choose("New SQL Tab");
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  document->setText(u"select name from users");
  settle();
  commands->rebuild();
  auto* editor = view->findChild<EditorTabView*>();
  ASSERT_TRUE(editor);
  auto* format = editor->findChild<QToolButton*>("formatButton");
  ASSERT_TRUE(format);
  EXPECT_EQ(item("Format")->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+F");
  EXPECT_EQ(format->toolTip(), "Format  (Ctrl+Shift+F)");
  // A picture is saved only when the variable names a directory; unset or empty, the test runs the
  // same without it.
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    host->grab().save(QString::fromUtf8(shots) + QStringLiteral("/window-editor.png"));
  auto* text = editor->editor()->textView();
  text->setFocus();
  settle();
  int formats = document->formatRequestID;
  // Ctrl+Shift+L must leave the counter alone, while Ctrl+Shift+F below must raise it by exactly
  // one. Two handlers for the same press would raise it by two.
  QTest::keyClick(text, Qt::Key_L, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_EQ(document->formatRequestID, formats);
  QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
  settle();
  EXPECT_EQ(document->formatRequestID, formats + 1);
}

// Explain is an item of the Query menu with its key (Ctrl+E, rebindable in the settings):
// the editor's button names it, and the key explains the focused editor's statement.
TEST_F(MenuBarTest, ExplainIsInTheQueryMenuWithItsKey) {
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  connectShop();
  choose("New SQL Tab");
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  document->setText(u"select name from users");
  settle();
  commands->rebuild();
  ASSERT_TRUE(item("Explain"));
  EXPECT_EQ(item("Explain")->shortcut().toString(QKeySequence::NativeText), "Ctrl+E");
  EXPECT_TRUE(item("Explain")->isEnabled());
  auto* editor = view->findChild<EditorTabView*>();
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->findChild<QToolButton*>("explainButton")->toolTip(), "Explain  (Ctrl+E)");
  auto* text = editor->editor()->textView();
  text->setFocus();
  settle();
  QTest::keyClick(text, Qt::Key_E, Qt::ControlModifier);
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !document->results.empty(); }));
  // rfind with position 0 matches only at the start, so this checks that the statement that was
  // run begins with EXPLAIN.
  EXPECT_EQ(document->results.front().sql.rfind("EXPLAIN", 0), 0u) << document->results.front().sql;
}

// Toggle Comment and completion read the text as the session's engine (SQLite) does: a
// "--" inside a string is no marker, and inside a string or a comment no list opens.
TEST_F(MenuBarTest, ToggleCommentAndCompletionReadTheTextAsTheEngineDoes) {
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  connectShop();
  choose("New SQL Tab");
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  commands->rebuild();
  auto* tab = view->findChild<EditorTabView*>();
  ASSERT_TRUE(tab);
  auto* text = tab->editor()->textView();
  text->setFocus();
  settle();
  // Ctrl+End moves the cursor to the end of the document and drops the selection the toggle
  // leaves. Without it, the next typed text would replace the selected lines.
  auto toggle = [&] {
    QTest::keyClick(text, Qt::Key_Slash, Qt::ControlModifier);
    settle();
    QTest::keyClick(text, Qt::Key_End, Qt::ControlModifier);  // the toggled lines stay selected
  };
  QTest::keyClicks(text, "select 1");
  toggle();
  EXPECT_EQ(document->text, u"-- select 1");
  toggle();
  EXPECT_EQ(document->text, u"select 1");
  QTest::keyClick(text, Qt::Key_Return);
  // The quote opened here is closed only on the next line, so the "-- b'" typed there is part of a
  // string that spans two lines. Toggling it must leave the text alone, although the line looks
  // like a comment.
  QTest::keyClicks(text, "select 'a");
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClicks(text, "-- b'");
  toggle();  // the line is inside the string
  EXPECT_EQ(document->text, u"select 1\nselect 'a\n-- b'");

  auto* popup = tab->editor()->popup();
  QTest::keyClick(text, Qt::Key_Return);
  QTest::keyClicks(text, "select * from us");
  ASSERT_TRUE(popup->isVisible());
  const auto& items = popup->model().items();
  ASSERT_FALSE(items.empty());
  // The table's name comes from the connected database's schema, so this also shows that
  // completion has the session's objects.
  EXPECT_EQ(items.front().display, "users");
  // The list is as wide as its widest row and shows no scroll bar for a few rows.
  QApplication::processEvents();
  // The needed width is measured with the delegate's own rowWidth and the list's font, over both
  // the name and the detail text of each row.
  int widest = 0;
  for (const auto& item : items)
    widest = std::max(widest, CompletionRowDelegate::rowWidth(QString::fromStdString(item.display),
                                                              QString::fromStdString(item.detail),
                                                              popup->list()->font()));
  // The viewport is compared rather than the list, because it leaves out the frame and the space a
  // scroll bar would take.
  EXPECT_GE(popup->list()->viewport()->width(), widest);
  EXPECT_FALSE(popup->list()->verticalScrollBar()->isVisible());
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots) {
    popup->panel()->grab().save(QString::fromUtf8(shots) + QStringLiteral("/editor-completion.png"));
    host->grab().save(QString::fromUtf8(shots) + QStringLiteral("/editor-completion-window.png"));
  }
  // The rest of the name is typed by hand instead of accepting the suggestion, and then a string
  // is opened. The prefix "us" is the same one that brought up the list above, so only its place
  // inside the quotes can keep the list closed.
  QTest::keyClicks(text, "ers where name = 'us");
  EXPECT_FALSE(popup->isVisible());  // inside the string
  QTest::keyClick(text, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_FALSE(popup->isVisible());  // not even when asked for
  QTest::keyClicks(text, "' -- us");
  EXPECT_FALSE(popup->isVisible());  // inside the comment
  // The full text shows that neither the list nor the request for it inserted anything of its own.
  EXPECT_EQ(document->text, u"select 1\nselect 'a\n-- b'\nselect * from users where name = 'us' -- us");
}

// Every menu title and every item of a menu has an Alt letter of its own; Alt with a title's
// letter opens that menu, and F10 reaches the menu bar.
TEST_F(MenuBarTest, AltMnemonicsOpenTheMenusAndF10ReachesTheBar) {
  // Returns the letter after the first single &, in lower case, or a null QChar if there is none.
  // A doubled && stands for a literal ampersand and both characters are skipped, so "A && &B"
  // gives b. The loop stops one short of the end, so a trailing & is not read past.
  auto mnemonic = [](const QString& text) -> QChar {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
      if (text[i] != QLatin1Char('&')) continue;
      if (text[i + 1] != QLatin1Char('&')) return text[i + 1].toLower();
      ++i;
    }
    return {};
  };
  QString titles;
  for (auto* title : host->menuBar()->actions()) {
    QChar key = mnemonic(title->text());
    ASSERT_FALSE(key.isNull()) << title->text().toStdString();
    EXPECT_FALSE(titles.contains(key)) << title->text().toStdString();
    titles += key;
    // Starts empty for each menu, because a letter has to be unique only among the items shown
    // together.
    QString items;
    for (auto* action : title->menu()->actions()) {
      if (action->isSeparator()) continue;
      QChar letter = mnemonic(action->text());
      ASSERT_FALSE(letter.isNull()) << action->text().toStdString();
      EXPECT_FALSE(items.contains(letter)) << action->text().toStdString();
      items += letter;
    }
  }
  // The letters of File, Edit, View, Query, Database, Intelligence and Help in bar order; Query
  // has q and Database d.
  EXPECT_EQ(titles, "fevqdih");
  EXPECT_EQ(item("New Connection\xE2\x80\xA6")->text(), "&New Connection\xE2\x80\xA6");

  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  QTest::keyClick(host.get(), Qt::Key_F10);
  auto* file = commands->menu("File");
  EXPECT_TRUE(pumpUntil([&] { return file->isVisible(); }, std::chrono::seconds(2)));
  file->close();
  settle();
  // Closing a popup can leave the host without activation, and Alt+Q would then not reach the menu
  // bar.
  QApplication::setActiveWindow(host.get());
  ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == host.get(); }));
  QTest::keyClick(host.get(), Qt::Key_Q, Qt::AltModifier);
  auto* query = commands->menu("Query");
  EXPECT_TRUE(pumpUntil([&] { return query->isVisible(); }, std::chrono::seconds(2)));
  query->close();
  settle();
}

// The recursive query has no end condition, and count(*) has to read all of it before giving a
// row, so it cannot finish by itself. If isRunning() turns false after Escape, the statement was
// stopped.
TEST_F(MenuBarTest, EscapeStopsTheRunningStatementOfTheFocusedTab) {
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  connectShop();
  choose("New SQL Tab");
  auto document = model->tabs().activeTab()->editor();
  document->setText(u"WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT count(*) FROM c");
  settle();
  choose("Run");
  // Waits until the statement is really running, so that Escape has something to stop.
  ASSERT_TRUE(pumpUntil([&] { return document->isRunning(); }));
  settle();
  auto* editor = view->findChild<EditorTabView*>()->editor();
  editor->setFocus();
  QTest::keyClick(editor, Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning(); }));
  ASSERT_FALSE(document->results.empty());
  // The stopped run keeps its result entry, but that entry must not be marked complete, or a
  // partial run would pass for a finished one.
  EXPECT_NE(document->results.back().buffer->state().kind, ResultBuffer::State::Kind::complete);
}

TEST_F(MenuBarTest, TheResultChartsCloseButtonClosesIt) {
  host->show();
  connectShop();
  choose("New SQL Tab");
  auto document = model->tabs().activeTab()->editor();
  document->setText(u"SELECT name, id FROM users");
  settle();
  choose("Run");
  ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !document->results.empty(); }));
  settle();
  QAbstractButton* chart = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    // The button is looked up again at each try, as it may be created or enabled only after the
    // result has been shown.
    chart = view->findChild<QAbstractButton*>("chartAction");
    return chart && chart->isEnabled();
  }));
  chart->click();
  QDialog* sheet = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    for (auto* d : view->findChildren<QDialog*>())
      if (d->isVisible() && d->findChild<QPushButton*>("closeButton")) sheet = d;
    return sheet != nullptr;
  }));
  // Closing may delete the dialog or merely hide it. The QPointer turns null in the first case, so
  // both count as closed without touching freed memory.
  QPointer<QDialog> guard(sheet);
  sheet->findChild<QPushButton*>("closeButton")->click();
  settle();
  EXPECT_TRUE(!guard || !guard->isVisible());
}

TEST_F(MenuBarTest, EditCopyTakesTheWholeGridSelectionTabSeparated) {
  host->show();
  connectShop();
  view->open(model->connection().objects().front());
  settle();
  DataGridView* grid = nullptr;
  ASSERT_TRUE(pumpUntil([&] {
    // The grid can exist before its rows have loaded, so selecting waits for all three.
    grid = view->findChild<DataGridView*>("tableGrid");
    return grid && grid->model()->rowCount() == 3;
  }));
  grid->setFocus();
  grid->selectAll();
  // Emptied first so that text from an earlier copy cannot satisfy the check.
  QApplication::clipboard()->clear();
  choose("Copy");
  // Cells are joined by tabs and rows by newlines, with no header line and no newline after the
  // last row.
  EXPECT_EQ(QApplication::clipboard()->text(), "1\tada\n2\tgrace\n3\tlinus");
  grid->clearSelection();
  // Only row 1, column 1 is selected, so Ctrl+C must give the bare name, without the id beside it.
  grid->selectionModel()->select(grid->model()->index(1, 1), QItemSelectionModel::Select);
  QTest::keyClick(grid, Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "grace");
}

// The name stored in the file for a user, read with SQLite itself.
std::string storedName(const std::string& file, int id) {
  sqlite3* db = nullptr;
  std::string name;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM users WHERE id = ?", -1, &statement, nullptr);
    sqlite3_bind_int(statement, 1, id);
    if (sqlite3_step(statement) == SQLITE_ROW) name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    sqlite3_finalize(statement);
  }
  // Called even when opening failed, since SQLite may hand back a handle in that case which still
  // has to be released.
  sqlite3_close(db);
  return name;
}

// The table tab's staged edits are written by the Apply key and dropped by the menu's
// Discard; both items, and their palette entries, are enabled only while edits are staged.
TEST_F(MenuBarTest, ApplyAndDiscardReachTheTableTabsStagedEdits) {
  host->show();
  host->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
  // Made here rather than through connectShop(), because storedName() needs the file's path.
  const std::string file = makeDatabase("staged.sqlite",
                                        "CREATE TABLE users(id INTEGER PRIMARY KEY, name TEXT);"
                                        "INSERT INTO users(name) VALUES ('ada'), ('grace'), ('linus');");
  openDatabase(file);
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().objects().empty(); }));
  settle();
  view->open(model->connection().objects().front());
  settle();
  DataGridView* grid = nullptr;
  auto table = [&] { return model->tabs().activeTab() ? model->tabs().activeTab()->table() : nullptr; };
  // Finds the grid again each time and is true only once the three rows, the table's detail and
  // the edit state are in place and no apply, load or count is under way. It is used both before
  // the first edit and after the write, when the rows are read again.
  auto ready = [&] {
    grid = view->findChild<DataGridView*>("tableGrid");
    auto state = table();
    return grid && grid->model()->rowCount() == 3 && state && state->detail && state->edits()->isResolved() &&
           !state->edits()->isApplying() && !state->buffer->isConsuming() && !state->isCounting();
  };
  ASSERT_TRUE(pumpUntil(ready));
  // The pointers are kept for the whole test, across several rebuilds, so it relies on a rebuild
  // updating these actions rather than replacing them.
  QAction* apply = item("Apply Changes");
  QAction* discard = item("Discard Changes");
  ASSERT_TRUE(apply && discard);
  commands->rebuild();
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_FALSE(discard->isEnabled());
  EXPECT_EQ(apply->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+A");
  EXPECT_EQ(discard->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+D");

  // A cell typed as a user does: F2, the text, Return.
  auto type = [&](int row, const QString& text) {
    // A closed cell editor is removed by a deferred delete. It is flushed here so that the search
    // below cannot pick up the editor of the previous cell.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the last editor is gone
    grid->setCurrentIndex(grid->model()->index(row, 1));
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    for (auto* line : grid->viewport()->findChildren<QLineEdit*>())
      if (line->isVisible()) editor = line;
    ASSERT_TRUE(editor);
    editor->selectAll();
    QTest::keyClicks(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    settle();
  };
  type(1, "hopper");
  ASSERT_EQ(table()->edits()->pendingCount(), 1u);
  // No rebuild() is called here, so staging an edit has to enable the items by itself.
  ASSERT_TRUE(pumpUntil([&] { return apply->isEnabled() && discard->isEnabled(); }));
  // Row 1 is the user with id 2, so the new name is looked for in the file under that id. This
  // proves the write itself, apart from what the grid shows.
  QTest::keyClick(grid, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  ASSERT_TRUE(pumpUntil([&] { return storedName(file, 2) == "hopper"; })) << storedName(file, 2);
  // Once written, the rows are read again: the grid shows the file's text with nothing staged.
  ASSERT_TRUE(pumpUntil([&] {
    return ready() && table()->edits()->pendingCount() == 0 && grid->model()->index(1, 1).data().toString() == "hopper";
  }));
  EXPECT_FALSE(apply->isEnabled());

  // A second edit, on row 0 with id 1, is staged to be thrown away. The earlier, applied edit
  // stays in the file for comparison.
  type(0, "bob");
  ASSERT_EQ(table()->edits()->pendingCount(), 1u);
  // The palette lists both, enabled now that an edit is staged.
  view->menuActions().commandPalette();
  settle();
  auto* palette = view->sheets()->sheet(WindowSheet::commandPalette);
  ASSERT_TRUE(palette);
  auto* list = palette->findChild<QListWidget*>("paletteList");
  ASSERT_TRUE(list);
  std::set<QString> actions;
  // The entries are identified by the action ID kept under Qt::UserRole, so the check does not
  // depend on their visible wording.
  for (int i = 0; i < list->count(); ++i) actions.insert(list->item(i)->data(Qt::UserRole).toString());
  EXPECT_TRUE(actions.contains("apply_changes"));
  EXPECT_TRUE(actions.contains("discard_changes"));
  QTest::keyClick(list, Qt::Key_Escape);
  settle();

  choose("Discard Changes");
  EXPECT_EQ(table()->edits()->pendingCount(), 0u);
  // Discard must put the old text back in the grid, and the file must show that bob was not
  // written while the hopper applied earlier stayed.
  EXPECT_EQ(grid->model()->index(0, 1).data().toString(), "ada");
  EXPECT_EQ(storedName(file, 1), "ada");
  EXPECT_EQ(storedName(file, 2), "hopper");
  commands->rebuild();
  EXPECT_FALSE(apply->isEnabled());
  EXPECT_FALSE(discard->isEnabled());
}

}  // namespace
}  // namespace orvel::testing

namespace orvel::testing {
namespace {

// Works on the view alone, with no main window or menu bar: opening a file is called directly on
// the view.
class OpeningFilesTest : public WindowShellTest {};

TEST_F(OpeningFilesTest, AFileThatIsNotADatabaseIsNamedInTheError) {
  auto file = dir / "notes.sqlite";
  // The stream is a temporary, destroyed at the end of this statement, so the text is flushed and
  // the file closed before it is opened as a database.
  std::ofstream(file) << "these are my notes, not a database, and they go on for a while to fill a page";
  view->show();
  openDatabase(file.string());
  ASSERT_FALSE(model->connection().session());
  ASSERT_TRUE(model->connection().errorMessage());
  // The message must hold both the file's name and the reason, so the user can tell which file was
  // refused and why.
  EXPECT_NE(model->connection().errorMessage()->find("notes.sqlite"), std::string::npos)
      << *model->connection().errorMessage();
  EXPECT_NE(model->connection().errorMessage()->find("is not a SQLite database"), std::string::npos)
      << *model->connection().errorMessage();
}

TEST_F(OpeningFilesTest, OpeningAnotherFileAsksFirstWhenTabsHoldUnsavedText) {
  view->show();
  openDatabase(makeDatabase("one.sqlite", "CREATE TABLE a(x)"));
  model->tabs().newQueryTab();
  model->tabs().activeTab()->editor()->setText(u"SELECT 'unsaved work'");
  settle();
  auto second = makeDatabase("two.sqlite", "CREATE TABLE b(x)");
  // This call goes through the view's own check for unsaved text, so it may stop at the alert
  // instead of connecting.
  view->openSQLiteFile(QString::fromStdString(second));
  settle();
  auto* alert = shown<QMessageBox>("unsavedChangesAlert");
  ASSERT_TRUE(alert);
  button(alert, "Cancel")->click();
  settle();
  // Cancel must not have started a connection in the background, and the tab with its text must
  // still be there.
  EXPECT_FALSE(model->connection().isConnecting());
  EXPECT_EQ(model->tabs().tabs().size(), 1u);  // still the first database with its tab
  view->openSQLiteFile(QString::fromStdString(second));
  settle();
  alert = shown<QMessageBox>("unsavedChangesAlert");
  ASSERT_TRUE(alert);
  button(alert, "Close Anyway")->click();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting() && model->connection().session(); }));
  settle();
  // Either outcome is accepted: no tabs at all, or a first tab without unsaved changes. What must
  // not happen is the unsaved text coming along to the second database.
  EXPECT_TRUE(model->tabs().tabs().empty() || !WorkspaceTabs::hasUnsavedChanges(model->tabs().tabs().front()));
}

// "Close Anyway" on opening another file closes the tabs it named: back on the first file,
// the tab without changes returns and the closed one does not.
TEST_F(OpeningFilesTest, TabsClosedAnywayOnOpeningAnotherFileDoNotComeBack) {
  view->show();
  auto one = makeDatabase("one.sqlite", "CREATE TABLE a(x)");
  openDatabase(one);
  model->tabs().newQueryTab();
  // The first tab stays empty and so has no changes; its ID is kept to recognise it after the
  // return. The second tab, active from here on, gets the unsaved text.
  auto kept = model->tabs().activeTab()->editor()->id;
  model->tabs().newQueryTab();
  settle();
  auto* editor = qobject_cast<EditorTabView*>(view->detailArea()->panes()->rows().at(0).at(0)->tabContent());
  ASSERT_TRUE(editor);
  // The text is typed into the real editor widget rather than set on the document, so it takes the
  // path by which a user's typing is kept for later.
  editor->editor()->textView()->setFocus();
  QTest::keyClicks(editor->editor()->textView(), "SELECT 'unsaved work'");
  settle();
  view->openSQLiteFile(QString::fromStdString(makeDatabase("two.sqlite", "CREATE TABLE b(x)")));
  settle();
  auto* alert = shown<QMessageBox>("unsavedChangesAlert");
  ASSERT_TRUE(alert);
  button(alert, "Close Anyway")->click();
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting() && model->connection().session(); }));
  settle();
  openDatabase(one);
  ASSERT_TRUE(model->connection().session());
  // One tab is expected, not two: the closed one must also have left the store, or it would be
  // restored with the first file.
  ASSERT_EQ(model->tabs().tabs().size(), 1u);
  EXPECT_EQ(model->tabs().tabs()[0].editor()->id, kept);
}

}  // namespace
}  // namespace orvel::testing

#include <QPlainTextEdit>
#include <QToolButton>

#include "OrvelUI/Views/Shell/TabStrip.h"
#include "OrvelUI/Views/Shell/WorkspacePane.h"

namespace orvel::testing {
namespace {

// Tests of tab strips too narrow for their tabs, and of which pane a new tab goes to.
class TabOverflowTest : public WindowShellTest {};

// Too many tabs for the strip: a menu lists them all, and the active one is scrolled into view.
TEST_F(TabOverflowTest, HiddenTabsStayReachableAndTheActiveOneVisible) {
  view->resize(900, 600);
  view->show();
  openDatabase(makeDatabase("many.sqlite", "CREATE TABLE t(x)"));
  for (int i = 0; i < 20; ++i) model->tabs().newQueryTab();
  // Events are handled, 20 ms pass and events are handled again, so that layout and scrolling that
  // wait for a short timer are done before positions are measured.
  settle();
  QTest::qWait(20);
  settle();
  auto* strip = view->findChild<TabStrip*>();
  ASSERT_TRUE(strip);
  ASSERT_TRUE(strip->overflowButton()->isVisible());
  // A chip counts as in view when its centre lies between the strip's left edge and the overflow
  // button. A chip 120 wide starting at -40 has its centre at 20 and counts; starting at -80, its
  // centre is at -20 and it does not. A missing chip counts as out of view.
  auto centreInStrip = [&](const std::string& tabID) {
    auto* chip = strip->chip(tabID);
    if (!chip) return false;
    int x = chip->mapTo(strip, QPoint(chip->width() / 2, 0)).x();
    return x >= 0 && x < strip->overflowButton()->mapTo(strip, QPoint(0, 0)).x();
  };
  EXPECT_TRUE(centreInStrip(*model->tabs().activeTabID()));
  auto first = model->tabs().tabs().front().id();
  // The first tab must really be out of view here, or scrolling it back below would prove nothing.
  EXPECT_FALSE(centreInStrip(first));
  auto* menu = strip->overflowButton()->menu();
  // Emitted by hand so that a menu filled on opening has its entries without being shown. It lists
  // all 20 tabs, and the first entry is the first tab.
  Q_EMIT menu->aboutToShow();
  ASSERT_EQ(menu->actions().size(), 20);
  menu->actions().front()->trigger();
  settle();
  QTest::qWait(20);
  settle();
  EXPECT_EQ(model->tabs().activeTabID(), first);
  EXPECT_TRUE(centreInStrip(first));

  // Each tab opened one by one, as a user opens them, is scrolled into view at once.
  for (int i = 0; i < 3; ++i) {
    // Unlike the batch above there is no extra wait, so the scroll has to be finished once the
    // pending events are handled.
    model->tabs().newQueryTab();
    settle();
    EXPECT_TRUE(centreInStrip(*model->tabs().activeTabID())) << i;
  }
}

// With two panes, a tab opened while the second has the focus is opened and selected there.
TEST_F(TabOverflowTest, ATabOpenedInTheOtherPaneIsSelectedThere) {
  view->resize(1200, 700);
  view->show();
  openDatabase(makeDatabase("two.sqlite", "CREATE TABLE t(x)"));
  model->tabs().newQueryTab();
  settle();
  auto first = model->tabs().groups().front().id;
  model->tabs().splitRight(first);
  settle();
  ASSERT_EQ(model->tabs().groups().size(), 2u);
  auto second = model->tabs().groups().back().id;
  for (int i = 0; i < 12; ++i) model->tabs().newQueryTab();
  settle();
  auto opened = *model->tabs().activeTabID();
  EXPECT_EQ(model->tabs().group(second)->activeTabID, opened);
  TabStrip* strip = nullptr;
  // Each pane has its own strip, so the right one is found by asking which holds the new tab's
  // chip.
  for (auto* s : view->findChildren<TabStrip*>())
    if (s->chip(opened)) strip = s;
  ASSERT_TRUE(strip);
  auto* chip = strip->chip(opened);
  EXPECT_TRUE(chip->isActive());
  int x = chip->mapTo(strip, QPoint(chip->width() / 2, 0)).x();
  // The usable part ends at the overflow button when it is shown, otherwise at the strip's own
  // edge.
  int end = strip->overflowButton()->isVisible() ? strip->overflowButton()->mapTo(strip, QPoint(0, 0)).x()
                                                 : strip->width();
  EXPECT_TRUE(x >= 0 && x < end) << x << " of " << end;
}

// The pane a user works in is the one whose widget has the keyboard focus, however it got
// there (a click, the Tab key, a shortcut): a tab opened then opens and is selected there.
TEST_F(TabOverflowTest, ATabOpensInThePaneThatHasTheKeyboardFocus) {
  view->resize(1200, 700);
  view->show();
  openDatabase(makeDatabase("focus.sqlite", "CREATE TABLE t(x)"));
  model->tabs().newQueryTab();
  settle();
  auto first = model->tabs().groups().front().id;
  model->tabs().splitRight(first);
  settle();
  ASSERT_EQ(model->tabs().groups().size(), 2u);
  auto second = model->tabs().groups().back().id;
  // The first pane starts out as the focused one, so the change checked below comes from moving
  // the keyboard focus to the second.
  ASSERT_EQ(model->tabs().focusedGroupID(), first);
  WorkspacePane* secondPane = nullptr;
  for (auto* pane : view->findChildren<WorkspacePane*>())
    if (pane->groupID() == second) secondPane = pane;
  ASSERT_TRUE(secondPane);
  auto* editor = secondPane->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(editor);
  view->activateWindow();
  // The focus is given directly with the Tab key's reason and no mouse press, so a pane that
  // noticed only clicks would fail here.
  editor->setFocus(Qt::TabFocusReason);
  settle();
  EXPECT_EQ(model->tabs().focusedGroupID(), second);

  model->tabs().newQueryTab();
  settle();
  auto opened = *model->tabs().activeTabID();
  // The model and the widget are checked separately: the second group must record the new tab as
  // active, and the chip in that pane's strip must show it.
  EXPECT_EQ(model->tabs().group(second)->activeTabID, opened);
  auto* chip = secondPane->findChild<TabStrip*>()->chip(opened);
  ASSERT_TRUE(chip);
  EXPECT_TRUE(chip->isActive());
}

}  // namespace
}  // namespace orvel::testing
