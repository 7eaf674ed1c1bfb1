#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <QApplication>
#include <QToolButton>
#include <QCheckBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QScreen>
#include <QtEndian>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "OrvelAI/MCPServerConnection.h"
#include "OrvelApp/CommandLine.h"
#include "OrvelApp/DizuvADApp.h"
#include "OrvelApp/EarlyStart.h"
#include "OrvelCore/DiagnosticLog.h"
#include "OrvelPlatform/InstanceRendezvous.h"
#include "OrvelPlatform/testing/Patience.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"
#include "OrvelStore/OrvelStore.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelUI/Views/Common/ScreenFit.h"
#include "OrvelUI/Views/Settings/SettingsPanes.h"
#include "OrvelUI/Views/Settings/ShortcutSettingsView.h"
#include "OrvelUI/Views/Shell/TabStrip.h"
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <functional>
#include "OrvelUI/Views/Commands/WorkspaceCommands.h"
#include "OrvelUI/Views/Shell/AboutSheetView.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"
#include "OrvelUI/Views/DataSource/AlertDataSourceWriteConfirmer.h"

using namespace orvel;
using namespace std::chrono_literals;

namespace {

// A connection whose close takes far longer than quitting may wait.
struct HangingConnection : DriverConnection {
  Stream<ResultEvent> execute(std::string) override {
    return Stream<ResultEvent>::failing(DriverError::notConnected());
  }
  void cancelCurrentQuery() override {}
  void setDatabase(const std::string&) override {}
  std::shared_ptr<Introspector> introspector() override { return nullptr; }
  bool ping() override { return true; }
  void close() override { std::this_thread::sleep_for(6s); }
};
struct HangingDialect : SQLDialect {
  std::string quoteIdentifier(std::string_view id) const override { return std::string(id); }
  std::string limitClause(long long n) const override { return "LIMIT " + std::to_string(n); }
};
struct HangingDriver : DatabaseDriver {
  DriverID id() const override { return DriverID::dynamodb; }
  std::string displayName() const override { return "Hanging"; }
  Capabilities capabilities() const override { return {}; }
  const SQLDialect& dialect() const override {
    static HangingDialect d;
    return d;
  }
  std::shared_ptr<DriverConnection> connect(const ConnectionConfig&) const override {
    return std::make_shared<HangingConnection>();
  }
};

QStringList menuTexts(QMainWindow* window) {
  QStringList texts;
  for (auto* menu : window->menuBar()->findChildren<QMenu*>())
    for (auto* action : menu->actions())
      if (!action->isSeparator()) texts << QString(action->text()).remove(QLatin1Char('&'));  // less the Alt letter
  return texts;
}

// Closes the main window from the event loop and measures how long quitting takes.
std::chrono::steady_clock::duration quitDuration(DizuvADApp& app) {
  auto start = std::chrono::steady_clock::now();
  QTimer::singleShot(0, [&] {
    start = std::chrono::steady_clock::now();
    app.mainWindow()->close();
  });
  QCoreApplication::exec();
  return std::chrono::steady_clock::now() - start;
}

}  // namespace

TEST(DizuvADApp, MainWindowSizesMenusAndQuitWithoutConnections) {
  DizuvADApp app;
  app.showMainWindow();
  auto* window = app.mainWindow();
  ASSERT_TRUE(window);
  // As large as asked where the screen has the room, and within the screen where it has
  // not (the test screen is narrower than 1240).
  const QRect room = window->screen()->availableGeometry();
  EXPECT_EQ(window->size(), QSize(1240, 800).boundedTo(roomOnScreen(*window)));
  EXPECT_EQ(window->minimumSize(), QSize(900, 560).boundedTo(roomOnScreen(*window)));
  EXPECT_LE(window->frameGeometry().width(), room.width());
  EXPECT_LE(window->frameGeometry().height(), room.height());
  auto texts = menuTexts(window);
  for (const char* item :
       {"About DizuvAD", "Check for Updates\xE2\x80\xA6", "DizuvAD Documentation", "Keyboard Shortcuts"})
    EXPECT_EQ(texts.count(QString::fromUtf8(item)), 1) << item;

  auto elapsed = quitDuration(app);
  EXPECT_TRUE(app.delegate().isTerminating());
  EXPECT_LT(elapsed, 1500ms);  // nothing to close: the reply comes at once
}

// A window without diagrams pays nothing for them: the program does not load the web engine
// and makes no OpenGL context (with the software rasteriser it would bring) while it starts.
TEST(DizuvADApp, TheMainWindowStartsWithoutTheWebEngineOrAnOpenGLContext) {
  DizuvADApp app;
  app.showMainWindow();
  QTest::qWait(50);
  EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line))
    for (const char* library : {"libQt6WebEngine", "libQt6Quick", "libLLVM", "swrast_dri"})
      EXPECT_EQ(line.find(library), std::string::npos) << line;
}

TEST(DizuvADApp, FileNewConnectionOpensTheConnectionSheetWithCtrlShiftN) {
  DizuvADApp app;
  app.showMainWindow();
  auto* workspace = app.mainWindow()->findChild<WorkspaceView*>("workspace");
  ASSERT_TRUE(workspace);
  QAction* item = nullptr;
  for (auto* menu : app.mainWindow()->menuBar()->findChildren<QMenu*>())
    for (auto* action : menu->actions())
      if (QString(action->text()).remove(QLatin1Char('&')) == QString::fromUtf8("New Connection\xE2\x80\xA6")) item = action;
  ASSERT_TRUE(item);
  EXPECT_EQ(item->shortcut().toString(QKeySequence::NativeText), "Ctrl+Shift+N");
  item->trigger();
  ASSERT_TRUE(workspace->state().connectionSheetTarget());
  EXPECT_TRUE(workspace->state().connectionSheetTarget()->isNew());
  workspace->state().setConnectionSheetTarget(std::nullopt);
}

TEST(DizuvADApp, TheMainWindowOpensTheStoreAndInstallsTheHistorySink) {
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  QueryService::setHistorySink(nullptr);
  {
    DizuvADApp app;
    app.showMainWindow();
    EXPECT_TRUE(app.storeError().isEmpty()) << app.storeError().toStdString();
    EXPECT_TRUE(QueryService::historySink());
    EXPECT_TRUE(QueryService::dangerConfirmer());
    EXPECT_TRUE(
        std::dynamic_pointer_cast<AlertDataSourceWriteConfirmer>(WorkspaceDataSources::dataSourceWriteConfirmer()));
    EXPECT_TRUE(std::filesystem::exists(data / "DizuvAD" / "store.sqlite"));
  }
  QueryService::setHistorySink(nullptr);
  // A store that cannot be opened is shown in the window instead of the workspace.
  std::filesystem::remove_all(data);
  std::filesystem::create_directories(data);
  std::ofstream(data / "DizuvAD") << "a file where the folder should be";
  {
    DizuvADApp app;
    app.showMainWindow();
    EXPECT_FALSE(app.storeError().isEmpty());
    EXPECT_TRUE(app.mainWindow()->findChild<QLabel*>("storeError"));
  }
  std::filesystem::remove_all(data);
}

// Reset Local Data deletes the store's files, then quits the usual way; the next start
// opens an empty store.
TEST(DizuvADApp, ResetLocalDataDeletesTheStoreAndQuits) {
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  QueryService::setHistorySink(nullptr);
  {
    DizuvADApp app;
    app.showMainWindow();
    auto* window = app.mainWindow();
    ASSERT_TRUE(window->workspace());
    auto store = window->workspace()->viewModel()->store();
    ASSERT_TRUE(store);
    SavedQuery kept;
    kept.id = Uuid::random();
    kept.name = "to be forgotten";
    kept.sql = "SELECT 1";
    store->saveSavedQuery(kept);
    store.reset();
    ASSERT_TRUE(std::filesystem::exists(data / "DizuvAD" / "store.sqlite-wal"));

    window->move(300, 200);
    app.showSettingsWindow();
    ASSERT_TRUE(app.settingsWindow());
    EXPECT_GE(app.settingsWindow()->width(), 460);
    // Over the window it was opened from.
    EXPECT_TRUE(window->frameGeometry().contains(app.settingsWindow()->frameGeometry().center()))
        << app.settingsWindow()->frameGeometry().x() << "," << app.settingsWindow()->frameGeometry().y();
    EXPECT_FALSE(app.delegate().isTerminating());
    EXPECT_EQ(app.resetLocalData(), std::nullopt);
    for (const char* name : {"store.sqlite", "store.sqlite-wal", "store.sqlite-shm"})
      EXPECT_FALSE(std::filesystem::exists(data / "DizuvAD" / name)) << name;
    EXPECT_TRUE(app.delegate().isTerminating()) << "the reset does not quit";
    EXPECT_FALSE(QueryService::historySink());
    // The quit ends the event loop once the connections are closed; no later test meets it.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { ADD_FAILURE() << "the quit never came"; QCoreApplication::quit(); });
    guard.start(orvel::testing::kPatience);
    QCoreApplication::exec();
  }
  QueryService::setHistorySink(nullptr);
  {
    // Started again: an empty store.
    DizuvADApp app;
    app.showMainWindow();
    ASSERT_TRUE(app.mainWindow()->workspace());
    auto fresh = app.mainWindow()->workspace()->viewModel()->store();
    ASSERT_TRUE(fresh);
    EXPECT_TRUE(fresh->savedQueries(std::nullopt).empty());
  }
  QueryService::setHistorySink(nullptr);
  std::filesystem::remove_all(data);
}

TEST(DizuvADApp, QuitGivesUpOnAHangingCloseAfterThreeSeconds) {
  DriverRegistry::registerDriver<HangingDriver>();
  ConnectionConfig config;
  config.driver = DriverID::dynamodb;
  ConnectionManager::shared().open(config, std::nullopt, false, false);
  DizuvADApp app;
  app.showMainWindow();
  auto elapsed = quitDuration(app);
  EXPECT_GE(elapsed, 2900ms);
  EXPECT_LT(elapsed, 5500ms);
}

TEST(DizuvADApp, DetachedTabWindowShowsANoticeForAMissingTab) {
  DizuvADApp app;
  for (const char* id : {"", "editor:nope"}) {
    auto* window = app.openDetachedTab(id);
    EXPECT_EQ(window->size(), QSize(900, 620).boundedTo(roomOnScreen(*window)));  // within the test's screen
    auto* notice = window->findChild<QLabel*>("notice");
    ASSERT_TRUE(notice);
    EXPECT_FALSE(notice->text().isEmpty());
    delete window;
  }
}

// A SQLite file holding one table, its folder made when missing.
bool makeDatabase(const std::filesystem::path& file) {
  std::filesystem::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  bool made = sqlite3_open(file.c_str(), &db) == SQLITE_OK &&
              sqlite3_exec(db, "CREATE TABLE t(x)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return made;
}

bool pumpUntil(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Help's Keyboard Shortcuts opens the settings window at the shortcuts, and brings them to
// the front of a settings window already open at another pane; Settings… opens it as it was.
TEST(DizuvADApp, HelpsKeyboardShortcutsShowsTheShortcuts) {
  DizuvADApp app;
  app.showMainWindow();
  auto item = [&](const QString& title) {
    QAction* found = nullptr;
    for (auto* menu : app.mainWindow()->menuBar()->findChildren<QMenu*>())
      for (auto* action : menu->actions())
        if (QString(action->text()).remove(QLatin1Char('&')) == title) found = action;
    return found;
  };
  auto* settingsItem = item(QString::fromUtf8("Settings\xE2\x80\xA6"));
  auto* shortcutsItem = item("Keyboard Shortcuts");
  ASSERT_TRUE(settingsItem && shortcutsItem);
  settingsItem->trigger();
  ASSERT_TRUE(pumpUntil([&] { return app.settingsWindow() && app.settingsWindow()->isVisible(); }));
  auto* panes = app.settingsWindow()->panes();
  EXPECT_NE(panes->currentWidget(), panes->shortcuts()) << "Settings opens at its first pane";
  shortcutsItem->trigger();
  EXPECT_TRUE(pumpUntil([&] { return panes->currentWidget() == panes->shortcuts() && panes->shortcuts()->isVisible(); }));
  app.settingsWindow()->close();
  ASSERT_TRUE(pumpUntil([&] { return !app.settingsWindow(); }));
  shortcutsItem->trigger();
  ASSERT_TRUE(pumpUntil([&] { return app.settingsWindow() && app.settingsWindow()->isVisible(); }));
  EXPECT_EQ(app.settingsWindow()->panes()->currentWidget(), app.settingsWindow()->panes()->shortcuts());
}

// The settings window closes with Escape, as a dialog does, and with Ctrl+W.
TEST(DizuvADApp, TheSettingsWindowClosesWithEscapeOrCtrlW) {
  DizuvADApp app;
  for (auto [key, modifiers] : {std::pair{Qt::Key_Escape, Qt::NoModifier}, std::pair{Qt::Key_W, Qt::ControlModifier}}) {
    app.showSettingsWindow();
    QPointer<SettingsWindow> settings = app.settingsWindow();
    ASSERT_TRUE(settings);
    QApplication::setActiveWindow(settings);
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == settings; }));
    QTest::keyClick(settings, key, modifiers);
    EXPECT_TRUE(pumpUntil([&] { return !settings || !settings->isVisible(); })) << key;
  }
}

// A SQL editor tab moved to a window of its own keeps its document and runs statements
// on the main window's session; closing that window gives the tab back.
TEST(DizuvADApp, ATabMovedToANewWindowRunsThereAndComesBackWhenItCloses) {
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  QueryService::setHistorySink(nullptr);
  auto file = data / "detached.sqlite";
  ASSERT_TRUE(makeDatabase(file));
  {
    DizuvADApp app;
    app.showMainWindow();
    auto* workspace = app.mainWindow()->workspace();
    auto model = workspace->viewModel();
    workspace->openSQLiteFile(QString::fromStdString(file.string()));
    ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
    ASSERT_TRUE(model->connection().session()) << model->connection().errorMessage().value_or("");
    model->tabs().newQueryTab();
    auto tabID = *model->tabs().activeTabID();
    auto document = model->tabs().activeTab()->editor();
    document->setText(u"SELECT 40 + 2 AS answer");
    TabChip* chip = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      for (auto* c : workspace->findChildren<TabChip*>())
        if (c->tab().id() == tabID) chip = c;
      return chip != nullptr;
    }));
    auto menu = chip->makeContextMenu();
    QAction* move = nullptr;
    for (auto* action : menu->actions())
      if (action->text() == "Move to New Window") move = action;
    ASSERT_TRUE(move);
    move->trigger();
    DetachedTabWindow* detached = nullptr;
    ASSERT_TRUE(pumpUntil([&] {
      for (auto* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<DetachedTabWindow*>(w); d && d->tabID().toStdString() == tabID) detached = d;
      return detached != nullptr;
    }));
    EXPECT_TRUE(detached->showsTab());
    EXPECT_TRUE(model->tabs().detachedTabIDs().count(tabID));
    for (const auto& group : model->tabs().groups())
      EXPECT_EQ(std::count(group.tabIDs.begin(), group.tabIDs.end(), tabID), 0);

    // Run in the detached window, through its own editor.
    auto* editor = detached->findChild<EditorTabView*>();
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->editor()->textView()->toPlainText(), "SELECT 40 + 2 AS answer");
    auto* text = editor->editor()->textView();
    text->setFocus();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::ControlModifier);
    QApplication::sendEvent(text, &press);
    ASSERT_TRUE(pumpUntil([&] {
      return !document->results.empty() && !document->isRunning() &&
             document->results.back().buffer->state().kind == ResultBuffer::State::Kind::complete;
    }));
    const auto& rows = document->results.back().buffer->rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0].displayString(), "42");

    // Ctrl+W closes the window, as it closes a tab; the tab goes back to the main window.
    detached->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(detached));
    QTest::keyClick(detached, Qt::Key_W, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return model->tabs().detachedTabIDs().empty(); }));
    EXPECT_EQ(model->tabs().activeTabID(), tabID);
    EXPECT_TRUE(model->tabs().tab(tabID));
    model->connection().disconnect();
    pumpUntil([&] { return !model->connection().session(); });
  }
  ConnectionManager::shared().closeAll();
  QueryService::setHistorySink(nullptr);
  std::filesystem::remove_all(data);
}

// Help items that cannot do anything here say so instead of doing nothing.
TEST(DizuvADApp, CheckForUpdatesSaysWhatHappened) {
  DizuvADApp app;
  app.showMainWindow();
  app.mainWindow()->commands()->item(QString::fromUtf8("Check for Updates\xE2\x80\xA6"))->trigger();
  QMessageBox* notice = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (notice = app.mainWindow()->findChild<QMessageBox*>("updatesNotice")); }));
  EXPECT_TRUE(notice->isVisible());
  EXPECT_TRUE(notice->informativeText().contains(DizuvADApp::kVersion));
  notice->close();
  QueryService::setHistorySink(nullptr);
}

// The program as a file manager or a terminal starts it.
struct ProgramRun {
  int exitCode = -1;
  QString out;
  QString err;
};

ProgramRun runProgram(const QStringList& arguments, const QStringList& environment = {}) {
  QProcess process;
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  process.setProcessEnvironment(env);
  process.start(QStringLiteral(DIZUVAD_PROGRAM), arguments);
  EXPECT_TRUE(process.waitForFinished(120000)) << arguments.join(' ').toStdString();
  ProgramRun run;
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
  run.err = QString::fromLocal8Bit(process.readAllStandardError());
  return run;
}

TEST(CommandLine, HelpVersionAndOneFile) {
  // No display is needed to ask.
  auto version = runProgram({"--version"}, {"QT_QPA_PLATFORM=xcb", "DISPLAY="});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, QString("DizuvAD %1\n").arg(DizuvADApp::kVersion));
  auto help = runProgram({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  for (const char* part : {"--help", "--version", "[file]", "SQLite"})
    EXPECT_TRUE(help.out.contains(part)) << part << "\n" << help.out.toStdString();
  auto wrong = runProgram({"--no-such-option"});
  EXPECT_EQ(wrong.exitCode, 2);
  EXPECT_TRUE(wrong.err.contains("no-such-option")) << wrong.err.toStdString();
  EXPECT_EQ(runProgram({"a.db", "b.db"}).exitCode, 2);

  const struct {
    QStringList arguments;
    QString file;
  } cases[] = {{{"dizuvad"}, ""}, {{"dizuvad", "shop.sqlite"}, "shop.sqlite"}, {{"dizuvad", "--", "-odd.db"}, "-odd.db"}};
  for (const auto& c : cases) {
    auto parsed = parseCommandLine(c.arguments);
    EXPECT_TRUE(parsed.output.isEmpty()) << parsed.output.toStdString();
    EXPECT_EQ(parsed.file, c.file);
  }
}

// The started program opens its window over a fresh store and quits once asked to (the
// check of an installed program); without the sqlite-vec extension it says so in the
// window instead of aborting.
// The program opens its store before it reaches the window system; the main window then
// works on those stores (its history's and its workspace's) rather than opening the file
// again: deleted here once they were open, the file is not made anew.
TEST(DizuvADApp, TheMainWindowTakesTheStoresOpenedAtTheStart) {
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  const auto path = data / "DizuvAD" / "store.sqlite";
  std::filesystem::remove_all(data);
  QueryService::setHistorySink(nullptr);
  {
    EarlyStart early;
    OrvelStore::waitForOpenedAhead();
    ASSERT_TRUE(std::filesystem::exists(path));
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + suffix);
    DizuvADApp app;
    app.showMainWindow();
    EXPECT_TRUE(app.storeError().isEmpty()) << app.storeError().toStdString();
    ASSERT_TRUE(app.mainWindow()->workspace());
    EXPECT_TRUE(app.mainWindow()->workspace()->viewModel()->store());
    EXPECT_TRUE(QueryService::historySink());
    EXPECT_FALSE(std::filesystem::exists(path));
  }
  QueryService::setHistorySink(nullptr);
  std::filesystem::remove_all(data);
}

TEST(CommandLine, TheProgramOpensItsWindowOrSaysWhatIsMissing) {
  auto home = std::filesystem::path(std::getenv("XDG_DATA_HOME")).parent_path() / "started";
  QStringList fresh{"XDG_DATA_HOME=" + QString::fromStdString((home / "data").string()),
                    "XDG_CONFIG_HOME=" + QString::fromStdString((home / "config").string()),
                    "DIZUVAD_EXIT_ONCE_SHOWN=1"};
  auto shown = runProgram({}, fresh);
  EXPECT_EQ(shown.exitCode, 0) << shown.err.toStdString();
  EXPECT_TRUE(shown.out.startsWith("dizuvad: window shown: workspace (sqlite-vec from /")) << shown.out.toStdString();
  auto missing = runProgram({}, fresh + QStringList{"DIZUVAD_VEC0_PATH=/nonexistent/vec0.so"});
  EXPECT_EQ(missing.exitCode, 1) << missing.err.toStdString();
  EXPECT_TRUE(missing.out.contains("store error: SQLite error 1: sqlite-vec extension failed to initialize"))
      << missing.out.toStdString();
  EXPECT_TRUE(missing.out.contains("/nonexistent/vec0.so")) << missing.out.toStdString();
  std::filesystem::remove_all(home);
}

TEST(DizuvADApp, AMissingExtensionIsShownInTheWindow) {
  QueryService::setHistorySink(nullptr);
  const orvel::test::ScopedEnvironment vec0("DIZUVAD_VEC0_PATH", "/nonexistent/vec0.so");
  DizuvADApp app;
  app.showMainWindow();
  auto* label = app.mainWindow()->findChild<QLabel*>("storeError");
  ASSERT_TRUE(label);
  EXPECT_TRUE(label->text().contains("/nonexistent/vec0.so")) << label->text().toStdString();
  EXPECT_FALSE(app.mainWindow()->workspace());
  QueryService::setHistorySink(nullptr);
}

// `dizuvad FILE` opens the file as File > Open does.
TEST(DizuvADApp, TheCommandLinesFileOpensInTheWindow) {
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  QueryService::setHistorySink(nullptr);
  auto file = data / "from-command-line.db";
  ASSERT_TRUE(makeDatabase(file));
  {
    DizuvADApp app;
    app.showMainWindow();
    auto model = app.mainWindow()->workspace()->viewModel();
    app.openFile(QString::fromStdString(file.string()));
    ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value() && !model->connection().isConnecting(); }));
    EXPECT_EQ(model->connection().session()->config.filePath, file.string());
    model->connection().disconnect();
    pumpUntil([&] { return !model->connection().session(); });
  }
  ConnectionManager::shared().closeAll();
  QueryService::setHistorySink(nullptr);
  std::filesystem::remove_all(data);
}

// Opens `file` in the window and runs a write with auto-commit off, by the editor's own
// controls: the connection then holds an open transaction.
void leaveAWriteUncommitted(DizuvADApp& app, const std::filesystem::path& file) {
  auto model = app.mainWindow()->workspace()->viewModel();
  app.openFile(QString::fromStdString(file.string()));
  ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value() && !model->connection().isConnecting(); }));
  model->tabs().newEditorTab("CREATE TABLE kept (x)", std::string("Write"));
  EditorTabView* editor = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (editor = app.mainWindow()->findChild<EditorTabView*>()) != nullptr; }));
  auto* autoCommit = editor->findChild<QCheckBox*>("autoCommitCheckbox");
  ASSERT_TRUE(autoCommit);
  QTest::mouseClick(autoCommit, Qt::LeftButton, Qt::NoModifier, QPoint(6, autoCommit->height() / 2));
  const auto& transaction = model->connection().transaction();
  ASSERT_TRUE(pumpUntil([&] { return !transaction->autoCommit(); }));
  QTest::mouseClick(editor->findChild<QToolButton*>("runButton"), Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return transaction->isActive(); }));
  // The write's own run ends too: a quit with its result still arriving is another case.
  auto document = model->tabs().activeTab()->editor();
  ASSERT_TRUE(document);
  ASSERT_TRUE(pumpUntil([&] {
    return !document->results.empty() && !document->isRunning() &&
           document->results.back().buffer->state().kind == ResultBuffer::State::Kind::complete;
  }));
}

QMessageBox* shownOpenTransactionAlert(DizuvADApp& app) {
  if (!app.mainWindow()) return nullptr;  // the window closed
  for (auto* box : app.mainWindow()->findChildren<QMessageBox*>("openTransactionAlert"))
    if (box->isVisible()) return box;
  return nullptr;
}

QAbstractButton* answerOf(QMessageBox* alert, const QString& text) {
  for (auto* b : alert->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

// Quit with auto-commit off and a write not committed: the transaction would end with the
// connection, so the window asks first. Cancel keeps the window; "Roll Back" quits.
TEST(DizuvADApp, QuitWithAnOpenTransactionAsksFirst) {
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  QueryService::setHistorySink(nullptr);
  auto file = data / "open-transaction.db";
  ASSERT_TRUE(makeDatabase(file));
  {
    DizuvADApp app;
    app.showMainWindow();
    auto model = app.mainWindow()->workspace()->viewModel();
    ASSERT_NO_FATAL_FAILURE(leaveAWriteUncommitted(app, file));
    const auto& transaction = model->connection().transaction();

    QAction* quit = nullptr;
    for (auto* menu : app.mainWindow()->menuBar()->findChildren<QMenu*>())
      for (auto* action : menu->actions())
        if (QString(action->text()).remove(QLatin1Char('&')) == "Quit DizuvAD") quit = action;
    ASSERT_TRUE(quit);
    auto alert = [&]() -> QMessageBox* {
      for (auto* box : app.mainWindow()->findChildren<QMessageBox*>("openTransactionAlert"))
        if (box->isVisible()) return box;
      return nullptr;
    };
    quit->trigger();
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; })) << "Quit ended an open transaction unasked";
    EXPECT_FALSE(app.delegate().isTerminating());
    auto answer = [&](const QString& text) {
      QAbstractButton* found = nullptr;
      for (auto* b : alert()->buttons())
        if (b->text() == text) found = b;
      return found;
    };
    ASSERT_TRUE(answer("Cancel"));
    QTest::mouseClick(answer("Cancel"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return alert() == nullptr; }));
    EXPECT_FALSE(app.delegate().isTerminating());
    EXPECT_TRUE(transaction->isActive());

    quit->trigger();
    ASSERT_TRUE(pumpUntil([&] { return alert() != nullptr; }));
    auto* rollBack = answer("Roll Back");
    ASSERT_TRUE(rollBack);
    QTimer::singleShot(0, [rollBack] { QTest::mouseClick(rollBack, Qt::LeftButton); });
    QCoreApplication::exec();  // ends when the quit is done
    EXPECT_TRUE(app.delegate().isTerminating());
  }
  ConnectionManager::shared().closeAll();
  QueryService::setHistorySink(nullptr);
  std::filesystem::remove_all(data);
}

// The window's own close button (the window system's close request) ends the connection as
// Quit does: with a transaction open it asks the same question. Cancel keeps the window and
// the transaction; "Roll Back" closes the window, and the program quits.
TEST(DizuvADApp, ClosingTheWindowWithAnOpenTransactionAsksFirst) {
  const std::filesystem::path data = std::getenv("XDG_DATA_HOME");
  QueryService::setHistorySink(nullptr);
  auto file = data / "open-transaction-close.db";
  ASSERT_TRUE(makeDatabase(file));
  {
    DizuvADApp app;
    app.showMainWindow();
    auto model = app.mainWindow()->workspace()->viewModel();
    ASSERT_NO_FATAL_FAILURE(leaveAWriteUncommitted(app, file));
    const auto& transaction = model->connection().transaction();
    // What the title bar's close button sends: a close request to the window's handle.
    auto closeByTitleBar = [&] {
      QCloseEvent request;
      QApplication::sendEvent(app.mainWindow()->windowHandle(), &request);
    };
    closeByTitleBar();
    ASSERT_TRUE(pumpUntil([&] { return shownOpenTransactionAlert(app) != nullptr; }))
        << "closing the window ended an open transaction unasked";
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(shownOpenTransactionAlert(app)->text(), "Roll back the open transaction?");
    // A second click while the question is open asks nothing more.
    closeByTitleBar();
    QCoreApplication::processEvents();
    EXPECT_EQ(app.mainWindow()->findChildren<QMessageBox*>("openTransactionAlert").size(), 1);
    QTest::mouseClick(answerOf(shownOpenTransactionAlert(app), "Cancel"), Qt::LeftButton);
    ASSERT_TRUE(pumpUntil([&] { return shownOpenTransactionAlert(app) == nullptr; }));
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_FALSE(app.delegate().isTerminating());
    EXPECT_TRUE(transaction->isActive());

    closeByTitleBar();
    ASSERT_TRUE(pumpUntil([&] { return shownOpenTransactionAlert(app) != nullptr; }));
    auto* rollBack = answerOf(shownOpenTransactionAlert(app), "Roll Back");
    ASSERT_TRUE(rollBack);
    QTimer::singleShot(0, [rollBack] { QTest::mouseClick(rollBack, Qt::LeftButton); });
    QCoreApplication::exec();  // ends when the quit is done
    EXPECT_TRUE(app.delegate().isTerminating());
  }
  ConnectionManager::shared().closeAll();
  QueryService::setHistorySink(nullptr);
  std::filesystem::remove_all(data);
}

// The program started in the background, in `folder`, with `environment` added.
void startProgram(QProcess& process, const QStringList& arguments, const QStringList& environment,
                  const std::filesystem::path& folder) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(QString::fromStdString(folder.string()));
  process.start(QStringLiteral(DIZUVAD_PROGRAM), arguments);
  ASSERT_TRUE(process.waitForStarted(10000));
}

bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

std::string fileText(const std::filesystem::path& file) {
  std::ifstream in(file);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
  return count;
}

// The socket a window of the store named by the environment binds, with none left there.
// Its name comes from the lock file's device and inode numbers, and a long runtime folder
// puts it in one short folder that every home shares: a socket left there by a window
// killed earlier, whose lock file had the same numbers, would pass for this window's. A
// window holding the lock removes such a socket before it listens; so does the test.
std::filesystem::path socketWithNoneLeft() {
  auto socket = instance::socketPath();
  QLocalServer::removeServer(QString::fromStdString(socket.string()));
  return socket;
}

// A start while a window of the same store runs hands the window its file (named relative
// to the start's own folder) and ends at once; the window opens it as File > Open does. A
// socket left behind by a window that was killed does not stop the next start.
TEST(SingleInstance, ASecondStartHandsItsFileToTheRunningWindow) {
  namespace fs = std::filesystem;
  auto home = fs::path(std::getenv("XDG_DATA_HOME")).parent_path() / "instance";
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  auto file = home / "work" / "handed.sqlite";
  ASSERT_TRUE(makeDatabase(file));
  QStringList environment{"XDG_DATA_HOME=" + QString::fromStdString((home / "data").string()),
                          "XDG_CONFIG_HOME=" + QString::fromStdString((home / "config").string()),
                          "XDG_RUNTIME_DIR=" + QString::fromStdString((home / "run").string()), "DIZUVAD_TEST_RUN=1"};
  fs::path socket;
  {
    const test::ScopedEnvironment data("XDG_DATA_HOME", (home / "data").string());
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").string());
    const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (home / "run").string());
    socket = socketWithNoneLeft();
  }
  auto log = home / "run" / DiagnosticLog::fileName(true);
  const std::string handed = "instance files from another start count=1";
  const std::string opened = "workspace connected driver=sqlite";

  // A later start, in the file's folder; it must end within a few seconds.
  auto handOver = [&](const QStringList& arguments) {
    QProcess later;
    startProgram(later, arguments, environment, file.parent_path());
    auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(later.waitForFinished(20000)) << "a second window was started";
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    EXPECT_EQ(later.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
    if (later.state() != QProcess::NotRunning) {
      later.kill();
      later.waitForFinished();
    }
  };

  QProcess first;
  startProgram(first, {}, environment, "/");
  ASSERT_TRUE(waitUntil([&] { return fs::exists(socket); }, 60s)) << socket;
  // The server binds the socket readable by its owner's programs (0700) and the window
  // takes it down to 0600 right after.
  struct stat st {};
  EXPECT_TRUE(waitUntil([&] { return ::lstat(socket.c_str(), &st) == 0 && (st.st_mode & 0777) == 0600u; }, 30s))
      << std::oct << (st.st_mode & 0777);
  handOver({"handed.sqlite"});
  EXPECT_TRUE(waitUntil([&] { return occurrences(fileText(log), opened) == 1; }, 30s)) << fileText(log);
  EXPECT_EQ(occurrences(fileText(log), handed), 1u) << fileText(log);
  EXPECT_EQ(first.state(), QProcess::Running);

  // Killed, the window leaves its socket behind: the next start takes it over.
  first.kill();
  first.waitForFinished();
  ASSERT_TRUE(fs::exists(socket));
  QProcess next;
  startProgram(next, {QString::fromStdString(file.string())}, environment, "/");
  EXPECT_TRUE(waitUntil([&] { return occurrences(fileText(log), opened) == 2; }, 60s)) << fileText(log);
  EXPECT_EQ(next.state(), QProcess::Running);
  EXPECT_EQ(occurrences(fileText(log), handed), 1u);
  // And it is the window later starts find.
  handOver({});
  EXPECT_TRUE(waitUntil([&] { return fileText(log).find("instance files from another start count=0") != std::string::npos; }, 30s));
  EXPECT_EQ(next.state(), QProcess::Running);
  next.kill();
  next.waitForFinished();
  fs::remove_all(home);
}

// Folders of their own for the windows a test starts, and the socket they meet on (its
// path kept short: binding it makes a folder beside it, within an address's 108 bytes).
struct InstanceHome {
  explicit InstanceHome(const std::string& name)
      : home(std::filesystem::path(std::getenv("XDG_DATA_HOME")).parent_path() / name) {
    namespace fs = std::filesystem;
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    environment = {"XDG_DATA_HOME=" + QString::fromStdString((home / "data").string()),
                   "XDG_CONFIG_HOME=" + QString::fromStdString((home / "config").string()),
                   "XDG_RUNTIME_DIR=" + QString::fromStdString((home / "run").string()), "DIZUVAD_TEST_RUN=1"};
    const test::ScopedEnvironment data("XDG_DATA_HOME", (home / "data").string());
    const test::ScopedEnvironment config("XDG_CONFIG_HOME", (home / "config").string());
    const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (home / "run").string());
    socket = socketWithNoneLeft();
    lock = instance::lockPath();
  }
  ~InstanceHome() { std::filesystem::remove_all(home); }
  std::string log() const { return fileText(home / "run" / DiagnosticLog::fileName(true)); }

  std::filesystem::path home;
  QStringList environment;
  std::filesystem::path socket;
  std::filesystem::path lock;
};

// Starts made in the same instant, as a file manager opening several files makes them,
// leave one window: every other start hands it its files and ends.
TEST(SingleInstance, StartsCloseTogetherMakeOneWindow) {
  InstanceHome at("together");
  constexpr int starts = 6;
  std::vector<std::unique_ptr<QProcess>> processes;
  for (int i = 0; i < starts; ++i) processes.push_back(std::make_unique<QProcess>());
  for (auto& process : processes) startProgram(*process, {}, at.environment, "/");
  auto ended = [&] {
    return static_cast<int>(std::count_if(processes.begin(), processes.end(), [](const auto& p) {
      return p->state() == QProcess::NotRunning || p->waitForFinished(0);
    }));
  };
  EXPECT_TRUE(waitUntil([&] { return ended() == starts - 1; }, 120s)) << ended() << " of " << starts << " ended";
  for (auto& process : processes) {
    if (process->state() != QProcess::NotRunning) continue;
    EXPECT_EQ(process->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process->exitCode(), 0) << process->readAllStandardError().toStdString();
  }
  EXPECT_TRUE(waitUntil([&] { return occurrences(at.log(), "instance files from another start count=0") ==
                                      static_cast<std::size_t>(starts - 1); }, 30s))
      << at.log();
  EXPECT_EQ(ended(), starts - 1);
  for (auto& process : processes) {
    process->kill();
    process->waitForFinished();
  }
}

// A start while another holds the store's lock (a window starting, or one frozen) waits for
// that window's answer rather than run a window of its own, and ends once it is taken.
TEST(SingleInstance, AStartWaitsForTheWindowHoldingTheLock) {
  InstanceHome at("held");
  auto lock = instance::InstanceLock::tryTake(at.lock);  // a window that does not listen yet
  ASSERT_TRUE(lock);
  QProcess later;
  startProgram(later, {}, at.environment, "/");
  ASSERT_TRUE(waitUntil([&] { return occurrences(at.log(), "instance waits for the window holding the store") == 1; },
                        60s))
      << at.log();
  EXPECT_EQ(later.state(), QProcess::Running);
  EXPECT_FALSE(std::filesystem::exists(at.socket)) << "the start bound the socket of the window holding the lock";

  // The window listens now, and takes what the start sends.
  QLocalServer window;
  ASSERT_TRUE(window.listen(QString::fromStdString(at.socket.string())));
  ASSERT_TRUE(window.waitForNewConnection(60000));
  auto* connection = window.nextPendingConnection();
  ASSERT_TRUE(connection);
  while (connection->bytesAvailable() < 4 ||
         connection->bytesAvailable() < 4 + qFromBigEndian<quint32>(connection->peek(4).constData()))
    ASSERT_TRUE(connection->waitForReadyRead(30000));
  connection->skip(4);
  EXPECT_EQ(QJsonDocument::fromJson(connection->readAll()).object().value("open").toArray().size(), 0);
  connection->putChar('\x01');
  connection->flush();
  EXPECT_TRUE(later.waitForFinished(30000));
  EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
}

// What the socket is sent is checked before anything opens: a path holding a NUL (which
// no command line can make) is refused, and a connection that never sends its whole
// header is dropped, so that no process can hold the window's descriptors.
TEST(SingleInstance, TheWindowRefusesAPathWithANulAndDropsAConnectionThatSendsNoHeader) {
  InstanceHome at("refusals");
  QProcess window;
  startProgram(window, {}, at.environment, "/");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(at.socket); }, 60s)) << at.socket;
  const QString name = QString::fromStdString(at.socket.string());

  QLocalSocket silent;
  silent.connectToServer(name);
  ASSERT_TRUE(silent.waitForConnected(10000));
  silent.write(QByteArray(2, '\0'));  // half a length, then nothing
  EXPECT_TRUE(silent.state() == QLocalSocket::UnconnectedState || silent.waitForDisconnected(60000))
      << "the connection is still open";

  auto target = at.home / "nul-target.sqlite";
  ASSERT_TRUE(makeDatabase(target));
  QLocalSocket hostile;
  hostile.connectToServer(name);
  ASSERT_TRUE(hostile.waitForConnected(10000));
  QByteArray body = "{\"open\":[\"" + QByteArray::fromStdString(target.string()) + "\\u0000/etc/passwd\"]}";
  QByteArray length(4, '\0');
  qToBigEndian(static_cast<quint32>(body.size()), length.data());
  hostile.write(length + body);
  ASSERT_TRUE(hostile.waitForBytesWritten(10000));
  while (hostile.state() == QLocalSocket::ConnectedState && hostile.waitForReadyRead(30000)) {
  }
  EXPECT_FALSE(hostile.readAll().contains('\x01')) << "the path was taken";
  EXPECT_EQ(hostile.state(), QLocalSocket::UnconnectedState);

  // A start after them is taken as before; nothing was opened for the refused path.
  QProcess later;
  startProgram(later, {}, at.environment, "/");
  EXPECT_TRUE(later.waitForFinished(60000));
  EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
  EXPECT_TRUE(waitUntil([&] { return occurrences(at.log(), "instance files from another start count=0") == 1; }, 30s))
      << at.log();
  EXPECT_EQ(occurrences(at.log(), "instance files from another start count=1"), 0u) << at.log();
  EXPECT_EQ(occurrences(at.log(), "workspace connected"), 0u) << at.log();
  EXPECT_EQ(window.state(), QProcess::Running);
  window.kill();
  window.waitForFinished();
}

// The environment a start is made in: `base` with each of `changes` ("NAME=value" sets,
// "NAME" alone removes).
QStringList withChanges(QStringList base, const QStringList& changes) {
  for (const auto& change : changes) {
    const auto name = change.section('=', 0, 0);
    base.erase(std::remove_if(base.begin(), base.end(), [&](const QString& e) { return e.section('=', 0, 0) == name; }),
               base.end());
    if (change.contains('=')) base << change;
  }
  return base;
}

// The program started without a variable the test run sets for itself.
void startProgramWithout(QProcess& process, const QStringList& environment, const QStringList& unset) {
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  for (const auto& entry : environment) env.insert(entry.section('=', 0, 0), entry.section('=', 1));
  for (const auto& name : unset) env.remove(name);
  process.setProcessEnvironment(env);
  process.setWorkingDirectory("/");
  process.start(QStringLiteral(DIZUVAD_PROGRAM), {});
  ASSERT_TRUE(process.waitForStarted(10000));
}

// One window per store, whatever names the store and the runtime folder are reached by: a
// runtime folder too long for a socket's address, a start without XDG_RUNTIME_DIR, and a
// data folder reached through a symbolic link each hand over to the window already there.
TEST(SingleInstance, OneWindowPerStoreWhateverItsFoldersAreNamedBy) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::string windowRuntime;  // under the case's home; long names pass 108 bytes
    QStringList laterChanges;   // what the later start's environment differs in
    bool laterWithoutRuntime;
  };
  const std::string deep = "run/" + std::string(60, 'd') + "/" + std::string(60, 'e');
  const std::vector<Case> cases{
      {"a runtime folder too long for a socket", deep, {}, false},
      {"a start without XDG_RUNTIME_DIR", "run", {}, true},
      {"a data folder reached through a link", "run", {"XDG_DATA_HOME=@/linked-data"}, false},
      {"another settings folder", "run", {"XDG_CONFIG_HOME=@/other-config"}, false},
  };
  for (const auto& c : cases) {
    const auto home = fs::path(std::getenv("XDG_DATA_HOME")).parent_path() / "names";
    fs::remove_all(home);
    fs::create_directories(home / c.windowRuntime);
    for (auto folder = home / c.windowRuntime; folder != home; folder = folder.parent_path())
      fs::permissions(folder, fs::perms::owner_all);
    fs::create_directories(home / "data");
    fs::create_directory_symlink(home / "data", home / "linked-data");
    const QStringList environment{"XDG_DATA_HOME=" + QString::fromStdString((home / "data").string()),
                                  "XDG_CONFIG_HOME=" + QString::fromStdString((home / "config").string()),
                                  "XDG_RUNTIME_DIR=" + QString::fromStdString((home / c.windowRuntime).string()),
                                  "DIZUVAD_TEST_RUN=1"};
    const auto log = [&] { return fileText(home / c.windowRuntime / DiagnosticLog::fileName(true)); };
    QProcess window;
    startProgram(window, {}, environment, "/");
    // Listening, the window says where in the lock beside its store.
    ASSERT_TRUE(waitUntil([&] {
      auto published = instance::InstanceLock::published(home / "data" / "DizuvAD" / "instance.lock");
      return published && fs::exists(*published);
    }, 60s)) << c.what << "\n" << log();
    QStringList changes = c.laterChanges;
    for (auto& change : changes) change.replace("=@", "=" + QString::fromStdString(home.string()));
    QProcess later;
    if (c.laterWithoutRuntime)
      startProgramWithout(later, environment, {"XDG_RUNTIME_DIR"});
    else
      startProgram(later, {}, withChanges(environment, changes), "/");
    EXPECT_TRUE(later.waitForFinished(60000)) << c.what << ": a second window was started";
    EXPECT_EQ(later.exitCode(), 0) << c.what << later.readAllStandardError().toStdString();
    EXPECT_TRUE(waitUntil([&] { return occurrences(log(), "instance files from another start count=0") == 1; }, 30s))
        << c.what << "\n" << log();
    EXPECT_EQ(window.state(), QProcess::Running) << c.what;
    for (auto* process : {&later, &window}) {
      process->kill();
      process->waitForFinished();
    }
    fs::remove_all(home);
  }
}

// A burst of connections that runs the window out of descriptors makes an accept fail,
// which closes its listener: the window makes it again, and a start after the burst is
// answered. A start kept waiting by a window that does not answer says so meanwhile.
TEST(SingleInstance, TheWindowListensAgainAfterRunningOutOfDescriptors) {
  InstanceHome at("burst");
  QProcess window;
  startProgram(window, {}, at.environment, "/");
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(at.socket); }, 60s)) << at.socket;
  // A first start answered: the window is up and turns its event loop.
  QProcess first;
  startProgram(first, {}, at.environment, "/");
  ASSERT_TRUE(first.waitForFinished(60000)) << first.readAllStandardError().toStdString() << at.log();
  ASSERT_TRUE(waitUntil([&] { return occurrences(at.log(), "instance files from another start count=0") == 1; }, 30s));
  const auto pid = static_cast<pid_t>(window.processId());
  auto openDescriptors = [&] {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
      ++count;
    return count;
  };
  rlimit before {};
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
  rlimit tight = before;
  tight.rlim_cur = openDescriptors() + 2;
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
  const QString name = QString::fromStdString(at.socket.string());
  std::vector<std::unique_ptr<QLocalSocket>> burst;
  for (int i = 0; i < 16; ++i) {
    burst.push_back(std::make_unique<QLocalSocket>());
    burst.back()->connectToServer(name);
    burst.back()->waitForConnected(2000);
  }
  // The window's accept fails at its limit, and Qt closes the listener and removes its socket.
  EXPECT_TRUE(waitUntil([&] { return !std::filesystem::exists(at.socket); }, 30s)) << "the burst was all accepted";
  burst.clear();
  ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
  QProcess later;
  startProgram(later, {}, at.environment, "/");
  EXPECT_TRUE(later.waitForFinished(60000)) << "the start after the burst was not answered\n" << at.log();
  EXPECT_EQ(later.exitCode(), 0) << later.readAllStandardError().toStdString();
  EXPECT_TRUE(waitUntil([&] { return occurrences(at.log(), "instance files from another start count=0") == 2; }, 30s))
      << at.log();
  EXPECT_NE(at.log().find("instance listens again"), std::string::npos) << at.log();

  // Stopped, the window holds the store but answers no one: the start says that it waits.
  ASSERT_EQ(::kill(pid, SIGSTOP), 0);
  QProcess waiting;
  startProgram(waiting, {}, at.environment, "/");
  QByteArray said;
  EXPECT_TRUE(waitUntil([&] {
    waiting.waitForReadyRead(100);
    said += waiting.readAllStandardError();
    return said.contains("waiting for the window that works on this store");
  }, 60s)) << said.toStdString();
  EXPECT_EQ(waiting.state(), QProcess::Running) << "a second window was started";
  ::kill(pid, SIGCONT);
  EXPECT_TRUE(waiting.waitForFinished(60000));
  EXPECT_EQ(waiting.exitCode(), 0);
  window.kill();
  window.waitForFinished();
}

// One version everywhere: the About sheet, Check for Updates and --version show the build's.
TEST(DizuvADApp, TheAboutSheetShowsTheBuildsVersion) {
  DizuvADApp app;
  app.showMainWindow();
  app.mainWindow()->commands()->item("About DizuvAD")->trigger();
  AboutSheetView* about = nullptr;
  ASSERT_TRUE(pumpUntil([&] { return (about = app.mainWindow()->findChild<AboutSheetView*>()) && about->isVisible(); }));
  EXPECT_EQ(about->versionLabel()->text(), QString("%1 (Build %2)").arg(DizuvADApp::kVersion, DizuvADApp::kBuildNumber));
  about->reject();
  QueryService::setHistorySink(nullptr);
}

TEST(DriverRegistration, EachEngineInItsOwnFamily) {
  DizuvADApp app;  // registers at start
  ASSERT_TRUE(DriverRegistry::driverType(DriverID::sqlite));
  EXPECT_EQ(DriverRegistry::driverType(DriverID::sqlite)->displayName(), "SQLite");
  ASSERT_TRUE(DriverRegistry::driverType(DriverID::postgres));
  EXPECT_EQ(DriverRegistry::driverType(DriverID::postgres)->displayName(), "PostgreSQL");
  ASSERT_TRUE(DriverRegistry::driverType(DriverID::mysql));
  EXPECT_EQ(DriverRegistry::driverType(DriverID::mysql)->displayName(), "MySQL / MariaDB");
  ASSERT_TRUE(DriverRegistry::driverType(DriverID::dynamodb));
  EXPECT_EQ(DriverRegistry::driverType(DriverID::dynamodb)->displayName(), "DynamoDB");
  ASSERT_TRUE(DriverRegistry::driverType(DriverID::sqlserver));
  EXPECT_EQ(DriverRegistry::driverType(DriverID::sqlserver)->displayName(), "SQL Server");
  for (auto other : {DriverID::mongodb, DriverID::qdrant, DriverID::elasticsearch, DriverID::redis})
    EXPECT_FALSE(DriverRegistry::driverType(other));
  ASSERT_TRUE(DataSourceRegistry::driverType(DriverID::mongodb));
  EXPECT_EQ(DataSourceRegistry::driverType(DriverID::mongodb)->displayName(), "MongoDB");
  for (auto [id, name] : {std::pair{DriverID::qdrant, "Qdrant"}, std::pair{DriverID::elasticsearch, "Elasticsearch"}}) {
    ASSERT_TRUE(DataSourceRegistry::driverType(id)) << name;
    EXPECT_EQ(DataSourceRegistry::driverType(id)->displayName(), name);
  }
  EXPECT_EQ(DriverRegistry::registered().size(), 5u);
  EXPECT_EQ(DataSourceRegistry::registered().size(), 3u);
  ASSERT_TRUE(KeyValueRegistry::driverType(DriverID::redis));
  EXPECT_EQ(KeyValueRegistry::driverType(DriverID::redis)->displayName(), "Redis");
}

// Run only by the next test, as a program of its own: a window whose assistant runs a tool
// server that answered its handshake and never reads its input again. It prints the
// server's process id, runs until it quits and says so.
TEST(DizuvADApp, DISABLED_WindowWithAStuckToolServer) {
  DizuvADApp app;
  app.showMainWindow();
  auto server = std::make_shared<ProcessMCPServerConnection>(MCPServerManifest{
      "stuck", "Stuck Tools", "d", ORVEL_PYTHON3, {ORVEL_TOOL_SERVER_FIXTURE, "stop-reading"}, false, {}, ""});
  ASSERT_FALSE(server->start().empty());
  std::printf("tool server %d\n", *server->processID());
  std::fflush(stdout);
  QCoreApplication::exec();
  std::printf("window quit\n");
  std::fflush(stdout);
}

// Asked to end from outside (the session's end, kill, Ctrl+C in its terminal), the window
// quits as Quit does and no tool server outlives it, even one deaf to its input.
TEST(DizuvADApp, ARequestToEndFromOutsideQuitsAndStopsTheToolServers) {
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    QProcess window;
    window.setProgram(QCoreApplication::applicationFilePath());
    window.setArguments({"--gtest_also_run_disabled_tests", "--gtest_filter=DizuvADApp.DISABLED_WindowWithAStuckToolServer"});
    window.setProcessChannelMode(QProcess::MergedChannels);  // its failures, if any, in the output shown
    window.start();
    ASSERT_TRUE(window.waitForStarted(10000));
    QByteArray out;
    int server = 0;
    const auto deadline = std::chrono::steady_clock::now() + 120s;
    while (!server && std::chrono::steady_clock::now() < deadline && window.state() == QProcess::Running) {
      window.waitForReadyRead(1000);
      out += window.readAllStandardOutput();
      const auto at = out.indexOf("tool server ");
      if (at >= 0 && out.indexOf('\n', at) > at) server = out.mid(at + 12, out.indexOf('\n', at) - at - 12).toInt();
    }
    ASSERT_GT(server, 0) << out.toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(window.processId()), signal), 0);
    ASSERT_TRUE(window.waitForFinished(60000));
    out += window.readAllStandardOutput();
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_TRUE(out.contains("window quit")) << out.toStdString();
    // The window stopped and reaped the server before it ended, so no such process is left.
    const bool gone = ::kill(server, 0) == -1 && errno == ESRCH;
    EXPECT_TRUE(gone) << "tool server " << server << " outlived its window";
    if (!gone) ::kill(server, SIGKILL);
  }
}

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The application's files go to folders of the test run's own, never the user's.
  auto home = std::filesystem::temp_directory_path() / ("orvel-app-home-" + Uuid::random().string());
  std::filesystem::create_directories(home);
  setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  // Nor the desktop's theme, scaling or language.
  for (const char* variable : {"QT_QPA_PLATFORMTHEME", "QT_STYLE_OVERRIDE", "QT_SCALE_FACTOR", "QT_FONT_DPI"})
    unsetenv(variable);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  std::filesystem::remove_all(home);
  return result;
}
