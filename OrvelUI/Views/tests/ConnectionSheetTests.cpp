// The connection sheet driven as a user drives it: the sidebar's new-connection button,
// the engine list, typed fields, Test and Save; against the real servers of the test
// services (PostgreSQL with TLS through SSH, MariaDB, Redis), a SQLite file and the
// protocol fixtures of the other engines. Secrets go to the system keychain.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScrollBar>
#include <QTreeWidget>
#include <QPointer>
#include <QScrollArea>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelCore/QueryService.h"
#include "OrvelPlatform/Unicode.h"
#include "OrvelDriverMongo/tests/MongoFixture.h"
#include "OrvelDataSourceKit/DataSourceRegistry.h"
#include "OrvelDriverDynamoDB/DynamoDBDriver.h"
#include "OrvelDriverElasticsearch/ElasticsearchDriver.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMongo/MongoDriver.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverQdrant/QdrantDriver.h"
#include "OrvelDriverRedis/RedisDriver.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelKeyValueKit/KeyValueRegistry.h"
#include "OrvelPlatform/testing/ScriptedFixture.h"
#include "OrvelStore/KeychainService.h"
#include "OrvelUI/Views/Connection/ConnectionSheet.h"
#include "OrvelUI/Views/Editor/RunnableTextView.h"
#include "OrvelUI/Views/Editor/SQLEditorTextView.h"
#include "OrvelUI/Views/Shell/WindowSheets.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Shell/WorkspaceToolbar.h"
#include "OrvelUI/Views/Sidebar/ConnectionListView.h"
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"
#include "OrvelUI/Views/Sidebar/WorkspaceSidebar.h"
#include <QToolButton>
#include "WindowShellFixture.h"

namespace orvel::testing {
namespace {

namespace fs = std::filesystem;
using Step = ConnectionTestReport::Step;

using orvel::testing::requiredEnv;

// What `secret-tool lookup service <name>` prints, none when it finds nothing.
std::optional<std::string> secretToolLookup(const std::string& service) {
  std::string command = "secret-tool lookup service '" + service + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  int status = pclose(pipe);
  if (status != 0) return std::nullopt;
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Known hosts live in the application's data folder; one folder for the whole run.
void useOneKnownHostsFile() {
  static bool done = [] {
    auto dir = fs::temp_directory_path() / ("orvel-sheet-hosts-" + Uuid::random().string());
    fs::create_directories(dir);
    const char* before = std::getenv("XDG_DATA_HOME");
    std::string saved = before ? before : "";
    ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
    KnownHostsStore::standard();
    ::setenv("XDG_DATA_HOME", saved.c_str(), 1);
    static const fs::path made = dir;
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(made, ignored);
    });
    return true;
  }();
  (void)done;
}

class ConnectionSheetLive : public WindowShellTest {
 protected:
  ConnectionSheetLive() { useSystemKeychain = true; }

  void SetUp() override {
    useOneKnownHostsFile();
    WindowShellTest::SetUp();
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    DriverRegistry::registerDriver<DynamoDBDriver>();
    DriverRegistry::registerDriver<SQLServerDriver>();
    DataSourceRegistry::registerDriver<QdrantDriver>();
    DataSourceRegistry::registerDriver<MongoDriver>();
    DataSourceRegistry::registerDriver<ElasticsearchDriver>();
    KeyValueRegistry::registerDriver<RedisDriver>();
    view->show();
    settle();
  }

  void TearDown() override {
    for (const auto& p : model->connection().profiles()) KeychainService::deleteSecrets(p.id);
    WindowShellTest::TearDown();
    // Once the window's sessions are closed, the roles made for the test go, so that a
    // server kept between runs does not collect them.
    const std::string database = requiredEnv("DIZUVAD_TEST_PG_DATABASE");
    for (const auto& role : roles_)
      onBothPostgresServers("REVOKE ALL ON DATABASE " + database + " FROM " + role + "; DROP ROLE IF EXISTS " + role + ";");
  }

  ConnectionSheet* sheet() {
    return qobject_cast<ConnectionSheet*>(view->sheets()->sheet(WindowSheet::connection));
  }

  // The sidebar's new-connection button, then the engine from the list.
  ConnectionSheet* newSheet(DriverID driver) {
    auto* sidebar = view->findChild<WorkspaceSidebar*>();
    EXPECT_TRUE(sidebar);
    QTest::mouseClick(reinterpret_cast<QWidget*>(sidebar->newConnectionButton()), Qt::LeftButton);
    settle();
    auto* s = sheet();
    EXPECT_TRUE(s && s->isVisible());
    if (!s) return nullptr;
    auto* engines = s->findChild<QListWidget*>("engineList");
    for (int i = 0; i < engines->count(); ++i)
      if (engines->item(i)->data(Qt::UserRole).toString() == QString::fromStdString(std::string(rawValue(driver))))
        engines->setCurrentRow(i);
    QTest::mouseClick(s->findChild<QAbstractButton*>("engineContinue"), Qt::LeftButton);
    settle();
    EXPECT_EQ(s->state().form.driver, driver);
    return s;
  }

  void type(QWidget* in, const char* field, const std::string& text) {
    auto* edit = in->findChild<QLineEdit*>(field);
    ASSERT_TRUE(edit) << field;
    edit->clear();
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  void choose(QWidget* in, const char* combo, const QString& data) {
    auto* box = in->findChild<QComboBox*>(combo);
    ASSERT_TRUE(box) << combo;
    int index = box->findData(data);
    if (index < 0) index = box->findText(data);
    ASSERT_GE(index, 0) << data.toStdString();
    box->setCurrentIndex(index);
  }

  ConnectionTestReport test(ConnectionSheet* s) {
    QTest::mouseClick(s->findChild<QAbstractButton*>("sheetTest"), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return s->testState() == ConnectionSheet::TestState::done; },
                          std::chrono::seconds(30)));
    settle();
    return s->lastReport().value_or(ConnectionTestReport{{}, "no report"});
  }

  static void expectPassed(const ConnectionTestReport& report, std::vector<Step> steps) {
    EXPECT_EQ(report.errorMessage, std::nullopt) << report.errorMessage.value_or("");
    std::vector<Step> seen;
    for (const auto& step : report.steps) {
      seen.push_back(step.step);
      EXPECT_TRUE(step.passed);
      EXPECT_GE(step.seconds, 0);
    }
    EXPECT_EQ(seen, steps);
  }

  // Save; the sheet closes once the model stored the profile and its secrets.
  ConnectionProfile save(ConnectionSheet* s) {
    QPointer<ConnectionSheet> guard(s);
    auto id = s->state().profile().id;
    QTest::mouseClick(s->findChild<QAbstractButton*>("sheetSave"), Qt::LeftButton);
    EXPECT_TRUE(pumpUntil([&] { return !guard || !guard->isVisible(); }, std::chrono::seconds(10)));
    settle();
    EXPECT_FALSE(view->state().connectionSheetTarget());
    for (const auto& p : model->connection().profiles())
      if (p.id == id) return p;
    ADD_FAILURE() << "the saved profile is not listed";
    return {};
  }

  // Every byte of the store's files.
  std::string storeBytes() {
    std::string all;
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().filename().string().rfind("store.sqlite", 0) != 0) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
  }

  void expectInKeychainOnly(const ConnectionProfile& p, KeychainService::SecretKind kind, const std::string& secret) {
    EXPECT_EQ(secretToolLookup(KeychainService::serviceName(kind, p.id)), secret);
    EXPECT_EQ(storeBytes().find(secret), std::string::npos) << "the store holds a secret";
  }

  // The sheet again for the stored profile, through the Edit… item of its row's menu.
  ConnectionSheet* reopen(const ConnectionProfile& p) {
    auto* list = view->findChild<WorkspaceSidebar*>()->connectionList();
    for (auto* action : list->menuActions(p))
      if (action->text() == QString::fromUtf8("Edit\xE2\x80\xA6")) action->trigger();
    settle();
    auto* s = sheet();
    EXPECT_TRUE(s && s->isVisible());
    return s;
  }

  static QString text(QWidget* in, const char* field) { return in->findChild<QLineEdit*>(field)->text(); }

  // Double-clicks the profile's row in the sidebar.
  void connectFromSidebar(const ConnectionProfile& p) {
    auto* sidebar = view->findChild<WorkspaceSidebar*>();
    view->state().setSidebarTab(SidebarTab::connections);
    settle();
    auto* list = sidebar->connectionList();
    auto* row = list->row(p.id);
    ASSERT_TRUE(row);
    list->scrollToItem(row);
    QRect at = list->visualItemRect(row);
    doubleClickAt(list->viewport(), at.center());
    ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }, std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(model->connection().errorMessage(), std::nullopt) << model->connection().errorMessage().value_or("");
    EXPECT_EQ(model->connection().activeProfileID(), p.id);
    EXPECT_EQ(view->state().sidebarTab(), SidebarTab::objects);
  }

  // A PostgreSQL role of the test's own, so that its password is text found nowhere else.
  std::pair<std::string, std::string> postgresRole() {
    std::string role = "sheet_" + Uuid::random().string().substr(0, 8);
    std::string password = "pg-" + Uuid::random().string();
    roles_.push_back(role);
    onBothPostgresServers("CREATE ROLE " + role + " LOGIN PASSWORD '" + password + "'; GRANT ALL ON DATABASE " +
                          requiredEnv("DIZUVAD_TEST_PG_DATABASE") + " TO " + role + ";");
    return {role, password};
  }

  // Runs `sql` as the test servers' administrator on the plain and the TLS PostgreSQL.
  static void onBothPostgresServers(const std::string& sql) {
    for (const char* port : {"DIZUVAD_TEST_PG_PORT", "DIZUVAD_TEST_PGTLS_PORT"}) {
      std::string command = "PGPASSWORD='" + requiredEnv("DIZUVAD_TEST_PG_PASSWORD") + "' psql -q -h " +
                            requiredEnv("DIZUVAD_TEST_PG_HOST") + " -p " + requiredEnv(port) + " -U " + requiredEnv("DIZUVAD_TEST_PG_USER") +
                            " -d " + requiredEnv("DIZUVAD_TEST_PG_DATABASE") + " -c \"" + sql + "\" >/dev/null";
      EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
  }
  std::vector<std::string> roles_;

  void fillPostgresWithTLSAndSSH(ConnectionSheet* s, const std::string& user, const std::string& password) {
    type(s, "name", "Orders over SSH");
    type(s, "group", "Staging");
    type(s, "host", "127.0.0.1");
    type(s, "port", requiredEnv("DIZUVAD_TEST_PGTLS_PORT"));
    type(s, "username", user);
    type(s, "password", password);
    type(s, "database", requiredEnv("DIZUVAD_TEST_PG_DATABASE"));
    choose(s, "tlsMode", "verifyFull");
    type(s, "caCertPath", requiredEnv("DIZUVAD_TEST_TLS_CA"));
    type(s, "clientCertPath", requiredEnv("DIZUVAD_TEST_TLS_CLIENT_CERT"));
    type(s, "clientKeyPath", requiredEnv("DIZUVAD_TEST_TLS_CLIENT_KEY"));
    s->findChild<QGroupBox*>("sshEnabled")->setChecked(true);
    type(s, "sshHost", requiredEnv("DIZUVAD_TEST_SSH_HOST"));
    type(s, "sshPort", requiredEnv("DIZUVAD_TEST_SSH_PORT"));
    type(s, "sshUsername", requiredEnv("DIZUVAD_TEST_SSH_USER"));
    type(s, "sshPassword", requiredEnv("DIZUVAD_TEST_SSH_PASSWORD"));
  }
};

TEST_F(ConnectionSheetLive, PostgreSQLWithTLSThroughSSHTestsSavesKeepsSecretsInTheKeychainAndConnects) {
  auto [role, password] = postgresRole();
  auto* s = newSheet(DriverID::postgres);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->findChild<QLineEdit*>("port")->placeholderText(), "5432");
  fillPostgresWithTLSAndSSH(s, role, password);
  expectPassed(test(s), {Step::tunnel, Step::connect, Step::ping});
  auto* report = s->findChild<QListWidget*>("testReport");
  ASSERT_EQ(report->count(), 4);
  EXPECT_TRUE(report->item(0)->text().contains("SSH tunnel"));
  EXPECT_TRUE(report->item(0)->text().endsWith(" ms"));
  EXPECT_EQ(report->item(3)->text(), "Connection succeeded");

  auto p = save(s);
  EXPECT_EQ(p.name, "Orders over SSH");
  EXPECT_EQ(p.groupName, "Staging");
  EXPECT_EQ(p.tlsMode, "verifyFull");
  EXPECT_TRUE(p.sshEnabled);
  expectInKeychainOnly(p, KeychainService::SecretKind::database, password);
  expectInKeychainOnly(p, KeychainService::SecretKind::ssh, requiredEnv("DIZUVAD_TEST_SSH_PASSWORD"));

  // Reopened: the profile's fields, blank secrets that keep the stored ones.
  auto* again = reopen(p);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->state().form.driver, DriverID::postgres);
  EXPECT_EQ(text(again, "name"), "Orders over SSH");
  EXPECT_EQ(text(again, "port"), QString::fromStdString(requiredEnv("DIZUVAD_TEST_PGTLS_PORT")));
  EXPECT_EQ(text(again, "sshUsername"), QString::fromStdString(requiredEnv("DIZUVAD_TEST_SSH_USER")));
  EXPECT_EQ(text(again, "password"), "");
  EXPECT_EQ(again->findChild<QLineEdit*>("password")->placeholderText(), "keep stored");
  EXPECT_FALSE(again->findChild<QAbstractButton*>("sheetBack")->isVisible());
  // Testing with the kept secrets reads them from the keychain.
  expectPassed(test(again), {Step::tunnel, Step::connect, Step::ping});
  type(again, "name", "Orders (renamed)");
  auto renamed = save(again);
  EXPECT_EQ(renamed.id, p.id);
  EXPECT_EQ(renamed.name, "Orders (renamed)");
  EXPECT_EQ(secretToolLookup(KeychainService::serviceName(KeychainService::SecretKind::database, p.id)), password);

  connectFromSidebar(renamed);
  EXPECT_TRUE(model->connection().session());
  // The object tree of the open connection.
  EXPECT_TRUE(view->findChild<QTreeWidget*>("objectTree")->isVisible());
}

TEST_F(ConnectionSheetLive, MariaDBRedisAndASQLiteFile) {
  {
    auto* s = newSheet(DriverID::mysql);
    ASSERT_TRUE(s);
    type(s, "name", "Maria");
    type(s, "host", requiredEnv("DIZUVAD_TEST_MYSQL_HOST"));
    type(s, "port", requiredEnv("DIZUVAD_TEST_MYSQL_PORT"));
    type(s, "username", requiredEnv("DIZUVAD_TEST_MYSQL_USER"));
    type(s, "password", requiredEnv("DIZUVAD_TEST_MYSQL_PASSWORD"));
    type(s, "database", requiredEnv("DIZUVAD_TEST_MYSQL_DATABASE"));
    choose(s, "tlsMode", "disable");
    expectPassed(test(s), {Step::connect, Step::ping});
    auto p = save(s);
    EXPECT_EQ(secretToolLookup(KeychainService::serviceName(KeychainService::SecretKind::database, p.id)),
              requiredEnv("DIZUVAD_TEST_MYSQL_PASSWORD"));
    EXPECT_EQ(reopen(p)->state().form.host, requiredEnv("DIZUVAD_TEST_MYSQL_HOST"));
    sheet()->reject();
    settle();
    connectFromSidebar(p);
    EXPECT_TRUE(model->connection().session());
  }
  {
    auto* s = newSheet(DriverID::redis);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->findChild<QLineEdit*>("port")->placeholderText(), "6379");
    type(s, "name", "Cache");
    type(s, "host", requiredEnv("DIZUVAD_TEST_REDIS_HOST"));
    type(s, "port", requiredEnv("DIZUVAD_TEST_REDIS_PORT"));
    type(s, "database", "3");
    expectPassed(test(s), {Step::connect, Step::ping});
    auto p = save(s);
    EXPECT_EQ(p.database, "3");
    EXPECT_EQ(p.tlsMode, "disable");
    EXPECT_EQ(reopen(p)->state().form.database, "3");
    sheet()->reject();
    settle();
    connectFromSidebar(p);
    ASSERT_TRUE(model->connection().keyValueSession());
    EXPECT_EQ(model->connection().keyValueSession()->database, 3);
    // The key-value server's description instead of a tree; no schema to refresh.
    auto* sidebar = view->findChild<WorkspaceSidebar*>();
    auto* note = sidebar->findChild<QLabel*>("keyValueNote");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->text().startsWith("Redis has no table/collection tree"));
    // Wrapped over as many lines as it needs, clear of the tree's rows.
    if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
      view->grab().save(QString::fromUtf8(shots) + QStringLiteral("/window-redis.png"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_GE(note->height(), note->heightForWidth(note->width()));
    auto* tree = sidebar->objectTree()->findChild<QTreeWidget*>();
    ASSERT_TRUE(tree);
    const QRect noteRect(note->mapTo(sidebar, QPoint(0, 0)), note->size());
    for (int row = 0; row < tree->topLevelItemCount(); ++row) {
      auto* item = tree->topLevelItem(row);
      for (auto* shown : {item, item->childCount() ? item->child(0) : item}) {
        QRect rect = tree->visualItemRect(shown);
        rect.moveTopLeft(tree->viewport()->mapTo(sidebar, rect.topLeft()));
        EXPECT_FALSE(rect.intersects(noteRect)) << shown->text(0).toStdString();
      }
    }
    EXPECT_FALSE(sidebar->refreshButton()->isVisible());
  }
  {
    auto file = (dir / "new.sqlite").string();
    auto* s = newSheet(DriverID::sqlite);
    ASSERT_TRUE(s);
    type(s, "filePath", file);
    QTest::mouseClick(s->findChild<QAbstractButton*>("sheetSave"), Qt::LeftButton);
    settle();
    EXPECT_EQ(s->findChild<QLabel*>("sheetError")->text().toStdString(),
              "The file " + file + " does not exist (choose Create New File to make it)");
    s->findChild<QCheckBox*>("createFile")->setChecked(true);
    auto p = save(s);
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_EQ(p.name, "new.sqlite");
    EXPECT_EQ(p.filePath, file);
    EXPECT_EQ(reopen(p)->state().form.filePath, file);
    expectPassed(test(sheet()), {Step::connect, Step::ping});
    sheet()->reject();
    settle();
    connectFromSidebar(p);
    EXPECT_TRUE(model->connection().session());
  }
}

TEST_F(ConnectionSheetLive, DocumentSearchVectorAndServiceEnginesSaveAndTestAgainstTheirFixtures) {
  // MongoDB: the connection string fills the form; its password reaches the keychain only.
  {
    test::MongoFixtureServer mongo({"--user", "ann", "--password", "mongo-pw-1"});
    auto* s = newSheet(DriverID::mongodb);
    ASSERT_TRUE(s);
    // The user is stored in "admin" and browses "shop": the two stay apart.
    type(s, "mongoURI",
         "mongodb://ann:mongo-pw-1@127.0.0.1:" + std::to_string(mongo.port()) + "/shop?authSource=admin&tls=false");
    QTest::mouseClick(s->findChild<QAbstractButton*>("mongoURIApply"), Qt::LeftButton);
    EXPECT_EQ(text(s, "host"), "127.0.0.1");
    EXPECT_EQ(text(s, "port"), QString::number(mongo.port()));
    EXPECT_EQ(text(s, "database"), "shop");
    EXPECT_EQ(text(s, "mongoAuthSource"), "admin");
    EXPECT_EQ(text(s, "mongoURI"), "");
    expectPassed(test(s), {Step::connect, Step::ping});
    auto p = save(s);
    EXPECT_EQ(p.database, "shop");
    EXPECT_EQ(p.mongoAuthSource, "admin");
    expectInKeychainOnly(p, KeychainService::SecretKind::database, "mongo-pw-1");
  }
  // Elasticsearch with an API key.
  {
    ScriptedFixture es(ORVEL_PYTHON3, ORVEL_ES_FIXTURE, {{"apiKey", "es-key-1"}}, "Elasticsearch");
    auto* s = newSheet(DriverID::elasticsearch);
    ASSERT_TRUE(s);
    type(s, "host", "127.0.0.1");
    type(s, "port", std::to_string(es.port()));
    s->findChild<QCheckBox*>("esAPIKeyEnabled")->setChecked(true);
    type(s, "esAPIKey", "es-key-1");
    expectPassed(test(s), {Step::connect, Step::ping});
    auto p = save(s);
    EXPECT_TRUE(p.elasticsearchAPIKeyEnabled);
    expectInKeychainOnly(p, KeychainService::SecretKind::elasticsearchAPIKey, "es-key-1");
  }
  // Qdrant: its API key is the password field.
  {
    ScriptedFixture qdrant(ORVEL_PYTHON3, ORVEL_QDRANT_FIXTURE, {{"apiKey", "qd-key-1"}}, "Qdrant");
    auto* s = newSheet(DriverID::qdrant);
    ASSERT_TRUE(s);
    type(s, "host", "127.0.0.1");
    type(s, "port", std::to_string(qdrant.port()));
    type(s, "password", "qd-key-1");
    expectPassed(test(s), {Step::connect, Step::ping});
    expectInKeychainOnly(save(s), KeychainService::SecretKind::database, "qd-key-1");
  }
  // DynamoDB at a custom endpoint, signed with the typed keys.
  {
    ScriptedFixture dynamo(ORVEL_PYTHON3, ORVEL_DYNAMODB_FIXTURE,
                           {{"accessKeyID", "AKIDSHEET"}, {"secretAccessKey", "dyn-secret-1"}, {"region", "eu-west-1"}},
                           "DynamoDB");
    auto* s = newSheet(DriverID::dynamodb);
    ASSERT_TRUE(s);
    type(s, "host", "127.0.0.1");
    type(s, "port", std::to_string(dynamo.port()));
    type(s, "database", "eu-west-1");
    type(s, "username", "AKIDSHEET");
    type(s, "password", "dyn-secret-1");
    choose(s, "tlsMode", "disable");
    expectPassed(test(s), {Step::connect, Step::ping});
    auto p = save(s);
    EXPECT_EQ(p.database, "eu-west-1");
    expectInKeychainOnly(p, KeychainService::SecretKind::database, "dyn-secret-1");
  }
  // SQL Server.
  {
    ScriptedFixture tds(ORVEL_PYTHON3, ORVEL_TDS_FIXTURE, {{"password", "tds-pw-1"}}, "TDS");
    auto* s = newSheet(DriverID::sqlserver);
    ASSERT_TRUE(s);
    type(s, "host", "127.0.0.1");
    type(s, "port", std::to_string(tds.port()));
    type(s, "username", "sa");
    type(s, "password", "tds-pw-1");
    choose(s, "tlsMode", "disable");
    expectPassed(test(s), {Step::connect, Step::ping});
    expectInKeychainOnly(save(s), KeychainService::SecretKind::database, "tds-pw-1");
  }
}

TEST_F(ConnectionSheetLive, FailuresShowInTheSheetAndKeepTheInput) {
  auto* s = newSheet(DriverID::postgres);
  ASSERT_TRUE(s);
  type(s, "host", requiredEnv("DIZUVAD_TEST_PG_HOST"));
  type(s, "port", requiredEnv("DIZUVAD_TEST_PG_PORT"));
  type(s, "username", requiredEnv("DIZUVAD_TEST_PG_USER"));
  type(s, "password", "not-the-password");
  type(s, "database", requiredEnv("DIZUVAD_TEST_PG_DATABASE"));
  choose(s, "tlsMode", "disable");
  auto wrong = test(s);
  ASSERT_TRUE(wrong.errorMessage);
  EXPECT_NE(wrong.errorMessage->find("password"), std::string::npos) << *wrong.errorMessage;
  ASSERT_EQ(wrong.steps.size(), 1u);
  EXPECT_FALSE(wrong.steps[0].passed);
  // The steps and the failure are in sight without scrolling; the failure wraps and can be
  // selected.
  auto* report = s->findChild<QListWidget*>("testReport");
  auto* failure = s->findChild<QLabel*>("testReportError");
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->text().toStdString(), *wrong.errorMessage);
  EXPECT_TRUE(failure->wordWrap());
  EXPECT_TRUE(failure->textInteractionFlags() & Qt::TextSelectableByMouse);
  for (QWidget* shown : {static_cast<QWidget*>(report), static_cast<QWidget*>(failure)}) {
    ASSERT_TRUE(shown->isVisible()) << shown->objectName().toStdString();
    const QRect inSheet(shown->mapTo(s, QPoint(0, 0)), shown->size());
    EXPECT_TRUE(s->rect().contains(inSheet)) << shown->objectName().toStdString();
    // Not inside the form's scrolling, where it sat below the visible part.
    for (auto* above = shown->parentWidget(); above && above != s; above = above->parentWidget())
      EXPECT_FALSE(qobject_cast<QAbstractScrollArea*>(above)) << shown->objectName().toStdString();
  }
  EXPECT_GE(failure->height(), failure->heightForWidth(failure->width()));
  EXPECT_FALSE(report->horizontalScrollBar()->isVisible());
  for (int row = 0; row < report->count(); ++row)
    EXPECT_TRUE(report->visualItemRect(report->item(row)).bottom() < report->viewport()->height()) << row;
  EXPECT_EQ(text(s, "password"), "not-the-password");

  // Nothing listens there.
  type(s, "port", std::to_string(closedLoopbackPort()));
  auto unreachable = test(s);
  ASSERT_TRUE(unreachable.errorMessage);
  EXPECT_EQ(text(s, "host").toStdString(), requiredEnv("DIZUVAD_TEST_PG_HOST"));

  // The SSH server presents a key other than the trusted one.
  type(s, "port", requiredEnv("DIZUVAD_TEST_PG_PORT"));
  type(s, "password", requiredEnv("DIZUVAD_TEST_PG_PASSWORD"));
  s->findChild<QGroupBox*>("sshEnabled")->setChecked(true);
  type(s, "sshHost", requiredEnv("DIZUVAD_TEST_SSH_HOST"));
  type(s, "sshPort", requiredEnv("DIZUVAD_TEST_SSH_PORT"));
  type(s, "sshUsername", requiredEnv("DIZUVAD_TEST_SSH_USER"));
  type(s, "sshPassword", requiredEnv("DIZUVAD_TEST_SSH_PASSWORD"));
  // The window checks host keys against its own known hosts.
  auto& hosts = *knownHosts;
  auto sshPort = std::stoi(requiredEnv("DIZUVAD_TEST_SSH_PORT"));
  auto trusted = hosts.storedFingerprint(requiredEnv("DIZUVAD_TEST_SSH_HOST"), sshPort);
  hosts.trust(requiredEnv("DIZUVAD_TEST_SSH_HOST"), sshPort, "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
  auto changed = test(s);
  if (trusted) hosts.trust(requiredEnv("DIZUVAD_TEST_SSH_HOST"), sshPort, *trusted);
  ASSERT_TRUE(changed.errorMessage);
  ASSERT_FALSE(changed.steps.empty());
  EXPECT_EQ(changed.steps[0].step, Step::tunnel);
  EXPECT_FALSE(changed.steps[0].passed);
  EXPECT_NE(changed.errorMessage->find("host key"), std::string::npos) << *changed.errorMessage;
  EXPECT_EQ(text(s, "sshPassword").toStdString(), requiredEnv("DIZUVAD_TEST_SSH_PASSWORD"));

  // Invalid input is refused before anything runs.
  type(s, "port", "70000");
  QTest::mouseClick(s->findChild<QAbstractButton*>("sheetSave"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(s->isVisible());
  EXPECT_EQ(s->findChild<QLabel*>("sheetError")->text(), "Port must be a whole number from 1 to 65535");
  EXPECT_TRUE(model->connection().profiles().empty());
}

// The sheet by keyboard: Return on the engine list chooses the engine (and saves nothing),
// typing goes on in the form's first field, and Return in a field saves. The path fields
// carry their names for screen readers.
// A sheet taller than the screen leaves (at a large scale factor, or on a small screen) is
// no taller than the screen's available area: its form scrolls, and Save stays in reach.
TEST_F(ConnectionSheetLive, TheSheetFitsTheScreenAndItsFormScrolls) {
  auto* s = newSheet(DriverID::postgres);
  ASSERT_TRUE(s);
  settle();
  const QRect room = s->screen()->availableGeometry();
  EXPECT_LE(s->frameGeometry().height(), room.height());
  EXPECT_LE(s->frameGeometry().width(), room.width());
  auto* save = s->findChild<QAbstractButton*>("sheetSave");
  ASSERT_TRUE(save && save->isVisible());
  const QRect saveRect(save->mapToGlobal(QPoint(0, 0)), save->size());
  EXPECT_TRUE(room.contains(saveRect)) << saveRect.y() << " + " << saveRect.height() << " below " << room.bottom();
  // The form is longer than the room it has: it scrolls to its last field.
  QScrollArea* form = nullptr;
  for (auto* area : s->findChildren<QScrollArea*>())
    if (area->isVisible()) form = area;
  ASSERT_TRUE(form);
  if (form->widget()->sizeHint().height() > form->viewport()->height())
    EXPECT_GT(form->verticalScrollBar()->maximum(), 0);
}

TEST_F(ConnectionSheetLive, TheKeyboardChoosesTheEngineTypesAndSaves) {
  auto* sidebar = view->findChild<WorkspaceSidebar*>();
  QTest::mouseClick(reinterpret_cast<QWidget*>(sidebar->newConnectionButton()), Qt::LeftButton);
  settle();
  QPointer<ConnectionSheet> s = sheet();
  ASSERT_TRUE(s && s->isVisible());
  auto* engines = s->findChild<QListWidget*>("engineList");
  // Each engine shows the icon of its family beside its name.
  for (int i = 0; i < engines->count(); ++i) {
    EXPECT_FALSE(engines->item(i)->icon().isNull()) << engines->item(i)->text().toStdString();
    EXPECT_FALSE(engines->item(i)->icon().pixmap(16, 16).isNull()) << engines->item(i)->text().toStdString();
  }
  if (const char* shots = std::getenv("DIZUVAD_SCREENSHOT_DIR"); shots && *shots)
    s->grab().save(QString::fromUtf8(shots) + QStringLiteral("/new-connection.png"));
  for (int i = 0; i < engines->count(); ++i)
    if (engines->item(i)->data(Qt::UserRole).toString() == "sqlite") engines->setCurrentRow(i);
  engines->setFocus();
  QTest::keyClick(engines, Qt::Key_Return);
  settle();
  ASSERT_TRUE(s && s->isVisible());
  EXPECT_EQ(s->state().form.driver, DriverID::sqlite);
  EXPECT_TRUE(s->findChild<QLabel*>("sheetError")->isHidden());
  EXPECT_TRUE(model->connection().profiles().empty());
  EXPECT_EQ(QApplication::focusWidget(), s->findChild<QLineEdit*>("name"));

  for (auto [field, name] : {std::pair{"filePath", "File"}, std::pair{"caCertPath", "CA Certificate"},
                             std::pair{"clientCertPath", "Client Certificate"}, std::pair{"clientKeyPath", "Client Key"},
                             std::pair{"sshKeyPath", "Private Key"}}) {
    EXPECT_EQ(s->findChild<QLineEdit*>(field)->accessibleName(), name) << field;
    EXPECT_EQ(s->findChild<QAbstractButton*>(QString(field) + "Browse")->accessibleName(), QString("Choose ") + name);
  }

  QTest::keyClicks(QApplication::focusWidget(), "Notes");
  auto file = (dir / "typed.sqlite").string();
  type(s, "filePath", file);
  s->findChild<QCheckBox*>("createFile")->setChecked(true);
  QTest::keyClick(s->findChild<QLineEdit*>("filePath"), Qt::Key_Return);
  EXPECT_TRUE(pumpUntil([&] { return !s || !s->isVisible(); }, std::chrono::seconds(10)));
  settle();
  ASSERT_EQ(model->connection().profiles().size(), 1u);
  EXPECT_EQ(model->connection().profiles()[0].name, "Notes");
  EXPECT_EQ(model->connection().profiles()[0].filePath, file);
}

// Test is disabled while it runs, and the keyboard focus leaves it for the next button,
// Cancel: Return then cancelled the sheet and threw away what was typed. It saves.
TEST_F(ConnectionSheetLive, ReturnAfterATestSavesTheSheetRatherThanCancellingIt) {
  auto* s = newSheet(DriverID::redis);
  ASSERT_TRUE(s);
  type(s, "name", "Cache after a test");
  type(s, "host", requiredEnv("DIZUVAD_TEST_REDIS_HOST"));
  type(s, "port", requiredEnv("DIZUVAD_TEST_REDIS_PORT"));
  expectPassed(test(s), {Step::connect, Step::ping});
  QWidget* focused = QApplication::focusWidget();
  ASSERT_TRUE(focused);
  EXPECT_NE(focused, s->findChild<QAbstractButton*>("sheetCancel"));
  QPointer<ConnectionSheet> guard(s);
  QTest::keyClick(focused, Qt::Key_Return);
  ASSERT_TRUE(pumpUntil([&] { return !guard || !guard->isVisible(); }, std::chrono::seconds(10)));
  settle();
  const auto& profiles = model->connection().profiles();
  EXPECT_TRUE(std::any_of(profiles.begin(), profiles.end(), [](const auto& p) { return p.name == "Cache after a test"; }))
      << "the sheet closed without saving";
}

TEST_F(ConnectionSheetLive, AStoreFailureKeepsTheSheetOpenWithItsInput) {
  auto* s = newSheet(DriverID::redis);
  ASSERT_TRUE(s);
  type(s, "host", "127.0.0.1");
  type(s, "password", "kept-typed");
  // The profile table goes away under the model, so its save fails.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((dir / "store.sqlite").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE connection_profile RENAME TO connection_profile_gone", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  QTest::mouseClick(s->findChild<QAbstractButton*>("sheetSave"), Qt::LeftButton);
  settle();
  EXPECT_TRUE(s->isVisible());
  EXPECT_TRUE(view->state().connectionSheetTarget());
  EXPECT_FALSE(s->findChild<QLabel*>("sheetError")->text().isEmpty());
  EXPECT_EQ(text(s, "password"), "kept-typed");
  EXPECT_EQ(secretToolLookup(KeychainService::serviceName(KeychainService::SecretKind::database,
                                                          s->state().profile().id)),
            std::nullopt);
}

TEST_F(ConnectionSheetLive, ClosingTheSheetDropsARunningTest) {
  // A server that accepts and never answers keeps the test running.
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener, 4), 0);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  auto* s = newSheet(DriverID::redis);
  ASSERT_TRUE(s);
  QPointer<ConnectionSheet> guard(s);
  type(s, "host", "127.0.0.1");
  type(s, "port", std::to_string(ntohs(address.sin_port)));
  QTest::mouseClick(s->findChild<QAbstractButton*>("sheetTest"), Qt::LeftButton);
  settle();
  EXPECT_EQ(s->testState(), ConnectionSheet::TestState::testing);
  QTest::mouseClick(s->findChild<QAbstractButton*>("sheetCancel"), Qt::LeftButton);
  settle();
  EXPECT_FALSE(guard && guard->isVisible());
  EXPECT_FALSE(view->state().connectionSheetTarget());
  ::close(listener);  // the test ends with a failure that nothing shows
  settle();
}

// Answers every danger question with no and keeps what was asked.
class RefusingConfirmer : public DangerConfirmer {
 public:
  bool confirm(const DangerLevel& level, const std::string&) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(level);
    return false;
  }
  std::vector<DangerLevel> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }

 private:
  std::mutex mutex_;
  std::vector<DangerLevel> asked_;
};

// What psql prints for one value of the plain PostgreSQL test server.
std::string postgresValue(const std::string& sql) {
  std::string command = "PGPASSWORD='" + requiredEnv("DIZUVAD_TEST_PG_PASSWORD") + "' psql -qtA -h " +
                        requiredEnv("DIZUVAD_TEST_PG_HOST") + " -p " + requiredEnv("DIZUVAD_TEST_PG_PORT") + " -U " +
                        requiredEnv("DIZUVAD_TEST_PG_USER") + " -d " + requiredEnv("DIZUVAD_TEST_PG_DATABASE") +
                        " -c \"" + sql + "\"";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  pclose(pipe);
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// Saving the connected profile with another environment or another database opens it
// anew at once: the badge, the questions asked before a write and the database the
// window works in all follow what was saved, both ways.
TEST_F(ConnectionSheetLive, SavingTheConnectedProfileReopensItAsSaved) {
  auto [role, password] = postgresRole();
  const std::string table = "sheet_env_" + Uuid::random().string().substr(0, 8);
  onBothPostgresServers("CREATE TABLE " + table + " (id int PRIMARY KEY, v text); INSERT INTO " + table +
                        " VALUES (2, 'kept'); GRANT ALL ON " + table + " TO " + role + ";");
  struct DropTable {
    std::string table;
    ~DropTable() { onBothPostgresServers("DROP TABLE IF EXISTS " + table + ";"); }
  } dropTable{table};
  auto confirmer = std::make_shared<RefusingConfirmer>();
  QueryService::setDangerConfirmer(confirmer);
  auto* s = newSheet(DriverID::postgres);
  ASSERT_TRUE(s);
  type(s, "name", "Orders");
  type(s, "host", requiredEnv("DIZUVAD_TEST_PG_HOST"));
  type(s, "port", requiredEnv("DIZUVAD_TEST_PG_PORT"));
  type(s, "username", role);
  type(s, "password", password);
  type(s, "database", requiredEnv("DIZUVAD_TEST_PG_DATABASE"));
  choose(s, "tlsMode", "disable");
  auto p = save(s);
  connectFromSidebar(p);
  if (HasFatalFailure()) return;

  const auto badgeShown = [&] {
    for (auto* badge : view->findChildren<QLabel*>("productionBadge"))
      if (badge->isVisible()) return true;
    return false;
  };
  // Edit…, Environment, Save; then the window once it has opened the profile again.
  const auto saveWith = [&](const QString& environment, const std::string& database) {
    auto* edit = reopen(p);
    ASSERT_TRUE(edit);
    choose(edit, "environment", environment);
    type(edit, "database", database);
    const auto before = model->connection().session()->id;
    save(edit);
    ASSERT_TRUE(pumpUntil(
        [&] {
          const auto& session = model->connection().session();
          return session && session->id != before && !model->connection().isConnecting();
        },
        std::chrono::seconds(30)));
    settle();
    EXPECT_EQ(model->connection().errorMessage(), std::nullopt);
  };
  // The toolbar's new query tab, the statement typed into its editor and run with the keys.
  const auto runInEditor = [&](const std::string& sql) {
    view->toolbar()->newQueryTabButton()->click();
    ASSERT_TRUE(pumpUntil([&] {
      auto tab = model->tabs().activeTab();
      return tab && tab->editor();
    }));
    settle();
    auto document = model->tabs().activeTab()->editor();
    RunnableTextView* editor = nullptr;
    for (auto* candidate : view->findChildren<SQLEditorTextView*>())
      if (candidate->isVisible()) editor = candidate->textView();
    ASSERT_TRUE(editor);
    QTest::mouseClick(editor->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
    QTest::keyClicks(editor, QString::fromStdString(sql));
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_EQ(document->text, unicode::toUTF16(sql));
    QTest::keyClick(editor, Qt::Key_Return, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return !document->isRunning() && !document->results.empty(); },
                          std::chrono::seconds(30)));
  };
  const std::string update = "UPDATE " + table + " SET v = 'changed' WHERE id = 2";

  saveWith("production", requiredEnv("DIZUVAD_TEST_PG_DATABASE"));
  if (HasFatalFailure()) return;
  EXPECT_TRUE(model->connection().session()->isProduction);
  runInEditor(update);
  if (HasFatalFailure()) return;
  EXPECT_TRUE(badgeShown());
  ASSERT_EQ(confirmer->asked().size(), 1u);
  EXPECT_EQ(confirmer->asked().front().reason.kind, DangerReason::Kind::writeOnProduction);
  EXPECT_EQ(postgresValue("SELECT v FROM " + table + " WHERE id = 2"), "kept");

  saveWith("", requiredEnv("DIZUVAD_TEST_PG_DATABASE"));
  if (HasFatalFailure()) return;
  EXPECT_FALSE(model->connection().session()->isProduction);
  runInEditor(update);
  if (HasFatalFailure()) return;
  EXPECT_FALSE(badgeShown());
  EXPECT_EQ(confirmer->asked().size(), 1u);
  EXPECT_EQ(postgresValue("SELECT v FROM " + table + " WHERE id = 2"), "changed");

  // Another database: the window works in it from the Save on.
  saveWith("", "postgres");
  if (HasFatalFailure()) return;
  EXPECT_EQ(model->connection().session()->config.database, "postgres");
}

}  // namespace
}  // namespace orvel::testing
