// A file handed over by a later start (`dizuvad FILE`) while a view of the window runs a
// dialog of its own: the window opens it once the dialog is closed, and no view is deleted
// while its dialog still runs. Files handed over together open only the newest, and one
// handed over while another still opens waits for that attempt to end.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <QContextMenuEvent>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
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

#include "OrvelApp/DizuvADApp.h"
#include "OrvelApp/SingleInstance.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelPlatform/testing/Patience.h"
#include "OrvelPlatform/testing/ScopedEnvironment.h"
#include "OrvelUI/Models/Administration/BackupsFolder.h"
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
// closed).
struct DialogCase {
  const char* name;
  std::function<void(MainWindow&, const fs::path& connected)> reach;
  std::function<void(MainWindow&)> run;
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
};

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
    ASSERT_NO_FATAL_FAILURE(dialogCase.reach(*window, first));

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
      // It does not open while the dialog is there: the window is still on the first file.
      pumpFor([] { return false; }, 300ms);
      keptWhileOpen = openDialog() == dialog && connectedTo(first);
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
