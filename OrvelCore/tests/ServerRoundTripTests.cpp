// What goes out comes back, on each engine's real server or file: a backup through the
// backup service restores the schema (as the engine itself describes it) and every row.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stop_token>
#include <thread>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/CSVParser.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/ExportEngine.h"
#include "OrvelCore/FilterBuilder.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/StatementSplitter.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverDynamoDB/DynamoDBDriver.h"
#include "OrvelDriverDynamoDB/DynamoDBHTTPClient.h"
#include "OrvelDriverDynamoDB/tests/DynamoFixture.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelPlatform/testing/TestEnvironment.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

// Runs one statement and gathers its rows. A statement that returns several result sets, such as
// an IF block with two SELECTs, gives the rows of all of them in one list, in the order they
// arrive. The script-cutting test relies on this when it compares with the client's output.
std::vector<Row> rows(const Session& on, const std::string& sql) {
  auto stream = on.connection->execute(sql);
  std::vector<Row> out;
  // The stream is read to its end even when the caller wants no rows, so the statement has
  // finished before the next one is sent on the same session. Events of other kinds are passed
  // over.
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows)
      out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
  return out;
}
// Goes through rows() so that the result is drained as well. It therefore also serves for SELECT
// nextval(...) or CALL statements whose rows do not matter to the test.
void exec(const Session& on, const std::string& sql) { rows(on, sql); }

// A null cell becomes the word NULL, which is also what the mariadb client prints in batch mode,
// so the two can be compared as text. at() throws for a column the row does not have, so a wrong
// index ends the test with an exception.
std::string text(const Row& row, std::size_t i) { return row.at(i).displayString().value_or("NULL"); }

// What a command prints on its standard output; the command names only fixed tools and
// paths and names the tests made.
std::string commandOutput(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  // With no pipe there is no status to collect, so the function leaves before pclose and gives
  // back an empty text. The caller's comparison then has nothing to match.
  if (!pipe) return out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // pclose waits for the command to end and gives its status, so files the command writes are
  // complete on return. The check is an EXPECT because gtest's ASSERT macros can only be used in
  // functions that return void, and this one returns the output.
  const int status = pclose(pipe);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// The search goes on after the text just put in, so a replacement that holds the searched text is
// not replaced again: "aa" with "a" turned into "aa" gives "aaaa" and stops. The searched text
// must not be empty, since an empty string is found at every position.
std::string replaceAll(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Compares texts whose lines may come in another order. Repeated lines stay repeated, so a
// statement written twice still differs from one written once. A line break at the very end adds
// no empty line.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Every row of each table, in key order, as text.
std::vector<std::vector<std::string>> everyRow(const Session& on, const std::vector<std::string>& tables) {
  // Each relation starts with an entry of its own name, so an empty relation still takes a place
  // in the result and a row that moved to another relation shows up as a difference.
  std::vector<std::vector<std::string>> out;
  for (const auto& table : tables) {
    out.push_back({"table " + table});
    // The name goes into the SQL as given, so a caller can pass a quoted name or a whole subquery
    // with an alias. Sorting by the first column means that column should tell the rows apart, or
    // the order of equal ones is left to the server.
    for (const auto& row : rows(on, "SELECT * FROM " + table + " ORDER BY 1")) {
      std::vector<std::string> cells;
      for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(text(row, i));
      out.push_back(std::move(cells));
    }
  }
  return out;
}

// Base of the tests here. Each test gets a directory, a random suffix for server-side names and a
// connection manager. Whatever a test makes on a shared server it must register in cleanups as
// soon as it exists, so that a failed assertion further down still leaves nothing behind.
class ServerRoundTrip : public ::testing::Test {
 protected:
  // gtest runs this once for each suite, and the fixtures derived from this one inherit it, so the
  // same drivers are registered again for every such suite in the process.
  static void SetUpTestSuite() {
    DriverRegistry::registerDriver<PostgresDriver>();
    DriverRegistry::registerDriver<MySQLDriver>();
    DriverRegistry::registerDriver<SQLiteDriver>();
    DriverRegistry::registerDriver<DynamoDBDriver>();
  }
  void SetUp() override {
    // The random part keeps two runs on one machine, or two tests running side by side, out of
    // each other's files.
    dir = fs::temp_directory_path() / ("orvel-roundtrip-" + Uuid::random().string());
    fs::create_directories(dir);
    // One suffix serves the whole test, so names that belong together differ only by their prefix
    // or tag. Eight characters keep them well within PostgreSQL's limit of 63 bytes:
    // "orvel_roundtrip_", the suffix and "_restored" make 33.
    suffix = Uuid::random().string().substr(0, 8);
  }
  // The order matters: the cleanups use sessions that are still open, the manager closes them
  // afterwards, and the directory goes last, when the SQLite files in it are no longer in use.
  void TearDown() override {
    // The cleanups run in the order they were added, not in reverse. Tests count on this: a
    // database is registered before the roles that own it or hold privileges in it, and PostgreSQL
    // refuses to drop a role while such things exist. Each has its own try, so one that fails does
    // not keep the others from running.
    for (const auto& cleanup : cleanups) {
      try {
        cleanup();
      } catch (const std::exception&) {
      }
    }
    manager.closeAll();
    fs::remove_all(dir);
  }
  Session open(ConnectionConfig config) { return manager.open(config, std::nullopt, false, false); }

  // A PostgreSQL database of this test's own (one for each `tag`), dropped at the end;
  // `config` is set to it.
  Session freshPostgres(ConnectionConfig& config, const std::string& tag = {}) {
    ConnectionConfig admin = orvel::testing::testPostgresConfig("admin");
    Session adminSession = open(admin);
    // The tag tells several databases of one test apart, as the suffix is the same for all of
    // them. Two calls with the same tag in one test would ask for the same name, and the second
    // CREATE DATABASE would fail.
    const std::string database = "orvel_roundtrip_" + suffix + tag;
    exec(adminSession, "CREATE DATABASE " + database);
    // The session and the name are captured by value because both locals are gone when TearDown
    // runs. FORCE ends the connections still open to the database: the test's own sessions are
    // closed only after the cleanups, and without it the drop would be refused.
    cleanups.push_back([=] { exec(adminSession, "DROP DATABASE IF EXISTS " + database + " WITH (FORCE)"); });
    config = admin;
    config.database = database;
    // The connection's name ends up in the first line of a backup, where the test of the kinds
    // left out expects to read "Shop".
    config.name = "Shop";
    return open(config);
  }
  // The schema as pg_dump describes it.
  std::string postgresSchema(const ConnectionConfig& config) {
    return postgresDump(config, "--schema-only --no-owner --no-privileges");
  }
  // pg_dump's text of the database with `options`, without the restrict and unrestrict
  // lines, which carry a key of their own each run.
  std::string postgresDump(const ConnectionConfig& config, const std::string& options) {
    // The password goes to pg_dump through its environment variable, so there is no prompt that
    // would block the test. The command passes through a shell without quoting, so the host, user,
    // password and database must hold no characters the shell would interpret.
    const std::string dump = "PGPASSWORD=" + config.password.value_or("") + " pg_dump " + options + " -h " +
                             config.host.value_or("") +
                             " -p " + std::to_string(config.port.value_or(5432)) + " -U " +
                             config.username.value_or("") + " " + config.database.value_or("");
    std::string out;
    std::istringstream in(commandOutput(dump));
    // The dump is rebuilt line by line, each ended with a line break, so two dumps of equal
    // databases compare as equal texts once the lines that change with each run are dropped.
    for (std::string line; std::getline(in, line);)
      if (!line.starts_with("\\restrict") && !line.starts_with("\\unrestrict")) out += line + "\n";
    return out;
  }
  // Restores `file` and fails the test with each failed statement and the backup's text.
  void restoreWhole(const Session& into, const fs::path& file) {
    // The result lists the statements that failed instead of throwing at the first one, so a
    // single run shows every statement that needs attention. The file's text is added to the
    // message because the directory is removed at the end of the test.
    const auto result = BackupService::restoreSQL(into, file, false);
    std::string failures;
    for (const auto& failure : result.failures) failures += failure.statement + "\n  -> " + failure.message + "\n";
    std::ifstream in(file);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(result.failures.empty()) << failures << "\n--- the backup:\n" << script;
  }

  void backUpAndRestore(const Session& from, const Session& into) {
    // The two flags ask for the structure and the rows, and the number is how many rows go into
    // one INSERT. With 2, a table of seven rows is written as four statements of 2, 2, 2 and 1
    // rows, so both full and partly filled ones are restored.
    const auto file = dir / "backup.sql";
    BackupService::backupSQL(from, std::nullopt, {true, true, 2}, file);
    restoreWhole(into, file);
  }

  // Views over views: `statements` make the table `base` (filled with the hostile texts
  // before the others run) and the views; the backup, restored after `drops`, gives back
  // the engine's own description of the relations and their rows.
  void viewsComeBackInOrder(const Session& session, const std::vector<std::string>& statements,
                            const std::vector<std::string>& drops, const std::vector<std::string>& relations,
                            const std::function<std::string()>& describe);

  // A MariaDB database of this test's own, dropped at the end.
  std::string freshMariaDB(const Session& admin, const std::string& prefix) {
    // The suffix is the same throughout a test, so a test that needs two databases has to pass two
    // different prefixes.
    const std::string database = prefix + suffix;
    // utf8mb4 is needed because the hostile texts hold an emoji, which takes four bytes in UTF-8
    // and does not fit MariaDB's three-byte utf8mb3.
    exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
    cleanups.push_back([=] { exec(admin, "DROP DATABASE IF EXISTS `" + database + "`"); });
    return database;
  }
  // An options file of the test's own for the engine's clients, so that no password
  // stands on a command line.
  fs::path mariadbOptions(const ConnectionConfig& config, const std::string& name = "client.cnf") {
    const fs::path options = dir / name;
    // The file is made empty first, then cut down to its owner's reading and writing, and only
    // then filled. In another order the password would stand for a moment in a file with the
    // default mode.
    std::ofstream{options};
    fs::permissions(options, fs::perms::owner_read | fs::perms::owner_write);
    std::ofstream(options) << "[client]\nhost=" << config.host.value_or("") << "\nport=" << config.port.value_or(0)
                           << "\nuser=" << config.username.value_or("")
                           << "\npassword=" << config.password.value_or("") << "\n";
    return options;
  }
  static std::string fileText(const fs::path& file) {
    // Read in binary so that the bytes come back as they were written, with no translation of line
    // endings. The hostile texts hold a carriage return that a comparison must still find.
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  ConnectionManager manager;
  fs::path dir;
  std::string suffix;
  // Filled by the helpers and the tests, run front to back by TearDown. An entry may use the
  // manager's sessions, but must capture locals by value.
  std::vector<std::function<void()>> cleanups;
};

// Each text is a trap for a quoting or splitting step: quotes, backslashes before quotes, dollar
// quotes, a semicolon and comment marks, control characters, outer blanks, LIKE wildcards. The
// seven entries are also used by position: the restore test takes entries 1 to 5 as rows 1 to 5,
// so at least six must stay. Tests that compute expected numbers from the count follow when
// entries are added.
const char* kHostileText[] = {"it's", "back\\slash \\' \\\\", "ü😀 $$ $a$ ;-- /* x */", "tab\there", "line\nbreak\r\n",
                              "  padded  ", "%_!["};

}  // namespace

TEST_F(ServerRoundTrip, PostgreSQLSchemaAndRowsComeBackWhole) {
  ConnectionConfig config;
  // The call also fills config with the new database, which the pg_dump calls below need, since
  // they connect on their own and not through the session.
  Session session = freshPostgres(config);

  // The order is one the server accepts, types and functions before the tables that use them. A
  // backup has to find such an order by itself: parent_count has a BEGIN ATOMIC body, which
  // PostgreSQL binds to the table parent when it is made, so that function must follow the table,
  // while the view doubled must follow both functions.
  for (const char* statement : {
           "CREATE TYPE mood AS ENUM ('ok', 'it''s')",
           "CREATE DOMAIN positive AS integer CHECK (VALUE > 0)",
           "CREATE SEQUENCE shared_counter START WITH 100",
           "CREATE FUNCTION \"we\"\"ird fn\"(x integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT x * 2 $$",
           "CREATE TABLE parent (id serial PRIMARY KEY, code text NOT NULL UNIQUE, score integer CHECK (score >= 0),"
           " \"col \"\"q\"\" ;\" text, m mood, p positive, ticket bigint DEFAULT nextval('shared_counter'),"
           " code_length integer GENERATED ALWAYS AS (length(code)) STORED)",
           "CREATE TABLE \"audit log\" (id integer GENERATED ALWAYS AS IDENTITY PRIMARY KEY,"
           " parent_id integer REFERENCES parent (id) ON DELETE CASCADE, note text,"
           " CONSTRAINT \"one note per parent\" UNIQUE (parent_id, note))",
           "CREATE INDEX \"audit log lower note\" ON \"audit log\" (lower(note))",
           "COMMENT ON TABLE parent IS 'it''s the parent'",
           "COMMENT ON COLUMN \"audit log\".note IS 'back\\slash; ü'",
           "CREATE INDEX parent_score ON parent (score DESC)",
           "CREATE FUNCTION parent_count() RETURNS bigint LANGUAGE sql BEGIN ATOMIC SELECT count(*) FROM parent; END",
           "CREATE VIEW doubled AS SELECT id, \"we\"\"ird fn\"(score) AS twice, parent_count() AS total FROM parent",
           "CREATE FUNCTION stamp() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN NEW.note := coalesce(NEW.note, 'none'); "
           "RETURN NEW; END $$",
           "CREATE PROCEDURE bump(n integer) LANGUAGE sql AS $$ UPDATE parent SET score = score + n $$",
           "CREATE TRIGGER \"audit log\" BEFORE INSERT ON \"audit log\" FOR EACH ROW EXECUTE FUNCTION stamp()",
           // Every kind of object keeps its comment.
           "COMMENT ON TYPE mood IS 'how it''s going'",
           "COMMENT ON DOMAIN positive IS 'above zero'",
           "COMMENT ON SEQUENCE shared_counter IS 'tickets; ü'",
           "COMMENT ON FUNCTION \"we\"\"ird fn\"(integer) IS 'doubles'",
           "COMMENT ON FUNCTION parent_count() IS 'parents'",
           "COMMENT ON PROCEDURE bump(integer) IS 'raises every score'",
           "COMMENT ON VIEW doubled IS 'scores twice'",
           "COMMENT ON COLUMN doubled.twice IS 'the score times two'",
           "COMMENT ON TRIGGER \"audit log\" ON \"audit log\" IS 'fills the note'",
           // Values whose binary form is no text: infinite and BC dates, enum labels
           // holding a line break or a tab; and a table that inherits, with rows of its own.
           "CREATE TYPE odd AS ENUM (E'line\\nbreak', E'tab\\there', 'plain')",
           "CREATE TABLE moments (id integer PRIMARY KEY, d date, ts timestamp, tz timestamptz, o odd, os odd[])",
           "CREATE TABLE \"moments later\" (note text DEFAULT 'none', CONSTRAINT later CHECK (id > 3)) INHERITS (moments)",
           "INSERT INTO moments VALUES (1, 'infinity', 'infinity', '-infinity', E'line\\nbreak', ARRAY[E'tab\\there']::odd[]),"
           " (2, '0044-03-15 BC', '0044-03-15 12:00:00 BC', '0044-03-15 12:00:00+00 BC', E'tab\\there', NULL),"
           " (3, '-infinity', '2026-12-27 10:11:12', '2026-12-27 10:11:12.5+00', 'plain', '{plain}')",
           "INSERT INTO \"moments later\" VALUES (4, 'infinity', '-infinity', 'infinity', E'line\\nbreak', NULL, 'it''s'),"
           " (5, '4713-01-01 BC', '2026-12-27', '2026-12-27 00:00:00+00', 'plain', '{}', NULL)",
       })
    exec(session, statement);
  // The counter has two uses. It is the score of the row about to be inserted, and after the
  // increment it equals that row's serial id: the first row has score 0 and id 1. The second
  // INSERT can therefore name it as parent_id without asking the server.
  int score = 0;
  for (const char* value : kHostileText) {
    // Even scores get the label with a quote in it and odd ones a NULL, so that both an enum value
    // that needs escaping and a missing one pass through the backup.
    const std::string mood = score % 2 ? "NULL" : "'it''s'";
    exec(session, "INSERT INTO parent (code, score, \"col \"\"q\"\" ;\", m, p) VALUES (" +
                      session.dialect->stringLiteral(value) + ", " + std::to_string(score++) + ", " +
                      session.dialect->stringLiteral(value) + ", " + mood + ", 3)");
    // Every third row is sent with a NULL note, here the ones for parents 3 and 6. The trigger
    // stamp turns these into 'none', so the stored rows show that it ran.
    exec(session, "INSERT INTO \"audit log\" (parent_id, note) VALUES (" + std::to_string(score) + ", " +
                      (score % 3 ? session.dialect->stringLiteral(value) : std::string("NULL")) + ")");
  }
  // Seven rows drew ids 1 to 7 and tickets 100 to 106, and this call moves the sequences on to 8
  // and 107. A restore that set them from the highest value in the tables would land one too low,
  // and the comparison of positions would show it.
  exec(session, "SELECT nextval('parent_id_seq'), nextval('shared_counter')");  // positions past the rows

  // The inherited rows once, as the server writes each value.
  const std::vector<std::string> tables{
      "parent", "\"audit log\"", "doubled",
      "(SELECT tableoid::regclass::text, id, d::text, ts::text, tz::text, o::text, os::text FROM moments) AS m",
      "(SELECT id, d::text, o::text FROM ONLY moments) AS m", "(SELECT id, note, tz::text FROM \"moments later\") AS m"};
  // Reads each sequence's own row. is_called belongs to the position: with last_value 8 the next
  // number is 9 when it is true but 8 when it is false, so comparing last_value alone could miss a
  // shift by one.
  auto positions = [&] {
    std::vector<std::string> out;
    for (const auto& row : rows(session, "SELECT relname FROM pg_class WHERE relkind = 'S' ORDER BY relname")) {
      const std::string name = text(row, 0);
      const auto position =
          rows(session, "SELECT last_value::text, is_called::text FROM " + session.dialect->quoteIdentifier(name));
      out.push_back(name + " " + text(position.at(0), 0) + " " + text(position.at(0), 1));
    }
    return out;
  };
  auto schema = [&] { return postgresSchema(config); };
  // Schema, rows and positions are taken before the backup, so that they describe the original. A
  // backup that moved a sequence, for example, would then fail the comparison at the end.
  const std::string schemaBefore = schema();
  const auto rowsBefore = everyRow(session, tables);
  const auto positionsBefore = positions();
  // The three are the serial column's sequence, the identity column's and shared_counter. Without
  // this check, a query that found no sequences would make the later comparison hold between two
  // empty lists.
  ASSERT_EQ(positionsBefore.size(), 3u);

  const auto file = dir / "backup.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 2}, file);
  // Dropped from the dependent objects back to the ones they need: the view before the functions
  // it calls, parent_count before the table its body is bound to, the types after the tables with
  // columns of them. The triggers and indexes go with their tables.
  for (const char* statement : {"DROP VIEW doubled", "DROP FUNCTION parent_count()",
                                "DROP TABLE \"audit log\", parent CASCADE", "DROP FUNCTION stamp()",
                                "DROP FUNCTION \"we\"\"ird fn\"(integer)", "DROP PROCEDURE bump(integer)",
                                "DROP SEQUENCE shared_counter", "DROP DOMAIN positive", "DROP TYPE mood",
                                "DROP TABLE \"moments later\", moments", "DROP TYPE odd"})
    exec(session, statement);
  // The restore must start from nothing. If an object survived the drops, the comparisons below
  // could hold without the file having made it, so the test ends here in that case.
  ASSERT_TRUE(session.connection->introspector()->objects(std::nullopt).empty());
  restoreWhole(session, file);

  EXPECT_EQ(schema(), schemaBefore);
  EXPECT_EQ(everyRow(session, tables), rowsBefore);
  EXPECT_EQ(positions(), positionsBefore);
  // The identity column is ALWAYS again, and the sequences go on from where they stood.
  EXPECT_THROW(exec(session, "INSERT INTO \"audit log\" (id, note) VALUES (99, 'x')"), DriverError);
  // No id is given, so the restored default has to draw it. The sequence stood at 8 when the
  // backup was made, and the row gets 9, which is the seven hostile rows plus 2.
  exec(session, "INSERT INTO parent (code) VALUES ('after')");
  EXPECT_EQ(text(rows(session, "SELECT id FROM parent WHERE code = 'after'").at(0), 0),
            std::to_string(std::size(kHostileText) + 2));
}

// Runs the same course for any engine: fill, describe, back up, drop, restore, describe again. The
// first statement must make a table named base with an id and a text column, as the rows are
// inserted by position.
void ServerRoundTrip::viewsComeBackInOrder(const Session& session, const std::vector<std::string>& statements,
                                           const std::vector<std::string>& drops,
                                           const std::vector<std::string>& relations,
                                           const std::function<std::string()>& describe) {
  exec(session, statements.at(0));
  int id = 0;
  for (const char* value : kHostileText)
    exec(session, "INSERT INTO base VALUES (" + std::to_string(++id) + ", " + session.dialect->stringLiteral(value) + ")");
  // The remaining statements run after the rows are in because a materialized view is filled when
  // it is made. Made earlier it would hold the result over an empty table.
  for (std::size_t i = 1; i < statements.size(); ++i) exec(session, statements[i]);
  const std::string schemaBefore = describe();
  const auto rowsBefore = everyRow(session, relations);
  const auto file = dir / "views.sql";
  // Three rows to an INSERT, so the seven rows of base go out as 3, 3 and 1.
  BackupService::backupSQL(session, std::nullopt, {true, true, 3}, file);
  for (const auto& statement : drops) exec(session, statement);
  // Being an ASSERT it ends only this helper, but the calling tests do nothing after it, so
  // nothing is restored on top of leftovers.
  ASSERT_TRUE(session.connection->introspector()->objects(std::nullopt).empty());
  restoreWhole(session, file);
  EXPECT_EQ(describe(), schemaBefore);
  EXPECT_EQ(everyRow(session, relations), rowsBefore);
}

// Views over views, named so that the catalogue lists each before the views it reads,
// and a materialized view over them: each is made after what it selects from.
TEST_F(ServerRoundTrip, PostgreSQLViewsOverViewsComeBackInTheirOrder) {
  ConnectionConfig config;
  Session session = freshPostgres(config);
  // The materialized view is the strictest check of the order: it counts the rows of a_top, so it
  // shows 7 only if it is filled after base has its rows and after the views between them exist.
  // The last argument keeps a reference to config, which outlives the call.
  viewsComeBackInOrder(
      session,
      {"CREATE TABLE base (id integer PRIMARY KEY, label text)",
       "CREATE VIEW \"z first\" AS SELECT id, label FROM base",
       "CREATE VIEW m_middle AS SELECT id, upper(label) AS label FROM \"z first\"",
       "CREATE VIEW a_top AS SELECT m.id, m.label, z.label AS original FROM m_middle m JOIN \"z first\" z USING (id)",
       "CREATE MATERIALIZED VIEW b_counted AS SELECT count(*) AS n, max(label) AS top FROM a_top",
       "COMMENT ON MATERIALIZED VIEW b_counted IS 'how many'", "COMMENT ON COLUMN b_counted.top IS 'the last label'"},
      {"DROP MATERIALIZED VIEW b_counted", "DROP VIEW a_top", "DROP VIEW m_middle", "DROP VIEW \"z first\"",
       "DROP TABLE base"},
      {"base", "\"z first\"", "m_middle", "a_top", "b_counted"}, [&] { return postgresSchema(config); });
}

// A partitioned table comes back partitioned: its key, each partition attached with its
// bounds (a default one, one partitioned again), the indexes under their own names, and
// every row once, in the partition it was in.
TEST_F(ServerRoundTrip, PostgreSQLPartitionedTablesComeBackPartitioned) {
  ConnectionConfig config;
  Session session = freshPostgres(config);
  // The partition key region is part of the primary key because PostgreSQL asks that of a unique
  // key on a partitioned table, and id, the key of the second level, is in it too. One index is
  // made on the parent and reaches every partition, another belongs to a single partition; the
  // schema comparison sees both.
  for (const char* statement : {
           "CREATE TABLE measures (id integer, region text, note text, value numeric,"
           " PRIMARY KEY (id, region)) PARTITION BY LIST (region)",
           "CREATE TABLE measures_eu PARTITION OF measures FOR VALUES IN ('eu')",
           "CREATE TABLE \"measures other\" PARTITION OF measures DEFAULT",
           "CREATE TABLE measures_us PARTITION OF measures FOR VALUES IN ('us') PARTITION BY RANGE (id)",
           "CREATE TABLE measures_us_low PARTITION OF measures_us FOR VALUES FROM (MINVALUE) TO (4)",
           "CREATE TABLE measures_us_high PARTITION OF measures_us FOR VALUES FROM (4) TO (MAXVALUE)",
           "CREATE INDEX measures_value ON measures (value)",
           "CREATE INDEX \"eu note\" ON measures_eu (note)",
           "ALTER TABLE measures_eu ADD CONSTRAINT eu_positive CHECK (value >= 0)",
       })
    exec(session, statement);
  // Taken by id modulo 3, so that no partition that holds rows stays empty. Ids 3 and 6 go to eu;
  // 2 and 5 match no list and go to the default partition; 1, 4 and 7 go to us, where 1 falls
  // below the bound of 4 and the other two do not.
  const char* regions[] = {"eu", "us", "it's"};
  int id = 0;
  for (const char* value : kHostileText) {
    ++id;
    exec(session, "INSERT INTO measures VALUES (" + std::to_string(id) + ", " +
                      session.dialect->stringLiteral(regions[id % 3]) + ", " + session.dialect->stringLiteral(value) +
                      ", " + std::to_string(id) + ".5)");
  }
  // tableoid names the partition a row is stored in, although the query reads the parent. A
  // restore that put the rows into a different partition, or into one plain table, would give
  // other text in the first cell.
  auto placed = [&] {
    std::vector<std::vector<std::string>> out;
    for (const auto& row : rows(session, "SELECT tableoid::regclass::text, * FROM measures ORDER BY id, region")) {
      std::vector<std::string> cells;
      for (std::size_t i = 0; i < row.size(); ++i) cells.push_back(text(row, i));
      out.push_back(std::move(cells));
    }
    return out;
  };
  const std::string schemaBefore = postgresSchema(config);
  const auto rowsBefore = placed();
  ASSERT_EQ(rowsBefore.size(), std::size(kHostileText));
  const auto file = dir / "partitions.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 2}, file);
  // Dropping the parent drops its partitions of both levels with it, so one statement empties the
  // database.
  exec(session, "DROP TABLE measures");
  ASSERT_TRUE(session.connection->introspector()->objects(std::nullopt).empty());
  restoreWhole(session, file);
  EXPECT_EQ(postgresSchema(config), schemaBefore);
  EXPECT_EQ(placed(), rowsBefore);
}

// One object of each kind pg_dump writes for a database and the backup keeps
// (docs/BACKUP-KINDS.md): the statements that make it and fill it, the relations whose
// rows are compared. "{reader}" stands for a second role, which privileges and policies
// name. The names differ from case to case, so that one database can hold them all.
struct PostgresKind {
  // Serves three purposes: it is printed for a failing case, its words up to the first comma
  // become the gtest name, and the ordinary-account test picks one case out by its full text. Two
  // cases must therefore differ before their first comma.
  const char* name;
  // Run in order on one session, each entry a single statement. Later entries may use what earlier
  // ones made.
  std::vector<std::string> statements;
  // Put into a FROM clause as written, so an entry may be a subquery, as for the large objects,
  // which belong to no table of the user's. A case on its own must give at least one row in total,
  // or comeBackWhole stops.
  std::vector<std::string> relations;
};
// gtest finds this overload by the argument's type and uses it in its messages. Without it a
// failing case would be shown as raw bytes.
void PrintTo(const PostgresKind& kind, std::ostream* out) { *out << kind.name; }

// A new entry runs three times: alone, with all the others in one database, and as an account that
// is no superuser. Its object names must not clash with any other entry's, and what it does must
// be open to the owner of a database.
const PostgresKind kPostgresKinds[] = {
    {"composite types, their arrays and a materialized view over them",
     {"CREATE TYPE comp AS (a integer, b text)", "COMMENT ON TYPE comp IS 'a pair'",
      "CREATE TABLE pairs (id integer PRIMARY KEY, c comp, cs comp[])",
      "INSERT INTO pairs VALUES (1, ROW(1, 'a'), ARRAY[ROW(2, 'b,\"c'), NULL]::comp[]), (2, NULL, '{}'),"
      " (3, ROW(NULL, ''), NULL)",
      "CREATE MATERIALIZED VIEW pair_parts AS SELECT id, (c).a AS a, (c).b AS b, cs FROM pairs"},
     {"pairs", "pair_parts"}},
    {"extensions, without their members",
     {"CREATE EXTENSION citext", "CREATE EXTENSION hstore",
      "CREATE TABLE tagged (id integer PRIMARY KEY, name citext, attrs hstore)",
      "INSERT INTO tagged VALUES (1, 'MiXed', 'k=>v, \"a b\"=>NULL'), (2, E'line\\nbreak', ''), (3, NULL, NULL)"},
     {"tagged"}},
    {"comments on constraints, indexes, domain constraints, composite type columns and extensions",
     {"CREATE EXTENSION pg_trgm", "COMMENT ON EXTENSION pg_trgm IS 'trigrams, it''s'",
      "CREATE DOMAIN even AS integer CONSTRAINT is_even CHECK (VALUE % 2 = 0)",
      "COMMENT ON CONSTRAINT is_even ON DOMAIN even IS 'even only'", "CREATE TYPE point2 AS (x integer, y integer)",
      "COMMENT ON COLUMN point2.x IS 'across'",
      "CREATE TABLE noted (id integer CONSTRAINT noted_key PRIMARY KEY, n even, p point2,"
      " label text CONSTRAINT label_set CHECK (label <> ''), parent integer CONSTRAINT noted_parent REFERENCES noted)",
      "CREATE INDEX noted_label ON noted (label)", "COMMENT ON CONSTRAINT noted_key ON noted IS 'the key'",
      "COMMENT ON CONSTRAINT label_set ON noted IS 'set'", "COMMENT ON CONSTRAINT noted_parent ON noted IS 'up'",
      "COMMENT ON INDEX noted_label IS 'by label'", "COMMENT ON INDEX noted_key IS 'the key''s index'",
      "INSERT INTO noted VALUES (1, 2, ROW(1, 2), 'a', NULL), (2, 4, NULL, 'b', 1)"},
     {"noted"}},
    {"a schema holding only a type",
     {"CREATE SCHEMA s2", "COMMENT ON SCHEMA s2 IS 'only a type'", "CREATE TYPE s2.color AS ENUM ('red', 'green')",
      "CREATE TABLE painted (id integer PRIMARY KEY, color s2.color)", "INSERT INTO painted VALUES (1, 'red'), (2, NULL)"},
     {"painted"}},
    {"range types, domains and collations",
     {"CREATE TYPE span AS RANGE (subtype = integer)", "CREATE DOMAIN positive AS integer CHECK (VALUE > 0)",
      "CREATE COLLATION bytewise (locale = 'C')", "COMMENT ON COLLATION bytewise IS 'by bytes'",
      "CREATE DOMAIN word AS text COLLATE bytewise",
      "CREATE TABLE spans (id integer PRIMARY KEY, r span, p positive, label text COLLATE bytewise, w word)",
      "INSERT INTO spans VALUES (1, '[1,5)', 3, 'B', 'b'), (2, 'empty', 2, 'a', NULL), (3, NULL, 5, NULL, 'A')"},
     {"spans"}},
    {"row security and policies",
     {"CREATE TABLE secrets (id integer PRIMARY KEY, owner_name text, body text)",
      "INSERT INTO secrets VALUES (1, '{reader}', 'mine'), (2, 'someone', 'theirs')",
      "ALTER TABLE secrets ENABLE ROW LEVEL SECURITY", "ALTER TABLE secrets FORCE ROW LEVEL SECURITY",
      "CREATE POLICY own_rows ON secrets FOR SELECT TO {reader} USING (owner_name = current_user)",
      "CREATE POLICY no_empty ON secrets AS RESTRICTIVE FOR INSERT WITH CHECK (body <> '')",
      "COMMENT ON POLICY own_rows ON secrets IS 'one''s own'", "GRANT SELECT ON secrets TO {reader}"},
     {"secrets"}},
    {"views' security_barrier, security_invoker and check option",
     {"CREATE TABLE measured (id integer PRIMARY KEY, p integer)", "INSERT INTO measured VALUES (1, 3), (2, 1), (3, 5)",
      "CREATE VIEW guarded WITH (security_barrier = true) AS SELECT id, p FROM measured WHERE p > 1",
      "CREATE VIEW invoker WITH (security_invoker = true) AS SELECT id FROM measured",
      "CREATE VIEW checked AS SELECT id, p FROM measured WHERE p > 1 WITH LOCAL CHECK OPTION",
      "CREATE VIEW cascaded AS SELECT id, p FROM checked WHERE p < 5 WITH CASCADED CHECK OPTION"},
     {"guarded", "invoker", "checked", "cascaded"}},
    {"privileges on schemas, tables, columns, sequences, functions and views",
     {"CREATE SCHEMA granted", "GRANT USAGE ON SCHEMA granted TO {reader}",
      "CREATE TABLE granted.shelf (id serial PRIMARY KEY, note text, hidden text)",
      "INSERT INTO granted.shelf (note, hidden) VALUES ('it''s', 'x'), (NULL, 'y')",
      "GRANT SELECT, INSERT ON granted.shelf TO {reader}", "GRANT SELECT (note), UPDATE (note) ON granted.shelf TO {reader}",
      "GRANT USAGE, SELECT ON SEQUENCE granted.shelf_id_seq TO {reader} WITH GRANT OPTION",
      "CREATE SEQUENCE granted.counter START WITH 10", "GRANT UPDATE ON SEQUENCE granted.counter TO {reader}",
      "CREATE FUNCTION granted.twice(integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT $1 * 2 $$",
      "REVOKE EXECUTE ON FUNCTION granted.twice(integer) FROM PUBLIC",
      "GRANT EXECUTE ON FUNCTION granted.twice(integer) TO {reader}",
      "CREATE VIEW granted.notes AS SELECT note FROM granted.shelf", "GRANT SELECT ON granted.notes TO {reader}",
      "REVOKE ALL ON TABLE granted.notes FROM CURRENT_USER"},
     {"granted.shelf"}},
    {"rules doing also two things",
     {"CREATE TABLE ordered (id integer PRIMARY KEY)", "CREATE TABLE order_log (id serial PRIMARY KEY, item integer, note text)",
      "CREATE RULE log_order AS ON INSERT TO ordered DO ALSO (INSERT INTO order_log (item, note) VALUES (NEW.id, 'added');"
      " INSERT INTO order_log (item, note) VALUES (NEW.id, 'twice; ü'))",
      "COMMENT ON RULE log_order ON ordered IS 'logs twice'", "INSERT INTO ordered VALUES (1), (2)"},
     {"ordered", "order_log"}},
    {"text search dictionaries and configurations, and a column computed with one",
     {"CREATE TEXT SEARCH DICTIONARY plain_dictionary (TEMPLATE = simple, ACCEPT = false)",
      "COMMENT ON TEXT SEARCH DICTIONARY plain_dictionary IS 'passes words on'",
      "CREATE TEXT SEARCH CONFIGURATION plain_words (COPY = simple)",
      "ALTER TEXT SEARCH CONFIGURATION plain_words ALTER MAPPING FOR asciiword WITH plain_dictionary, simple",
      "COMMENT ON TEXT SEARCH CONFIGURATION plain_words IS 'words'",
      "CREATE TABLE texts (id integer PRIMARY KEY, body text,"
      " words tsvector GENERATED ALWAYS AS (to_tsvector('plain_words', body)) STORED)",
      "INSERT INTO texts (id, body) VALUES (1, 'The quick fox'), (2, NULL)"},
     {"texts"}},
    {"extended statistics",
     {"CREATE TABLE correlated (a integer, b integer)", "INSERT INTO correlated SELECT i, i / 2 FROM generate_series(1, 5) i",
      "CREATE STATISTICS correlated_ab (ndistinct, dependencies) ON a, b FROM correlated"},
     {"correlated"}},
    {"unlogged tables and storage parameters",
     {"CREATE UNLOGGED TABLE scratch (id integer PRIMARY KEY, note text) WITH (toast.autovacuum_enabled = false)",
      "CREATE TABLE roomy (id integer PRIMARY KEY) WITH (fillfactor = 70, autovacuum_enabled = false)",
      "INSERT INTO scratch VALUES (1, 'x')", "INSERT INTO roomy VALUES (1), (2)"},
     {"scratch", "roomy"}},
    {"aggregates, and a view over one",
     {"CREATE FUNCTION add_step(integer, integer) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT $1 + $2 $$",
      "CREATE AGGREGATE a_total(integer) (SFUNC = add_step, STYPE = integer, INITCOND = '0')",
      "COMMENT ON AGGREGATE a_total(integer) IS 'the sum'", "CREATE TABLE summed (v integer)",
      "INSERT INTO summed VALUES (1), (2), (4)", "CREATE VIEW totals AS SELECT a_total(v) AS sum FROM summed"},
     {"totals"}},
    {"large objects, one beyond a statement's share, and a column pointing at them",
     {"SELECT lo_from_bytea(424242, 'the document')", "COMMENT ON LARGE OBJECT 424242 IS 'a document'",
      "GRANT SELECT ON LARGE OBJECT 424242 TO {reader}",
      "SELECT lo_from_bytea(424243, convert_to((SELECT string_agg(md5(i::text), '') FROM generate_series(1, 20000) i),"
      " 'UTF8'))",
      "CREATE TABLE documents (id integer PRIMARY KEY, doc oid)",
      "INSERT INTO documents VALUES (1, 424242), (2, 424243)"},
     {"documents", "(SELECT oid, md5(lo_get(oid)) FROM pg_largeobject_metadata)"}},
    {"a range type whose subtype difference is a function of the user's",
     {"CREATE FUNCTION time_gap(a time, b time) RETURNS float8 LANGUAGE sql IMMUTABLE STRICT"
      " AS $$ SELECT EXTRACT(EPOCH FROM (a - b)) $$",
      "COMMENT ON FUNCTION time_gap(time, time) IS 'seconds between'",
      "CREATE TYPE time_span AS RANGE (subtype = time, subtype_diff = time_gap)",
      "CREATE TABLE shifts (id integer PRIMARY KEY, during time_span)",
      "INSERT INTO shifts VALUES (1, '[08:00, 12:30)'), (2, 'empty'), (3, NULL)"},
     {"shifts"}},
    {"an aggregate over state and final functions of the user's, with a composite state",
     {"CREATE TYPE running AS (n integer, total numeric)",
      "CREATE FUNCTION running_step(running, numeric) RETURNS running LANGUAGE sql IMMUTABLE"
      " AS $$ SELECT ROW(coalesce(($1).n, 0) + 1, coalesce(($1).total, 0) + $2)::running $$",
      "CREATE FUNCTION running_mean(running) RETURNS numeric LANGUAGE sql IMMUTABLE"
      " AS $$ SELECT ($1).total / NULLIF(($1).n, 0) $$",
      "CREATE AGGREGATE mean_of(numeric) (SFUNC = running_step, STYPE = running, FINALFUNC = running_mean)",
      "CREATE TABLE readings (id integer PRIMARY KEY, v numeric)", "INSERT INTO readings VALUES (1, 2), (2, 4.5)",
      "CREATE VIEW mean_reading AS SELECT mean_of(v) AS mean FROM readings"},
     {"readings", "mean_reading"}},
    {"a table's row type as the column type of a table listed before it",
     {"CREATE TABLE zz_points (x integer, y integer)", "INSERT INTO zz_points VALUES (1, 2)",
      "CREATE TABLE aa_paths (id integer PRIMARY KEY, start zz_points, steps zz_points[])",
      "INSERT INTO aa_paths VALUES (1, ROW(1, 2), ARRAY[ROW(3, 4), NULL]::zz_points[]), (2, NULL, '{}')"},
     {"zz_points", "aa_paths"}},
    {"a materialized view made with no data",
     {"CREATE TABLE sources (id integer PRIMARY KEY)", "INSERT INTO sources VALUES (1)",
      "CREATE MATERIALIZED VIEW not_yet AS SELECT id FROM sources WITH NO DATA"},
     {"sources"}},
    {"columns' settings, replica identity, clustering and a disabled trigger",
     {"CREATE TABLE tuned (id integer PRIMARY KEY, name text, note text, hidden text)",
      "INSERT INTO tuned VALUES (1, 'a', 'b', 'c')", "ALTER TABLE tuned ALTER COLUMN name SET STATISTICS 500",
      "ALTER TABLE tuned ALTER COLUMN note SET STORAGE EXTERNAL",
      "ALTER TABLE tuned ALTER COLUMN hidden SET COMPRESSION pglz", "ALTER TABLE tuned REPLICA IDENTITY FULL",
      "ALTER TABLE tuned CLUSTER ON tuned_pkey",
      "CREATE FUNCTION touch() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN RETURN NEW; END $$",
      "CREATE TRIGGER quiet BEFORE INSERT ON tuned FOR EACH ROW EXECUTE FUNCTION touch()",
      "ALTER TABLE tuned DISABLE TRIGGER quiet"},
     {"tuned"}},
};

class PostgresKinds : public ServerRoundTrip, public ::testing::WithParamInterface<PostgresKind> {
 protected:
  // Makes `kinds` in a database of their own; backs it up as the Backup tab does (every
  // object the window lists, chosen); restores the backup into an empty database and,
  // with `replay`, replays it there with psql. Each gives back pg_dump's whole text
  // (owners, privileges, rows, large objects) and every row, and the backup names
  // nothing as left out. `ordinary`: an account that is no superuser owns the databases
  // and does all of it.
  void comeBackWhole(const std::vector<PostgresKind>& kinds, bool replay, bool ordinary = false) {
    ConnectionConfig config, restoredConfig, replayedConfig;
    // The databases are made before the roles so that their cleanups come first in the list. At
    // this point the sessions belong to the admin account; in the ordinary case they are replaced
    // below.
    Session session = freshPostgres(config);
    Session restored = freshPostgres(restoredConfig, "_restored");
    std::optional<Session> replayed;
    if (replay) replayed = freshPostgres(replayedConfig, "_replayed");
    // Roles belong to the whole PostgreSQL server and not to one database, so their names need the
    // random suffix just as the databases do.
    const std::string reader = "orvel_reader_" + suffix, owner = "orvel_owner_" + suffix;
    {
      Session admin = open(orvel::testing::testPostgresConfig("admin"));
      // NOLOGIN is enough, as this role is only named in grants and policies and nobody connects
      // as it.
      exec(admin, "CREATE ROLE " + reader + " NOLOGIN");
      if (ordinary) exec(admin, "CREATE ROLE " + owner + " LOGIN PASSWORD 'owner-pw'");
    }
    // After the databases that hold its privileges are dropped.
    cleanups.push_back([this, reader, owner] {
      // Opens a session of its own when it runs, as the admin one above is gone with its block. IF
      // EXISTS covers the runs where the owner role was not made.
      Session admin = open(orvel::testing::testPostgresConfig("admin"));
      exec(admin, "DROP ROLE IF EXISTS " + reader);
      exec(admin, "DROP ROLE IF EXISTS " + owner);
    });
    if (ordinary) {
      Session admin = open(orvel::testing::testPostgresConfig("admin"));
      // Hands one database to the new owner and reconnects as that owner. It changes the caller's
      // config as well as the session, because pg_dump and psql take their account from the config
      // later on. A session left on the admin account would create the objects as the superuser.
      auto asOwner = [&](ConnectionConfig& of, Session& to) {
        exec(admin, "ALTER DATABASE " + of.database.value_or("") + " OWNER TO " + owner);
        of.username = owner;
        of.password = "owner-pw";
        to = open(of);
      };
      asOwner(config, session);
      asOwner(restoredConfig, restored);
      if (replay) asOwner(replayedConfig, *replayed);
    }
    std::vector<std::string> relations;
    for (const auto& kind : kinds) {
      // The placeholder is filled in when the statement runs, as the role's name holds this test's
      // suffix. It is replaced inside string literals too, which the row holding the reader's name
      // as owner depends on.
      for (const auto& statement : kind.statements) exec(session, replaceAll(statement, "{reader}", reader));
      relations.insert(relations.end(), kind.relations.begin(), kind.relations.end());
    }
    // Each row as the server writes it whole, as extensions' types have no other form here.
    auto everyRowAsText = [&](const Session& on) {
      // Differs from everyRow in casting the whole row to text on the server. The rows are then
      // sorted by that text, so a relation needs no key column for the order to repeat.
      std::vector<std::string> out;
      for (const auto& relation : relations) {
        out.push_back("relation " + relation);
        for (const auto& row : rows(on, "SELECT r::text FROM " + relation + " AS r ORDER BY 1")) out.push_back(text(row, 0));
      }
      return out;
    };
    // No option narrows the dump, in contrast to postgresSchema, which leaves out owners and
    // privileges. The three databases share their owner and the reader role, so those parts can be
    // compared as well.
    const std::string full = "--no-sync";  // the schema, owners, privileges, rows and large objects
    const std::string dumpBefore = postgresDump(config, full);
    const auto rowsBefore = everyRowAsText(session);
    // The list holds one heading for each relation, so only a greater size proves that a row was
    // read. Two lists of headings alone would otherwise compare as equal.
    ASSERT_GT(rowsBefore.size(), relations.size()) << "no rows to compare";

    const auto file = dir / "every-kind.sql";
    // The list of objects is passed explicitly here, whereas other tests pass none and leave the
    // choice to the service. What the backup could not keep comes back in leftOut, one line for
    // each.
    const auto leftOut =
        BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt), {true, true, 2}, file)
            .leftOut;
    // front() is reached only when the check fails, since gtest evaluates the streamed message
    // just in that case. On an empty list it is not called.
    EXPECT_TRUE(leftOut.empty()) << leftOut.front();
    std::ifstream in(file);
    const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The extensions' members are C functions, and long-named ones among them.
    EXPECT_EQ(script.find(" LANGUAGE c\n"), std::string::npos) << "an extension's member is in the backup";
    EXPECT_EQ(script.find("gin_consistent_hstore"), std::string::npos) << "an extension's member is in the backup";

    // The restore goes into a database that holds nothing yet, so no drops are needed and the
    // original stays available. The expected dump is the one taken before the backup.
    restoreWhole(restored, file);
    EXPECT_EQ(postgresDump(restoredConfig, full), dumpBefore);
    EXPECT_EQ(everyRowAsText(restored), rowsBefore);
    if (!replay) return;
    // Without ON_ERROR_STOP psql goes on after a failed statement and still ends with status 0;
    // with it the status is not 0, and commandOutput reports that. -X keeps a startup file of the
    // machine's user from changing how the script is read.
    commandOutput("PGPASSWORD=" + replayedConfig.password.value_or("") + " psql -X -q -v ON_ERROR_STOP=1 -h " +
                  replayedConfig.host.value_or("") + " -p " + std::to_string(replayedConfig.port.value_or(5432)) +
                  " -U " + replayedConfig.username.value_or("") + " -d " + replayedConfig.database.value_or("") +
                  " -f " + file.string() + " > /dev/null");
    EXPECT_EQ(postgresDump(replayedConfig, full), dumpBefore);
    EXPECT_EQ(everyRowAsText(*replayed), rowsBefore);
  }
};

// One gtest case for each kind, each in a database of its own, so a failure points at the kind
// that broke. The replay with psql is left to the test that holds all kinds together.
TEST_P(PostgresKinds, ComesBackAsPgDumpDescribesIt) { comeBackWhole({GetParam()}, false); }

// gtest accepts only letters, digits and underscores in a case's name and wants each to be unique
// in the suite. The function turns "row security and policies" into "RowSecurityAndPolicies", and
// "extensions, without their members" into "Extensions".
INSTANTIATE_TEST_SUITE_P(PostgreSQL, PostgresKinds, ::testing::ValuesIn(kPostgresKinds),
                         [](const ::testing::TestParamInfo<PostgresKind>& info) {
                           // The kind's words, each capitalized, up to its first comma.
                           std::string name;
                           bool capital = true;
                           // Stops at the first comma, which keeps the names short: what follows
                           // it in a case's text is a remark for the reader.
                           for (const char* c = info.param.name; *c && *c != ','; ++c) {
                             // The cast is needed because the character functions are undefined
                             // for negative values, and a plain char can be negative. A character
                             // that is neither letter nor digit is dropped and starts a new word,
                             // so an apostrophe does as well: "table's" gives "TableS".
                             if (!std::isalnum(static_cast<unsigned char>(*c))) {
                               capital = true;
                             } else {
                               name += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
                               capital = false;
                             }
                           }
                           return name;
                         });

// One database holding one object of every kind, restored and replayed with psql.
TEST_F(PostgresKinds, EveryKindInOneDatabaseComesBackAndReplaysWithPsql) {
  // The kinds run in the order of the table, in one database. This shows what the single cases
  // cannot: whether the backup finds an order that suits all objects at once, as with a_total and
  // aa_paths, whose names sort before what they need.
  comeBackWhole(std::vector<PostgresKind>(std::begin(kPostgresKinds), std::end(kPostgresKinds)), true);
}

// The same as the account that owns the databases and is no superuser: the extensions
// are trusted ones. Only a table whose row security is forced on its owner is not among
// them, as it hides its rows from the backup, which then names them as left out.
TEST_F(PostgresKinds, EveryKindComesBackAsAnOrdinaryAccount) {
  std::vector<PostgresKind> kinds;
  for (const auto& kind : kPostgresKinds)
    if (std::string(kind.name) != "row security and policies") kinds.push_back(kind);
  // Exactly one kind must have been taken out. If the entry were renamed, the comparison by name
  // above would take out none, and this line would say so before the backup fails for a reason
  // that is harder to read.
  ASSERT_EQ(kinds.size(), std::size(kPostgresKinds) - 1);
  comeBackWhole(kinds, true, true);
}

// A backup of the data alone holds the large objects, which are data as pg_dump counts
// them: restored into a database that has the table, the rows and the objects they point
// at come back, contents, comment and all.
TEST_F(ServerRoundTrip, PostgreSQLADataOnlyBackupKeepsTheLargeObjects) {
  ConnectionConfig config, restoredConfig;
  Session session = freshPostgres(config);
  Session restored = freshPostgres(restoredConfig, "_restored");
  // The object's four bytes are 00, FF, 0D and 0A: a zero byte, one that is no UTF-8, and a
  // carriage return with a line feed. Treating the content as text anywhere on the way would
  // change it.
  for (const char* statement : {"SELECT lo_from_bytea(525252, '\\x00ff0d0a'::bytea)",
                                "COMMENT ON LARGE OBJECT 525252 IS 'bytes'",
                                "CREATE TABLE attachments (id integer PRIMARY KEY, body oid)",
                                "INSERT INTO attachments VALUES (1, 525252)"})
    exec(session, statement);
  const auto data = dir / "data.sql";
  // The first flag is off here, so the file carries rows and large objects but no CREATE TABLE.
  // The table is therefore made by hand in the other database before the restore.
  const auto result = BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt),
                                               {false, true, 10}, data);
  EXPECT_TRUE(result.leftOut.empty()) << result.leftOut.front();
  exec(restored, "CREATE TABLE attachments (id integer PRIMARY KEY, body oid)");
  restoreWhole(restored, data);
  // Reads number, content in hex and comment from the catalogue of large objects. The number
  // matters as much as the content, because the rows of attachments point at the object by it.
  const std::string objectsQuery =
      "SELECT m.oid::text, encode(lo_get(m.oid), 'hex'), obj_description(m.oid, 'pg_largeobject') "
      "FROM pg_largeobject_metadata m ORDER BY m.oid";
  // Joins a row's cells into one line so that two databases can be compared as plain lists. The
  // queries passed in bring their own ORDER BY, as nothing is sorted here.
  auto asText = [&](const Session& on, const std::string& query) {
    std::vector<std::string> out;
    for (const auto& row : rows(on, query)) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) line += text(row, i) + "|";
      out.push_back(line);
    }
    return out;
  };
  EXPECT_EQ(asText(restored, objectsQuery), asText(session, objectsQuery));
  EXPECT_EQ(asText(restored, "SELECT id, body FROM attachments ORDER BY id"),
            asText(session, "SELECT id, body FROM attachments ORDER BY id"));
}

// A data-only backup restored into tables made beforehand sets the sequences the rows drew
// on (serial, identity, and one of the schema's own), so that the next rows get free keys.
TEST_F(ServerRoundTrip, PostgreSQLADataOnlyBackupKeepsTheSequencesPositions) {
  ConnectionConfig config, restoredConfig;
  Session session = freshPostgres(config);
  Session restored = freshPostgres(restoredConfig, "_restored");
  // Kept as a list because the same statements run twice, first in the original database and then
  // in the one to restore into. Both must agree on names, as the data file finds tables and
  // sequences by them.
  const std::vector<std::string> structure{"CREATE TABLE serials (id serial PRIMARY KEY, name text)",
                                           "CREATE TABLE identities (id integer GENERATED BY DEFAULT AS IDENTITY "
                                           "PRIMARY KEY, name text)",
                                           "CREATE SEQUENCE tickets START 100"};
  for (const auto& statement : structure) exec(session, statement);
  // Leaves the three sequences at 3, 2 and 101: three serial rows, two identity rows, and two
  // numbers drawn from tickets, which starts at 100.
  for (const char* statement : {"INSERT INTO serials (name) VALUES ('a'), ('b'), ('c')",
                                "INSERT INTO identities (name) VALUES ('a'), ('b')", "SELECT nextval('tickets')",
                                "SELECT nextval('tickets')"})
    exec(session, statement);
  const auto data = dir / "data.sql";
  BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt), {false, true, 10}, data);
  for (const auto& statement : structure) exec(restored, statement);
  restoreWhole(restored, data);
  // Neither insert gives an id. Had the restore left the sequences at their start, both would draw
  // 1 and fail on the primary key, as the restored rows already use it.
  exec(restored, "INSERT INTO serials (name) VALUES ('d')");
  exec(restored, "INSERT INTO identities (name) VALUES ('c')");
  EXPECT_EQ(text(rows(restored, "SELECT max(id) FROM serials")[0], 0), "4");
  EXPECT_EQ(text(rows(restored, "SELECT max(id) FROM identities")[0], 0), "3");
  // No table stores a ticket number, so 102 can only come from the position carried in the file. A
  // sequence left as it was made would answer 100.
  EXPECT_EQ(text(rows(restored, "SELECT nextval('tickets')")[0], 0), "102");
}

// What pg_dump writes and the backup does not is named, with how many there are, in the
// backup's header and in what the backup reports; the rest still comes back.
TEST_F(ServerRoundTrip, PostgreSQLKindsTheBackupDoesNotWriteAreNamedInItsHeader) {
  ConnectionConfig config;
  Session session = freshPostgres(config);
  for (const char* statement : {
           "CREATE FUNCTION nearly(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT abs($1 - $2) < 2 $$",
           "CREATE OPERATOR =~ (LEFTARG = integer, RIGHTARG = integer, FUNCTION = nearly)",
           "CREATE OPERATOR FAMILY near_family USING btree",
           "CREATE TABLE kept (id integer PRIMARY KEY)",
           "INSERT INTO kept VALUES (1), (2)",
           "CREATE PUBLICATION everything FOR TABLE kept",
       })
    exec(session, statement);
  const auto file = dir / "left-out.sql";
  const auto leftOut =
      BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt), {true, true, 2}, file)
          .leftOut;
  // The lines are expected in this order and with these counts. They end after "does not write
  // them" because nothing in this database is built on the operator or the others; a view over the
  // operator would add a part naming it.
  const std::vector<std::string> expected{
      "operators (1): this backup does not write them",
      "operator families (1): this backup does not write them",
      "publications (1): this backup does not write them",
  };
  EXPECT_EQ(leftOut, expected);
  std::ifstream in(file);
  std::vector<std::string> head;
  // Reads just the lines needed: the title and one line for each kind left out, four in all. The
  // size is checked after a line is read, so the loop takes one line more from the stream without
  // keeping it.
  for (std::string line; std::getline(in, line) && head.size() < 1 + expected.size();) head.push_back(line);
  ASSERT_EQ(head.size(), 1 + expected.size());
  EXPECT_EQ(head[0], "-- DizuvAD backup \u2014 Shop");
  // The notices stand right below the title, in the order of the result, so that someone opening
  // the file meets them before any statement.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(head[i + 1], "-- LEFT OUT: " + expected[i]);

  ConnectionConfig restoredConfig;
  Session restored = freshPostgres(restoredConfig, "_restored");
  restoreWhole(restored, file);
  // Two rows in kept show that naming the missing kinds did not cost the ordinary content: the
  // file restores without a failed statement.
  EXPECT_EQ(text(rows(restored, "SELECT count(*) FROM kept").at(0), 0), "2");
}

// An owner that is no superuser, backing up a table whose row security is forced on
// it, reads only the rows its policies show: the backup says so rather than keep fewer
// rows in silence.
TEST_F(ServerRoundTrip, PostgreSQLRowsRowSecurityHidesFromTheAccountBackingUpAreNamed) {
  ConnectionConfig config;
  // Called for the database and its cleanup only. The session it returns belongs to the admin
  // account, and this test must not use that one, as row security does not apply to a superuser.
  freshPostgres(config);
  const std::string owner = "orvel_owner_" + suffix;
  {
    Session admin = open(orvel::testing::testPostgresConfig("admin"));
    exec(admin, "CREATE ROLE " + owner + " LOGIN PASSWORD 'owner-pw'");
    // The ownership lets the account create tables in the database. The tables it makes are then
    // its own, and FORCE ROW LEVEL SECURITY makes a policy apply even to a table's owner.
    exec(admin, "ALTER DATABASE " + config.database.value_or("") + " OWNER TO " + owner);
  }
  // Added after the database's cleanup and so run after it. The role owns the database, and
  // PostgreSQL would not drop it before that is gone.
  cleanups.push_back([this, owner] {
    Session admin = open(orvel::testing::testPostgresConfig("admin"));
    exec(admin, "DROP ROLE IF EXISTS " + owner);
  });
  config.username = owner;
  config.password = "owner-pw";
  Session session = open(config);
  for (const char* statement : {"CREATE TABLE secrets (id integer PRIMARY KEY, body text)",
                                "INSERT INTO secrets VALUES (1, 'a'), (2, 'b')", "CREATE TABLE open_rows (id integer)",
                                "ALTER TABLE secrets ENABLE ROW LEVEL SECURITY",
                                "ALTER TABLE secrets FORCE ROW LEVEL SECURITY",
                                "CREATE POLICY odd ON secrets USING (id % 2 = 1)"})
    exec(session, statement);
  const auto leftOut = BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt),
                                                {true, true, 2}, dir / "hidden.sql")
                           .leftOut;
  // The policy shows odd ids, so of the rows 1 and 2 the second stays hidden. Just secrets is
  // expected: open_rows has no row security and must not be named, even though it is empty.
  EXPECT_EQ(leftOut, std::vector<std::string>{"rows of public.secrets that their row security hides from the account "
                                              "backing up"});
}

TEST_F(ServerRoundTrip, MariaDBSchemaAndRowsComeBackWholeHereAndInAnotherDatabase) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string first = "orvel_rt_" + suffix, second = "orvel_rt2_" + suffix;
  // Both databases exist from the start, but only the first is filled. The second stays empty
  // until the backup is restored into it.
  for (const auto& database : {first, second}) {
    exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
    cleanups.push_back([=] { exec(admin, "DROP DATABASE IF EXISTS `" + database + "`"); });
  }
  ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
  config.database = first;
  Session session = open(config);
  for (const char* statement : {
           "CREATE FUNCTION `twice fn`(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
           "CREATE TABLE parent (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(60) NOT NULL UNIQUE,"
           " score INT CHECK (score >= 0), `col \"q\" ;` TEXT, code_length INT AS (CHAR_LENGTH(code)) STORED) ENGINE=InnoDB",
           "CREATE TABLE `audit log` (id INT AUTO_INCREMENT PRIMARY KEY, parent_id INT, note TEXT,"
           " KEY `note idx` (note(20)), CONSTRAINT fk_parent FOREIGN KEY (parent_id) REFERENCES parent (id)"
           " ON DELETE CASCADE) ENGINE=InnoDB",
           "CREATE VIEW doubled AS SELECT id, `twice fn`(score) AS twice FROM parent",
           "CREATE PROCEDURE bump(n INT) UPDATE parent SET score = score + n",
           "CREATE TRIGGER `audit log` BEFORE INSERT ON `audit log` FOR EACH ROW SET NEW.note = COALESCE(NEW.note, 'none')",
       })
    exec(session, statement);
  // Works as in the PostgreSQL test: after the increment the counter equals the AUTO_INCREMENT id
  // of the row just inserted, so the first row has score 0 and is parent 1. Notes 3 and 6 are sent
  // as NULL and stored as 'none' by the trigger.
  int score = 0;
  for (const char* value : kHostileText) {
    exec(session, "INSERT INTO parent (code, score, `col \"q\" ;`) VALUES (" + session.dialect->stringLiteral(value) +
                      ", " + std::to_string(score++) + ", " + session.dialect->stringLiteral(value) + ")");
    exec(session, "INSERT INTO `audit log` (parent_id, note) VALUES (" + std::to_string(score) + ", " +
                      (score % 3 ? session.dialect->stringLiteral(value) : std::string("NULL")) + ")");
  }
  // Row 7 is the last one made. With it gone the highest id is 6 while the counter stays at 8.
  // Inserting the remaining rows alone would leave the counter at 7, so the backup has to carry
  // the value itself, and SHOW CREATE TABLE shows it.
  exec(session, "DELETE FROM `audit log` WHERE id = " + std::to_string(score));  // AUTO_INCREMENT past the rows
  // Objects made under settings of their own, which they keep: a function that reads ||
  // as concatenation, and a procedure, a trigger and a view read in utf8mb3.
  for (const char* statement : {
           "SET SESSION sql_mode = 'PIPES_AS_CONCAT,NO_ENGINE_SUBSTITUTION'",
           "CREATE FUNCTION joined(a TEXT, b TEXT) RETURNS TEXT DETERMINISTIC RETURN a || b",
           "SET SESSION time_zone = '+02:00'",
           "CREATE EVENT tidy ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE"
           " DO BEGIN DELETE FROM `audit log` WHERE note = 'x' || 'y'; DELETE FROM parent WHERE code = 'z'; END",
           "SET SESSION time_zone = DEFAULT",
           "SET NAMES utf8mb3",
           "CREATE PROCEDURE named(OUT t TEXT) BEGIN SET t = 'ü;;'; SELECT t; END",
           "CREATE TRIGGER stamped BEFORE UPDATE ON parent FOR EACH ROW SET NEW.score = NEW.score + 1",
           "CREATE VIEW narrow AS SELECT code, 'ü' AS mark FROM parent",
           "SET NAMES utf8mb4",
           "SET SESSION sql_mode = DEFAULT",
       })
    exec(session, statement);

  const std::vector<std::string> tables{"parent", "`audit log`", "doubled", "narrow"};
  // The server's own description of each object, with the database's name taken out.
  auto describe = [&](const Session& on, const std::string& database) {
    std::vector<std::string> out;
    // Each pair is a statement and the position of one column in its answer. The text stands at 1
    // for tables and views, at 2 for routines and triggers and at 3 for events. For the objects
    // made under special settings, the further positions are the SQL mode, the time zone of the
    // event, the character set and the collation.
    for (const auto& [statement, column] :
         std::vector<std::pair<std::string, std::size_t>>{{"SHOW CREATE TABLE parent", 1},
                                                          {"SHOW CREATE TABLE `audit log`", 1},
                                                          {"SHOW CREATE VIEW doubled", 1},
                                                          {"SHOW CREATE FUNCTION `twice fn`", 2},
                                                          {"SHOW CREATE PROCEDURE bump", 2},
                                                          {"SHOW CREATE TRIGGER `audit log`", 2},
                                                          // With the settings each keeps.
                                                          {"SHOW CREATE FUNCTION joined", 1},
                                                          {"SHOW CREATE FUNCTION joined", 2},
                                                          {"SHOW CREATE FUNCTION joined", 3},
                                                          {"SHOW CREATE PROCEDURE named", 2},
                                                          {"SHOW CREATE PROCEDURE named", 4},
                                                          {"SHOW CREATE TRIGGER stamped", 1},
                                                          {"SHOW CREATE TRIGGER stamped", 3},
                                                          {"SHOW CREATE VIEW narrow", 1},
                                                          {"SHOW CREATE VIEW narrow", 2},
                                                          {"SHOW CREATE EVENT tidy", 1},
                                                          {"SHOW CREATE EVENT tidy", 2},
                                                          {"SHOW CREATE EVENT tidy", 3}}) {
      const auto found = rows(on, statement);
      // A view's text names its database in front of each table, so the same view reads
      // differently in the two databases. With the name replaced by a fixed mark, one description
      // taken before the backup serves for both.
      out.push_back(found.empty() ? statement + ": none" : replaceAll(text(found.at(0), column), database, "<db>"));
    }
    return out;
  };
  const auto schemaBefore = describe(session, first);
  const auto rowsBefore = everyRow(session, tables);

  // The second, empty database, restored from a session that reads no backslash escapes.
  ConnectionConfig other = config;
  other.database = second;
  Session into = open(other);
  // In this mode a backslash in a literal is an ordinary character. A text written as
  // 'back\\slash' would come back with two backslashes unless the restore sees to it that the file
  // is read the way it was written.
  exec(into, "SET SESSION sql_mode = CONCAT(@@SESSION.sql_mode, ',NO_BACKSLASH_ESCAPES')");
  // Uses the file backup.sql in the test's directory; the second half below writes a file of its
  // own under another name.
  backUpAndRestore(session, into);
  EXPECT_EQ(describe(into, second), schemaBefore);
  EXPECT_EQ(everyRow(into, tables), rowsBefore);
  // Nothing went into the first database on the way.
  EXPECT_EQ(everyRow(session, tables), rowsBefore);

  // Dropped and restored in place, compared by the engine's own dump.
  const fs::path options = dir / "client.cnf";
  // Made, narrowed to its owner and filled, in that order, so that the password is first written
  // when the mode is already in place.
  std::ofstream{options};
  fs::permissions(options, fs::perms::owner_read | fs::perms::owner_write);
  std::ofstream(options) << "[client]\nhost=" << config.host.value_or("") << "\nport=" << config.port.value_or(0)
                         << "\nuser=" << config.username.value_or("") << "\npassword=" << config.password.value_or("")
                         << "\n";
  // Taken from outside the program as a second opinion beside describe(). Leaving out the date
  // makes two runs comparable, and leaving out the data is fine because everyRow compares the
  // rows.
  auto dump = [&] {
    return commandOutput("mariadb-dump --defaults-file=" + options.string() +
                         " --no-data --routines --triggers --events --skip-dump-date " + first);
  };
  const std::string dumpBefore = dump();
  const auto file = dir / "in-place.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 3}, file);
  // Shared by both in-place rounds. The audit log goes before parent because its foreign key
  // refers to it, and the triggers go with their tables. The ASSERT inside ends only the lambda,
  // not the test.
  auto dropAll = [&] {
    for (const char* statement : {"DROP VIEW doubled", "DROP VIEW narrow", "DROP TABLE `audit log`", "DROP TABLE parent",
                                  "DROP FUNCTION `twice fn`", "DROP FUNCTION joined", "DROP PROCEDURE bump",
                                  "DROP PROCEDURE named", "DROP EVENT tidy"})
      exec(session, statement);
    ASSERT_TRUE(session.connection->introspector()->objects(std::nullopt).empty());
  };
  dropAll();
  restoreWhole(session, file);
  EXPECT_EQ(describe(session, first), schemaBefore);
  EXPECT_EQ(dump(), dumpBefore);
  EXPECT_EQ(everyRow(session, tables), rowsBefore);
  // The same file replayed by the engine's own client.
  dropAll();
  // The client reads the script from its standard input and by default ends at the first error
  // with a status other than 0, which commandOutput turns into a failure.
  commandOutput("mariadb --defaults-file=" + options.string() + " " + first + " < " + file.string());
  EXPECT_EQ(describe(session, first), schemaBefore);
  EXPECT_EQ(dump(), dumpBefore);
  EXPECT_EQ(everyRow(session, tables), rowsBefore);
}

// MariaDB scripts cut as the server and its command-line client cut them. Each case's
// pieces, run here one after another, give what the `mariadb` client gives for the whole
// script; a script without DELIMITER lines is given to the client under a delimiter it
// never holds, so the client sends it whole and the server alone draws its boundaries.
TEST_F(ServerRoundTrip, MariaDBScriptsAreCutWhereTheServerAndItsClientCutThem) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  // Two databases because the scripts create tables and routines. Each case runs once through the
  // session and once through the client, and in a shared database the second run would find the
  // names taken.
  const std::string ours = "orvel_cut_" + suffix, theirs = "orvel_cut2_" + suffix;
  for (const auto& database : {ours, theirs}) {
    exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
    cleanups.push_back([=] { exec(admin, "DROP DATABASE IF EXISTS `" + database + "`"); });
  }
  ConnectionConfig config = orvel::testing::testMySQLConfig("Scripts");
  config.database = ours;
  Session session = open(config);
  // The client's account in an options file of the test's own, not on its command line.
  const fs::path options = dir / "client.cnf";
  std::ofstream{options};
  fs::permissions(options, fs::perms::owner_read | fs::perms::owner_write);
  // The options file names the second database as the default, so the client's runs do not touch
  // what the session made in the first one.
  std::ofstream(options) << "[client]\nhost=" << config.host.value_or("") << "\nport=" << config.port.value_or(0) << "\nuser=" << config.username.value_or("")
                         << "\npassword=" << config.password.value_or("") << "\ndatabase=" << theirs << "\n";

  // The script as a user would type it, and the pieces it must be cut into, without their
  // delimiters.
  struct Case {
    std::string script;
    std::vector<std::string> statements;
  };
  // The cases run one after another in the same databases and nothing is dropped between them, so
  // every routine and table needs a name not used by another case. Numbers in the names keep them
  // apart.
  const Case cases[] = {
      {"IF 1 THEN SELECT 1; SELECT 2; END IF; SELECT 3", {"IF 1 THEN SELECT 1; SELECT 2; END IF", "SELECT 3"}},
      {"BEGIN NOT ATOMIC DECLARE x INT DEFAULT 4; SELECT x; END; SELECT 5",
       {"BEGIN NOT ATOMIC DECLARE x INT DEFAULT 4; SELECT x; END", "SELECT 5"}},
      {"CASE 2 WHEN 1 THEN SELECT 1; ELSE SELECT 'else'; END CASE; SELECT 3",
       {"CASE 2 WHEN 1 THEN SELECT 1; ELSE SELECT 'else'; END CASE", "SELECT 3"}},
      {"SET @i = 0; WHILE @i < 2 DO SET @i = @i + 1; SELECT @i; END WHILE; SELECT REPEAT('a', 2)",
       {"SET @i = 0", "WHILE @i < 2 DO SET @i = @i + 1; SELECT @i; END WHILE", "SELECT REPEAT('a', 2)"}},
      {"SET @i = 0; REPEAT SET @i = @i + 1; UNTIL @i > 1 END REPEAT; SELECT @i",
       {"SET @i = 0", "REPEAT SET @i = @i + 1; UNTIL @i > 1 END REPEAT", "SELECT @i"}},
      {"FOR i IN REVERSE 1..2 DO SELECT i; END FOR; FOR r IN (SELECT 5 AS a) DO SELECT r.a; END FOR",
       {"FOR i IN REVERSE 1..2 DO SELECT i; END FOR", "FOR r IN (SELECT 5 AS a) DO SELECT r.a; END FOR"}},
      {"CREATE FUNCTION f1() RETURNS INT RETURN 1; CREATE PROCEDURE p1(x INT) IF x > 0 THEN SELECT 'positive'; "
       "ELSE SELECT 'other'; END IF; CALL p1(1); CALL p1(0); SELECT f1()",
       {"CREATE FUNCTION f1() RETURNS INT RETURN 1",
        "CREATE PROCEDURE p1(x INT) IF x > 0 THEN SELECT 'positive'; ELSE SELECT 'other'; END IF", "CALL p1(1)",
        "CALL p1(0)", "SELECT f1()"}},
      {"CREATE PROCEDURE p2() l: LOOP SELECT 'once'; LEAVE l; END LOOP l; CALL p2()",
       {"CREATE PROCEDURE p2() l: LOOP SELECT 'once'; LEAVE l; END LOOP l", "CALL p2()"}},
      {"CREATE PROCEDURE p3() BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '42S02', SQLWARNING IF 1 THEN "
       "SELECT 'handled'; END IF; SELECT * FROM no_such_table; SELECT 'after'; END; CALL p3()",
       {"CREATE PROCEDURE p3() BEGIN DECLARE CONTINUE HANDLER FOR SQLSTATE '42S02', SQLWARNING IF 1 THEN "
        "SELECT 'handled'; END IF; SELECT * FROM no_such_table; SELECT 'after'; END",
        "CALL p3()"}},
      {"CREATE TABLE capped (a INT); CREATE TRIGGER cap BEFORE INSERT ON capped FOR EACH ROW IF NEW.a > 5 THEN "
       "SET NEW.a = 5; END IF; INSERT INTO capped VALUES (9); SELECT a FROM capped",
       {"CREATE TABLE capped (a INT)",
        "CREATE TRIGGER cap BEFORE INSERT ON capped FOR EACH ROW IF NEW.a > 5 THEN SET NEW.a = 5; END IF",
        "INSERT INTO capped VALUES (9)", "SELECT a FROM capped"}},
      {"DELIMITER //\nCREATE PROCEDURE p4() BEGIN SELECT 'four'; SELECT 4; END//\nDELIMITER ;\nCALL p4();",
       {"CREATE PROCEDURE p4() BEGIN SELECT 'four'; SELECT 4; END", "CALL p4()"}},
      {"DELIMITER ;;\nCREATE FUNCTION f5() RETURNS INT RETURN 5;;\nSELECT f5(); SELECT 6;;\nDELIMITER ;\nSELECT 7;",
       {"CREATE FUNCTION f5() RETURNS INT RETURN 5", "SELECT f5()", "SELECT 6", "SELECT 7"}},
      {"DELIMITER $$\nSELECT 1$$ SELECT '$$' AS d$$\n  delimiter ;\nSELECT 2;", {"SELECT 1", "SELECT '$$' AS d", "SELECT 2"}},
      {"-- note\nDELIMITER // the rest of the line is ignored\nSELECT 1 /* // */, 2 -- //\n, 3//\ndelimiter ;",
       {"-- note", "SELECT 1 /* // */, 2 -- //\n, 3"}},
      {"DELIMITER //\nCREATE PROCEDURE p6() SELECT 'six'; CALL p6()//", {"CREATE PROCEDURE p6() SELECT 'six'", "CALL p6()"}},
      // The dump tool's form: executable comments under ";;".
      {"/*!50003 SET @kept = 'seven' */ ;\nDELIMITER ;;\n/*!50003 CREATE*/ /*!50003 PROCEDURE `p7`()\nBEGIN\n  SELECT @kept;\n"
       "  SELECT 7;\nEND */;;\nDELIMITER ;\nCALL p7();",
       {"/*!50003 SET @kept = 'seven' */",
        "/*!50003 CREATE*/ /*!50003 PROCEDURE `p7`()\nBEGIN\n  SELECT @kept;\n  SELECT 7;\nEND */", "CALL p7()"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    // The first list is what the splitter gives and the second what the server answers to those
    // pieces. Checking both tells a wrong cut from a cut that differs from the expectation but
    // still gives the same answers.
    std::vector<std::string> pieces, here;
    for (auto piece : StatementSplitter::splitUTF8(c.script, DriverID::mysql)) pieces.emplace_back(piece);
    EXPECT_EQ(pieces, c.statements);
    for (const auto& piece : pieces) {
      try {
        // The cells are joined with tabs because that is how the client prints a row in batch
        // mode. A CALL that selects twice adds a line for each of its rows, in order.
        for (const auto& row : rows(session, piece)) {
          std::string line;
          for (std::size_t i = 0; i < row.size(); ++i) line += (i ? "\t" : "") + text(row, i);
          here.push_back(line);
        }
      } catch (const DriverError& error) {
        // A failing piece is recorded and the loop goes on, so the message shows every piece of
        // the case that the server refuses, and the comparison with the client still runs.
        ADD_FAILURE() << piece << ": " << error.description();
      }
    }
    const fs::path script = dir / "script.sql";
    // A script without DELIMITER lines is set between "DELIMITER ~~" and a closing "~~", so no
    // case may hold that sequence itself. The search knows the word in all capitals and in all
    // small letters, the two spellings the cases use.
    std::ofstream(script, std::ios::binary)
        << (c.script.find("DELIMITER") == std::string::npos && c.script.find("delimiter") == std::string::npos
                ? "DELIMITER ~~\n" + c.script + "\n~~\n"
                : c.script + "\n");
    std::vector<std::string> client;
    // -N leaves out the column names and -B prints tab-separated rows without a frame, which gives
    // lines of the same form as those built above.
    std::istringstream out(commandOutput("mariadb --defaults-file=" + options.string() + " -N -B < " + script.string()));
    for (std::string line; std::getline(out, line);) client.push_back(line);
    EXPECT_EQ(here, client);
    // Two empty lists would be equal, for instance if neither side returned a row. Each case
    // therefore has to produce output.
    EXPECT_FALSE(here.empty());
  }
}

// A backup holding routines whose bodies have no BEGIN (one statement, IF .. END IF, a
// labelled LOOP, a trigger's IF) restores into the emptied database, and the routines work.
TEST_F(ServerRoundTrip, MariaDBRoutinesWithoutBEGINComeBackFromABackup) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string database = "orvel_rtr_" + suffix;
  exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
  cleanups.push_back([=] { exec(admin, "DROP DATABASE IF EXISTS `" + database + "`"); });
  ConnectionConfig config = orvel::testing::testMySQLConfig("Ledger");
  config.database = database;
  Session session = open(config);
  for (const char* statement : {
           "CREATE TABLE ledger (id INT AUTO_INCREMENT PRIMARY KEY, amount INT) ENGINE=InnoDB",
           "CREATE FUNCTION sign_of(x INT) RETURNS INT DETERMINISTIC RETURN SIGN(x)",
           "CREATE FUNCTION clamp(x INT) RETURNS INT DETERMINISTIC IF x > 100 THEN RETURN 100; ELSEIF x < 0 THEN "
           "RETURN 0; ELSE RETURN x; END IF",
           "CREATE PROCEDURE classify(x INT) IF x > 0 THEN SELECT 'positive'; ELSE SELECT 'other'; END IF",
           "CREATE PROCEDURE fill(n INT) l: LOOP IF n <= 0 THEN LEAVE l; END IF; INSERT INTO ledger (amount) "
           "VALUES (n); SET n = n - 1; END LOOP l",
           "CREATE TRIGGER capped BEFORE INSERT ON ledger FOR EACH ROW IF NEW.amount > 100 THEN SET NEW.amount = 100; "
           "END IF",
       })
    exec(session, statement);
  // The loop counts down, so this stores 2 and then 1, as ids 1 and 2. They are the rows that
  // travel in the backup.
  exec(session, "CALL fill(2)");
  // Position 2 holds the statement's text for functions, procedures and triggers alike, so one
  // list with one position serves here.
  auto describe = [&] {
    std::vector<std::string> out;
    for (const auto& [statement, column] : std::vector<std::pair<std::string, std::size_t>>{
             {"SHOW CREATE FUNCTION sign_of", 2},
             {"SHOW CREATE FUNCTION clamp", 2},
             {"SHOW CREATE PROCEDURE classify", 2},
             {"SHOW CREATE PROCEDURE fill", 2},
             {"SHOW CREATE TRIGGER capped", 2}}) {
      const auto found = rows(session, statement);
      out.push_back(found.empty() ? statement + ": none" : text(found.at(0), column));
    }
    return out;
  };
  const auto schemaBefore = describe();
  const auto rowsBefore = everyRow(session, {"ledger"});

  const auto file = dir / "routines.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 10}, file);
  // The trigger capped is not listed because it goes with its table. The check that follows makes
  // sure that no routine stays behind to hide a failed CREATE.
  for (const char* statement : {"DROP TABLE ledger", "DROP FUNCTION sign_of", "DROP FUNCTION clamp",
                                "DROP PROCEDURE classify", "DROP PROCEDURE fill"})
    exec(session, statement);
  ASSERT_TRUE(session.connection->introspector()->objects(std::nullopt).empty());
  const auto result = BackupService::restoreSQL(session, file, false);
  std::string failures;
  for (const auto& failure : result.failures) failures += failure.statement + "\n  -> " + failure.message + "\n";
  EXPECT_TRUE(result.failures.empty()) << failures;
  EXPECT_EQ(describe(), schemaBefore);
  EXPECT_EQ(everyRow(session, {"ledger"}), rowsBefore);

  // They work: the functions answer, the procedures choose and loop, the trigger caps.
  const auto answers = rows(session, "SELECT sign_of(-5), clamp(500), clamp(-3), clamp(42)");
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ((std::vector<std::string>{text(answers[0], 0), text(answers[0], 1), text(answers[0], 2), text(answers[0], 3)}),
            (std::vector<std::string>{"-1", "100", "0", "42"}));
  EXPECT_EQ(text(rows(session, "CALL classify(1)").at(0), 0), "positive");
  EXPECT_EQ(text(rows(session, "CALL classify(-1)").at(0), 0), "other");
  exec(session, "CALL fill(3)");
  exec(session, "INSERT INTO ledger (amount) VALUES (500)");
  std::vector<std::string> amounts;
  for (const auto& row : rows(session, "SELECT amount FROM ledger ORDER BY id")) amounts.push_back(text(row, 0));
  // The first two amounts came from the backup, the next three from fill(3) after the restore, and
  // the last is 500 cut to 100 by the trigger. Reading by id also shows that the new rows got ids
  // after the restored ones.
  EXPECT_EQ(amounts, (std::vector<std::string>{"2", "1", "3", "2", "1", "100"}));
}

// Objects another account made carry its DEFINER; the backup leaves it out (and says so),
// so that the account that took the backup can restore it: the objects then belong to it.
TEST_F(ServerRoundTrip, MariaDBObjectsOfAnotherDefinerComeBackAsTheRestoringAccount) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string database = "orvel_rtd_" + suffix;
  exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
  cleanups.push_back([=] { exec(admin, "DROP DATABASE IF EXISTS `" + database + "`"); });
  ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
  config.database = database;
  Session session = open(config);
  // An account that is gone: a restore that kept it would make objects nobody can use.
  const std::string gone = "`orvel_gone_" + suffix + "`@`%`";
  for (const std::string& statement : {
           // The first entry is spelled as a std::string because the list needs one common type,
           // and the others become strings through the concatenation. SQL SECURITY INVOKER lets
           // the view and the procedure run with the caller's rights, so they do not depend on the
           // account that is gone.
           std::string("CREATE TABLE base (id INT PRIMARY KEY)"),
           "CREATE DEFINER=" + gone + " SQL SECURITY INVOKER VIEW listed AS SELECT id FROM base",
           "CREATE DEFINER=" + gone + " PROCEDURE counted() SQL SECURITY INVOKER SELECT COUNT(*) FROM base",
       })
    exec(session, statement);
  exec(session, "INSERT INTO base VALUES (1), (2)");
  const auto file = dir / "definers.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 10}, file);
  std::ifstream in(file);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Only the fixed part of the name is searched for, so the check holds for any suffix and however
  // the name might be quoted.
  EXPECT_EQ(script.find("orvel_gone_"), std::string::npos) << script;
  EXPECT_NE(script.find("Its definer is left out"), std::string::npos) << script;

  for (const char* statement : {"DROP VIEW listed", "DROP PROCEDURE counted", "DROP TABLE base"}) exec(session, statement);
  restoreWhole(session, file);
  // CURRENT_USER() gives the account as user and host, the form in which information_schema stores
  // a definer, so the two can be compared as text.
  const std::string self = text(rows(session, "SELECT CURRENT_USER()").at(0), 0);
  EXPECT_EQ(text(rows(session, "SELECT DEFINER FROM information_schema.VIEWS WHERE TABLE_SCHEMA = DATABASE() AND "
                               "TABLE_NAME = 'listed'").at(0), 0), self);
  EXPECT_EQ(text(rows(session, "SELECT DEFINER FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
                               "AND ROUTINE_NAME = 'counted'").at(0), 0), self);
  EXPECT_EQ(text(rows(session, "SELECT COUNT(*) FROM listed").at(0), 0), "2");
  EXPECT_EQ(text(rows(session, "CALL counted()").at(0), 0), "2");
}

// The same on MariaDB, where a view's text also names a view in a string.
TEST_F(ServerRoundTrip, MariaDBViewsOverViewsComeBackInTheirOrder) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string database = "orvel_rtv_" + suffix;
  exec(admin, "CREATE DATABASE `" + database + "` CHARACTER SET utf8mb4");
  cleanups.push_back([=] { exec(admin, "DROP DATABASE IF EXISTS `" + database + "`"); });
  ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
  config.database = database;
  Session session = open(config);
  // The view m_middle has the text 'a_top' as a value. Taken for a reference it would make
  // m_middle wait for a_top, which itself reads m_middle, and no order would satisfy both. The
  // backup must see that only one of the two depends on the other.
  const std::vector<std::string> relations{"base", "`z first`", "m_middle", "a_top"};
  viewsComeBackInOrder(
      session,
      {"CREATE TABLE base (id INT PRIMARY KEY, label TEXT)", "CREATE VIEW `z first` AS SELECT id, label FROM base",
       "CREATE VIEW m_middle AS SELECT id, UPPER(label) AS label, 'a_top' AS named FROM `z first`",
       "CREATE VIEW a_top AS SELECT m.id, m.label, z.label AS original FROM m_middle m JOIN `z first` z USING (id)"},
      {"DROP VIEW a_top", "DROP VIEW m_middle", "DROP VIEW `z first`", "DROP TABLE base"}, relations, [&] {
        // SHOW CREATE TABLE also answers for a view, with the text in the same position, so one
        // loop describes the table and the views.
        std::string out;
        for (const auto& relation : relations) out += text(rows(session, "SHOW CREATE TABLE " + relation).at(0), 1) + "\n";
        return out;
      });
}

// One object of every kind the engine's dump writes with routines, triggers and events
// (docs/BACKUP-KINDS.md), backed up as the Backup tab does (every object, 100 rows per
// INSERT), restored into the emptied database and into another one, and the same file
// replayed by the engine's own client: the engine's dump and every row come back.
TEST_F(ServerRoundTrip, MariaDBEveryObjectKindComesBackThroughTheWindowAndTheClient) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string first = freshMariaDB(admin, "orvel_kinds_"), second = freshMariaDB(admin, "orvel_kinds2_");
  ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
  config.database = first;
  Session session = open(config);
  for (const char* statement : {
           // A sequence whose name sorts after the table whose default draws from it.
           "CREATE SEQUENCE zz_seq START WITH 10 INCREMENT BY 5",
           "CREATE TABLE a_use (id INT DEFAULT NEXTVAL(zz_seq) PRIMARY KEY, v INT) ENGINE=InnoDB",
           "CREATE TABLE parent (id INT AUTO_INCREMENT PRIMARY KEY, code VARCHAR(20) UNIQUE,"
           " doubled INT AS (id * 2) VIRTUAL, CHECK (code <> '')) ENGINE=InnoDB",
           "CREATE TABLE child (id INT PRIMARY KEY, parent_id INT, KEY (parent_id),"
           " CONSTRAINT to_parent FOREIGN KEY (parent_id) REFERENCES parent (id)) ENGINE=InnoDB",
           "CREATE TABLE plain (id INT, note TEXT) ENGINE=MyISAM",
           "CREATE TABLE aria_log (id INT PRIMARY KEY, note TEXT) ENGINE=Aria",
           "CREATE TABLE versioned (id INT PRIMARY KEY, v INT) WITH SYSTEM VERSIONING",
           "CREATE TABLE parted (id INT PRIMARY KEY) PARTITION BY RANGE (id)"
           " (PARTITION p0 VALUES LESS THAN (10), PARTITION p1 VALUES LESS THAN MAXVALUE)",
           // Rows of about 1 MB: together far above the server's max_allowed_packet.
           "CREATE TABLE blobs (id INT PRIMARY KEY, body LONGBLOB) ENGINE=InnoDB",
           "CREATE VIEW listed AS SELECT p.code, c.id FROM parent p JOIN child c ON c.parent_id = p.id",
           "CREATE FUNCTION twice(x INT) RETURNS INT DETERMINISTIC RETURN x * 2",
           "CREATE PROCEDURE bump() UPDATE plain SET id = id + 1",
           "CREATE TABLE fired (n INT AUTO_INCREMENT PRIMARY KEY, what VARCHAR(20))",
           // Three triggers of one table, time and event, made out of their names' order.
           "CREATE TRIGGER t_mid BEFORE INSERT ON parent FOR EACH ROW INSERT INTO fired (what) VALUES ('mid')",
           "CREATE TRIGGER t_last BEFORE INSERT ON parent FOR EACH ROW FOLLOWS t_mid INSERT INTO fired (what) VALUES ('last')",
           "CREATE TRIGGER t_first BEFORE INSERT ON parent FOR EACH ROW PRECEDES t_mid INSERT INTO fired (what) VALUES ('first')",
           "CREATE EVENT tidy ON SCHEDULE EVERY 1 DAY STARTS '2030-01-01 00:00:00' DISABLE DO DELETE FROM plain",
       })
    exec(session, statement);
  // The rows go in after the triggers exist, so the two parents also leave six rows in fired. The
  // three rows of a_use take 10, 15 and 20 from the sequence.
  for (const char* statement : {
           "INSERT INTO a_use (v) VALUES (1), (2), (3)",
           "INSERT INTO parent (code) VALUES ('a'), ('b')",
           "INSERT INTO child VALUES (1, 1), (2, 2), (3, 1)",
           "INSERT INTO plain VALUES (1, 'x'), (NULL, NULL)",
           "INSERT INTO aria_log VALUES (1, 'aria')",
           "INSERT INTO versioned VALUES (1, 1)",
           "UPDATE versioned SET v = 2",  // a history row
           "INSERT INTO parted VALUES (1), (20)",
       })
    exec(session, statement);
  // Each body repeats four bytes 260000 times, which makes 1,040,000 bytes, and the 24 rows come
  // to about 25 MB. The bytes include a quote, a backslash and a zero. At up to 100 rows to an
  // INSERT all of them would fit one statement by count, so their size has to limit it.
  for (int id = 1; id <= 24; ++id)
    exec(session, "INSERT INTO blobs VALUES (" + std::to_string(id) + ", REPEAT(CHAR(" + std::to_string(id % 7) +
                      ", 39, 92, 0), 260000))");
  // The large bodies are compared by length and hash, which keeps a failure message readable. The
  // view and the empty table fired are in the list too: a trigger that went off while rows were
  // restored would show there.
  const std::vector<std::string> tables{"a_use", "parent", "child", "plain", "aria_log", "versioned", "parted",
                                        "(SELECT id, MD5(body), LENGTH(body) FROM blobs) b", "fired", "listed"};
  const auto options = mariadbOptions(config);
  // One INSERT for each row makes a difference in a single row visible as a single line. The table
  // of large bodies is left out and checked through its hashes in the list above.
  auto dump = [&](const std::string& database) {
    const std::string text = commandOutput("mariadb-dump --defaults-file=" + options.string() +
                                           " --routines --triggers --events --skip-dump-date --skip-extended-insert "
                                           "--ignore-table=" + database + ".blobs " + database);
    return replaceAll(text, database, "<db>");
  };
  // Inserts a parent, reads what the triggers wrote and takes both away again. The rows are as
  // before, but the AUTO_INCREMENT counters of parent and fired have moved on, and the engine's
  // dump shows counters. Callers must therefore compare dumps before they call it.
  auto firing = [&](const Session& on) {
    exec(on, "DELETE FROM fired");
    exec(on, "INSERT INTO parent (code) VALUES ('fires')");
    std::vector<std::string> order;
    for (const auto& row : rows(on, "SELECT what FROM fired ORDER BY n")) order.push_back(text(row, 0));
    exec(on, "DELETE FROM parent WHERE code = 'fires'");
    exec(on, "DELETE FROM fired");
    return order;
  };
  // Neither the order of making (mid, last, first) nor that of the names (first, last, mid) is
  // this one. Only the FOLLOWS and PRECEDES clauses lead to it, so a restore that lists the
  // triggers in either simpler order fails.
  const std::vector<std::string> fireOrder{"first", "mid", "last"};
  ASSERT_EQ(firing(session), fireOrder);
  // Taken after the first firing and not before, because that call moved counters. The backup
  // below is made in this state, so the dump of a restored database must match it.
  const std::string dumpAfterFiring = dump(first);
  const auto rowsAfterFiring = everyRow(session, tables);

  const auto file = dir / "kinds.sql";
  const auto made =
      BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt), {true, true, 100}, file);
  const std::string script = fileText(file);
  // A name left in the file, for instance in front of a table in a view, would tie the restored
  // objects to the first database even when the file is run in another.
  EXPECT_EQ(script.find(first), std::string::npos) << "the backup names its database";
  // What the engine's dump leaves out by default is named.
  EXPECT_EQ(made.leftOut, (std::vector<std::string>{
                              "TABLE versioned: its history rows are left out (its current rows are backed up)"}));
  EXPECT_NE(script.find("\n-- LEFT OUT: " + made.leftOut.at(0) + "\n"), std::string::npos);
  // Dropping the database also resets what a DROP of single objects might leave. A session loses
  // its default database when that is dropped, so it has to be chosen again before the restore.
  auto emptied = [&] {
    exec(admin, "DROP DATABASE `" + first + "`");
    exec(admin, "CREATE DATABASE `" + first + "` CHARACTER SET utf8mb4");
    exec(session, "USE `" + first + "`");
  };
  // The firing comes last because it moves the counters that the dump would show.
  auto same = [&](const Session& on, const std::string& database) {
    EXPECT_EQ(dump(database), dumpAfterFiring);
    EXPECT_EQ(everyRow(on, tables), rowsAfterFiring);
    EXPECT_EQ(firing(on), fireOrder);
  };
  emptied();
  restoreWhole(session, file);
  same(session, first);

  // Into another database: the default draws from that database's sequence.
  ConnectionConfig other = config;
  other.database = second;
  Session into = open(other);
  restoreWhole(into, file);
  same(into, second);
  // The other database's sequence is moved to a number the first one does not reach. The new row
  // gets 500 only if the default draws from the sequence next to it; one tied to the first
  // database would give a small number.
  exec(into, "ALTER SEQUENCE zz_seq RESTART WITH 500");
  exec(into, "INSERT INTO a_use (v) VALUES (9)");
  EXPECT_EQ(text(rows(into, "SELECT id FROM a_use WHERE v = 9").at(0), 0), "500");

  // The engine's own client replays the same file into the emptied database.
  emptied();
  commandOutput("mariadb --defaults-file=" + options.string() + " " + first + " < " + file.string());
  same(session, first);
}

// A routine another account defined, whose text this account may not read, is left out
// and named in the file and the result; the rest is backed up whole, and no partial file
// stays behind.
TEST_F(ServerRoundTrip, MariaDBARoutineThisAccountMayNotReadIsNamedAndTheRestBackedUp) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string database = freshMariaDB(admin, "orvel_nodef_");
  const std::string account = "orvel_reader_" + suffix;
  // Accounts belong to the whole server, so the name carries the suffix and the cleanup drops it.
  // The cleanup for the database was added earlier and runs first.
  exec(admin, "CREATE USER '" + account + "'@'%' IDENTIFIED BY 'reader-pw'");
  cleanups.push_back([=] { exec(admin, "DROP USER IF EXISTS '" + account + "'@'%'"); });
  // The account may do everything inside this database. What it may not do is read the text of a
  // routine that someone else defined, which is the one thing this test is about.
  exec(admin, "GRANT ALL ON `" + database + "`.* TO '" + account + "'@'%'");
  ConnectionConfig owner = orvel::testing::testMySQLConfig("owner");
  owner.database = database;
  Session owning = open(owner);
  for (const char* statement : {"CREATE TABLE counted (id INT PRIMARY KEY)", "INSERT INTO counted VALUES (1), (2)",
                                "CREATE PROCEDURE cnt() SELECT COUNT(*) FROM counted",
                                "CREATE FUNCTION mine() RETURNS INT RETURN 1"})
    exec(owning, statement);
  // Copied from the owner's config so that host and database stay the same, and only the name and
  // the account change.
  ConnectionConfig config = owner;
  config.name = "Reader";
  config.username = account;
  config.password = "reader-pw";
  Session session = open(config);
  // Made by the account itself, so its text can be read. It shows that the backup leaves out
  // single routines and not all of them.
  exec(session, "CREATE PROCEDURE own_proc() SELECT 1");

  const auto file = dir / "reader.sql";
  const auto result =
      BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt), {true, true, 100}, file);
  // The backup is written under another name first. Once it has ended, that file must be gone and
  // the final one must be there, even though something was left out.
  EXPECT_FALSE(fs::exists(BackupService::partialFile(file)));
  ASSERT_TRUE(fs::exists(file));
  EXPECT_EQ(result.objects, 2);  // the table and the account's own procedure
  ASSERT_EQ(result.leftOut.size(), 2u);
  // The order of the two lines is not part of what is tested, so they are sorted, which puts
  // FUNCTION before PROCEDURE.
  std::vector<std::string> leftOut = result.leftOut;
  std::sort(leftOut.begin(), leftOut.end());
  EXPECT_TRUE(leftOut[0].starts_with("FUNCTION mine: defined by ")) << leftOut[0];
  EXPECT_TRUE(leftOut[1].starts_with("PROCEDURE cnt: defined by ")) << leftOut[1];
  EXPECT_NE(leftOut[1].find("may not read its text"), std::string::npos) << leftOut[1];
  const std::string script = fileText(file);
  for (const auto& line : result.leftOut) EXPECT_NE(script.find("-- LEFT OUT: " + line + "\n"), std::string::npos) << script;

  // Only what is in the file is dropped. The owner's two routines stay in the database, and the
  // restore must not trip over them.
  for (const char* statement : {"DROP TABLE counted", "DROP PROCEDURE own_proc"}) exec(session, statement);
  restoreWhole(session, file);
  EXPECT_EQ(everyRow(session, {"counted"}), (std::vector<std::vector<std::string>>{{"table counted"}, {"1"}, {"2"}}));
  EXPECT_EQ(text(rows(session, "CALL own_proc()").at(0), 0), "1");
}

// A table of an engine without transactions keeps the rows a failed multi-row INSERT
// wrote before the refused one: the restore sends none of them again, as the engine's
// client replaying the same file leaves them, and says so.
TEST_F(ServerRoundTrip, MariaDBAFailedInsertIntoATableWithoutTransactionsIsNotSentAgain) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string database = freshMariaDB(admin, "orvel_myisam_");
  ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
  config.database = database;
  Session session = open(config);
  const auto file = dir / "rows.sql";
  // The same kind of statement for both tables, with one row each that the CHECK refuses: the
  // third of four for kept and the second of three for undone. What differs is the tables' engine.
  std::ofstream(file) << "INSERT INTO kept (id, v) VALUES\n  (1, 1),\n  (2, 2),\n  (3, -3),\n  (4, 4);\n"
                         "INSERT INTO undone (id, v) VALUES\n  (1, 1),\n  (2, -2),\n  (3, 3);\n";
  // Makes both tables afresh, as the test needs them empty twice: once for the restore and once
  // for the client.
  auto tablesMade = [&](const Session& on) {
    exec(on, "DROP TABLE IF EXISTS kept, undone");
    exec(on, "CREATE TABLE kept (id INT, v INT CHECK (v > 0)) ENGINE=MyISAM");
    exec(on, "CREATE TABLE undone (id INT, v INT CHECK (v > 0)) ENGINE=InnoDB");
  };
  tablesMade(session);
  const auto result = BackupService::restoreSQL(session, file, false);
  const auto ours = everyRow(session, {"kept", "undone"});
  // In MyISAM rows 1 and 2 stay when row 3 is refused, and row 4 is not written. InnoDB takes back
  // the whole failed INSERT, so its rows can be sent again one at a time: 1 and 3 go in and 2 is
  // refused once more.
  EXPECT_EQ(ours, (std::vector<std::vector<std::string>>{
                      {"table kept"}, {"1", "1"}, {"2", "2"}, {"table undone"}, {"1", "1"}, {"3", "3"}}));
  ASSERT_EQ(result.failures.size(), 2u);
  EXPECT_TRUE(result.failures[0].statement.starts_with("INSERT INTO kept")) << result.failures[0].statement;
  EXPECT_NE(result.failures[0].statement.find("(4, 4)"), std::string::npos);  // reported whole
  EXPECT_NE(result.failures[0].message.find("none was sent again"), std::string::npos) << result.failures[0].message;
  // For the InnoDB table the failure names the single row, in a statement rebuilt around it, while
  // the MyISAM failure above keeps the whole statement because its rows were not tried one by one.
  EXPECT_EQ(result.failures[1].statement, "INSERT INTO undone (id, v) VALUES (2, -2)");
  // The two rows of undone that went in alone are what counts as run. The failed INSERT into kept
  // adds nothing, although two of its rows are in the table.
  EXPECT_EQ(result.executed, 2);

  // The engine's client leaves the table without transactions as the restore does.
  tablesMade(session);
  const auto options = mariadbOptions(config);
  std::ofstream(dir / "kept-only.sql") << "INSERT INTO kept (id, v) VALUES (1, 1), (2, 2), (3, -3), (4, 4);\n";
  // Started directly and not through commandOutput, because that helper expects status 0 and this
  // run is meant to fail. The client's error text is thrown away to keep the test's output clear.
  FILE* client = popen(("mariadb --defaults-file=" + options.string() + " " + database + " < " +
                        (dir / "kept-only.sql").string() + " 2>/dev/null").c_str(),
                       "r");
  ASSERT_NE(client, nullptr);
  EXPECT_NE(pclose(client), 0);  // the client reports the refused row
  // The first three entries of the restore's result are the heading and the two rows of kept. The
  // client has to arrive at exactly these.
  EXPECT_EQ(everyRow(session, {"kept"}), (std::vector<std::vector<std::string>>{ours.begin(), ours.begin() + 3}));
}

// A restore whose connection is killed while a statement of several rows runs names that
// statement once, as possibly applied, and tries nothing after it; a restore stopped by
// its token stops the statement running and says how much was not run.
TEST_F(ServerRoundTrip, MariaDBARestoreStopsWhenItsConnectionIsLostOrItIsStopped) {
  Session admin = open(orvel::testing::testMySQLConfig("admin"));
  const std::string database = freshMariaDB(admin, "orvel_lost_");
  ConnectionConfig config = orvel::testing::testMySQLConfig("Shop");
  config.database = database;
  Session session = open(config);
  exec(session, "CREATE TABLE t (id INT PRIMARY KEY, v INT)");
  // Not const, since the second half works with another connection and stores its number here. The
  // watching thread reads this variable through a reference.
  std::string id = text(rows(session, "SELECT CONNECTION_ID()").at(0), 0);
  const auto file = dir / "slow.sql";
  std::ofstream(file) << "INSERT INTO t (id, v) VALUES\n  (1, 1),\n  (2, 2);\n"
                         "INSERT INTO t (id, v) VALUES\n  (3, SLEEP(60)),\n  (4, 4);\n"
                         "INSERT INTO t (id, v) VALUES\n  (5, 5),\n  (6, 6);\n"
                         "INSERT INTO t (id, v) VALUES\n  (7, 7),\n  (8, 8);\n";
  // Waits for the restore's connection to run the sleeping statement, then acts.
  auto whenSleeping = [&](const std::function<void()>& act) {
    // The action is copied into the thread because the parameter is gone once whenSleeping
    // returns, while the thread still runs. The other captures are references to locals of the
    // test, so the thread has to be joined before they go.
    return std::thread([&, act] {
      // The thread needs a session of its own: the restore is busy on the one under test.
      Session watcher = open(orvel::testing::testMySQLConfig("watcher"));
      // The watcher's own query holds the same text, so the condition on the connection's number
      // is what keeps it from finding itself. Waiting for the statement to be seen running, and
      // not for a fixed time, makes sure that the kill or the stop meets it in flight.
      while (rows(watcher, "SELECT 1 FROM information_schema.PROCESSLIST WHERE ID = " + id +
                               " AND INFO LIKE '%SLEEP(60)%'")
                 .empty()) {
        std::this_thread::yield();
      }
      act();
    });
  };
  {
    auto killer = whenSleeping([&] { exec(admin, "KILL CONNECTION " + id); });
    const auto result = BackupService::restoreSQL(session, file, false);
    // Joined before the first ASSERT. A failed ASSERT returns from the test, and destroying a
    // thread that was not joined ends the whole process.
    killer.join();
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_NE(result.failures[0].statement.find("SLEEP(60)"), std::string::npos);
    EXPECT_NE(result.failures[0].message.find(BackupService::kInFlightNote), std::string::npos)
        << result.failures[0].message;
    // Of the four statements the first ran, the second was under way when the connection was
    // killed and counts as failed, and the last two were not tried. The three numbers together
    // account for the whole file.
    EXPECT_EQ(result.executed, 1);
    EXPECT_EQ(result.notRun, 2);
    EXPECT_EQ(result.stopReason, "Stopped: the connection was lost");
    EXPECT_EQ(BackupService::restoreSummary(result),
              "Ran 1 statement, 1 failed. Stopped: the connection was lost; 2 statements of the file not run.");
  }
  // The first session's connection has been killed, so the second half needs a new one, and with
  // it a new connection number for the watcher to look for.
  Session again = open(config);
  // The first INSERT was applied before the kill. Without emptying the table its rows would clash
  // with the same keys in the second run and count as a failure.
  exec(again, "DELETE FROM t");
  id = text(rows(again, "SELECT CONNECTION_ID()").at(0), 0);
  std::stop_source stop;
  {
    auto stopper = whenSleeping([&] { stop.request_stop(); });
    const auto result = BackupService::restoreSQL(again, file, false, {}, stop.get_token());
    stopper.join();
    EXPECT_EQ(result.stopReason, "Stopped");
    EXPECT_EQ(result.notRun, 2);
    EXPECT_EQ(result.executed, 1);
    // A stop is the user's wish and not an error, so the statement under way is reported in a
    // field of its own. This is the difference from the lost connection above, which lists it
    // among the failures.
    EXPECT_TRUE(result.failures.empty()) << "the statement stopped is counted as failed";
    ASSERT_TRUE(result.stoppedInFlight.has_value());
    EXPECT_NE(result.stoppedInFlight->find("SLEEP(60)"), std::string::npos);
  }
  std::vector<std::string> ids;
  // The table keeps the rows of the first INSERT only. The sleeping statement was cut off before
  // it was complete, and InnoDB keeps no part of such a statement, so neither 3 nor 4 is there.
  for (const auto& row : rows(again, "SELECT id FROM t ORDER BY id")) ids.push_back(text(row, 0));
  EXPECT_EQ(ids, (std::vector<std::string>{"1", "2"}));
}

TEST_F(ServerRoundTrip, SQLiteSchemaAndRowsComeBackWhole) {
  const auto path = dir / "shop.sqlite";
  {
    // Opening and closing the path leaves an empty file, which SQLite takes as a valid database
    // without any tables. The session below then finds a file to open.
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_close(db);
  }
  Session session = open(ConnectionConfig::sqlite(path.string(), "Shop"));
  for (const char* statement : {
           "CREATE TABLE parent (id INTEGER PRIMARY KEY AUTOINCREMENT, code TEXT NOT NULL UNIQUE,"
           " score INTEGER CHECK (score >= 0), \" lead\" TEXT, code_length INTEGER AS (length(code)) STORED)",
           "CREATE TABLE \"audit log\" (id INTEGER PRIMARY KEY, parent_id INTEGER REFERENCES parent (id) ON DELETE CASCADE,"
           " note TEXT)",
           "CREATE INDEX \"audit log note\" ON \"audit log\" (note)",
           "CREATE UNIQUE INDEX parent_lead ON parent (\" lead\", score)",
           "CREATE VIEW doubled AS SELECT id, score * 2 AS twice FROM parent",
           "CREATE TRIGGER \"audit log\" AFTER INSERT ON \"audit log\" BEGIN"
           " UPDATE parent SET score = score + 1 WHERE id = NEW.parent_id; END",
           // A virtual table, whose shadow tables it makes and fills itself.
           "CREATE VIRTUAL TABLE docs USING fts5(title, body)",
           "INSERT INTO docs VALUES ('one', 'it''s the first'), ('two', 'and the second')",
       })
    exec(session, statement);
  // The trigger on the audit log adds 1 to the parent's score for each entry, so the row inserted
  // with score 0 is stored with 1. If the restore made the trigger before it put the rows in, the
  // scores would be raised a second time and the comparison of rows would fail.
  int score = 0;
  for (const char* value : kHostileText) {
    exec(session, "INSERT INTO parent (code, score, \" lead\") VALUES (" + session.dialect->stringLiteral(value) + ", " +
                      std::to_string(score++) + ", " + session.dialect->stringLiteral(value) + ")");
    exec(session, "INSERT INTO \"audit log\" (parent_id, note) VALUES (" + std::to_string(score) + ", " +
                      (score % 3 ? session.dialect->stringLiteral(value) : std::string("NULL")) + ")");
  }
  // The last entry asks the full-text index and not only the stored text: it finds the row that
  // holds 'second', with its rowid. A restore that copied the rows without filling the index would
  // return nothing there.
  const std::vector<std::string> tables{"parent", "\"audit log\"", "doubled", "docs",
                                        "(SELECT rowid, title FROM docs WHERE docs MATCH 'second')"};
  // The description comes from the sqlite3 tool, which opens the file on its own. Its lines are
  // sorted because the order in which the objects were made may differ after a restore.
  const std::string schema = "sqlite3 " + path.string() + " .schema";
  const auto schemaBefore = sortedLines(commandOutput(schema));
  const auto rowsBefore = everyRow(session, tables);

  const auto file = dir / "backup.sql";
  BackupService::backupSQL(session, std::nullopt, {true, true, 2}, file);
  // The virtual table is dropped like any other, and its shadow tables go with it. Dropping a
  // shadow table by name is not needed.
  for (const char* statement : {"DROP VIEW doubled", "DROP TABLE \"audit log\"", "DROP TABLE parent", "DROP TABLE docs"})
    exec(session, statement);
  ASSERT_TRUE(session.connection->introspector()->objects(std::nullopt).empty());
  restoreWhole(session, file);
  EXPECT_EQ(sortedLines(commandOutput(schema)), schemaBefore);
  EXPECT_EQ(everyRow(session, tables), rowsBefore);
}

// One object of every kind sqlite3's .dump writes (docs/BACKUP-KINDS.md), with the
// AUTOINCREMENT counters, a contentless FTS5 index and the header's user_version and
// application_id: backed up as the Backup tab does, restored into an empty file and
// replayed by sqlite3 into another, each compared with the original by .dump and rows.
TEST_F(ServerRoundTrip, SQLiteEveryObjectKindComesBackThroughTheWindowAndTheClient) {
  // Each of the three files of this test starts out empty: the original, the one to restore into
  // and the one sqlite3 replays into. Only the name differs.
  auto emptyFile = [&](const std::string& name) {
    const auto path = dir / name;
    sqlite3* db = nullptr;
    sqlite3_open(path.c_str(), &db);
    sqlite3_close(db);
    return path;
  };
  const auto original = emptyFile("original.sqlite");
  Session session = open(ConnectionConfig::sqlite(original.string(), "Shop"));
  // Four rows go into counted, which raises the entry n in keyed to 4 through the trigger, and two
  // are deleted again. Since the trigger does not count down, n and the number of rows no longer
  // agree, so a trigger that fires during the restore cannot go unnoticed.
  for (const char* statement : {
           "PRAGMA user_version = 42",
           "PRAGMA application_id = 1234567",
           "CREATE TABLE counted (id INTEGER PRIMARY KEY AUTOINCREMENT, v TEXT NOT NULL CHECK (v <> ''),"
           " len INTEGER AS (length(v)) VIRTUAL)",
           "CREATE TABLE keyed (k TEXT PRIMARY KEY, n REAL) WITHOUT ROWID",
           "CREATE TABLE child (id INTEGER PRIMARY KEY, counted_id INTEGER REFERENCES counted (id))",
           "CREATE INDEX child_counted ON child (counted_id)",
           "CREATE VIEW joined AS SELECT c.v, ch.id FROM counted c JOIN child ch ON ch.counted_id = c.id",
           "CREATE TRIGGER counted_upper AFTER INSERT ON counted BEGIN UPDATE keyed SET n = n + 1 WHERE k = 'n'; END",
           "CREATE VIRTUAL TABLE docs USING fts5(title, body)",
           "CREATE VIRTUAL TABLE bare USING fts5(body, content='')",
           "CREATE VIRTUAL TABLE spatial USING rtree(id, minx, maxx)",
           "INSERT INTO keyed VALUES ('n', 0), ('x', 1.5)",
           "INSERT INTO counted (v) VALUES ('one'), ('two'), ('three'), ('four')",
           "DELETE FROM counted WHERE id >= 3",  // the counter stays at 4
           "INSERT INTO child VALUES (1, 1), (2, 2)",
           "INSERT INTO docs VALUES ('one', 'it''s the first'), ('two', 'and the second')",
           "INSERT INTO bare (rowid, body) VALUES (7, 'only the index knows'), (9, 'second text')",
           "INSERT INTO spatial VALUES (1, 0.5, 2.5)",
       })
    exec(session, statement);
  // Reaches the parts that plain tables do not show. The contentless index keeps no text, so it
  // can only be questioned by MATCH, which must find the rowids 7 and 9. The last two entries read
  // the AUTOINCREMENT counters and the two numbers in the file's header.
  const std::vector<std::string> tables{"counted", "keyed", "child", "joined", "docs", "spatial",
                                        "(SELECT rowid FROM bare WHERE bare MATCH 'index OR second')",
                                        "(SELECT name, seq FROM sqlite_sequence)",
                                        "(SELECT * FROM pragma_user_version, pragma_application_id)"};
  // In the order of the lines: .dump writes the objects in the order they were made.
  auto dump = [](const fs::path& path) { return sortedLines(commandOutput("sqlite3 " + path.string() + " .dump")); };
  const auto dumpBefore = dump(original);
  const auto rowsBefore = everyRow(session, tables);

  const auto file = dir / "kinds.sql";
  // With up to 100 rows to an INSERT each table's rows fit one statement here. The test above
  // covers the splitting with 2.
  BackupService::backupSQL(session, session.connection->introspector()->objects(std::nullopt), {true, true, 100}, file);

  const auto restored = emptyFile("restored.sqlite");
  Session into = open(ConnectionConfig::sqlite(restored.string(), "Restored"));
  restoreWhole(into, file);
  EXPECT_EQ(dump(restored), dumpBefore);
  EXPECT_EQ(everyRow(into, tables), rowsBefore);
  // The counter goes on from where the original stood.
  exec(into, "INSERT INTO counted (v) VALUES ('five')");
  // The highest id left is 2, but the counter stood at 4 when the rows were deleted, and
  // AUTOINCREMENT does not hand out an id again. A counter rebuilt from the rows would give 3.
  EXPECT_EQ(text(rows(into, "SELECT id FROM counted WHERE v = 'five'").at(0), 0), "5");

  const auto replayed = emptyFile("replayed.sqlite");
  // The file goes to sqlite3 through standard input, so it must hold nothing but what that tool
  // understands. A fresh file is used, as the restored one already has the objects.
  commandOutput("sqlite3 " + replayed.string() + " < " + file.string());
  EXPECT_EQ(dump(replayed), dumpBefore);
  Session client = open(ConnectionConfig::sqlite(replayed.string(), "Replayed"));
  EXPECT_EQ(everyRow(client, tables), rowsBefore);
}

// A restore into an account whose new tables never become active is stopped by its
// token while it waits for the first, and says how much of the file it did not run.
TEST_F(ServerRoundTrip, DynamoDBARestoreWaitingForATableToBecomeActiveCanBeStopped) {
  using json = nlohmann::json;
  const json table = json::parse(R"({
    "AttributeDefinitions": [{"AttributeName": "id", "AttributeType": "N"}],
    "KeySchema": [{"AttributeName": "id", "KeyType": "HASH"}], "TableStatus": "ACTIVE",
    "ProvisionedThroughput": {"NumberOfDecreasesToday": 0, "ReadCapacityUnits": 5, "WriteCapacityUnits": 3}})");
  // Two tables with one item each, so that the file holds statements beyond the first table. They
  // are what must be counted as not run.
  const json script = {{"tables",
                        {{"First", {{"description", table}, {"items", {{{"id", {{"N", "1"}}}}}}}},
                         {"Second", {{"description", table}, {"items", {{{"id", {{"N", "2"}}}}}}}}}}};
  orvel::testing::DynamoFixture from(script);
  // The target answers every DescribeTable with the status CREATING, so a table made there does
  // not become active however often the restore asks. Without the stop the wait would not end by
  // the table's state.
  const json creating = {{"Table", {{"TableStatus", "CREATING"}}}};
  orvel::testing::DynamoFixture into(json{{"replies", {{"DescribeTable", {{"status", 200}, {"body", creating}}}}}});
  Session source = open(from.config());
  Session target = open(into.config());
  const auto file = dir / "dynamodb.sql";
  BackupService::backupSQL(source, std::nullopt, {true, true, 10}, file);

  std::stop_source stop;
  // The first DescribeTable request that reaches the target shows that the restore has begun to
  // wait, and only then is the stop asked. Asked earlier, it could end the restore before it had
  // sent anything.
  std::thread stopper([&] {
    while (into.requests("DescribeTable").empty()) std::this_thread::yield();
    stop.request_stop();
  });
  const auto result = BackupService::restoreSQL(target, file, false, {}, stop.get_token());
  stopper.join();
  EXPECT_EQ(result.stopReason, "Stopped");
  // The CreateTable was sent but the table was not seen active, so the statement counts neither as
  // run nor as failed. It is reported as the one stopped under way.
  EXPECT_EQ(result.executed, 0);
  EXPECT_TRUE(result.failures.empty()) << "the statement stopped is counted as failed";
  EXPECT_TRUE(result.stoppedInFlight.has_value());
  EXPECT_GE(result.notRun, 2);  // the first table's items and the second table
  // One request shows that the restore did not go on to the second table after the stop.
  EXPECT_EQ(into.requests("CreateTable").size(), 1u);
}

// DynamoDB keeps no DDL: a backup keeps each table's key schema, attributes, billing mode
// and indexes, and its restore into an account without the tables makes them, then puts
// the items in.
TEST_F(ServerRoundTrip, DynamoDBTablesComeBackIntoAnEmptiedAccount) {
  using json = nlohmann::json;
  // Billed per request, with one global index that has a projection of chosen attributes and one
  // local index. Fields such as the item count and the status describe the moment and not the
  // table's definition, so the comparison below does not look at them.
  const json music = json::parse(R"({
    "AttributeDefinitions": [{"AttributeName": "Artist", "AttributeType": "S"},
                             {"AttributeName": "SongTitle", "AttributeType": "S"},
                             {"AttributeName": "Year", "AttributeType": "N"},
                             {"AttributeName": "Album", "AttributeType": "S"}],
    "KeySchema": [{"AttributeName": "Artist", "KeyType": "HASH"}, {"AttributeName": "SongTitle", "KeyType": "RANGE"}],
    "TableStatus": "ACTIVE", "ItemCount": 3, "TableSizeBytes": 120,
    "BillingModeSummary": {"BillingMode": "PAY_PER_REQUEST"},
    "ProvisionedThroughput": {"NumberOfDecreasesToday": 0, "ReadCapacityUnits": 0, "WriteCapacityUnits": 0},
    "GlobalSecondaryIndexes": [{"IndexName": "by year", "IndexStatus": "ACTIVE",
                                "KeySchema": [{"AttributeName": "Year", "KeyType": "HASH"}],
                                "Projection": {"ProjectionType": "INCLUDE", "NonKeyAttributes": ["Album"]},
                                "ProvisionedThroughput": {"NumberOfDecreasesToday": 0, "ReadCapacityUnits": 0,
                                                          "WriteCapacityUnits": 0}}],
    "LocalSecondaryIndexes": [{"IndexName": "by album",
                               "KeySchema": [{"AttributeName": "Artist", "KeyType": "HASH"},
                                             {"AttributeName": "Album", "KeyType": "RANGE"}],
                               "Projection": {"ProjectionType": "KEYS_ONLY"}}]})");
  // The counterpart to the first table: provisioned throughput, with 5 and 3 units chosen unequal
  // so that reads and writes cannot be swapped unnoticed. It has no billing summary.
  const json counters = json::parse(R"({
    "AttributeDefinitions": [{"AttributeName": "id", "AttributeType": "N"}],
    "KeySchema": [{"AttributeName": "id", "KeyType": "HASH"}],
    "TableStatus": "ACTIVE",
    "ProvisionedThroughput": {"NumberOfDecreasesToday": 0, "ReadCapacityUnits": 5, "WriteCapacityUnits": 3}})");
  // Builds an item in DynamoDB's own notation, where each value stands under its type. Numbers
  // travel as strings there, so the year is passed as text.
  auto item = [](const char* artist, const char* title, const char* year, const char* album) {
    return json{{"Artist", {{"S", artist}}}, {"SongTitle", {{"S", title}}}, {"Year", {{"N", year}}}, {"Album", {{"S", album}}}};
  };
  const json script = {
      {"tables",
       {{"Music",
         {{"description", music},
          {"items", {item("It's", "Tab	here", "1999", "First"), item("Ünïcode 😀", "a;b -- c", "2024", "Second"),
                     item("It's", "Two", "2001", "First")}}}},
        {"Counters",
         {{"description", counters},
          {"items", {{{"id", {{"N", "1"}}}, {"count", {{"N", "41"}}}}, {{"id", {{"N", "2"}}}, {"count", {{"N", "-7.5"}}}}}}}}}}};
  orvel::testing::DynamoFixture from(script), into;  // `into` starts with no table
  Session source = open(from.config());
  Session target = open(into.config());
  // The second account must be empty at the start, so that the tables found later can only come
  // from the file.
  ASSERT_TRUE(target.connection->introspector()->objects(std::nullopt).empty());

  const auto file = dir / "dynamodb.sql";
  BackupService::backupSQL(source, std::nullopt, {true, true, 2}, file);
  restoreWhole(target, file);

  // What makes a table: key schema, attributes, billing mode and throughput, indexes.
  auto shape = [](const ConnectionConfig& config, const std::string& table) {
    // The description is fetched through the HTTP client directly, so the comparison does not pass
    // through the code that reads tables for the backup.
    auto described = DynamoDBHTTPClient(config, std::make_shared<HTTPSession>()).describeTable(table);
    DynamoDBJSON out = {{"KeySchema", described["KeySchema"]}};
    auto attributes = described["AttributeDefinitions"];
    // The order of the attribute definitions has no meaning in DynamoDB, so they are sorted by
    // name before they are compared. The key schema is left in its order, as the partition key
    // comes first there.
    std::sort(attributes.begin(), attributes.end(),
              [](const auto& a, const auto& b) { return a["AttributeName"] < b["AttributeName"]; });
    out["AttributeDefinitions"] = attributes;
    // DynamoDB may leave out the billing summary for a table with provisioned throughput. The
    // missing entry is read as PROVISIONED, so that a table described with it and one described
    // without it compare as equal.
    out["BillingMode"] = described.contains("BillingModeSummary") ? described["BillingModeSummary"]["BillingMode"]
                                                                   : DynamoDBJSON("PROVISIONED");
    for (const char* units : {"ReadCapacityUnits", "WriteCapacityUnits"})
      out[units] = described["ProvisionedThroughput"][units];
    // Each index is reduced to its name, keys, projection and read units. A local index has no
    // throughput of its own, and the defaults turn that into 0 and not into an error.
    for (const char* kind : {"GlobalSecondaryIndexes", "LocalSecondaryIndexes"})
      for (const auto& index : described.value(kind, DynamoDBJSON::array()))
        out[kind].push_back({index["IndexName"], index["KeySchema"], index["Projection"],
                             index.value("ProvisionedThroughput", DynamoDBJSON::object()).value("ReadCapacityUnits", 0)});
    return out.dump();
  };
  // A scan returns items in no promised order, so the lines are sorted. Each line holds the cells
  // of one item, with a bar after each.
  auto items = [&](const Session& on, const std::string& table) {
    std::vector<std::string> out;
    for (const auto& row : rows(on, "SELECT * FROM \"" + table + "\"")) {
      std::string line;
      for (std::size_t i = 0; i < row.size(); ++i) line += text(row, i) + "|";
      out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const std::string table : {"Music", "Counters"}) {
    SCOPED_TRACE(table);
    EXPECT_EQ(shape(into.config(), table), shape(from.config(), table));
    EXPECT_EQ(items(target, table), items(source, table));
    // The counts are checked apart, as two empty lists would also be equal.
    EXPECT_EQ(items(target, table).size(), table == "Music" ? 3u : 2u);
  }
  // Restored again over the tables it made: they are kept as they are, and only the
  // items, which are there already, fail.
  const auto again = BackupService::restoreSQL(target, file, false);
  // Two requests came from the first restore and two from this one. The second pair meets tables
  // that exist already and is not counted as a failure, as the next check shows.
  EXPECT_EQ(into.requests("CreateTable").size(), 4u);
  // Three songs and two counters make five. The file writes two items to a statement, yet each
  // item is reported by itself.
  EXPECT_EQ(again.failures.size(), 5u);
  for (const auto& failure : again.failures) {
    EXPECT_NE(failure.statement.find("INSERT INTO"), std::string::npos) << failure.statement;
    // PartiQL's INSERT refuses an item whose key exists and does not overwrite it. The items
    // therefore stay as they were, which the last line confirms.
    EXPECT_NE(failure.message.find("DuplicateItemException"), std::string::npos) << failure.message;
  }
  for (const std::string table : {"Music", "Counters"}) EXPECT_EQ(items(target, table), items(source, table));
}

// The filter builder against each engine: the rows a filter returns are the rows whose
// stored text holds (or begins with) the value as typed, no character of it read as a
// wildcard or escape, on columns whose names have leading blanks.
namespace {

struct EngineCase {
  const char* name;
  // A function, because the SQLite case needs the test's directory, which is made only when the
  // test starts. The server cases ignore the argument.
  std::function<ConnectionConfig(const fs::path&)> config;
  // The type used for text columns. MariaDB's carries a binary collation, so that its comparisons
  // go by the exact characters, as the C++ reference in the filter test does.
  const char* textType;
  const char* lead;  // a column name with a leading blank (MariaDB refuses trailing ones)
};

// Shared by the filter, restore and value suites, so an engine added here runs through all three.
// The value suite also chooses its cases by the name, and a name it does not know gets SQLite's.
const EngineCase kEngines[] = {
    {"SQLite",
     [](const fs::path& dir) {
       const auto path = dir / "filters.sqlite";
       sqlite3* db = nullptr;
       sqlite3_open(path.c_str(), &db);
       sqlite3_close(db);
       return ConnectionConfig::sqlite(path.string(), "Filters");
     },
     "TEXT", " lead"},
    {"PostgreSQL", [](const fs::path&) { return orvel::testing::testPostgresConfig("Filters"); }, "TEXT", " lead "},
    {"MariaDB", [](const fs::path&) { return orvel::testing::testMySQLConfig("Filters"); },
     "TEXT CHARACTER SET utf8mb4 COLLATE utf8mb4_bin", " lead"},
};

void PrintTo(const EngineCase& engine, std::ostream* out) { *out << engine.name; }

// Adds to the base fixture a session on the engine under test and a table name. The table itself
// is made by each test, since the columns differ.
class ServerEngineTest : public ServerRoundTrip, public ::testing::WithParamInterface<EngineCase> {
 protected:
  void SetUp() override {
    // The base must run first: the directory is needed for SQLite's file and the suffix for the
    // table's name.
    ServerRoundTrip::SetUp();
    session = open(GetParam().config(dir));
    // The blank in the name means that every statement has to quote it. The suffix is needed
    // because the server engines use the shared test database and not one of the test's own.
    table = TableRef{std::nullopt, "orvel table " + suffix};
    // Registered before the table exists, which IF EXISTS allows, so it is dropped even if the
    // test fails in the middle. The lambda uses the member session, which is still open when the
    // cleanups run.
    cleanups.push_back([this] { exec(session, "DROP TABLE IF EXISTS " + session.dialect->qualifiedName(table)); });
  }
  std::string target() const { return session.dialect->qualifiedName(table); }
  Session session;
  TableRef table;
};

class ServerFilter : public ServerEngineTest {};

}  // namespace

TEST_P(ServerFilter, RowsReturnedAreTheRowsHoldingTheValueAsTyped) {
  const std::string lead = GetParam().lead;
  const std::string textType = GetParam().textType;
  exec(session, "CREATE TABLE " + target() + " (id INT PRIMARY KEY, " + session.dialect->quoteIdentifier(lead) + " " +
                    textType + ", v " + textType + ")");
  // Sixteen values, each close to a mistake in escaping: "a_b" beside "a\_b", a lone "\%", a
  // control character, an empty text and a null. The empty text and the null are apart on purpose,
  // as only the null may satisfy the isNull filter.
  const std::vector<std::optional<std::string>> stored{
      "it's",     "a\\'b",   "back\\slash", "50% off", "under_score", "a_b",     "tab\there", "x\x01y",
      "  padded ", "!bang[1]", std::nullopt, "\\%",     "plain",       "a\\_b",   "",          "e"};
  // Every value is stored twice, in list order in the column with the blank and in reverse order
  // in v. Row 3, for example, has "50% off" in the first and "plain" in the second. A filter that
  // reads the wrong column thus returns other rows.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    const auto& value = stored[i];
    const auto& other = stored[stored.size() - 1 - i];
    exec(session, "INSERT INTO " + target() + " VALUES (" + std::to_string(i) + ", " +
                      (value ? session.dialect->stringLiteral(*value) : "NULL") + ", " +
                      (other ? session.dialect->stringLiteral(*other) : "NULL") + ")");
  }
  using Op = FilterBuilder::Operator;
  struct Case {
    std::string column;
    Op op;
    std::string value;
  };
  // Most values would match too much if one character were read as a wildcard. Starting with "a_"
  // must find only "a_b", stored in v of row 10; with the underscore standing for any character,
  // "a\'b" and "a\_b" would be found as well.
  const std::vector<Case> cases{
      {"v", Op::contains, "\\'"}, {"v", Op::contains, "'"},     {"v", Op::contains, "%"},   {"v", Op::contains, "_"},
      {"v", Op::contains, "!"},   {"v", Op::contains, "[1]"},   {"v", Op::contains, "\x01"}, {"v", Op::contains, "\\"},
      {"v", Op::contains, "\\%"}, {"v", Op::contains, " "},     {"v", Op::contains, "\t"},  {"v", Op::contains, "a_"},
      {"v", Op::startsWith, "a_"}, {"v", Op::startsWith, "50%"}, {"v", Op::startsWith, "!"}, {"v", Op::startsWith, "\\"},
      {"v", Op::startsWith, "  "}, {lead, Op::contains, "e"},   {lead, Op::startsWith, "a\\"}, {lead, Op::isNull, ""},
      {lead, Op::isNotNull, ""},
  };
  for (const auto& c : cases) {
    const std::size_t column = c.column == "v" ? 2 : 1;
    // The reference: the rows whose stored text (as the test wrote it) holds the value.
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < stored.size(); ++i) {
      // Follows the layout of the inserts: the first text column runs with the list, v against it.
      const auto& value = column == 1 ? stored[i] : stored[stored.size() - 1 - i];
      // Computes the answer in C++ from the values as the test wrote them, without SQL. A null
      // satisfies only isNull, and it is ruled out before the two text operators read the value.
      const bool selected = c.op == Op::isNull      ? !value
                            : c.op == Op::isNotNull ? bool(value)
                            : !value                ? false
                            : c.op == Op::contains  ? value->find(c.value) != std::string::npos
                                                    : value->starts_with(c.value);
      if (selected) expected.push_back(std::to_string(i));
    }
    const std::string where = FilterBuilder::whereClause({{Uuid::random(), c.column, c.op, c.value}}, *session.dialect);
    std::vector<std::string> got;
    // Sorted by id, as the expected list is built in rising order. The ids are compared as text,
    // the form in which text() gives them.
    for (const auto& row : rows(session, "SELECT id FROM " + target() + " WHERE " + where + " ORDER BY id"))
      got.push_back(text(row, 0));
    EXPECT_EQ(got, expected) << GetParam().name << ": " << where;
  }
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerFilter, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

// A backup's rows go back in batches; a row the table refuses fails alone and is named,
// and the rows sent with it go in. The backup file is the user's alone from the start,
// even where a partial file of another mode was left behind.
namespace {
// A type of its own because gtest ties the parameters to a suite by its fixture. Each suite over
// the engines needs such a name.
class ServerRestore : public ServerEngineTest {};
}  // namespace

TEST_P(ServerRestore, ARefusedRowFailsAloneAndTheFileIsPrivate) {
  exec(session, "CREATE TABLE " + target() + " (id INT PRIMARY KEY, v " + GetParam().textType + ")");
  // Rows 1 to 5 take the hostile texts at positions 1 to 5, so the first text, at position 0, is
  // not used. The matching numbers let the checks below find a row's text by its id.
  for (int id = 1; id <= 5; ++id)
    exec(session, "INSERT INTO " + target() + " VALUES (" + std::to_string(id) + ", " +
                      session.dialect->stringLiteral(kHostileText[id]) + ")");
  const auto rowsBefore = everyRow(session, {target()});

  const auto file = dir / "rows.sql";
  const auto partial = BackupService::partialFile(file);
  // A leftover under the name the backup writes to first, readable by group and others. If the
  // backup merely opened it for writing, the old mode would stay and pass on to the finished file.
  std::ofstream(partial) << "left from before";
  fs::permissions(partial, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  // Data only, for one table, up to 10 rows to an INSERT. The five rows therefore stand in a
  // single statement, which is what makes the refusal of one of them interesting.
  BackupService::backupSQL(session, std::vector<SchemaObject>{{SchemaObjectKind::table, table.name, std::nullopt}},
                           {false, true, 10}, file);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms::owner_read | fs::perms::owner_write);

  // The table already holds a row of the key of the third.
  exec(session, "DELETE FROM " + target());
  // Row 3 is there before the restore, so the INSERT of five rows breaks the primary key and is
  // refused. Its other rows then have to go in on their own.
  exec(session, "INSERT INTO " + target() + " VALUES (3, 'kept')");
  const auto result = BackupService::restoreSQL(session, file, false);
  ASSERT_EQ(result.failures.size(), 1u);
  // The failure must name the refused row with its text, and the next check makes sure that it
  // does not carry a neighbour such as row 2.
  EXPECT_NE(result.failures[0].statement.find("(3, " + session.dialect->stringLiteral(kHostileText[3]) + ")"),
            std::string::npos)
      << result.failures[0].statement;
  EXPECT_EQ(result.failures[0].statement.find("(2, "), std::string::npos) << result.failures[0].statement;
  // The four rows that went in, and the settings the file pins its reading with.
  std::int64_t settings = 0;
  // Settings are statements too and count as run. How many the file starts with depends on the
  // engine, so they are counted from the file and not written down here as a number.
  for (const auto& line : sortedLines(fileText(file)))
    settings += line.starts_with("SET ") || line.starts_with("SELECT pg_catalog.set_config(") ? 1 : 0;
  EXPECT_EQ(result.executed, 4 + settings);
  auto expected = rowsBefore;
  // Position 0 is the heading with the table's name, so the row with id 3 stands at position 3. It
  // keeps the text it had before the restore.
  expected[3] = {"3", "kept"};
  EXPECT_EQ(everyRow(session, {target()}), expected);
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerRestore, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });

// Each engine's temporal, numeric and floating types: shown as the engine writes them,
// and an SQL export of the rows, run again into the emptied table, gives back the same
// values (compared by the server's own text of each stored value).
namespace {

// One column of the test's table. The same type may appear several times, since the columns are
// named by position.
struct ValueCase {
  const char* type;
  const char* written;  // an SQL expression the engine reads as the value
  std::optional<std::string> shown;  // none: the shown text is not checked here
};

// A value a CSV file carries, and how the engine reads its field back: `readBack` with
// every "F" the field as a string literal (the literal alone when empty).
struct FileValueCase {
  // Holds a type and the written value like the case above, but the text is a std::string because
  // some values are put together when the case is made.
  const char* type;
  // An SQL expression, put into the INSERT as it stands, so any quotes have to be part of it.
  std::string written;
  const char* readBack = "";
};

class ServerValues : public ServerEngineTest {
 protected:
  // Only the engine under test is asked, so a type may be written in its own dialect. The expected
  // text is what a grid shows, which can differ from what was written: a timestamptz given at +03
  // is shown at +00, three hours earlier.
  std::vector<ValueCase> cases() const {
    const std::string engine = GetParam().name;
    if (engine == "PostgreSQL")
      return {{"date", "'2026-12-27'", "2026-12-27"},
              {"time", "'10:11:12.5'", "10:11:12.5"},
              {"time(0)", "'23:59:59'", "23:59:59"},
              {"timetz", "'10:11:12+05:30'", "10:11:12+05:30"},
              {"timetz", "'00:00:01.000001-08'", "00:00:01.000001-08"},
              {"interval", "'1 year 2 mons -3 days 04:05:06.5'", "1 year 2 mons -3 days +04:05:06.5"},
              {"interval", "'-1 day -00:00:01'", "-1 days -00:00:01"},
              {"interval", "'0 seconds'", "00:00:00"},
              {"interval", "'100 hours'", "100:00:00"},
              {"timestamp", "'2026-12-27 10:11:12.123456'", "2026-12-27 10:11:12.123456"},
              {"timestamp(3)", "'2026-12-27 10:11:12.5'", "2026-12-27 10:11:12.5"},
              {"timestamp", "'2026-12-27'", "2026-12-27 00:00:00"},
              {"timestamptz", "'2026-12-27 10:11:12.654321+03'", "2026-12-27 07:11:12.654321+00"},
              {"timestamptz", "'2026-12-27 00:00:00.1-01:30'", "2026-12-27 01:30:00.1+00"},
              {"numeric", "'12345678901234567890.000100'", "12345678901234567890.000100"},
              {"numeric(5,2)", "'-0.50'", "-0.50"},
              {"double precision", "'-0'", "-0.0"},
              {"double precision", "'1e300'", "1e+300"},
              {"double precision", "'0.1'", "0.1"},
              {"real", "'0.1'", "0.1"},
              {"real", "'-3.4e38'", "-3.4e+38"}};
    if (engine == "MariaDB")
      return {{"DATE", "'2026-12-27'", "2026-12-27"},
              {"TIME", "'-838:59:59'", "-838:59:59"},
              {"TIME(3)", "'10:11:12.500'", "10:11:12.500"},
              {"DATETIME(6)", "'2026-12-27 10:11:12.123456'", "2026-12-27 10:11:12.123456"},
              {"DATETIME(6)", "'2026-12-27 10:11:12.5'", "2026-12-27 10:11:12.500000"},
              {"DATETIME", "'2026-12-27 10:11:12'", "2026-12-27 10:11:12"},
              // In the session's zone (UTC), named by no zone, as the server prints it.
              {"TIMESTAMP(3)", "'2026-12-27 10:11:12.5'", "2026-12-27 10:11:12.500"},
              {"TIMESTAMP", "'2026-12-27 23:59:59'", "2026-12-27 23:59:59"},
              {"DECIMAL(30,10)", "'12345678901234567890.0001000000'", "12345678901234567890.0001000000"},
              // (MariaDB stores no negative zero: -0e0 is kept as 0.)
              {"DOUBLE", "1e300", "1e+300"},
              {"FLOAT", "0.1", "0.1"}};
    // Reached for SQLite. A text of 12.50 in a NUMERIC column is stored as the number 12.5, and
    // its display is not checked here. The integer is the smallest that 64 bits hold.
    return {{"REAL", "0.1", "0.1"},
            {"REAL", "1e300", "1e+300"},
            {"NUMERIC", "'12.50'", std::nullopt},
            {"TEXT", "'2026-12-27 10:11:12.123456'", "2026-12-27 10:11:12.123456"},
            {"INTEGER", "-9223372036854775808", "-9223372036854775808"}};
  }
  // Values a grid shows shortened or by their type alone, which a file holds whole.
  std::vector<FileValueCase> fileCases() const {
    const std::string engine = GetParam().name;
    std::string hex100;
    // A hundred bytes written as 200 hex digits, alternating ab and 01. The first is no valid
    // UTF-8 by itself and the second a control character, so the value cannot pass as text.
    for (int i = 0; i < 100; ++i) hex100 += i % 2 ? "01" : "ab";
    if (engine == "PostgreSQL")
      return {{"bytea", "decode('" + hex100 + "', 'hex')", "decode(substr(F, 3), 'hex')"},
              {"bytea", "''::bytea", "decode(substr(F, 3), 'hex')"},
              {"timestamp", "'2026-12-27 10:11:12.123456'"},
              {"timestamp(6)", "'1999-12-31 23:59:59.999999'"},
              {"timestamptz", "'2026-12-27 10:11:12.654321+03'"},
              {"timestamptz", "'0044-03-15 12:00:00.000001+00'"},
              {"int4[]", "'[0:2]={1,NULL,3}'"},
              {"text[]", "ARRAY['a b', '', 'x\"y\\z', 'NULL', '{,}']"},
              {"int8[]", "'{{1,2},{3,4}}'"},
              {"timestamptz[]", "ARRAY['2026-12-27 10:11:12.654321+03'::timestamptz]"},
              {"point", "point(1.5, -2)"},
              {"xml", "'<a>x &amp; y</a>'"}};
    if (engine == "MariaDB")
      return {{"LONGBLOB", "UNHEX('" + hex100 + "')", "UNHEX(SUBSTR(F, 3))"},
              {"VARBINARY(200)", "UNHEX('00" + hex100 + "')", "UNHEX(SUBSTR(F, 3))"},
              {"DATETIME(6)", "'2026-12-27 10:11:12.123456'"},
              {"DATETIME(6)", "'1999-12-31 23:59:59.999999'"},
              {"TIMESTAMP(6)", "'2026-12-27 10:11:12.654321'"},
              {"POINT", "ST_GeomFromText('POINT(1.5 -2)')", "UNHEX(SUBSTR(F, 3))"}};
    // SQLite has no entry for reading hex text into a blob here, so the mark "X" asks the CSV test
    // to build a blob literal from the field. The second case is a blob of no bytes, which must
    // not turn into a null.
    return {{"BLOB", "X'" + hex100 + "'", "X"}, {"BLOB", "X''", "X"}};
  }
  // Every row of the table as the query service (the window's road) gives it.
  std::vector<Row> storedRows() {
    // Goes through the query service and not through rows(), because the values are to be seen as
    // the window gets them. The rows are kept as values and not as text, so two results compare by
    // type as well.
    auto stream = QueryService::execute("SELECT * FROM " + target() + " ORDER BY id", session, std::nullopt, false, false);
    std::vector<Row> out;
    while (auto event = stream.next())
      if (event->kind() == ResultEvent::Kind::rows)
        out.insert(out.end(), event->rowBatch().begin(), event->rowBatch().end());
    return out;
  }
  // The server's own text of every stored value, in key order.
  // (MariaDB casts no geometry to text: a POINT column is read as its bytes in hex.)
  std::vector<std::string> storedText(std::size_t count, const std::vector<std::string>& types = {}) {
    // The two dialects name the text type differently in a cast: CHAR for MariaDB, TEXT for the
    // others.
    const bool mysql = session.config.driver == DriverID::mysql;
    std::string list;
    // Builds one list of all columns, so a single query reads the stored values. The list of types
    // is optional, and the position is checked against its length before it is read.
    for (std::size_t i = 0; i < count; ++i) {
      const std::string column = "c" + std::to_string(i);
      list += i ? ", " : "";
      if (mysql && i < types.size() && types[i] == "POINT")
        list += "HEX(" + column + ")";
      else
        list += "CAST(" + column + (mysql ? " AS CHAR)" : " AS TEXT)");
    }
    std::vector<std::string> out;
    for (const auto& row : rows(session, "SELECT " + list + " FROM " + target() + " ORDER BY id"))
      for (std::size_t i = 0; i < row.size(); ++i) out.push_back(text(row, i));
    return out;
  }
};

}  // namespace

TEST_P(ServerValues, ShownAsStoredAndExportedToTheSameValues) {
  // The values a file holds whole go through the SQL export too, as a backup takes them.
  auto all = cases();
  // Must live as long as the list above: the loop puts pointers to the texts of these cases into
  // it. Looping over a temporary result of fileCases() would leave those pointers dangling.
  const auto whole = fileCases();
  for (const auto& c : whole) all.push_back({c.type, c.written.c_str(), std::nullopt});
  // All cases share one row, with one column each: c0 for the first, c1 for the second and so on.
  // A value the engine refuses would therefore fail the whole INSERT.
  std::string columns = "id INT PRIMARY KEY", values = "1";
  std::vector<std::string> types;
  for (std::size_t i = 0; i < all.size(); ++i) {
    columns += ", c" + std::to_string(i) + " " + all[i].type;
    values += std::string(", ") + all[i].written;
    types.push_back(all[i].type);
  }
  exec(session, "CREATE TABLE " + target() + " (" + columns + ")");
  exec(session, "INSERT INTO " + target() + " VALUES (" + values + ")");

  const auto before = storedRows();
  ASSERT_EQ(before.size(), 1u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i].shown) continue;
    // The result has the id in front, so case 0 stands at position 1.
    EXPECT_EQ(before[0].at(i + 1).displayString(), all[i].shown) << all[i].type << " " << all[i].written;
  }
  const auto storedBefore = storedText(all.size(), types);

  const auto file = dir / "export.sql";
  auto stream = QueryService::execute("SELECT * FROM " + target(), session, std::nullopt, false, false);
  // Written from a stream that has not been read yet, so the export handles the values as they
  // arrive. The dialect is passed along because the literals must suit the engine that reads them
  // back.
  ExportEngine::exportStream(stream, file, ExportFormat::sqlInsert(table, session.dialect, 100, std::nullopt));
  // The rows are deleted but the table stays, since the export holds INSERT statements and no
  // CREATE TABLE.
  exec(session, "DELETE FROM " + target());
  const auto result = BackupService::restoreSQL(session, file, true);
  std::ifstream in(file);
  const std::string script((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(result.failures.empty()) << result.failures.front().message << "\n" << script;
  // Compared twice: first by the server's own text of what is stored, then by the values as the
  // window gets them. The first finds a change that our own reading might hide, the second one in
  // the types.
  EXPECT_EQ(storedText(all.size(), types), storedBefore) << script;
  EXPECT_EQ(storedRows(), before) << script;
}

// A CSV export holds every value whole: bytes beyond what a grid shows, instants to the
// microsecond, arrays and other values a grid names only by type; its fields, inserted
// back as the engine reads such text, give back the same stored values.
TEST_P(ServerValues, ExportedToCSVAndReadBackToTheSameValues) {
  // Owns its texts, unlike ValueCase, because the lists it is filled from are temporaries that are
  // gone after their loops.
  struct Column {
    std::string type, written, readBack;
  };
  std::vector<Column> all;
  for (const auto& c : cases()) all.push_back({c.type, c.written, ""});
  for (const auto& c : fileCases()) all.push_back({c.type, c.written, c.readBack});
  std::string columns = "id INT PRIMARY KEY", values = "1";
  for (std::size_t i = 0; i < all.size(); ++i) {
    columns += ", c" + std::to_string(i) + " " + all[i].type;
    values += ", " + all[i].written;
  }
  exec(session, "CREATE TABLE " + target() + " (" + columns + ")");
  exec(session, "INSERT INTO " + target() + " VALUES (" + values + ")");
  const auto before = storedRows();
  ASSERT_EQ(before.size(), 1u);
  std::vector<std::string> types;
  for (const auto& c : all) types.push_back(c.type);
  const auto storedBefore = storedText(all.size(), types);

  const auto file = dir / "export.csv";
  const std::string sql = "SELECT * FROM " + target();
  if (session.config.driver == DriverID::postgres) {
    // Both roads: the server's COPY where it takes the query, and the encoder.
    ExportEngine::exportQuery(sql, session, file, ExportFormat::csv(",", true, TextEncoding::utf8));
  } else {
    auto stream = QueryService::execute(sql, session, std::nullopt, false, false);
    ExportEngine::exportStream(stream, file, ExportFormat::csv(",", true, TextEncoding::utf8));
  }
  std::ifstream in(file, std::ios::binary);
  const std::string csv((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto records = CSVParser::parse(csv, U',');
  // One record for the header and one for the row. Line breaks or commas inside a value must have
  // been quoted, or the parser would find more records or more fields.
  ASSERT_EQ(records.size(), 2u) << csv;
  const auto& fields = records[1].fields;
  ASSERT_EQ(fields.size(), all.size() + 1) << csv;
  // No field is a grid's shortened or placeholder text.
  for (const auto& field : fields) {
    EXPECT_EQ(field.find("\xE2\x80\xA6"), std::string::npos) << field;
    EXPECT_FALSE(field.starts_with("<") && field.ends_with(" bytes>")) << field;
  }

  // The file goes back through the window's CSV import. The fields no engine reads as
  // text into their type (bytes written in hex, a geometry) are mapped to no column and
  // set afterwards from their fields through the case's expression.
  exec(session, "DELETE FROM " + target());
  // Pairs a field's position in the file with a column. The id is field 0, so case i stands in
  // field i + 1.
  std::vector<CSVImporter::ColumnMapping> mapping{{0, "id"}};
  // Collects the assignments for the columns the import leaves out, to be run in one UPDATE
  // afterwards.
  std::string set;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const std::string column = "c" + std::to_string(i);
    const std::string& field = fields[i + 1];
    const std::string& how = all[i].readBack;
    if (how.empty()) {
      mapping.push_back({static_cast<std::int64_t>(i + 1), column});
      continue;
    }
    std::string expression;
    if (how == "X") {
      // SQLite reads no hexadecimal text into bytes but its blob literal.
      ASSERT_TRUE(field.starts_with("0x")) << field;
      // The digits go into the SQL text directly, so nothing else may stand among them. A field of
      // just "0x" passes as well and gives X'', the blob of no bytes.
      ASSERT_EQ(field.find_first_not_of("0123456789abcdef", 2), std::string::npos) << field;
      expression = "X'" + field.substr(2) + "'";
    } else {
      // Each capital F in the expression is replaced, so the expression must hold none besides the
      // placeholder. The two characters that mark the field as hex are skipped by the expression
      // itself, which reads from the third one on.
      expression = replaceAll(how, "F", session.dialect->stringLiteral(field));
    }
    set += (set.empty() ? "" : ", ") + column + " = " + expression;
  }
  const auto imported = CSVImporter::importFile(file, U',', true, table, mapping, false, 100, session);
  // One row imported and no failure. The message reads the failure only when the comparison does
  // not hold, as gtest evaluates it just then.
  ASSERT_EQ(imported, (CSVImporter::Result{1, std::nullopt})) << imported.failure->message << "\n" << csv;
  // Needs no condition, as the table holds one row. An engine whose cases all go through the
  // import would have nothing to set, and the statement is then not sent.
  if (!set.empty()) exec(session, "UPDATE " + target() + " SET " + set);
  EXPECT_EQ(storedText(all.size(), types), storedBefore) << csv;
  EXPECT_EQ(storedRows(), before) << csv;
}

INSTANTIATE_TEST_SUITE_P(Engines, ServerValues, ::testing::ValuesIn(kEngines),
                         [](const auto& info) { return std::string(info.param.name); });
