/*
 * Backs up a SQLite session to SQL text and restores such text, checking the exact bytes written,
 * the statements sent and the rows that result. Round trips restore into a second SQLite file and
 * compare rows. Restore-only tests write a script by hand and compare sent(), the recorded
 * statements, with the expected pieces. To test another engine's splitting rules, they give a
 * copied session that engine's dialect, so no server is needed. Within a test the backup path is
 * shared, and a later write replaces the earlier file.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <stop_token>

#include "OrvelCore/BackupService.h"
#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLServer/SQLServerDialect.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;

namespace {

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
// The temporary stream closes at the end of the statement, so the text is complete before the next
// call reads the file.
void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Stores progress reports in order of arrival as done count, total and name. The callback points
// back to this log, so the log must outlive the call it is passed to. Tests read calls without the
// lock, after that call has returned.
struct ProgressLog {
  std::mutex m;
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> calls;
  BackupService::Progress callback() {
    return [this](std::int64_t a, std::int64_t b, const std::string& name) {
      std::lock_guard lock(m);
      calls.emplace_back(a, b, name);
    };
  }
};

}  // namespace

class BackupTest : public orvel::testing::SQLiteSessionTest {
 protected:
  std::filesystem::path backupFile() { return dir / "backup.sql"; }
};

TEST_F(BackupTest, AwkwardTableRestoresIntoAFreshFileWithIdenticalRows) {
  const std::string table = "\"we\"\"ird `name`; [x] \u2014 \u00fc\"";  // quoted: we"ird `name`; [x] — ü
  exec("CREATE TABLE " + table + " (\"col \"\"1\"\"\" INTEGER PRIMARY KEY, \"t;ext\" TEXT, b BLOB, r REAL)");
  // Each of these could upset quoting or splitting: doubled quotes, semicolons, comment marks, a
  // backslash, line breaks, dollar signs. NULL, the empty string and the empty blob must stay
  // distinct after the restore.
  exec("INSERT INTO " + table + " VALUES "
       "(1, 'it''s; -- not a comment', X'00ff27', 1.5), "
       "(2, 'back\\slash \"dq\" /* x */', X'', -0.0), "
       "(3, NULL, NULL, NULL), "
       "(4, '', X'3b', 1e300), "
       "(5, 'line1' || char(10) || 'line2' || char(13) || char(10) || 'ü😀 $$ $a$', X'0d0a', 2)");
  exec("CREATE TABLE empty_one (v TEXT)");
  exec("CREATE VIEW \"v;iew\" AS SELECT \"t;ext\" FROM " + table + " WHERE \"t;ext\" <> ';'");

  ProgressLog progress;
  // At two rows per INSERT the five rows make three statements (2, 2, 1). std::nullopt takes the
  // whole database, here two tables and a view.
  EXPECT_EQ(BackupService::backupSQL(session, std::nullopt, {true, true, 2}, backupFile(), progress.callback()).objects, 3);
  ASSERT_EQ(progress.calls.size(), 3u);
  // An object is reported before it is written, hence 0 of 3. empty_one leads although it was
  // created second, so the order is not that of creation.
  EXPECT_EQ(progress.calls[0], std::make_tuple(0, 3, std::string("empty_one")));
  EXPECT_EQ(std::get<2>(progress.calls[2]), "v;iew");  // views after tables

  const std::string text = contents(backupFile());
  EXPECT_TRUE(text.starts_with("-- DizuvAD backup \xE2\x80\x94 Test data\n\n-- TABLE: empty_one\nCREATE TABLE empty_one (v TEXT);\n"
                               "\n-- Data: empty_one\n\n\n-- TABLE: we\"ird `name`; [x] \u2014 \u00fc\n"))
      << text;

  Session fresh = openSession(dir / "fresh.sqlite");
  const auto result = BackupService::restoreSQL(fresh, backupFile(), false);
  // The restore collects statement errors instead of throwing them, so they must be checked here.
  // front() is evaluated only if the expectation fails, so an empty list is not read.
  EXPECT_TRUE(result.failures.empty()) << result.failures.front().statement << ": " << result.failures.front().message;
  // CREATE ×2, the empty table's data comment riding on the next CREATE, 3 INSERTs, the view.
  EXPECT_EQ(result.executed, 6);
  const std::string select = "SELECT * FROM " + table + " ORDER BY 1";
  const auto original = rows(select);
  // Two empty results would also be equal, so the row count is pinned before the comparison.
  ASSERT_EQ(original.size(), 5u);
  EXPECT_EQ(rows(select, &fresh), original);
  EXPECT_EQ(rows("SELECT * FROM \"v;iew\"", &fresh), rows("SELECT * FROM \"v;iew\""));
  EXPECT_EQ(rows("SELECT COUNT(*) FROM empty_one", &fresh)[0][0], OrvelValue::fromInt(0));
}

TEST_F(BackupTest, NamesWithLineBreaksCannotEndTheirCommentLine) {
  const std::string name = "notes\nDROP TABLE accounts;\r\x01\u2028\u0085x";
  exec("CREATE TABLE \"" + name + "\" (v TEXT)");
  exec("INSERT INTO \"" + name + "\" VALUES ('a')");
  Session named = session;
  named.config.name = "Mine\r\nDROP TABLE accounts;\u2029";
  const std::vector<SchemaObject> objects{{SchemaObjectKind::table, name, std::nullopt}};
  BackupService::backupSQL(named, objects, {true, true, 10}, backupFile());
  const std::string text = contents(backupFile());
  // Each line break or control character becomes one space: two after Mine, and four between the
  // semicolon and x. Left as they were, the text after a break would start a line of its own and
  // the restore would run DROP TABLE accounts.
  EXPECT_TRUE(text.starts_with("-- DizuvAD backup \xE2\x80\x94 Mine  DROP TABLE accounts; \n\n"
                               "-- TABLE: notes DROP TABLE accounts;    x\n"))
      << text;
  EXPECT_NE(text.find("\n-- Data: notes DROP TABLE accounts;    x\n"), std::string::npos) << text;

  Session fresh = openSession(dir / "fresh.sqlite");
  auto freshRows = [&](const std::string& sql) { return rows(sql, &fresh); };
  // Gives a DROP that escaped from a comment line something to remove, so that it would show
  // below.
  auto created = QueryService::execute("CREATE TABLE accounts (id INTEGER)", fresh, std::nullopt, false, true);
  while (created.next()) {
  }
  const auto result = BackupService::restoreSQL(fresh, backupFile(), false);
  EXPECT_TRUE(result.failures.empty()) << result.failures.front().statement << ": " << result.failures.front().message;
  // The CREATE and the INSERT, each with the comment lines above it.
  EXPECT_EQ(result.executed, 2);
  EXPECT_EQ(freshRows("SELECT name FROM sqlite_master WHERE name = 'accounts'").size(), 1u);
  EXPECT_EQ(freshRows("SELECT v FROM \"" + name + "\""), (std::vector<Row>{{OrvelValue::text("a")}}));
}

TEST_F(BackupTest, OptionsOrderAndEmptyLists) {
  exec("CREATE TABLE t (a INTEGER)");
  exec("INSERT INTO t VALUES (1)");
  exec("CREATE VIEW v AS SELECT a FROM t");
  const std::vector<SchemaObject> objects{{SchemaObjectKind::view, "v", std::nullopt},
                                          {SchemaObjectKind::table, "t", std::string()}};

  // An empty list backs up nothing, unlike std::nullopt. The file is still made, with its heading
  // alone.
  EXPECT_EQ(BackupService::backupSQL(session, std::vector<SchemaObject>{}, {true, true, 1}, backupFile()).objects, 0);
  EXPECT_EQ(contents(backupFile()), "-- DizuvAD backup \xE2\x80\x94 Test data\n");

  ProgressLog progress;
  // The first two options switch structure and data. With both off the objects are still counted
  // and reported, but nothing is written for them.
  EXPECT_EQ(BackupService::backupSQL(session, objects, {false, false, 1}, backupFile(), progress.callback()).objects, 2);
  EXPECT_EQ(contents(backupFile()), "-- DizuvAD backup \xE2\x80\x94 Test data\n");
  EXPECT_EQ(progress.calls.size(), 2u);

  // An empty database name queries the table by its name alone.
  EXPECT_EQ(BackupService::backupSQL(session, objects, {false, true, 0}, backupFile()).objects, 2);
  // A batch size of 0 still writes the row. The view gets no data section, yet counts as one of
  // the two objects.
  EXPECT_EQ(contents(backupFile()),
            "-- DizuvAD backup \xE2\x80\x94 Test data\n\n-- Data: t\nINSERT INTO \"t\" (\"a\") VALUES\n  (1);\n\n");

  EXPECT_EQ(BackupService::backupSQL(session, objects, {true, false, 1}, backupFile()).objects, 2);
  // The list names the view first, but the table it reads from is written ahead of it.
  EXPECT_EQ(contents(backupFile()),
            "-- DizuvAD backup \xE2\x80\x94 Test data\n\n-- TABLE: t\nCREATE TABLE t (a INTEGER);\n"
            "\n-- VIEW: v\nCREATE VIEW v AS SELECT a FROM t;\n");
}

TEST_F(BackupTest, AFailingObjectStopsTheBackupAndKeepsThePartialFileUnderItsPartialName) {
  exec("CREATE TABLE t (a INTEGER)");
  const std::vector<SchemaObject> objects{{SchemaObjectKind::table, "t", std::nullopt},
                                          {SchemaObjectKind::table, "gone", std::nullopt}};
  // An earlier complete backup of the same name.
  ASSERT_EQ(BackupService::backupSQL(session, {{objects[0]}}, {false, true, 1}, backupFile()).objects, 1);
  const std::string earlier = contents(backupFile());
  EXPECT_FALSE(std::filesystem::exists(dir / "backup.partial.sql"));

  // With data alone asked for, gone fails when its rows are read. Its comment line is already
  // written by then, so the partial text ends there.
  EXPECT_THROW(BackupService::backupSQL(session, objects, {false, true, 1}, backupFile()), DriverError);
  EXPECT_EQ(contents(dir / "backup.partial.sql"),
            "-- DizuvAD backup \xE2\x80\x94 Test data\n\n-- Data: t\n\n\n-- Data: gone\n");
  EXPECT_EQ(contents(backupFile()), earlier);  // the failed one did not take its name
  EXPECT_TRUE(BackupService::isPartialFile(dir / "backup.partial.sql"));
  // The suffix matches in any letter case but needs a name before it: .partial.sql alone does not
  // count.
  EXPECT_TRUE(BackupService::isPartialFile(dir / "Backup.Partial.SQL"));
  EXPECT_FALSE(BackupService::isPartialFile(backupFile()));
  EXPECT_FALSE(BackupService::isPartialFile(dir / ".partial.sql"));

  // A later complete run takes the name and leaves no partial file behind.
  std::filesystem::remove(backupFile());
  ASSERT_EQ(BackupService::backupSQL(session, {{objects[0]}}, {false, true, 1}, backupFile()).objects, 1);
  EXPECT_EQ(contents(backupFile()), earlier);
  EXPECT_FALSE(std::filesystem::exists(dir / "backup.partial.sql"));
  // A folder that does not exist raises a file system error, not a DriverError, so a caller has to
  // expect both.
  EXPECT_THROW(BackupService::backupSQL(session, objects, {true, true, 1}, dir / "nodir" / "b.sql"),
               std::filesystem::filesystem_error);
}

// A stop asked while the backup runs ends it before its next object (as it reaches the
// second table, whose catalogue reads then do not start): the file keeps its partial
// name, and an earlier backup of that name stays whole.
TEST_F(BackupTest, AStoppedBackupEndsAtItsNextObjectUnderItsPartialName) {
  exec("CREATE TABLE a (v INTEGER)");
  exec("CREATE TABLE b (v INTEGER)");
  exec("INSERT INTO a VALUES (1)");
  write(backupFile(), "-- earlier\n");
  std::stop_source stop;
  std::vector<std::string> reached;
  auto progress = [&](std::int64_t, std::int64_t, const std::string& name) {
    reached.push_back(name);
    // Asking from inside the callback fixes the moment: a is written and nothing of b is, with no
    // thread timing involved.
    if (name == "b") stop.request_stop();  // the first table is written
  };
  try {
    BackupService::backupSQL(session, std::nullopt, {true, true, 10}, backupFile(), progress, stop.get_token());
    ADD_FAILURE() << "the backup ran to its end";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.kind(), DriverError::Kind::cancelled);
  }
  // b is reported though never written, because the report comes before the stop takes effect.
  EXPECT_EQ(reached, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(contents(backupFile()), "-- earlier\n");
  const std::string partial = contents(dir / "backup.partial.sql");
  EXPECT_NE(partial.find("-- TABLE: a"), std::string::npos) << partial;
  EXPECT_EQ(partial.find("-- TABLE: b"), std::string::npos) << partial;
}

// INSERTs of a backup hold at most the rows and the bytes they are given; a row longer
// than the bytes goes alone.
TEST_F(BackupTest, InsertsAreBoundedInRowsAndInBytes) {
  exec("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)");
  exec("INSERT INTO t VALUES (1, 'a'), (2, 'b'), (3, printf('%.500c', 'x')), (4, 'd'), (5, 'e'), (6, 'f')");
  BackupService::SQLBackupOptions options{false, true, 3};
  options.maxStatementBytes = 200;
  BackupService::backupSQL(session, std::nullopt, options, backupFile());
  std::vector<std::size_t> rowsPerInsert;
  const std::string text = contents(backupFile());
  for (std::size_t at = text.find("INSERT INTO"); at != std::string::npos; at = text.find("INSERT INTO", at + 1)) {
    const std::size_t end = text.find(";\n", at);
    const std::string statement = text.substr(at, end - at + 1);
    std::size_t rows = 0;
    // A row starts on a new line with two spaces and a parenthesis, so the column list is not
    // counted. Within the loop, rows hides the fixture's helper of that name.
    for (std::size_t p = statement.find("\n  ("); p != std::string::npos; p = statement.find("\n  (", p + 1)) ++rows;
    rowsPerInsert.push_back(rows);
    if (rows > 1) EXPECT_LE(statement.size() + 1, 200u) << statement;
  }
  // Rows 1 and 2 go together until the 500 characters of row 3 would pass 200 bytes. Row 3 goes
  // alone, and rows 4 to 6 fill the limit of three.
  EXPECT_EQ(rowsPerInsert, (std::vector<std::size_t>{2, 1, 3}));
  // The backup holds data only, so the table stays and is emptied; leftover rows would clash on
  // the primary key.
  exec("DELETE FROM t");
  const auto result = BackupService::restoreSQL(session, backupFile(), false);
  EXPECT_TRUE(result.failures.empty());
  EXPECT_EQ(result.executed, 3);
  const auto restored = rows("SELECT count(*), sum(length(body)) FROM t");
  ASSERT_EQ(restored.size(), 1u);
  EXPECT_EQ(restored[0][0].intValue(), 6);
  EXPECT_EQ(restored[0][1].intValue(), 505);
}

TEST_F(BackupTest, RestoreSplitsOnlyAtSemicolonsOutsideQuotesAndComments) {
  // SQLite knows no dollar quotes: $tag$ is a parameter there, and the ";" after it ends
  // the statement.
  write(backupFile(),
        "\xEF\xBB\xBF-- head; er\nCREATE TABLE \"a;b\" (v TEXT);\n"
        "INSERT INTO \"a;b\" VALUES ('x;''y');  /* block ; */ INSERT INTO \"a;b\" VALUES ('z') ;\n"
        "# not a comment here;\n"
        "SELECT $tag$ a;b $tag$, $1;\n"
        "SELECT 'unterminated;\n");
  const auto result = BackupService::restoreSQL(session, backupFile(), false);
  // The byte order mark is dropped and outer white space trimmed, while a leading comment stays
  // with its statement. The unclosed quote runs to the end of the text and takes its semicolon
  // along.
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "-- head; er\nCREATE TABLE \"a;b\" (v TEXT)",
                        "INSERT INTO \"a;b\" VALUES ('x;''y')",
                        "/* block ; */ INSERT INTO \"a;b\" VALUES ('z')",
                        "# not a comment here",
                        "SELECT $tag$ a",
                        "b $tag$, $1",
                        "SELECT 'unterminated;",
                    }));
  // The CREATE, both INSERTs and SELECT $tag$ a succeed, as SQLite reads an unbound parameter as
  // NULL. The # line, the piece starting with b and the unclosed string fail: 4 + 3 for seven
  // pieces.
  EXPECT_EQ(result.executed, 4);
  ASSERT_EQ(result.failures.size(), 3u);
  EXPECT_EQ(result.failures[0].statement, "# not a comment here");
  EXPECT_FALSE(result.failures[0].message.empty());
  EXPECT_EQ(rows("SELECT v FROM \"a;b\" ORDER BY v"),
            (std::vector<Row>{{OrvelValue::text("x;'y")}, {OrvelValue::text("z")}}));
}

TEST_F(BackupTest, RestoreFollowsTheEnginesLexing) {
  // MySQL: backslash escapes and # comments; SQL Server: bracketed names.
  write(backupFile(), "SELECT 'a\\';b' # c;d\n; SELECT [x;y];");
  // Only the driver id and dialect change; the statements still reach SQLite, which may reject
  // them. So the results are ignored and just the split is compared.
  Session mysqlRules = session;
  mysqlRules.config.driver = DriverID::mysql;
  mysqlRules.dialect = std::make_shared<MySQLDialect>();
  BackupService::restoreSQL(mysqlRules, backupFile(), false);
  // The backslash keeps the next quote inside the string and # hides c;d. Brackets do not quote
  // here, so [x;y] is split.
  EXPECT_EQ(sent(), (std::vector<std::string>{"SELECT 'a\\';b' # c;d", "SELECT [x", "y]"}));

  // A routine's compound body restores as one statement.
  recorder().forget();
  write(backupFile(),
        "-- Routine: p\nCREATE PROCEDURE p()\nBEGIN\n  IF 1 THEN SELECT 1; END IF;\n  SELECT 2;\nEND;\nSELECT 3;\n");
  BackupService::restoreSQL(mysqlRules, backupFile(), false);
  EXPECT_EQ(sent(), (std::vector<std::string>{
                        "-- Routine: p\nCREATE PROCEDURE p()\nBEGIN\n  IF 1 THEN SELECT 1; END IF;\n  SELECT 2;\nEND",
                        "SELECT 3"}));
  // Puts back the first script, which the routine had replaced, so that both engines split the
  // same text.
  write(backupFile(), "SELECT 'a\\';b' # c;d\n; SELECT [x;y];");

  recorder().forget();
  Session sqlServerRules = session;
  sqlServerRules.config.driver = DriverID::sqlserver;
  sqlServerRules.dialect = std::make_shared<SQLServerDialect>();
  BackupService::restoreSQL(sqlServerRules, backupFile(), false);
  // Here a backslash is an ordinary character, so the string closes right after it. The quote
  // after b then opens a string that never ends, and the remainder stays one piece.
  EXPECT_EQ(sent(), (std::vector<std::string>{"SELECT 'a\\'", "b' # c;d\n; SELECT [x;y];"}));

  // PostgreSQL: dollar-quoted bodies where a token starts, never inside a name.
  recorder().forget();
  write(backupFile(), "SELECT $tag$ a;b $tag$, $1; SELECT a$b$c; SELECT $$x;$$");
  Session postgresRules = session;
  postgresRules.config.driver = DriverID::postgres;
  postgresRules.dialect = std::make_shared<PostgresDialect>();
  BackupService::restoreSQL(postgresRules, backupFile(), false);
  // $1 opens no dollar quote, and the dollars in a$b$c are part of the name.
  EXPECT_EQ(sent(), (std::vector<std::string>{"SELECT $tag$ a;b $tag$, $1", "SELECT a$b$c", "SELECT $$x;$$"}));
}

TEST_F(BackupTest, RestoreProgressAndStopping) {
  write(backupFile(), " \n\t\n");
  ProgressLog none;
  // White space alone gives no pieces, so the result is all zero and no progress is reported.
  EXPECT_EQ(BackupService::restoreSQL(session, backupFile(), false, none.callback()), BackupService::RestoreResult{});
  EXPECT_TRUE(none.calls.empty());

  std::string script;
  for (int i = 0; i < 250; ++i) script += "SELECT " + std::to_string(i) + ";\n";
  script += "SELECT nope;";
  write(backupFile(), script);
  ProgressLog log;
  const auto result = BackupService::restoreSQL(session, backupFile(), false, log.callback());
  EXPECT_EQ(result.executed, 250);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].statement, "SELECT nope");
  EXPECT_NE(result.failures[0].message.find("no such column"), std::string::npos);
  ASSERT_EQ(log.calls.size(), 126u);  // step 2: 2, 4, ..., 250, and the last (251)
  EXPECT_EQ(log.calls[0], std::make_tuple(2, 251, std::string()));
  // The last statement fails but is still reported, so progress reaches its total.
  EXPECT_EQ(log.calls.back(), std::make_tuple(251, 251, std::string()));

  // A piece of comments alone is sent too; the engine decides whether it ran.
  write(backupFile(), "SELECT 1;\n-- Data: trailing\n");
  const auto trailing = BackupService::restoreSQL(session, backupFile(), false);
  EXPECT_EQ(trailing.executed + static_cast<std::int64_t>(trailing.failures.size()), 2);
  EXPECT_EQ(sent().back(), "-- Data: trailing");

  write(backupFile(), "SELECT nope; SELECT 1;");
  ProgressLog stopped;
  // With true the restore ends at the first failure, before SELECT 1 and before any progress
  // report.
  const auto first = BackupService::restoreSQL(session, backupFile(), true, stopped.callback());
  EXPECT_EQ(first.executed, 0);
  EXPECT_EQ(first.failures.size(), 1u);
  EXPECT_TRUE(stopped.calls.empty());
}

TEST_F(BackupTest, RestoreRefusesUnreadableFiles) {
  EXPECT_THROW(BackupService::restoreSQL(session, dir / "missing.sql", false), std::filesystem::filesystem_error);
  // The byte 0xff cannot occur in UTF-8. The text is checked before the first statement goes out,
  // so sent() stays empty.
  write(backupFile(), "SELECT '\xff';");
  EXPECT_THROW(BackupService::restoreSQL(session, backupFile(), false), std::filesystem::filesystem_error);
  EXPECT_TRUE(sent().empty());
}
