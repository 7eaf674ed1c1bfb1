#include <gtest/gtest.h>

#include "OrvelCore/ReadOnlyStatement.h"
#include "OrvelCore/tests/SQLServerEverydayReads.h"

namespace orvel {
namespace {

TEST(ReadOnlyStatement, OnlyOneStatementThatWritesNothingCounts) {
  struct Case {
    const char* sql;
    bool reads;
  };
  const Case cases[] = {
      {"SELECT * FROM t WHERE name = 'update me'", true},
      {"select 1;", true},
      {"WITH x AS (SELECT 1) SELECT * FROM x", true},
      {"SELECT \"delete\" FROM t", true},
      {"UPDATE t SET a = 1", false},
      {"WITH d AS (DELETE FROM t RETURNING *) SELECT * FROM d", false},
      {"SELECT * INTO copy FROM t", false},
      {"select 1; drop table t", false},
      {"EXPLAIN ANALYZE DELETE FROM t", false},
      // EXPLAIN ANALYZE runs what it explains: a read when that is one.
      {"EXPLAIN ANALYZE SELECT * FROM t", true},
      {"EXPLAIN (ANALYZE, BUFFERS) SELECT count(*) FROM t", true},
      {"EXPLAIN (ANALYZE true) WITH x AS (DELETE FROM t RETURNING 1) SELECT * FROM x", false},
      {"EXPLAIN ANALYZE CREATE TABLE u AS SELECT 1", false},
      {"EXPLAIN ANALYZE SELECT 1; ANALYZE t", false},
      {"SELECT * FROM pg_partition_tree('t'), pg_partition_ancestors('t')", true},
      {"SELECT pg_collation_actual_version(oid) FROM pg_collation", true},
      {"-- only a comment", false},
      // Functions: those that move sequences or settings never read; a function of the
      // user's cannot be vouched for by its words.
      {"SELECT nextval('s')", false},
      {"SELECT setval('s', 555)", false},
      {"SELECT \"setval\"('s', 555)", false},
      {"SELECT f1()", false},
      {"SELECT * FROM t WHERE public.f1(a) > 0", false},
      {"SELECT count(*), max(a), lower(b) FROM t", true},
      {"SELECT * FROM t FOR UPDATE", false},
      {"select 1; )", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSingleReadStatement(c.sql, DriverID::postgres), c.reads) << c.sql;
}

// A compound statement or a routine body runs statements of its own: never a read,
// whatever it holds; nor is a text with the command-line client's DELIMITER line.
TEST(ReadOnlyStatement, CompoundStatementsAndRoutinesAreNoReads) {
  for (const char* sql : {
           "BEGIN NOT ATOMIC SELECT 1; END",
           "IF 1 THEN SELECT 1; END IF",
           "IF (SELECT 1) THEN SELECT 2; END IF",
           "CASE WHEN 1 THEN SELECT 1; END CASE",
           "LOOP SELECT 1; END LOOP",
           "l: LOOP SELECT 1; LEAVE l; END LOOP l",
           "WHILE 0 DO SELECT 1; END WHILE",
           "REPEAT SELECT 1; UNTIL 1 END REPEAT",
           "FOR i IN 1..2 DO SELECT i; END FOR",
           "CREATE FUNCTION f() RETURNS INT RETURN 1",
           "CREATE PROCEDURE p() SELECT 1",
           "CREATE PROCEDURE p() IF 1 THEN SELECT 1; END IF",
           "CREATE TRIGGER g BEFORE INSERT ON t FOR EACH ROW SET NEW.a = 1",
           "DELIMITER //\nSELECT 1//",
           "DELIMITER :\nSELECT 1",
       }) {
    EXPECT_EQ(readStatementKind(sql, DriverID::mysql), ReadStatementKind::notARead) << sql;
  }
  EXPECT_EQ(readStatementKind("SELECT REPEAT('a', 2), IF(1, 2, 3), CASE WHEN 1 THEN 2 END", DriverID::mysql),
            ReadStatementKind::plainRead);
}

// Each engine's words: MariaDB's TRUNCATE( and INSERT( are functions that read; elsewhere
// and without the "(" they are the statements.
TEST(ReadOnlyStatement, FunctionsNamedLikeStatements) {
  struct Case {
    const char* sql;
    DriverID engine;
    ReadStatementKind kind;
  };
  const auto my = DriverID::mysql, pg = DriverID::postgres;
  const Case cases[] = {
      {"SELECT TRUNCATE(a, 0) FROM t", my, ReadStatementKind::plainRead},
      {"SELECT INSERT('abc', 1, 1, 'x')", my, ReadStatementKind::plainRead},
      {"SELECT insert ('abc', 1, 1, 'x')", my, ReadStatementKind::plainRead},
      {"SELECT a FROM t WHERE TRUNCATE(b, 1) > 2", my, ReadStatementKind::plainRead},
      {"SELECT TRUNCATE(a, 0) FROM t", pg, ReadStatementKind::notARead},
      {"SELECT a INTO @x FROM t", my, ReadStatementKind::notARead},
      {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", my, ReadStatementKind::notARead},
  };
  for (const auto& c : cases) EXPECT_EQ(readStatementKind(c.sql, c.engine), c.kind) << c.sql;
}

TEST(ReadOnlyStatement, KindsOfRead) {
  EXPECT_EQ(readStatementKind("SELECT f1()", DriverID::postgres), ReadStatementKind::readIfEngineAgrees);
  EXPECT_EQ(readStatementKind("SELECT count(*) FROM t", DriverID::postgres), ReadStatementKind::plainRead);
  EXPECT_EQ(readStatementKind("SELECT pg_catalog.\"nextval\"('s')", DriverID::postgres), ReadStatementKind::notARead);
  EXPECT_EQ(readStatementKind("SHOW open tables where f1()=0", DriverID::mysql), ReadStatementKind::readIfEngineAgrees);
  EXPECT_TRUE(hasReadOnlyMode(DriverID::sqlite));
  EXPECT_FALSE(hasReadOnlyMode(DriverID::sqlserver));
  EXPECT_FALSE(hasReadOnlyMode(DriverID::dynamodb));
}

// A call qualified by a schema of the user's is the user's, whatever its name.
TEST(ReadOnlyStatement, AQualifiedCallIsABuiltInOnlyInTheEnginesOwnSchema) {
  struct Case {
    const char* sql;
    DriverID engine;
    ReadStatementKind kind;
  };
  const Case cases[] = {
      {"SELECT public.lower(a) FROM t", DriverID::postgres, ReadStatementKind::readIfEngineAgrees},
      {"SELECT \"public\".\"lower\"(a) FROM t", DriverID::postgres, ReadStatementKind::readIfEngineAgrees},
      {"SELECT public.\"lower\"(a) FROM t", DriverID::postgres, ReadStatementKind::readIfEngineAgrees},
      {"SELECT pg_catalog.lower(a) FROM t", DriverID::postgres, ReadStatementKind::plainRead},
      {"SELECT \"pg_catalog\".lower(a) FROM t", DriverID::postgres, ReadStatementKind::plainRead},
      {"SELECT `shop`.`lower`(a) FROM t", DriverID::mysql, ReadStatementKind::readIfEngineAgrees},
      {"SELECT shop.lower(a) FROM t", DriverID::mysql, ReadStatementKind::readIfEngineAgrees},
      {"SELECT lower(t.a), t.b FROM shop.t", DriverID::mysql, ReadStatementKind::plainRead},
      // MariaDB's DEFAULT(col) runs the column's default, which may move a sequence.
      {"SELECT DEFAULT(id) FROM t", DriverID::mysql, ReadStatementKind::readIfEngineAgrees},
  };
  for (const auto& c : cases) EXPECT_EQ(readStatementKind(c.sql, c.engine), c.kind) << c.sql;
}

// A read runs unasked only when the catalogue vouches for everything it reaches.
TEST(ReadOnlyStatement, AnEffectFreeReadReachesOnlyWhatTheCatalogueVouchesFor) {
  ReadCatalogue catalogue;
  catalogue.userFunctions = {"f_ins", "log_it", "similarity"};
  catalogue.definitions = {
      {"v_ins", " SELECT f_ins() AS f_ins;"},
      {"v_log", " SELECT log_it() AS log_it;"},
      {"v_outer", " SELECT v_ins.f_ins FROM v_ins;"},
      {"v_sum", " SELECT o.id, sum(o.total) AS total, date_trunc('month'::text, o.at) FROM orders o GROUP BY o.id;"},
      {"v_of_sum", " SELECT * FROM v_sum WHERE total > (0)::numeric;"},
      {"v_hidden", ""},
      {"v_lock", " SELECT pg_advisory_lock(1) AS l;"},
      {"secured", "SELECT (owner = CURRENT_USER)"},
      {"policed", "SELECT (f_ins() = 1)"},
      {"v_cycle", " SELECT * FROM v_cycle;"},
      {"v_my", "select `shop`.`f_ins`() AS `f_ins()`"},
  };
  catalogue.opaqueRelations = {"remote_orders"};
  struct Case {
    const char* sql;
    bool effectFree;
  };
  const Case cases[] = {
      {"SELECT * FROM orders WHERE id = 1", true},
      {"SELECT count(*), max(total) FROM orders", true},
      {"SELECT * FROM v_sum", true},
      {"SELECT * FROM public.v_of_sum ORDER BY total DESC", true},
      {"SELECT * FROM secured", true},
      {"SELECT * FROM v_cycle", true},
      {"SELECT f_ins()", false},
      {"SELECT * FROM v_ins", false},
      {"SELECT * FROM \"public\".\"v_ins\"", false},
      {"SELECT * FROM v_outer", false},
      {"SELECT * FROM v_log", false},
      {"SELECT * FROM v_lock", false},
      {"SELECT * FROM v_hidden", false},
      {"SELECT * FROM policed", false},
      {"SELECT * FROM remote_orders", false},
      {"SELECT similarity(a, b) FROM orders", false},
      {"EXPLAIN SELECT * FROM v_ins", false},
      {"EXPLAIN SELECT * FROM v_sum", true},
      {"SELECT * FROM orders WHERE id IN (SELECT id FROM v_ins)", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isEffectFreeRead(c.sql, DriverID::postgres, catalogue), c.effectFree) << c.sql;
  EXPECT_FALSE(isEffectFreeRead("SELECT * FROM v_my", DriverID::mysql, catalogue));
  EXPECT_TRUE(isEffectFreeRead("SELECT * FROM orders", DriverID::mysql, catalogue));
  // Operators or casts backed by functions of the user's: no read is vouched for.
  catalogue.hiddenCalls = true;
  EXPECT_FALSE(isEffectFreeRead("SELECT * FROM orders", DriverID::postgres, catalogue));
}

// SQL Server's everyday reads call T-SQL's own built-ins: they are plain reads there.
TEST(ReadOnlyStatement, SQLServerBuiltInsAreItsOwn) {
  for (const char* sql : {"SELECT * FROM OPENJSON(N'[1,2]')", "SELECT SUSER_SNAME()", "SELECT CONVERT(int, '1')",
                          "SELECT COUNT_BIG(*) FROM t", "SELECT HASHBYTES('SHA2_256', N'x')",
                          "SELECT SERVERPROPERTY('ProductVersion')", "SELECT OBJECT_DEFINITION(OBJECT_ID('v'))",
                          "SELECT * FROM (SELECT a, b FROM t) s PIVOT (SUM(b) FOR a IN ([1], [2])) p",
                          "SELECT * FROM t WITH (NOLOCK)", "SELECT enable, disable, send FROM t",
                          "SELECT t.send FROM t ORDER BY enable"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlserver), ReadStatementKind::plainRead);
  }
  EXPECT_EQ(readStatementKind("SELECT * FROM OPENROWSET('x', 'y', 'z')", DriverID::sqlserver),
            ReadStatementKind::readIfEngineAgrees);
  // A read followed by another statement, with no ";" between them, is no read there.
  for (const char* sql : {"SELECT TOP 1 * FROM t KILL 52", "SELECT 1 SHUTDOWN WITH NOWAIT SELECT 1",
                          "SELECT 1 RECEIVE TOP (1) * FROM q", "SELECT 1 SET NOCOUNT ON", "SELECT 1 USE other",
                          "SELECT 1 ENABLE TRIGGER tr ON t", "SELECT 1 SEND ON CONVERSATION @h (N'x')",
                          "SELECT 1 END CONVERSATION @h", "SELECT 1 WAITFOR (RECEIVE * FROM q)"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlserver), ReadStatementKind::notARead);
  }
}

// Everyday T-SQL reads: query hints, FOR XML and FOR JSON, types with a length, table
// samples, a derived table's column list without AS, the sys schema's own functions
// and full-text rowsets. A read that takes locks a rollback does not free at once (an
// exclusive or update lock, a lock held to the transaction's end) is no plain read.
TEST(ReadOnlyStatement, SQLServerEverydayReadsAndLockingHints) {
  for (const char* sql : sqlServerEverydayReads()) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlserver), ReadStatementKind::plainRead);
  }
  for (const char* sql : {"SELECT * FROM t WITH (TABLOCKX, HOLDLOCK)", "SELECT * FROM t WITH (XLOCK)",
                          "SELECT * FROM t WITH (UPDLOCK, ROWLOCK) WHERE id = 1", "SELECT * FROM t WITH (PAGLOCK)",
                          "SELECT COUNT(*) FROM t WITH (TABLOCK)", "SELECT * FROM t (HOLDLOCK)",
                          "SELECT * FROM a JOIN b WITH (SERIALIZABLE) ON a.id = b.id",
                          "SELECT * FROM t WITH (NOLOCK) OPTION (TABLE HINT (t, UPDLOCK))"}) {
    SCOPED_TRACE(sql);
    EXPECT_EQ(readStatementKind(sql, DriverID::sqlserver), ReadStatementKind::notARead);
  }
}

}  // namespace
}  // namespace orvel
