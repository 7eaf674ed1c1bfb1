// The Import CSV tab of a window connected to the PostgreSQL and MariaDB servers of
// scripts/test-services: Cancel stops an import that waits at a statement, rolls it back
// and says that nothing was imported; the next import then goes in whole.
#include <fstream>
#include <stop_token>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelUI/Views/Table/ImportCSVSheet.h"
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

struct Engine {
  const char* name;
  DriverID driver;
  const char* driverID;  // as a profile names it
  const char* prefix;    // of its test-service variables
  const char* backendID;  // the session's own server process or connection
  const char* lockWaits;  // whether the process of a trailing id waits for a lock
};

const Engine kEngines[] = {
    {"PostgreSQL", DriverID::postgres, "postgres", "DIZUVAD_TEST_PG", "SELECT pg_backend_pid()",
     "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND pid = "},
    {"MariaDB", DriverID::mysql, "mysql", "DIZUVAD_TEST_MYSQL", "SELECT CONNECTION_ID()",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT%' AND TIME_MS > 500 AND ID = "},
};

void PrintTo(const Engine& engine, std::ostream* out) { *out << engine.name; }

class ImportCSVServer : public WindowShellTest, public ::testing::WithParamInterface<Engine> {
 protected:
  void SetUp() override {
    WindowShellTest::SetUp();
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    config = testServerConfig(GetParam().driver, GetParam().prefix, GetParam().name);
    other = manager.open(config, std::nullopt, false, false);
    tableName = "import_cancel_" + Uuid::random().string().substr(0, 8);
    exec(other, "CREATE TABLE " + other.dialect->quoteIdentifier(tableName) + " (id INT PRIMARY KEY, name TEXT)");
    connectWindow();
  }
  void TearDown() override {
    exec(other, "DROP TABLE " + other.dialect->quoteIdentifier(tableName));
    manager.closeAll();
    WindowShellTest::TearDown();
  }

  void connectWindow() {
    view->show();
    ConnectionProfile profile;
    profile.id = Uuid::random();
    profile.name = GetParam().name;
    profile.driverID = GetParam().driverID;
    profile.host = config.host;
    profile.port = config.port;
    profile.username = config.username;
    profile.database = config.database;
    profile.createdAt = std::chrono::system_clock::now();
    secrets->savePassword(config.password.value_or(""), KeychainService::SecretKind::database, profile.id);
    saveProfile(profile);
    view->connectProfile(profile);
    ASSERT_TRUE(pumpUntil([&] { return model->connection().session().has_value(); }))
        << model->connection().errorMessage().value_or("");
    ASSERT_TRUE(pumpUntil([&] { return !model->schema().importableTables().empty(); }));
  }

  static std::vector<Row> rows(const Session& on, const std::string& sql) {
    auto stream = on.connection->execute(sql);
    std::vector<Row> out;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows)
        out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
    return out;
  }
  static void exec(const Session& on, const std::string& sql) { rows(on, sql); }
  long long count() {
    return rows(other, "SELECT COUNT(*) FROM " + other.dialect->quoteIdentifier(tableName)).at(0).at(0).intValue();
  }

  // The Import CSV tab, opened as the toolbar does, with the test's table chosen.
  ImportCSVSheet* openSheet() {
    model->tabs().openTool(WorkspaceToolKind::importCSV);
    settle();
    ImportCSVSheet* sheet = nullptr;
    for (auto* w : view->findChildren<ImportCSVSheet*>())
      if (w->isVisibleTo(view.get())) sheet = w;
    if (!sheet) return nullptr;
    auto* table = sheet->findChild<QComboBox*>("importTable");
    for (int i = 1; i < table->count(); ++i)
      if (table->itemText(i).endsWith(QString::fromStdString(tableName))) table->setCurrentIndex(i);
    if (!pumpUntil([&] { return sheet->state().tableColumns().size() == 2; })) return nullptr;
    return sheet;
  }
  std::string writeFile(int records) {
    const auto path = dir / "import.csv";
    std::ofstream out(path, std::ios::binary);
    out << "id,name\n";
    for (int i = 1; i <= records; ++i) out << i << ",row " << i << "\n";
    return path.string();
  }

  ConnectionConfig config;
  ConnectionManager manager;
  Session other;  // a session of the test's own beside the window's
  std::string tableName;
};

TEST_P(ImportCSVServer, CancelStopsAnImportWaitingAtAStatementAndRollsItBack) {
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  auto* run = sheet->findChild<QPushButton*>("importRun");
  auto* cancel = sheet->findChild<QPushButton*>("importCancel");
  ASSERT_TRUE(run && cancel);
  EXPECT_FALSE(cancel->isVisible());  // nothing to stop yet
  sheet->openFile(QString::fromStdString(writeFile(3000)));
  ASSERT_TRUE(run->isEnabled());

  // The window's own server process, watched alone: other sessions of the server may
  // wait for locks of their own.
  const auto importer = rows(*model->connection().session(), GetParam().backendID).at(0).at(0).displayString();
  ASSERT_TRUE(importer);
  // The other session holds key 1500 uncommitted, so the import waits at that row.
  exec(other, "BEGIN");
  exec(other, "INSERT INTO " + other.dialect->quoteIdentifier(tableName) + " (id) VALUES (1500)");
  struct EndBlock {
    const Session& other;
    ~EndBlock() { GeneratedStatements::runIgnoringFailure("ROLLBACK", other, false); }
  } endBlock{other};

  QTest::mouseClick(run, Qt::LeftButton);
  EXPECT_TRUE(sheet->state().isRunning);
  EXPECT_FALSE(run->isEnabled());
  ASSERT_TRUE(pumpUntil([&] { return rows(other, GetParam().lockWaits + *importer).at(0).at(0) != OrvelValue::fromInt(0); }))
      << "the import never waited for the lock";
  ASSERT_TRUE(cancel->isVisible());
  ASSERT_TRUE(cancel->isEnabled());
  QTest::mouseClick(cancel, Qt::LeftButton);
  EXPECT_FALSE(cancel->isEnabled());  // asked once
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; })) << "the import did not stop";
  EXPECT_EQ(sheet->resultText().toStdString(), "Import cancelled: nothing was imported");
  EXPECT_FALSE(cancel->isVisible());
  exec(other, "ROLLBACK");
  EXPECT_EQ(count(), 0);

  // The window's session takes the next import whole.
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; }));
  EXPECT_EQ(sheet->resultText().toStdString(), "Imported 3000 rows");
  EXPECT_EQ(count(), 3000);
}

// Escape, with the focus in the tab, stops the import as Cancel does (the lock holds its
// first batch).
TEST_P(ImportCSVServer, EscapeStopsTheImport) {
  auto* sheet = openSheet();
  ASSERT_TRUE(sheet);
  auto* run = sheet->findChild<QPushButton*>("importRun");
  sheet->openFile(QString::fromStdString(writeFile(50)));
  const auto importer = rows(*model->connection().session(), GetParam().backendID).at(0).at(0).displayString();
  ASSERT_TRUE(importer);
  exec(other, "BEGIN");
  exec(other, "INSERT INTO " + other.dialect->quoteIdentifier(tableName) + " (id) VALUES (1)");
  struct EndBlock {
    const Session& other;
    ~EndBlock() { GeneratedStatements::runIgnoringFailure("ROLLBACK", other, false); }
  } endBlock{other};
  view->activateWindow();
  QTest::mouseClick(run, Qt::LeftButton);
  ASSERT_TRUE(pumpUntil([&] { return rows(other, GetParam().lockWaits + *importer).at(0).at(0) != OrvelValue::fromInt(0); }))
      << "the import never waited for the lock";
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused && sheet->isAncestorOf(focused)) << "the focus left the tab";
  QTest::keyClick(focused, Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return !sheet->state().isRunning; })) << "the import did not stop";
  EXPECT_EQ(sheet->resultText().toStdString(), "Import cancelled: nothing was imported");
  exec(other, "ROLLBACK");
  EXPECT_EQ(count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, ImportCSVServer, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvel::testing
