// The read check follows names as MariaDB and SQLite resolve them: a call written after a
// string alias is judged, a WITH list's names with their column lists are no calls, a name
// qualified in backquotes is looked up in its own database (and the bare names of a
// definition in the definition's), only the names MariaDB resolves natively are its
// built-ins, and the syntax that puts "(" after a word without calling it reads as such.
// Transaction starts that do more than start one ask on production, and a DELIMITER line
// the command-line client would join to the next is marked.
#include <gtest/gtest.h>

#include "OrvelCore/DangerGuard.h"
#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/SQLLexer.h"

namespace orvel {
namespace {

struct KindCase {
  const char* sql;
  DriverID engine;
  ReadStatementKind kind;
};

constexpr auto my = DriverID::mysql;
constexpr auto pg = DriverID::postgres;
constexpr auto lite = DriverID::sqlite;
constexpr auto plain = ReadStatementKind::plainRead;
constexpr auto calls = ReadStatementKind::readIfEngineAgrees;

TEST(ReadProofNames, ACallAfterAStringAliasIsJudged) {
  const KindCase cases[] = {
      {"SELECT 1 AS 'a', f_ins()", my, calls},
      {"SELECT 1 AS \"a\\\" , \" , f_ins() -- \"", my, calls},
      {"SELECT 1 AS 'a' , trunc(1.5)", my, calls},
      {"SELECT 1 AS /*! 'a', */ f_ins()", my, calls},
      {"SELECT 1 AS 'a', lower('X')", my, plain},
      {"SELECT 1 AS /* a comment */ x", my, plain},
      {"SELECT * FROM (SELECT 1) AS v(x)", pg, plain},
      {"SELECT * FROM (SELECT 1) AS /* c */ v(x)", pg, plain},
  };
  for (const auto& c : cases) EXPECT_EQ(readStatementKind(c.sql, c.engine), c.kind) << c.sql;
}

TEST(ReadProofNames, EveryNameOfAWithListTakesAColumnList) {
  for (const auto engine : {my, pg, lite}) {
    SCOPED_TRACE(static_cast<int>(engine));
    EXPECT_EQ(readStatementKind("WITH a(x) AS (SELECT 1), b(y) AS (SELECT 2) SELECT * FROM a, b", engine), plain);
    EXPECT_EQ(readStatementKind("WITH RECURSIVE a(x) AS (SELECT 1), b (y, z) AS (SELECT 2, 3), c AS (SELECT 4), "
                                "d(w) AS (SELECT x FROM a) SELECT * FROM d",
                                engine),
              plain);
    EXPECT_EQ(readStatementKind("SELECT * FROM (WITH a(x) AS (SELECT 1), b(y) AS (SELECT 2) SELECT * FROM b) s",
                                engine),
              plain);
    // A call is still a call where no WITH list holds it.
    EXPECT_EQ(readStatementKind("WITH a(x) AS (SELECT 1) SELECT f_ins(x) FROM a", engine), calls);
    EXPECT_EQ(readStatementKind("WITH a(x) AS (SELECT f_ins(1)), b(y) AS (SELECT 2) SELECT 1", engine), calls);
  }
  // PostgreSQL's column definitions after a function in FROM: the function is called.
  EXPECT_EQ(readStatementKind("SELECT * FROM t, f_ins(1) AS (a int)", pg), calls);
}

TEST(ReadProofNames, OnlyWhatMariaDBResolvesNativelyIsItsBuiltIn) {
  for (const char* sql : {"SELECT trunc(1.5)", "SELECT to_date('2020-01-01')", "SELECT uuid_v7()", "SELECT kdf('a')",
                          "SELECT months_between(now(), now())", "SELECT point(1)", "SELECT json_table(1)",
                          "SELECT format_bytes(1)", "SELECT json_schema_valid('{}', '{}')", "SELECT every(1)"}) {
    EXPECT_EQ(readStatementKind(sql, my), calls) << sql;
  }
  for (const char* sql : {"SELECT lower('X'), coalesce(NULL, 1), cast(1 AS char(3))", "SELECT lastval(s)",
                          "SELECT * FROM JSON_TABLE('[1]', '$[*]' COLUMNS (a int PATH '$')) j",
                          "SELECT * FROM t JOIN JSON_TABLE(t.j, '$[*]' COLUMNS (a int PATH '$')) j",
                          "SELECT STRAIGHT_JOIN (1)", "SELECT * FROM t1 STRAIGHT_JOIN (t2) ON t1.a = t2.a",
                          "EXPLAIN EXTENDED (SELECT 1)", "EXPLAIN PARTITIONS (SELECT 1)",
                          "SELECT CAST('1 2:3:4.5' AS INTERVAL DAY_SECOND(6))"}) {
    EXPECT_EQ(readStatementKind(sql, my), plain) << sql;
  }
  // EXTENDED is no reserved word: elsewhere it is a stored function's name.
  EXPECT_EQ(readStatementKind("SELECT extended(1)", my), calls);
}

TEST(ReadProofNames, SQLiteReadsItsFullTextAndVirtualTables) {
  for (const char* sql : {"SELECT highlight(ft, 0, '[', ']'), snippet(ft), bm25(ft) FROM ft WHERE ft MATCH 'x'",
                          "SELECT offsets(ft), matchinfo(ft) FROM ft WHERE ft MATCH 'x'", "SELECT * FROM ft('query')",
                          "SELECT a, lower(b) FROM t, ft('q') WHERE t.id = ft.rowid",
                          "SELECT * FROM t JOIN ft('q') ON t.id = ft.rowid", "SELECT rtreecheck('rt')"}) {
    EXPECT_EQ(readStatementKind(sql, lite), plain) << sql;
  }
  for (const char* sql : {"PRAGMA locking_mode", "PRAGMA main.read_uncommitted", "PRAGMA stats"})
    EXPECT_EQ(readStatementKind(sql, lite), plain) << sql;
  for (const char* sql : {"PRAGMA locking_mode = EXCLUSIVE", "PRAGMA locking_mode(EXCLUSIVE)"})
    EXPECT_EQ(readStatementKind(sql, lite), ReadStatementKind::notARead) << sql;
  for (const char* sql : {"SELECT a, f_user(b) FROM t", "SELECT f_user(1) FROM t, u", "SELECT optimize(ft) FROM ft",
                          "SELECT * FROM t WHERE a IN (SELECT f_user(1) FROM u)"}) {
    EXPECT_NE(readStatementKind(sql, lite), plain) << sql;
  }
}

// MariaDB writes every name of a view's definition in backquotes, qualified.
TEST(ReadProofNames, ABackquotedQualifiedNameIsLookedUpInItsDatabase) {
  ReadCatalogue catalogue;
  catalogue.schema = "kw";
  catalogue.definitions = {
      {"other.v_ins", "select `other`.`f_ins`() AS `x`"},
      {"kw.v_ins", "select 1 AS `x`"},
      {"other.v_outer", "select `v_ins`.`x` AS `x` from v_ins"},
      {"third.v_far", "select `o`.`x` AS `x` from `other`.`v_outer` `o`"},
      {"kw.v_plain", "select `kw`.`t`.`id` AS `id` from `kw`.`t`"},
  };
  struct Case {
    const char* sql;
    bool effectFree;
  };
  const Case cases[] = {
      {"SELECT * FROM `other`.`v_ins`", false},   {"SELECT * FROM `other` . `v_ins`", false},
      {"SELECT * FROM `other`.v_ins", false},     {"SELECT * FROM other.`v_ins`", false},
      {"SELECT * FROM other.v_ins", false},       {"SELECT * FROM `third`.`v_far`", false},
      {"SELECT * FROM `other`.`v_outer`", false}, {"SELECT * FROM v_ins", true},
      {"SELECT * FROM `kw`.`v_ins`", true},       {"SELECT * FROM `v_plain`", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isEffectFreeRead(c.sql, my, catalogue), c.effectFree) << c.sql;
}

TEST(ReadProofNames, TransactionStartsThatLockOrReplicateAskOnProduction) {
  struct Case {
    const char* sql;
    DriverID engine;
    bool asks;
  };
  const Case cases[] = {
      {"BEGIN EXCLUSIVE", lite, true},          {"begin immediate transaction", lite, true},
      {"BEGIN IMMEDIATE", lite, true},          {"BEGIN EXCLUSIVE TRANSACTION", lite, true},
      {"BEGIN", lite, false},                   {"BEGIN DEFERRED TRANSACTION", lite, false},
      {"BEGIN TRANSACTION", lite, false},       {"START SLAVE", my, true},
      {"START REPLICA", my, true},              {"START ALL SLAVES", my, true},
      {"start slave 'feed'", my, true},         {"START TRANSACTION", my, false},
      {"START TRANSACTION READ ONLY", my, false}, {"START TRANSACTION ISOLATION LEVEL SERIALIZABLE", pg, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!DangerGuard::classify(c.sql, true, c.engine).isSafe(), c.asks) << c.sql;
    EXPECT_TRUE(DangerGuard::classify(c.sql, false, c.engine).isSafe()) << c.sql;
  }
}

// The command-line client joins a line that starts with DELIMITER inside a pending
// statement to the next one: the piece is marked, as the editor refuses to run it.
TEST(ReadProofNames, ADelimiterLineInsideAStatementIsMarked) {
  const auto rules = SQLLexerRules::forEngine(my);
  struct Case {
    const char* sql;
    bool joined;
  };
  const Case cases[] = {
      {"select 1\nDELIMITER //\n+ 2;", true},     {"(1)\nDELIMITER //\n*/drop table t", true},
      {"select 1\ndelimiterx\n+ 2;", true},       {"select 1\n  DELIMITER //\n+ 2;", false},
      {"DELIMITER //\nselect 1//", false},         {"select '1\nDELIMITER //\n+ 2';", false},
      {"select 1;\nDELIMITER //\nselect 2//", false},
  };
  for (const auto& c : cases) {
    bool joined = false;
    for (const auto& span : sqlStatementSpans(c.sql, rules)) joined = joined || span.clientJoinsLine;
    EXPECT_EQ(joined, c.joined) << c.sql;
  }
  for (const auto& span : sqlStatementSpans("select 1\nDELIMITER //\n+ 2;", SQLLexerRules::forEngine(pg)))
    EXPECT_FALSE(span.clientJoinsLine);
}

}  // namespace
}  // namespace orvel
