// CSV imports into the PostgreSQL and MariaDB servers of scripts/test-services, through
// the drivers' prepared statements.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <stop_token>
#include <thread>

#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/testing/Patience.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

struct Server {
  const char* name;
  DriverID driver;
  const char* prefix;  // of its test-service variables
  const char* columns;
  OrvelValue storedBytes;  // what the text \x6869 becomes in the bytes column
  const char* backendID;   // the session's own server process or connection
  const char* lockWaits;   // whether the process named by a trailing id waits for a lock (an INSERT that takes a second)
};

const Server kServers[] = {
    {"PostgreSQL", DriverID::postgres, "DIZUVAD_TEST_PG",
     "(id INT PRIMARY KEY, name TEXT, amount NUMERIC(12,2), ratio DOUBLE PRECISION, data BYTEA)",
     OrvelValue::bytes("hi"), "SELECT pg_backend_pid()",
     "SELECT count(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock' AND pid = "},
    {"MariaDB", DriverID::mysql, "DIZUVAD_TEST_MYSQL",
     "(id INT PRIMARY KEY, name TEXT, amount DECIMAL(12,2), ratio DOUBLE, data LONGBLOB) CHARACTER SET utf8mb4",
     OrvelValue::bytes("\\x6869"), "SELECT CONNECTION_ID()",
     "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE 'INSERT%' AND TIME_MS > 1000 AND ID = "},
};

void PrintTo(const Server& server, std::ostream* out) { *out << server.name; }

class ServerCSVImport : public ::testing::TestWithParam<Server> {
 protected:
  static void SetUpTestSuite() {
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
  }
  void SetUp() override {
    session = openSession();
    table = TableRef{std::nullopt, "csv import " + Uuid::random().string().substr(0, 8)};
    exec(session, "CREATE TABLE " + target() + " " + GetParam().columns);
    dir = fs::temp_directory_path() / ("orvel-import-" + Uuid::random().string());
    fs::create_directories(dir);
  }
  void TearDown() override {
    exec(session, "DROP TABLE " + target());
    manager.closeAll();
    fs::remove_all(dir);
  }

  Session openSession() {
    return manager.open(orvel::testing::testServerConfig(GetParam().driver, GetParam().prefix, GetParam().name), std::nullopt,
                        false, false);
  }
  std::string target() const { return session.dialect->qualifiedName(table); }
  static std::vector<Row> rows(const Session& on, const std::string& sql) {
    auto stream = on.connection->execute(sql);
    std::vector<Row> out;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows)
        out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
    return out;
  }
  static void exec(const Session& on, const std::string& sql) { rows(on, sql); }
  long long count() { return rows(session, "SELECT COUNT(*) FROM " + target()).at(0).at(0).intValue(); }
  fs::path file(const std::string& text) {
    const auto path = dir / "import.csv";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // Rows `first`..`last` (id, name, amount), one a line after the header.
  static std::string numbered(int first, int last) {
    std::string text = "id,name,amount,ratio,data\n";
    for (int i = first; i <= last; ++i) text += std::to_string(i) + ",\"row, " + std::to_string(i) + "\",1.5,,\n";
    return text;
  }

  const std::vector<CSVImporter::ColumnMapping> all{{0, "id"}, {1, "name"}, {2, "amount"}, {3, "ratio"}, {4, "data"}};
  ConnectionManager manager;
  Session session;
  TableRef table;
  fs::path dir;
};

TEST_P(ServerCSVImport, EveryKindOfFieldArrivesAsWritten) {
  const auto path = file(
      "id,name,amount,ratio,data\n"
      "1,\"O'Brien said \"\"hi\"\"\nü😀 \\\",12.50,0.25,\\x6869\n"
      "2,,,,\n"
      "3,\"   \",-0.01,1e3,\n");
  EXPECT_EQ(CSVImporter::importFile(path, U',', true, table, all, true, 2, session), (CSVImporter::Result{3, std::nullopt}));
  // Empty fields kept as empty texts.
  EXPECT_EQ(CSVImporter::importRecords({{9, {"4", ""}}}, table, {{0, "id"}, {1, "name"}}, false, 10, session),
            (CSVImporter::Result{1, std::nullopt}));
  // What a bulk road's text format escapes, and its own mark of NULL as a text.
  EXPECT_EQ(CSVImporter::importRecords({{10, {"5", "tab\there\rcr \\N"}}}, table, {{0, "id"}, {1, "name"}}, true, 10,
                                       session),
            (CSVImporter::Result{1, std::nullopt}));

  const auto got = rows(session, "SELECT id, name, amount, ratio, data FROM " + target() + " ORDER BY id");
  const auto null = OrvelValue::null();
  const std::vector<Row> expected{
      {OrvelValue::fromInt(1), OrvelValue::text("O'Brien said \"hi\"\nü😀 \\"), OrvelValue::decimal("12.50"),
       OrvelValue::fromDouble(0.25), GetParam().storedBytes},
      {OrvelValue::fromInt(2), null, null, null, null},
      {OrvelValue::fromInt(3), OrvelValue::text("   "), OrvelValue::decimal("-0.01"), OrvelValue::fromDouble(1000), null},
      {OrvelValue::fromInt(4), OrvelValue::text(""), null, null, null},
      {OrvelValue::fromInt(5), OrvelValue::text("tab\there\rcr \\N"), null, null, null},
  };
  EXPECT_EQ(got, expected);
}

TEST_P(ServerCSVImport, ARejectedRecordIsNamedByItsLineAndNothingStays) {
  const struct {
    const char* row;  // the record on line 1802
    const char* postgres;
    const char* mariadb;
  } cases[] = {{"5,again,1,,", "duplicate key", "Duplicate entry"},  // the key of a batch already sent
               {"1801,x,not a number,,", "invalid input syntax", "Incorrect decimal value"}};
  for (const auto& c : cases) {
    const std::string after = numbered(1802, 2500);
    const std::string text = numbered(1, 1800) + c.row + "\n" + after.substr(after.find('\n') + 1);
    const auto result = CSVImporter::importFile(file(text), U',', true, table, all, true, 100, session);
    ASSERT_TRUE(result.failure) << c.row;
    EXPECT_EQ(result.failure->line, 1802);
    EXPECT_EQ(result.insertedRows, 0);
    const char* expected = GetParam().driver == DriverID::postgres ? c.postgres : c.mariadb;
    EXPECT_NE(result.failure->message.find(expected), std::string::npos) << result.failure->message;
    EXPECT_EQ(count(), 0);
  }
}

TEST_P(ServerCSVImport, AFileOfManyBatchesArrivesWhole) {
  const auto result = CSVImporter::importFile(file(numbered(1, 20000)), U',', true, table, all, true, 500, session);
  EXPECT_EQ(result, (CSVImporter::Result{20000, std::nullopt}));
  const auto summary = rows(session, "SELECT COUNT(*), SUM(id), MAX(name) FROM " + target());
  EXPECT_EQ(summary.at(0).at(0), OrvelValue::fromInt(20000));
  EXPECT_EQ(summary[0][1].displayString(), "200010000");
  EXPECT_EQ(summary[0][2], OrvelValue::text("row, 9999"));
}

// Columns that all read text alone (PostgreSQL takes them through COPY's text format, whose
// escapes a tab, a backslash or \N in a value must survive): the rows arrive as written, and a
// record the column refuses is named by its line.
TEST_P(ServerCSVImport, ATableOfTextColumnsTakesItsRowsAndNamesARefusedOne) {
  const TableRef texts{std::nullopt, table.name + " texts"};
  const std::string name = session.dialect->qualifiedName(texts);
  exec(session, "CREATE TABLE " + name + " (a TEXT, b VARCHAR(3))");
  const std::vector<CSVImporter::ColumnMapping> both{{0, "a"}, {1, "b"}};
  const auto fine = CSVImporter::importFile(file("a,b\n\"tab\there\\N\",abc\n,\n"), U',', true, texts, both, true, 10,
                                            session);
  const auto got = rows(session, "SELECT a, b FROM " + name + " ORDER BY a IS NULL, a");
  const auto refused = CSVImporter::importFile(file("a,b\nx,abc\ny,abcd\n"), U',', true, texts, both, true, 10, session);
  const auto left = rows(session, "SELECT COUNT(*) FROM " + name).at(0).at(0);
  exec(session, "DROP TABLE " + name);
  EXPECT_EQ(fine, (CSVImporter::Result{2, std::nullopt}));
  EXPECT_EQ(got, (std::vector<Row>{{OrvelValue::text("tab\there\\N"), OrvelValue::text("abc")},
                                   {OrvelValue::null(), OrvelValue::null()}}));
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->line, 3);
  EXPECT_NE(refused.failure->message.find("too long"), std::string::npos) << refused.failure->message;
  EXPECT_EQ(left, OrvelValue::fromInt(2));
}

// COPY passes a table's rewrite rules by, so a PostgreSQL table with an INSERT rule takes
// its rows through the INSERT, where the rule sends them.
TEST_P(ServerCSVImport, AnInsertRuleOfTheTableIsFollowed) {
  if (GetParam().driver != DriverID::postgres) GTEST_SKIP() << "rewrite rules are PostgreSQL's";
  const std::string log = session.dialect->quoteIdentifier(table.name + " log");
  exec(session, "CREATE TABLE " + log + " (id INT)");
  exec(session, "CREATE RULE redirect AS ON INSERT TO " + target() + " DO INSTEAD INSERT INTO " + log +
                    " VALUES (NEW.id)");
  const auto result = CSVImporter::importFile(file(numbered(1, 3)), U',', true, table, all, true, 100, session);
  const auto logged = rows(session, "SELECT COUNT(*) FROM " + log).at(0).at(0);
  exec(session, "DROP TABLE " + log + " CASCADE");
  EXPECT_EQ(result, (CSVImporter::Result{3, std::nullopt}));
  EXPECT_EQ(logged, OrvelValue::fromInt(3));
  EXPECT_EQ(count(), 0);
}

TEST_P(ServerCSVImport, CancellingStopsTheImportAndRollsItBack) {
  // Another session holds key 1500 uncommitted, so the import waits at that row. Only
  // the import's own process is watched: other sessions of the server may wait too.
  const std::string importer = rows(session, GetParam().backendID).at(0).at(0).displayString().value_or("0");
  auto blocker = openSession();
  exec(blocker, "BEGIN");
  exec(blocker, "INSERT INTO " + target() + " (id) VALUES (1500)");
  const auto path = file(numbered(1, 3000));
  std::stop_source stop;
  auto running = std::async(std::launch::async, [&] {
    return CSVImporter::importFile(path, U',', true, table, all, true, 100, session, std::nullopt, stop.get_token());
  });
  const auto deadline = std::chrono::steady_clock::now() + orvel::testing::kPatience;
  while (rows(blocker, GetParam().lockWaits + importer).at(0).at(0) == OrvelValue::fromInt(0)) {
    if (std::chrono::steady_clock::now() > deadline) {
      stop.request_stop();
      exec(blocker, "ROLLBACK");
      FAIL() << "the import never waited for the lock";
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  stop.request_stop();
  const auto result = running.get();
  exec(blocker, "ROLLBACK");
  ASSERT_TRUE(result.failure);
  EXPECT_TRUE(result.failure->cancelled);
  EXPECT_EQ(result.insertedRows, 0);
  EXPECT_NE(result.failure->message.find("cancelled"), std::string::npos) << result.failure->message;
  EXPECT_EQ(count(), 0);
  // The session takes the next import.
  EXPECT_EQ(CSVImporter::importFile(path, U',', true, table, all, true, 100, session).insertedRows, 3000);
}

// A stop asked before a batch has gone in ends the import there, whichever road the
// rows take: nothing is sent after it and nothing stays.
TEST_P(ServerCSVImport, AStopBetweenBatchesEndsTheImportThere) {
  const auto path = file(numbered(1, 500));
  std::stop_source stop;
  stop.request_stop();
  const auto fromFile = CSVImporter::importFile(path, U',', true, table, all, true, 100, session, std::nullopt,
                                                stop.get_token());
  ASSERT_TRUE(fromFile.failure);
  EXPECT_TRUE(fromFile.failure->cancelled);
  EXPECT_EQ(fromFile.insertedRows, 0);
  const auto fromRecords =
      CSVImporter::importRecords({{2, {"1"}}, {3, {"2"}}}, table, {{0, "id"}}, true, 1, session, stop.get_token());
  ASSERT_TRUE(fromRecords.failure);
  EXPECT_TRUE(fromRecords.failure->cancelled);
  EXPECT_EQ(count(), 0);
  // A stop that was never asked changes nothing.
  std::stop_source unused;
  EXPECT_EQ(CSVImporter::importFile(path, U',', true, table, all, true, 100, session, std::nullopt, unused.get_token()),
            (CSVImporter::Result{500, std::nullopt}));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServerCSVImport, ::testing::ValuesIn(kServers),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
