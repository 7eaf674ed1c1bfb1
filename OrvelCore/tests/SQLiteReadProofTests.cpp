// The read proof on a real SQLite file follows what the library resolves: the views of
// every database of the connection (main, temp, attached), pragma_ tables whose PRAGMA
// writes however they are named, strings that stand for names, and the reading
// functions of the FTS and R*Tree modules, which the library lists as not built in.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/ReadEffects.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel {
namespace {

namespace fs = std::filesystem;

// Works on a connection of its own, opened and closed within the call, so its changes reach the
// file without passing through the session under test. A failed open ends this helper only, not
// the calling test. Failing SQL is merely expected against, so the message is still freed and the
// handle still closed.
void exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// Uses the session's own connection, which ATTACH and CREATE TEMP VIEW need: what they add exists
// only on the connection that ran them. The rows are dropped; reading on to the end lets the
// statement finish.
void drain(const Session& session, const std::string& sql) {
  auto stream = session.connection->execute(sql);
  while (stream.next()) {
  }
}

class SQLiteReadProof : public ::testing::Test {
 protected:
  void SetUp() override {
    loop_ = TestMainLoop::install();
    DriverRegistry::registerDriver<SQLiteDriver>();
    // A random name per test keeps runs side by side from sharing files.
    dir_ = fs::temp_directory_path() / ("orvel-proof-" + Uuid::random().string());
    fs::create_directories(dir_);
    main_ = (dir_ / "main.db").string();
    aux_ = (dir_ / "aux.db").string();
    exec(main_,
         "CREATE TABLE t (id integer, b integer); CREATE INDEX tb ON t(b);"
         "CREATE VIEW v_opt AS SELECT * FROM pragma_optimize;"
         "CREATE VIRTUAL TABLE ft USING fts4(a); INSERT INTO ft VALUES ('hello world');");
    exec(aux_,
         "CREATE TABLE at (id integer); CREATE VIEW av_plain AS SELECT id FROM at;"
         "CREATE VIEW av_opt AS SELECT * FROM pragma_optimize; CREATE VIEW av_via AS SELECT * FROM av_opt;");
    session_ = manager_.open(ConnectionConfig::sqlite(main_), Uuid::random(), true, true);
  }
  void TearDown() override {
    manager_.closeAll();
    // Detached work has to end before the loop goes and the files are deleted; the callbacks it
    // queued run in between, while the loop is still installed.
    waitForDetachedWork(orvel::testing::kPatience);
    loop_->runPending();
    MainActor::uninstall();
    fs::remove_all(dir_);
  }

  std::shared_ptr<TestMainLoop> loop_;
  ConnectionManager manager_;
  fs::path dir_;
  std::string main_, aux_;
  Session session_;
};

TEST_F(SQLiteReadProof, PragmaTablesThatWriteAreNoReadHoweverNamed) {
  // One table in six spellings: bare, double-quoted, bracketed, with a schema, as a string and in
  // capitals with an alias. SQLite takes a string as a name where a table is expected.
  for (const char* sql : {"SELECT * FROM pragma_optimize", "SELECT * FROM \"pragma_optimize\"",
                          "SELECT * FROM [pragma_optimize]", "SELECT * FROM main.pragma_optimize",
                          "SELECT * FROM 'pragma_optimize'", "SELECT * FROM PRAGMA_OPTIMIZE AS q"})
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlite), ReadStatementKind::notARead) << sql;
  for (const char* sql : {"SELECT * FROM pragma_user_version", "SELECT * FROM main.pragma_index_info('tb')",
                          "SELECT name FROM pragma_table_list", "SELECT * FROM pragma_integrity_check"})
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlite), ReadStatementKind::plainRead) << sql;
}

TEST_F(SQLiteReadProof, APragmaOfAQuotedSchemaReadsAsItsName) {
  for (const char* sql : {"PRAGMA [main].application_id", "PRAGMA \"main\".journal_mode",
                          "PRAGMA \"aux\" . \"user_version\"", "PRAGMA [main].table_info(t)", "PRAGMA main.user_version"})
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlite), ReadStatementKind::plainRead) << sql;
  // An argument does not decide by itself: table_info(t) above is a read, journal_mode(wal)
  // changes the mode. optimize and wal_checkpoint act without one.
  for (const char* sql : {"PRAGMA [main].user_version = 5", "PRAGMA \"main\".journal_mode(wal)",
                          "PRAGMA \"main\" . \"optimize\"", "PRAGMA [main].optimize", "PRAGMA \"main\".wal_checkpoint"})
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlite), ReadStatementKind::notARead) << sql;
}

TEST_F(SQLiteReadProof, ViewsOfEveryDatabaseAreFollowed) {
  struct Case {
    const char* sql;
    bool proven;
  };
  drain(session_, "ATTACH '" + aux_ + "' AS aux");
  // Temp views are in neither file, so only a lookup on this connection can find them.
  drain(session_, "CREATE TEMP VIEW tv_opt AS SELECT * FROM pragma_optimize");
  drain(session_, "CREATE TEMP VIEW tv_plain AS SELECT id FROM main.t");
  // The unqualified av_opt resolves to the attached database, as neither main nor temp has that
  // name. Of the full-text functions, snippet, offsets and matchinfo only read, while optimize(ft)
  // rewrites the index and is refused.
  const Case cases[] = {
      {"SELECT * FROM v_opt", false},         {"SELECT * FROM 'v_opt'", false},
      {"SELECT * FROM aux.av_opt", false},    {"SELECT * FROM av_opt", false},
      {"SELECT * FROM \"aux\".'av_opt'", false}, {"SELECT * FROM av_via", false},
      {"SELECT * FROM tv_opt", false},        {"SELECT * FROM temp.tv_opt", false},
      {"SELECT * FROM aux.av_plain", true},   {"SELECT * FROM tv_plain", true},
      {"SELECT count(*) FROM t WHERE b = 1", true},
      {"SELECT snippet(ft), offsets(ft), matchinfo(ft) FROM ft WHERE ft MATCH 'hello'", true},
      {"SELECT optimize(ft) FROM ft", false},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadEffects::isProvenRead(c.sql, session_), c.proven) << c.sql;

  // Another process replaces the attached file's plain view by one that writes.
  exec(aux_, "DROP VIEW av_plain; CREATE VIEW av_plain AS SELECT * FROM av_opt;");
  EXPECT_FALSE(ReadEffects::isProvenRead("SELECT * FROM aux.av_plain", session_));
}

}  // namespace
}  // namespace orvel
