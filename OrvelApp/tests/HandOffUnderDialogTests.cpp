// A file handed over by a later start (`dizuvad FILE`) while a view of the window runs a
// dialog of its own: the window opens it once the dialog is closed, and no view is deleted
// while its dialog still runs. Files handed over together open only the newest, and one
// handed over while another still opens waits for that attempt to end.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "../../OrvelAI/tests/AgentServiceFixture.h"
#include "../../OrvelDriverMongo/tests/MongoFixture.h"
#include "OrvelApp/DizuvADApp.h"
#include "OrvelApp/SingleInstance.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelPlatform/testing/Patience.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"
#include "OrvelUI/Models/Administration/BackupsFolder.h"
#include "OrvelUI/Models/Assistant/AIServiceSettings.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"
#include "OrvelUI/Views/Editor/EditorTabView.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"

using namespace orvel;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool pumpFor(const std::function<bool()>& done, std::chrono::milliseconds limit = orvel::testing::kPatience) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

void makeShop(const fs::path& file) {
  fs::create_directories(file.parent_path());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "CREATE TABLE items(id INTEGER PRIMARY KEY, name TEXT); INSERT INTO items VALUES (1, 'pen');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
}

template <typename T>
T* shown(QWidget& root, const char* name) {
  T* found = nullptr;
  pumpFor([&] {
    found = root.findChild<T*>(QString::fromLatin1(name));
    return found && found->isVisible();
  });
  return found;
}

void click(QWidget* widget) {
  ASSERT_TRUE(widget);
  QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, widget->rect().center());
}

QAction* menuItem(QMainWindow& window, const QString& text) {
  for (auto* menu : window.menuBar()->findChildren<QMenu*>())
    for (auto* action : menu->actions())
      if (QString(action->text()).remove(QLatin1Char('&')) == text) return action;
  return nullptr;
}

// The sidebar's row of the table "items", its objects shown as a click on their tab shows them.
QTreeWidgetItem* itemsRow(MainWindow& window, QTreeWidget*& tree) {
  click(shown<QWidget>(window, "tab_objects"));
  QTreeWidgetItem* row = nullptr;
  pumpFor([&] {
    tree = window.findChild<QTreeWidget*>("objectTree");
    if (!tree || !tree->isVisible()) return false;
    auto found = tree->findItems("items", Qt::MatchExactly | Qt::MatchRecursive);
    row = found.isEmpty() ? nullptr : found.first();
    return row != nullptr;
  });
  if (row) tree->scrollToItem(row);
  return row;
}

// The table "items" opened from the sidebar, as a click on its row opens it.
void openItemsTable(MainWindow& window) {
  QTreeWidget* tree = nullptr;
  auto* row = itemsRow(window, tree);
  ASSERT_TRUE(row);
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualItemRect(row).center());
  auto* grid = shown<DataGridView>(window, "tableGrid");
  ASSERT_TRUE(grid);
  ASSERT_TRUE(pumpFor([&] { return grid->model()->rowCount() > 0; }));
}

// A right click where `at` is, as the window system sends it.
void rightClick(QWidget* viewport, QPoint at) {
  QTest::mouseClick(viewport, Qt::RightButton, Qt::NoModifier, at);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
  QApplication::sendEvent(viewport, &menu);
}

// How a user reaches a dialog that a view runs itself: `reach` opens the view from the
// window connected to the file, `run` does what opens the dialog (and returns once it is
// closed). A view that talks to a server of its own has `serve`, run first: it starts the
// server and points the window at it, and what it returns is kept until the test ends.
struct DialogCase {
  const char* name;
  std::function<void(MainWindow&, const fs::path& connected)> reach;
  std::function<void(MainWindow&)> run;
  std::function<std::shared_ptr<void>(MainWindow&)> serve = {};
};

void clickIn(MainWindow& window, const char* name) { click(shown<QWidget>(window, name)); }

// An editor tab that has run a read of more rows than the tab's limit shows.
void runCutRead(MainWindow& window, const fs::path& connected) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(connected.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db,
                         "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                         "INSERT INTO items SELECT i, 'row ' || i FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  window.workspace()->viewModel()->tabs().newEditorTab("SELECT id, name FROM items", std::string("Read"));
  EditorTabView* editor = nullptr;
  ASSERT_TRUE(pumpFor([&] { return (editor = window.findChild<EditorTabView*>()) && editor->isVisible(); }));
  click(editor->findChild<QWidget*>("runButton"));
  ASSERT_TRUE(pumpFor([&] {
    auto* exportAction = editor->findChild<QWidget*>("exportAction");
    return exportAction && exportAction->isVisible() && exportAction->isEnabled();
  }));
}

// The assistant's service: it answers a message with a reply that has a web link in it.
// The window's assistant is pointed at it through its settings, as a user sets the address.
std::shared_ptr<void> serveAssistant(MainWindow& window) {
  using nlohmann::json;
  auto sse = [](const std::string& event, const json& data) {
    return "event: " + event + "\ndata: " + data.dump() + "\n\n";
  };
  const auto reply = orvel::testing::sseReply(
      {sse("message.delta", {{"text", "Read [the handbook](https://example.com/handbook) first."}}),
       sse("message.complete", json::object())},
      {{"X-DizuvAD-Capability-Mode", "legacy"}});
  auto service = std::make_shared<orvel::testing::AgentServiceFixture>(std::initializer_list<json>{
      json{{"method", "POST"}, {"path_suffix", "/messages"}, {"replies", {reply}}}});
  // The address is the user's setting: later windows of this program get the default again.
  std::shared_ptr<void> kept(nullptr,
                             [service](void*) { UserDefaults::standard().remove(AIServiceSettings::baseURLKey); });
  // The panel is opened from the toolbar unless the window kept it open; the assistant is
  // enabled on the window's connection, and then its settings are at hand.
  if (!window.workspace()->aiPanel()->isVisible()) clickIn(window, "toolbarAI");
  clickIn(window, "aiGiveConsent");
  clickIn(window, "aiSettings");
  auto* menu = shown<QMenu>(window, "aiSettingsMenu");
  if (!menu) {
    ADD_FAILURE() << "the assistant's settings menu did not open";
    return kept;
  }
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier,
                    menu->actionGeometry(menu->findChild<QAction*>("aiServiceAction")).center());
  auto* address = shown<QLineEdit>(window, "aiServiceAddress");
  if (!address) {
    ADD_FAILURE() << "the agent service's settings did not open";
    return kept;
  }
  address->selectAll();
  QTest::keyClicks(address, QString::fromStdString(service->baseURL()));
  click(address->window()->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save));
  if (!pumpFor([&] { return !address->isVisible(); })) ADD_FAILURE() << "the settings did not take the address";
  return kept;
}

// The assistant asked a question on the window's connection, and its reply shown.
void askTheAssistant(MainWindow& window, const fs::path&) {
  // A new service address opens the conversation anew, and on a file with no saved
  // connection that asks for consent again.
  QPlainTextEdit* field = nullptr;
  ASSERT_TRUE(pumpFor([&] {
    if (auto* consent = window.findChild<QPushButton*>("aiGiveConsent"); consent && consent->isVisible()) click(consent);
    field = window.findChild<QPlainTextEdit*>("aiPromptField");
    return field && field->isVisible();
  }));
  click(field);
  QTest::keyClicks(field, "where are the rules written?");
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(pumpFor([&] {
    for (auto* prose : window.findChildren<QLabel*>("chatProse"))
      if (prose->isVisible() && prose->text().contains("handbook")) return true;
    return false;
  }));
}

// The reply's link, found as a user finds it: where the pointer is over it.
void clickTheLinkInTheReply(MainWindow& window) {
  QLabel* reply = nullptr;
  for (auto* prose : window.findChildren<QLabel*>("chatProse"))
    if (prose->isVisible() && prose->text().contains("handbook")) reply = prose;
  ASSERT_TRUE(reply);
  QString hovered;
  auto watch = QObject::connect(reply, &QLabel::linkHovered, [&](const QString& link) { hovered = link; });
  std::optional<QPoint> over;
  for (int y = 2; y < reply->height() && !over; y += 3)
    for (int x = 2; x < reply->width() && !over; x += 4) {
      QTest::mouseMove(reply, QPoint(x, y));
      if (!hovered.isEmpty()) over = QPoint(x, y);
    }
  QObject::disconnect(watch);
  ASSERT_TRUE(over) << "no link under the pointer in " << reply->text().toStdString();
  QTest::mouseClick(reply, Qt::LeftButton, Qt::NoModifier, *over);
}

// The document store (its protocol fixture) with one user, the window connected to it.
std::shared_ptr<void> serveDocumentStore(MainWindow& window) {
  auto store = std::make_shared<test::MongoFixtureServer>();
  store->observe(OrvelDocument::object({{"createUser", OrvelDocument::string("ann")},
                                        {"pwd", OrvelDocument::string("pw")},
                                        {"roles", OrvelDocument::array({})}}),
                 "app");
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "mongodb";
  profile.name = "Documents";
  profile.host = "127.0.0.1";
  profile.port = store->port();
  profile.database = "app";
  profile.tlsMode = "disable";
  auto model = window.workspace()->viewModel();
  bool done = false;
  model->connection().connectDataSource(profile, false, [&] { done = true; });
  pumpFor([&] { return done; });
  EXPECT_TRUE(model->connection().dataSourceSession()) << model->connection().errorMessage().value_or("");
  return store;
}

const DialogCase kCases[] = {
    {"BackupsRestoreQuestion",
     [](MainWindow& window, const fs::path&) {
       auto model = window.workspace()->viewModel();
       std::ofstream(BackupsFolder::directory(model->administration().backupKey()) / "kept.sql")
           << "INSERT INTO items VALUES (2, 'ink');\n";
       clickIn(window, "toolbarBackup");
       clickIn(window, "backupRefresh");  // the folder as it is now
       auto* list = shown<QListWidget>(window, "backupList");
       ASSERT_TRUE(list);
       ASSERT_TRUE(pumpFor([&] { return list->count() > 0; }));
       QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
     },
     [](MainWindow& window) { clickIn(window, "backupRestore"); }},
    {"ImportCSVChooseFile",
     [](MainWindow& window, const fs::path&) {
       auto* item = menuItem(window, QString::fromUtf8("Import CSV\xE2\x80\xA6"));
       ASSERT_TRUE(item);
       ASSERT_TRUE(pumpFor([&] { return item->isEnabled(); }));
       item->trigger();
       ASSERT_TRUE(shown<QWidget>(window, "importCSV"));
     },
     [](MainWindow& window) { clickIn(window, "importChooseFile"); }},
    {"TableReloadDiscardQuestion",
     [](MainWindow& window, const fs::path&) {
       openItemsTable(window);
       clickIn(window, "tableAddRow");
     },
     [](MainWindow& window) { clickIn(window, "tableReload"); }},
    {"TableExportFileChooser", [](MainWindow& window, const fs::path&) { openItemsTable(window); },
     [](MainWindow& window) { clickIn(window, "tableExport"); }},
    {"TableExportSQLOptions", [](MainWindow& window, const fs::path&) { openItemsTable(window); },
     [](MainWindow& window) { clickIn(window, "tableExportSQL"); }},
    {"GridContextMenu", [](MainWindow& window, const fs::path&) { openItemsTable(window); },
     [](MainWindow& window) {
       auto* grid = shown<DataGridView>(window, "tableGrid");
       ASSERT_TRUE(grid);
       rightClick(grid->viewport(), grid->visualRect(grid->model()->index(0, 1)).center());
     }},
    {"SidebarContextMenu", [](MainWindow&, const fs::path&) {},
     [](MainWindow& window) {
       QTreeWidget* tree = nullptr;
       auto* row = itemsRow(window, tree);
       ASSERT_TRUE(row);
       rightClick(tree->viewport(), tree->visualItemRect(row).center());
     }},
    {"EditorExportEveryRowQuestion", runCutRead, [](MainWindow& window) { clickIn(window, "exportAction"); }},
    {"OpenSQLiteFileChooser", [](MainWindow&, const fs::path&) {},
     [](MainWindow& window) {
       auto* item = menuItem(window, QString::fromUtf8("Open SQLite File\xE2\x80\xA6"));
       ASSERT_TRUE(item);
       item->trigger();
     }},
    {"AssistantDeleteConversationQuestion",
     [](MainWindow& window, const fs::path& connected) {
       ASSERT_NO_FATAL_FAILURE(askTheAssistant(window, connected));
       // The conversation is saved once its reply has ended: the history is opened until it
       // lists it, as a user looks again.
       QListWidget* list = nullptr;
       ASSERT_TRUE(pumpFor([&] {
         list = window.findChild<QListWidget*>("aiThreadList");
         if (list && list->isVisible() && list->count() > 0) return true;
         click(window.findChild<QWidget*>("aiHistoryToggle"));
         pumpFor([] { return false; }, 100ms);
         return false;
       }));
       QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(list->item(0)).center());
     },
     [](MainWindow& window) { clickIn(window, "aiDeleteThread"); }, serveAssistant},
    {"AssistantOpenLinkQuestion", askTheAssistant, clickTheLinkInTheReply, serveAssistant},
    {"DocumentStoreDropUserQuestion",
     [](MainWindow& window, const fs::path&) {
       auto* item = menuItem(window, "Users");
       ASSERT_TRUE(item);
       ASSERT_TRUE(pumpFor([&] { return item->isEnabled(); }));
       item->trigger();
       ASSERT_TRUE(shown<QPushButton>(window, "usersDrop"));
     },
     [](MainWindow& window) { clickIn(window, "usersDrop"); }, serveDocumentStore},
};

void PrintTo(const DialogCase& dialogCase, std::ostream* out) { *out << dialogCase.name; }

class HandOffUnderDialog : public ::testing::TestWithParam<DialogCase> {};

// The dialog or menu the user has in front of them, once one is open.
QWidget* openDialog() {
  if (auto* popup = QApplication::activePopupWidget()) return popup;
  return QApplication::activeModalWidget();
}

TEST_P(HandOffUnderDialog, TheFileOpensOnceTheDialogIsClosed) {
  const auto& dialogCase = GetParam();
  const auto home = fs::temp_directory_path() / ("dzh-" + Uuid::random().string().substr(0, 8));
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (home / "run").string());
  const auto first = home / "first.sqlite", second = home / "second.sqlite";
  makeShop(first);
  makeShop(second);
  QueryService::setHistorySink(nullptr);
  {
    DizuvADApp app;
    InstanceServer instances;
    ASSERT_EQ(instances.listen(), InstanceServer::Claim::listening);
    instances.setOpen([&app](const QStringList& files) { app.openFromAnotherStart(files); });
    app.showMainWindow();
    auto* window = app.mainWindow();
    ASSERT_TRUE(window && window->workspace());
    window->resize(1200, 800);
    auto model = window->workspace()->viewModel();
    auto connectedTo = [&](const fs::path& file) {
      const auto& session = model->connection().session();
      return session && !model->connection().isConnecting() && session->config.filePath == file.string();
    };
    app.openFile(QString::fromStdString(first.string()));
    ASSERT_TRUE(pumpFor([&] { return connectedTo(first); }));
    std::shared_ptr<void> served;
    if (dialogCase.serve) ASSERT_NO_FATAL_FAILURE(served = dialogCase.serve(*window));
    ASSERT_NO_FATAL_FAILURE(dialogCase.reach(*window, first));
    // What the window is on while the dialog runs: the first file, or the case's server.
    auto onNow = [&] {
      const auto& connection = model->connection();
      if (connection.session()) return connection.session()->id.string();
      return connection.dataSourceSession() ? connection.dataSourceSession()->id.string() : std::string();
    };
    const auto onBefore = onNow();
    auto unchanged = [&] { return onNow() == onBefore && !model->connection().isConnecting(); };

    // While the dialog is open, a later start hands over the second file and is answered.
    bool handedUnderDialog = false, keptWhileOpen = false;
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* dialog = openDialog();
      if (!dialog || !dialog->isVisible()) return;
      watch.stop();
      std::atomic<int> outcome{-1};
      std::thread later([&] { outcome = static_cast<int>(handToRunningInstance({QString::fromStdString(second.string())})); });
      pumpFor([&] { return outcome.load() >= 0; });
      later.join();
      handedUnderDialog = outcome.load() == static_cast<int>(HandOver::taken);
      // It does not open while the dialog is there: the window is still on what it was on.
      pumpFor([] { return false; }, 300ms);
      keptWhileOpen = openDialog() == dialog && unchanged();
      // The user closes the dialog with Escape, where the keyboard's focus is.
      QWidget* focus = QApplication::focusWidget();
      QTest::keyClick(focus && dialog->isAncestorOf(focus) ? focus : dialog, Qt::Key_Escape);
    });
    watch.start();
    ASSERT_NO_FATAL_FAILURE(dialogCase.run(*window));
    ASSERT_TRUE(pumpFor([&] { return handedUnderDialog || !watch.isActive(); }));
    watch.stop();
    EXPECT_TRUE(handedUnderDialog) << dialogCase.name;
    EXPECT_TRUE(keptWhileOpen) << dialogCase.name;

    // Then the second file opens; tabs with unsaved work are asked about first.
    ASSERT_TRUE(pumpFor([&] {
      if (auto* alert = window->findChild<QMessageBox*>("unsavedChangesAlert"); alert && alert->isVisible())
        for (auto* button : alert->buttons())
          if (button->text() == "Close Anyway") click(button);
      return connectedTo(second);
    })) << dialogCase.name;
    model->connection().disconnect();
    pumpFor([&] { return !model->connection().session(); });
  }
  ConnectionManager::shared().closeAll();
  QueryService::setHistorySink(nullptr);
  fs::remove_all(home);
}

// Files handed over together (one start naming several, or starts arriving in the same
// moment) each replace the one before at once: the window connects once, to the newest,
// rather than beginning a connection for each of them.
TEST(HandOff, FilesHandedOverTogetherOpenOnlyTheNewest) {
  const auto home = fs::temp_directory_path() / ("dzt-" + Uuid::random().string().substr(0, 8));
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (home / "run").string());
  std::vector<fs::path> files;
  for (const char* name : {"first.sqlite", "second.sqlite", "third.sqlite"}) {
    files.push_back(home / name);
    makeShop(files.back());
  }
  QueryService::setHistorySink(nullptr);
  {
    DizuvADApp app;
    InstanceServer instances;
    ASSERT_EQ(instances.listen(), InstanceServer::Claim::listening);
    instances.setOpen([&app](const QStringList& handed) { app.openFromAnotherStart(handed); });
    app.showMainWindow();
    auto* window = app.mainWindow();
    ASSERT_TRUE(window && window->workspace());
    auto model = window->workspace()->viewModel();
    int connectsBegun = 0;
    ScopedConnection watch = model->changed.connect([&](const WorkspaceProperty& property) {
      if (property == WorkspaceProperty::isConnecting && model->connection().isConnecting()) ++connectsBegun;
    });
    std::atomic<int> outcome{-1};
    std::thread later([&] {
      QStringList paths;
      for (const auto& file : files) paths << QString::fromStdString(file.string());
      outcome = static_cast<int>(handToRunningInstance(paths));
    });
    pumpFor([&] { return outcome.load() >= 0; });
    later.join();
    EXPECT_EQ(outcome.load(), static_cast<int>(HandOver::taken));
    ASSERT_TRUE(pumpFor([&] {
      const auto& session = model->connection().session();
      return session && !model->connection().isConnecting() && session->config.filePath == files.back().string();
    }));
    EXPECT_EQ(connectsBegun, 1);
    model->connection().disconnect();
    pumpFor([&] { return !model->connection().session(); });
  }
  ConnectionManager::shared().closeAll();
  QueryService::setHistorySink(nullptr);
  fs::remove_all(home);
}

// A file handed over while the one before it still opens gives that attempt up, and the
// window begins no other attempt (nor its thread) until it has ended; then only the newest
// opens. The first file is held by a writer's lock, so that its attempt waits (up to the
// driver's busy timeout) while the starts of a burst, each on its own, hand over the others
// to a window with no database open.
TEST(HandOff, FilesHandedOverWhileTheFirstStillOpensBeginNoAttemptUntilItEnds) {
  const auto home = fs::temp_directory_path() / ("dzw-" + Uuid::random().string().substr(0, 8));
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", (home / "run").string());
  std::vector<fs::path> files;
  for (int i = 0; i < 6; ++i) {
    files.push_back(home / ("file-" + std::to_string(i) + ".sqlite"));
    makeShop(files.back());
  }
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(files.front().c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  QueryService::setHistorySink(nullptr);
  {
    DizuvADApp app;
    InstanceServer instances;
    ASSERT_EQ(instances.listen(), InstanceServer::Claim::listening);
    instances.setOpen([&app](const QStringList& handed) { app.openFromAnotherStart(handed); });
    app.showMainWindow();
    auto* window = app.mainWindow();
    ASSERT_TRUE(window && window->workspace());
    auto model = window->workspace()->viewModel();
    ASSERT_FALSE(model->connection().session());
    int connectsBegun = 0;
    ScopedConnection watch = model->changed.connect([&](const WorkspaceProperty& property) {
      if (property == WorkspaceProperty::isConnecting && model->connection().isConnecting()) ++connectsBegun;
    });
    // Each start hands over its one file and waits for the answer, as `dizuvad FILE` does.
    auto handOver = [&](const fs::path& file) {
      std::atomic<int> outcome{-1};
      std::thread later([&] { outcome = static_cast<int>(handToRunningInstance({QString::fromStdString(file.string())})); });
      pumpFor([&] { return outcome.load() >= 0; });
      later.join();
      return outcome.load() == static_cast<int>(HandOver::taken);
    };
    ASSERT_TRUE(handOver(files.front()));
    ASSERT_TRUE(pumpFor([&] { return connectsBegun == 1; }));
    for (std::size_t i = 1; i < files.size(); ++i) EXPECT_TRUE(handOver(files[i])) << i;
    EXPECT_EQ(connectsBegun, 1) << "an attempt began while the first file still opened";

    sqlite3_exec(writer, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(std::exchange(writer, nullptr));
    ASSERT_TRUE(pumpFor([&] {
      const auto& session = model->connection().session();
      return session && !model->connection().isConnecting() && session->config.filePath == files.back().string();
    }));
    EXPECT_EQ(connectsBegun, 2);
    model->connection().disconnect();
    pumpFor([&] { return !model->connection().session(); });
  }
  if (writer) sqlite3_close(writer);
  ConnectionManager::shared().closeAll();
  QueryService::setHistorySink(nullptr);
  fs::remove_all(home);
}

INSTANTIATE_TEST_SUITE_P(Views, HandOffUnderDialog, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DialogCase>& info) { return std::string(info.param.name); });

}  // namespace
