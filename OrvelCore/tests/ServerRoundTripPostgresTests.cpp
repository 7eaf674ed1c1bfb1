// PostgreSQL backups against the real server: the reading a backup is read and written
// in, the restore of psql's own lines, and a restore stopped part way.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <stop_token>
#include <thread>

#include "OrvelCore/BackupService.h"
#include "OrvelCore/tests/PostgresRoundTripFixture.h"
#include "OrvelDriverKit/testing/TestServerConfig.h"
#include "OrvelPlatform/testing/Patience.h"

using namespace orvel;
namespace fs = std::filesystem;
using orvel::testing::PostgresRoundTrip;
using orvel::testing::commandOutput;
using orvel::testing::exec;
using orvel::testing::fileText;
using orvel::testing::rows;
using orvel::testing::text;

namespace {

// How a database reads text: settings of the database itself, given to every session.
struct Reading {
  const char* name;
  std::vector<std::string> settings;  // "standard_conforming_strings = off"
};

struct ReadingCase {
  const char* name;
  Reading source;
  Reading target;
};
void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

const Reading kDefault{"default", {}};
const Reading kStringsOff{"standard strings off", {"standard_conforming_strings = off"}};
const Reading kAppFirst{"search path app, public", {"search_path = app, public"}};

const ReadingCase kReadingCases[] = {
    {"FromStandardStringsOff", kStringsOff, kDefault},
    {"FromSearchPathAppFirst", kAppFirst, kDefault},
    {"IntoStandardStringsOff", kDefault, kStringsOff},
    {"IntoSearchPathAppFirst", kDefault, kAppFirst},
    {"FromOneIntoTheOther", kAppFirst, kStringsOff},
};

// Objects whose text the server deparses in the session's reading: unqualified names
// (bound through search_path when made), literals with backslashes (written E'' so that
// they mean the same in every reading), in views, defaults, checks and a domain.
const char* kReadingObjects[] = {
    "CREATE SCHEMA app",
    "CREATE TABLE public.t (id integer PRIMARY KEY, v text)",
    "INSERT INTO public.t VALUES (1, 'public row')",
    "CREATE FUNCTION public.tag() RETURNS text LANGUAGE sql AS $$ SELECT 'from public' $$",
    "CREATE FUNCTION app.tag() RETURNS text LANGUAGE sql AS $$ SELECT 'from app' $$",
    "CREATE TABLE app.t (id integer PRIMARY KEY, v text DEFAULT E'a\\\\b', w text DEFAULT tag(),"
    " CHECK (v <> E'x\\\\y'))",
    "INSERT INTO app.t (id, v) VALUES (1, E'back\\\\slash\\\\x'), (2, E'it''s'), (3, E'line\\nbreak\\r\\n'), (4, NULL),"
    " (5, E'ends \\\\'), (6, E'a \\\\'' quote')",
    "CREATE DOMAIN app.word AS text CHECK (VALUE <> E'q\\\\r')",
    "CREATE TABLE app.u (id integer PRIMARY KEY, w app.word DEFAULT E'c:\\\\dir')",
    "INSERT INTO app.u (id) VALUES (1)",
    "CREATE VIEW app.v AS SELECT id, v, tag() AS tagged, E'back\\\\slash\\\\x' AS path, v LIKE E'%\\\\\\\\%' AS slashed FROM t",
};

class ServerRoundTripPostgres : public PostgresRoundTrip {};
class PostgresReading : public PostgresRoundTrip, public ::testing::WithParamInterface<ReadingCase> {};

}  // namespace

// Backed up from a database read one way and restored into one read another, the
// objects and rows mean what they meant: pg_dump describes the restored database as the
// source, the view returns the same rows, new rows get the same defaults; a psql replay
// of the file gives the same; and the restoring session's own reading is as it was.
TEST_P(PostgresReading, ABackupMeansTheSameWhateverTheReadingOfItsSourceAndTarget) {
  const ReadingCase& c = GetParam();
  ConnectionConfig source = freshDatabase("", c.source.settings);
  Session from = open(source);
  for (const char* statement : kReadingObjects) exec(from, statement);
  const std::vector<std::string> relations{"app.t", "app.u", "app.v", "public.t"};
  const std::string dumpBefore = dump(source);
  const auto rowsBefore = everyRow(from, relations);
  const auto file = dir / "reading.sql";
  const std::string sourcePath = setting(from, "search_path");
  BackupService::backupSQL(from, std::nullopt, {true, true, 2}, file);
  EXPECT_EQ(setting(from, "search_path"), sourcePath) << "the backup left the session's reading changed";

  ConnectionConfig target = freshDatabase("_restored", c.target.settings);
  Session into = open(target);
  const std::string pathBefore = setting(into, "search_path"), stringsBefore = setting(into, "standard_conforming_strings");
  restoreWhole(into, file);
  EXPECT_EQ(setting(into, "search_path"), pathBefore);
  EXPECT_EQ(setting(into, "standard_conforming_strings"), stringsBefore);
  EXPECT_EQ(dump(target), dumpBefore);
  EXPECT_EQ(everyRow(into, relations), rowsBefore);
  const auto defaults = [](const Session& on) {
    exec(on, "INSERT INTO app.t (id) VALUES (100)");
    exec(on, "INSERT INTO app.u (id) VALUES (100)");
    return everyRow(on, {"app.t", "app.u"});
  };
  EXPECT_EQ(defaults(into), defaults(from));

  ConnectionConfig replayed = freshDatabase("_replayed", c.target.settings);
  psqlReplay(replayed, file);
  Session again = open(replayed);
  exec(from, "DELETE FROM app.t WHERE id = 100");
  exec(from, "DELETE FROM app.u WHERE id = 100");
  EXPECT_EQ(dump(replayed), dumpBefore);
  EXPECT_EQ(everyRow(again, relations), rowsBefore);
}

INSTANTIATE_TEST_SUITE_P(ServerRoundTripPostgres, PostgresReading, ::testing::ValuesIn(kReadingCases),
                         [](const ::testing::TestParamInfo<ReadingCase>& info) { return std::string(info.param.name); });

// A file pg_dump wrote opens and ends with psql's "\restrict" lines: the restore reads
// them as psql does and brings the database back; a psql command it cannot pass over is
// named and not sent to the server.
TEST_F(ServerRoundTripPostgres, APgDumpFileWithPsqlLinesRestores) {
  ConnectionConfig source = freshDatabase("", {});
  Session from = open(source);
  for (const char* statement : {"CREATE TABLE kept (id integer PRIMARY KEY, note text)",
                                "INSERT INTO kept VALUES (1, E'back\\\\slash'), (2, 'it''s')",
                                "CREATE VIEW kept_notes AS SELECT note FROM kept"})
    exec(from, statement);
  const auto file = dir / "pg_dump.sql";
  {
    std::ofstream out(file);
    out << commandOutput(pgDumpCommand(source, "--inserts"));
  }
  ASSERT_NE(fileText(file).find("\n\\restrict "), std::string::npos) << "pg_dump wrote no \\restrict line";
  ConnectionConfig target = freshDatabase("_restored", {});
  Session into = open(target);
  restoreWhole(into, file);
  EXPECT_EQ(dump(target), dump(source));

  // The restore never runs psql's other commands (\connect would go to another
  // database): it names them, and the statements after them run here.
  const auto other = dir / "connect.sql";
  std::ofstream(other) << "\\connect postgres\nCREATE TABLE elsewhere (id integer);\n\\echo done\nSELECT 1;\n";
  const auto result = BackupService::restoreSQL(into, other, false);
  ASSERT_EQ(result.failures.size(), 1u);
  EXPECT_EQ(result.failures[0].statement, "\\connect postgres");
  EXPECT_EQ(result.failures[0].message, "psql's command, which only the psql client runs: not run");
  EXPECT_EQ(result.executed, 2);
  EXPECT_EQ(rows(into, "SELECT 1 FROM pg_class WHERE relname = 'elsewhere'").size(), 1u);
}

// Stopped while a statement runs, the restore says that statement may have been applied,
// apart from the failures, and that the sequences' positions the file sets at its end
// were not restored; the session runs on.
TEST_F(ServerRoundTripPostgres, ARestoreStoppedWhileAStatementRunsSaysWhatMayHaveBeenApplied) {
  ConnectionConfig config = freshDatabase("", {});
  Session session = open(config);
  exec(session, "CREATE TABLE t (id serial PRIMARY KEY, v integer)");
  const std::string pid = text(rows(session, "SELECT pg_backend_pid()").at(0), 0);
  const auto file = dir / "slow.sql";
  std::ofstream(file) << "INSERT INTO t (id, v) VALUES\n  (1, 1),\n  (2, 2);\n"
                         "INSERT INTO t (id, v) SELECT 3, 3 FROM pg_sleep(60);\n"
                         "INSERT INTO t (id, v) VALUES\n  (5, 5),\n  (6, 6);\n"
                         "SELECT pg_catalog.setval('public.t_id_seq'::regclass, 6, true);\n";
  std::stop_source stop;
  std::thread stopper([&] {
    Session watcher = open(orvel::testing::testPostgresConfig("watcher"));
    while (rows(watcher, "SELECT 1 FROM pg_stat_activity WHERE pid = " + pid + " AND query LIKE '%pg_sleep(60)%'")
               .empty())
      std::this_thread::yield();
    stop.request_stop();
  });
  const auto result = BackupService::restoreSQL(session, file, false, {}, stop.get_token());
  stopper.join();
  EXPECT_TRUE(result.failures.empty()) << result.failures.front().message;
  ASSERT_TRUE(result.stoppedInFlight.has_value());
  EXPECT_NE(result.stoppedInFlight->find("pg_sleep(60)"), std::string::npos);
  EXPECT_EQ(result.executed, 1);
  EXPECT_EQ(result.notRun, 2);
  EXPECT_TRUE(result.positionsNotSet);
  EXPECT_EQ(BackupService::restoreSummary(result),
            "Ran 1 statement, 0 failed. Stopped; 1 statement stopped while it ran: the server may have applied it; "
            "2 statements of the file not run; the sequences' positions (set at the file's end) were not restored.");
  EXPECT_EQ(rows(session, "SELECT id FROM t ORDER BY id").size(), 2u);
}

// What needs a kind the backup does not write (a view over an operator or a cast, a text
// search dictionary over a template) cannot be restored without it: the header names it
// with what it needs.
TEST_F(ServerRoundTripPostgres, WhatNeedsAKindLeftOutIsNamedWithIt) {
  ConnectionConfig config = freshDatabase("", {});
  Session session = open(config);
  for (const char* statement : {
           "CREATE FUNCTION nearly(integer, integer) RETURNS boolean LANGUAGE sql IMMUTABLE AS $$ SELECT abs($1 - $2) < 2 $$",
           "CREATE OPERATOR =~ (LEFTARG = integer, RIGHTARG = integer, FUNCTION = nearly)",
           "CREATE VIEW near AS SELECT 1 =~ 2 AS n",
           "CREATE TYPE mood AS ENUM ('calm', 'glad')",
           "CREATE FUNCTION mood_rank(mood) RETURNS integer LANGUAGE sql IMMUTABLE AS $$ SELECT 1 $$",
           "CREATE CAST (mood AS integer) WITH FUNCTION mood_rank(mood)",
           "CREATE VIEW ranked AS SELECT 'glad'::mood::integer AS r",
           "CREATE TEXT SEARCH TEMPLATE plain_template (INIT = dsimple_init, LEXIZE = dsimple_lexize)",
           "CREATE TEXT SEARCH DICTIONARY plain_words (TEMPLATE = plain_template)",
       })
    exec(session, statement);
  const auto leftOut = BackupService::backupSQL(session, std::nullopt, {true, true, 2}, dir / "needs.sql").leftOut;
  const std::vector<std::string> expected{
      "operators (1): this backup does not write them, so what is made with them fails to restore: view public.near",
      "text search templates (1): this backup does not write them, so what is made with them fails to restore: text "
      "search dictionary public.plain_words",
      "casts (1): this backup does not write them, so what is made with them fails to restore: view public.ranked",
  };
  EXPECT_EQ(leftOut, expected);
  const std::string script = fileText(dir / "needs.sql");
  for (const auto& line : expected) EXPECT_NE(script.find("\n-- LEFT OUT: " + line + "\n"), std::string::npos) << line;
}

// A partitioned table written for a file of its own is made plain there, holding its
// partitions' rows: the file says what it was partitioned by.
TEST_F(ServerRoundTripPostgres, ATableFileOfAPartitionedTableSaysWhatItWasPartitionedBy) {
  ConnectionConfig config = freshDatabase("", {});
  Session session = open(config);
  exec(session, "CREATE TABLE measures (id integer, taken date) PARTITION BY RANGE (taken)");
  exec(session, "CREATE TABLE measures_2026 PARTITION OF measures FOR VALUES FROM ('2026-01-01') TO ('2027-01-01')");
  const auto script = BackupService::tableScript(session, {SchemaObjectKind::table, "measures", "public"});
  EXPECT_TRUE(script.create.starts_with("-- \"public\".\"measures\" is partitioned by RANGE (taken): here it is made "
                                        "as a plain table holding the rows of all its partitions\n"))
      << script.create;
  EXPECT_EQ(script.create.find(" PARTITION BY "), std::string::npos) << script.create;
}

// A SQL_ASCII database keeps whatever bytes it is given, which a UTF8 client cannot be
// sent: the backup reads it in its own encoding, so no row stops it; restored into another
// SQL_ASCII database, through the window and with psql, every text holds the same bytes,
// and the backing-up session's encoding is UTF8 again.
TEST_F(ServerRoundTripPostgres, ASQLASCIIDatabaseHoldingBytesThatAreNoUTF8ComesBackByteForByte) {
  const std::string asciiDatabase = " WITH ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'";
  ConnectionConfig source = freshDatabase("", {}, asciiDatabase);
  Session from = open(source);
  for (const char* statement : {
           "CREATE TABLE t (id integer PRIMARY KEY, v text, w varchar(40), c char(6))",
           "INSERT INTO t VALUES (1, E'a\\xffb', E'\\x80', E'\\xe9t\\xe9'), (2, 'plain', 'caf\xC3\xA9', 'x'),"
           " (3, E'it''s \\\\ \\xc3', E'\\xed\\xa0\\x80', NULL), (4, E'caf\\xc3\\xa9 \\xa4', E'\\\\\\xfe''', E'\\xff')",
           "CREATE TABLE clean (id integer PRIMARY KEY, note text)",
           "INSERT INTO clean VALUES (1, 'only ASCII'), (2, 'caf\xC3\xA9')",
           "CREATE VIEW bytes_of AS SELECT id, octet_length(v) AS n FROM t",
       })
    exec(from, statement);
  const std::string described =
      "(SELECT id, encode(convert_to(v, 'SQL_ASCII'), 'hex') AS v, encode(convert_to(w, 'SQL_ASCII'), 'hex') AS w,"
      " encode(convert_to(c::text, 'SQL_ASCII'), 'hex') AS c FROM t)";
  const std::vector<std::string> relations{described, "clean", "bytes_of"};
  const auto rowsBefore = everyRow(from, relations);
  ASSERT_NE(std::find(rowsBefore.begin(), rowsBefore.end(), "(1,61ff62,80,e974e9)"), rowsBefore.end());
  const std::string dumpBefore = dump(source);

  const auto file = dir / "ascii.sql";
  BackupService::backupSQL(from, std::nullopt, {true, true, 2}, file);
  EXPECT_EQ(setting(from, "client_encoding"), "UTF8");

  ConnectionConfig target = freshDatabase("_restored", {}, asciiDatabase);
  Session into = open(target);
  restoreWhole(into, file);
  EXPECT_EQ(everyRow(into, relations), rowsBefore);
  EXPECT_EQ(dump(target), dumpBefore);
  EXPECT_EQ(setting(into, "client_encoding"), "UTF8");

  ConnectionConfig replayed = freshDatabase("_replayed", {}, asciiDatabase);
  psqlReplay(replayed, file);
  Session again = open(replayed);
  EXPECT_EQ(everyRow(again, relations), rowsBefore);
}

// A stop asked between two catalogue reads, when no statement runs to be cancelled (here
// as the backup comes to a table whose sequence another session holds locked, before it
// reads the sequence, which waits on the lock), stops the next read before it starts: the backup ends
// at once, stopped, while the lock is still held, and leaves the session's reading as it
// was.
TEST_F(ServerRoundTripPostgres, AStopAskedBetweenTwoCatalogueReadsStopsTheNext) {
  ConnectionConfig config = freshDatabase("", {});
  Session session = open(config);
  exec(session, "CREATE TABLE locked (id serial PRIMARY KEY, note text DEFAULT 'x')");
  Session holder = open(config);
  exec(holder, "BEGIN");
  exec(holder, "ALTER SEQUENCE locked_id_seq RENAME TO held_seq");  // holds it locked
  const std::string pathBefore = setting(session, "search_path");

  std::stop_source stop;
  const auto file = dir / "stopped.sql";
  auto backup = std::async(std::launch::async, [&] {
    BackupService::backupSQL(
        session, std::nullopt, {true, true, 100}, file,
        [&](std::int64_t, std::int64_t, const std::string& name) {
          if (name == "locked") stop.request_stop();
        },
        stop.get_token());
  });
  const bool ended = backup.wait_for(orvel::testing::kPatience) == std::future_status::ready;
  exec(holder, "ROLLBACK");  // a backup still waiting then goes on, and the test ends
  EXPECT_TRUE(ended) << "the backup went on reading after it was stopped";
  try {
    backup.get();
    ADD_FAILURE() << "the stopped backup ended as done";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.kind(), DriverError::Kind::cancelled) << error.message();
  }
  EXPECT_TRUE(stop.stop_requested());
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(setting(session, "search_path"), pathBefore);
}

// A SQL_ASCII database's definitions and comments that hold bytes that are no UTF-8 cannot
// be carried by the file's UTF-8 text: the header and the backup's result name them, and
// the rest is backed up and restored.
TEST_F(ServerRoundTripPostgres, ASQLASCIIDatabasesDefinitionsThatAreNoUTF8AreNamed) {
  const std::string asciiDatabase = " WITH ENCODING 'SQL_ASCII' TEMPLATE template0 LC_COLLATE 'C' LC_CTYPE 'C'";
  ConnectionConfig source = freshDatabase("", {}, asciiDatabase);
  Session from = open(source);
  for (const char* statement : {
           "CREATE TABLE t (id integer PRIMARY KEY, v text DEFAULT 'caf\xC3\xA9')",
           "INSERT INTO t VALUES (1, E'a\\xffb')",
           "CREATE VIEW odd AS SELECT id, E'\\xfe'::text AS mark FROM t",
           "CREATE VIEW fine AS SELECT id, 'caf\xC3\xA9'::text AS mark FROM t",
           "COMMENT ON TABLE t IS E'caf\\xe9'",
       })
    exec(from, statement);
  const auto file = dir / "named.sql";
  const auto made = BackupService::backupSQL(from, std::nullopt, {true, true, 100}, file);
  std::vector<std::string> named;
  for (const auto& line : made.leftOut)
    if (line.starts_with("texts that are not UTF-8")) named.push_back(line);
  ASSERT_EQ(named.size(), 1u) << ::testing::PrintToString(made.leftOut);
  EXPECT_EQ(named[0],
            "texts that are not UTF-8 in names and definitions (2): the file is UTF-8, so they are written with "
            "U+FFFD in place of those bytes: comment on table public.t, view public.odd");
  EXPECT_NE(fileText(file).find("-- LEFT OUT: " + named[0]), std::string::npos);

  ConnectionConfig target = freshDatabase("_restored", {}, asciiDatabase);
  Session into = open(target);
  restoreWhole(into, file);
  EXPECT_EQ(text(rows(into, "SELECT encode(convert_to(v, 'SQL_ASCII'), 'hex') FROM t").at(0), 0), "61ff62");
  EXPECT_EQ(everyRow(into, {"fine"}), everyRow(from, {"fine"}));
}
