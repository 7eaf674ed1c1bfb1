#include <gtest/gtest.h>

#include "OrvelCore/DangerGuard.h"

using namespace orvel;
using R = DangerReason::Kind;

namespace orvel {
void PrintTo(const DangerLevel& l, std::ostream* os) {
  *os << "level " << static_cast<int>(l.kind) << " reason " << static_cast<int>(l.reason.kind) << " object '"
      << l.objectName << "'";
}
}  // namespace orvel

namespace {
DangerLevel safe() { return DangerLevel::safe(); }
DangerLevel confirm(R r) { return DangerLevel::confirm({r}); }
DangerLevel typed(std::string name, R r) { return DangerLevel::typedConfirm(std::move(name), {r}); }

struct Case {
  const char* sql;
  DangerLevel offProduction;
  DangerLevel onProduction;
  std::optional<DriverID> engine = std::nullopt;
};

void check(const Case& c) {
  EXPECT_EQ(DangerGuard::classify(c.sql, false, c.engine), c.offProduction) << "off production: " << c.sql;
  EXPECT_EQ(DangerGuard::classify(c.sql, true, c.engine), c.onProduction) << "production: " << c.sql;
}
}  // namespace

TEST(DangerGuard, Examples) {
  const Case cases[] = {
      {"SELECT * FROM t", safe(), safe()},
      {"COMMIT", safe(), safe()},
      {"INSERT INTO t VALUES (1)", safe(), confirm(R::writeOnProduction)},
      {"CREATE INDEX i ON t (a)", safe(), confirm(R::writeOnProduction)},
      {"update t set a = 1", confirm(R::updateWithoutWhere), confirm(R::updateWithoutWhere)},
      {"UPDATE t SET a = 1 WHERE id = 2", safe(), confirm(R::writeOnProduction)},
      {"DELETE FROM t", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
      {"DELETE FROM t WHERE id = 2", confirm(R::deleteData), confirm(R::writeOnProduction)},
      {"DROP TABLE IF EXISTS sales.orders CASCADE", confirm(R::dropObject), typed("orders", R::dropOnProduction)},
      {"TRUNCATE TABLE logs", confirm(R::truncateTable), typed("logs", R::truncateOnProduction)},
      {"UPDATE t SET note = 'where'", confirm(R::updateWithoutWhere), confirm(R::updateWithoutWhere)},
      {"UPDATE t SET a = (SELECT b FROM u WHERE u.id = 1)", safe(), confirm(R::writeOnProduction)},
      {"EXPLAIN DELETE FROM t", safe(), confirm(R::writeOnProduction)},
      {"-- clean up\nDELETE FROM t", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
  };
  for (const auto& c : cases) check(c);
}

TEST(DangerGuard, Lexing) {
  const Case cases[] = {
      {"", safe(), safe()},
      {"-- only a comment", safe(), safe()},
      {"/* DELETE FROM t */", safe(), safe()},
      {"'DELETE FROM t'", safe(), safe()},
      {"$$DELETE FROM t$$", safe(), safe()},
      {"$body$ DELETE FROM t $body$ SELECT 1", safe(), safe()},
      // A quoted name is no DELETE; on production it is no read either (SQL Server would
      // call a procedure of that name), so it asks.
      {"\"DELETE\" FROM t", safe(), confirm(R::writeOnProduction)},
      {"delete from t", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
      {"DELETE FROM t -- WHERE id = 1", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
      {"DELETE FROM t /* WHERE */", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
      {"DELETE FROM t WHERE id IN (SELECT id FROM u)", confirm(R::deleteData), confirm(R::writeOnProduction)},
      {"1 DELETE FROM t", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
      {"DELETE FROM t WHERE note = 'x", confirm(R::deleteData), confirm(R::writeOnProduction)},
      {"DELETE FROM t /* unterminated WHERE", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
      {"/*/ DELETE FROM t */ SELECT 1", safe(), safe()},
      {"SELECT $1; DELETE FROM t WHERE a = $2", confirm(R::deleteData), confirm(R::writeOnProduction)},
      {"DROP", confirm(R::dropObject), typed("", R::dropOnProduction)},
      {"DROP TABLE IF EXISTS s.t", confirm(R::dropObject), typed("t", R::dropOnProduction)},
      {"TRUNCATE ONLY logs", confirm(R::truncateTable), typed("logs", R::truncateOnProduction)},
      {"DROP TABLE \"My Table\"", confirm(R::dropObject), typed("My Table", R::dropOnProduction)},
      {"DROP TABLE \"s\".\"t\"", confirm(R::dropObject), typed("t", R::dropOnProduction)},
      {"DROP TABLE \"s\".t", confirm(R::dropObject), typed("t", R::dropOnProduction)},
      {"DROP TABLE `Sales`.`Orders`", confirm(R::dropObject), typed("Orders", R::dropOnProduction)},
      {"DROP TABLE \"s\".\"we.ird\"", confirm(R::dropObject), typed("we.ird", R::dropOnProduction)},
      {"DROP FUNCTION IF EXISTS \"public\".\"f\"(integer, text)", confirm(R::dropObject),
       typed("f", R::dropOnProduction)},
      {"BEGIN", safe(), safe()},
      {"SAVEPOINT a", safe(), safe()},
      {"GRANT SELECT ON t TO u", safe(), confirm(R::writeOnProduction)},
  };
  for (const auto& c : cases) check(c);
}

TEST(DangerGuard, EveryStatementCountsAndTheWorstWins) {
  const Case cases[] = {
      {"SELECT 1; DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction)},
      {"DELETE FROM a WHERE x = 1; UPDATE b SET y = 2", confirm(R::updateWithoutWhere),
       confirm(R::writeOnProduction)},  // equal severity: the first statement's reason
      {"SELECT ';DROP TABLE t'", safe(), safe()},
      {"DROP TABLE a; TRUNCATE b", confirm(R::dropObject), typed("a", R::dropOnProduction)},
  };
  for (const auto& c : cases) check(c);
}

TEST(DangerGuard, StatementsThatRunWhatTheyCarry) {
  const Case cases[] = {
      {"EXPLAIN ANALYZE DELETE FROM t", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere)},
      {"EXPLAIN (ANALYZE, BUFFERS) UPDATE t SET a = 1", confirm(R::updateWithoutWhere),
       confirm(R::updateWithoutWhere)},
      {"EXPLAIN ANALYZE SELECT 1", safe(), safe()},
      {"EXPLAIN VERBOSE DELETE FROM t", safe(), confirm(R::writeOnProduction)},
      {"WITH gone AS (DELETE FROM t RETURNING *) SELECT * FROM gone", confirm(R::deleteWithoutWhere),
       confirm(R::deleteWithoutWhere)},
      {"WITH c AS (SELECT id FROM a WHERE x = 1) DELETE FROM t", confirm(R::deleteWithoutWhere),
       confirm(R::deleteWithoutWhere)},
      {"WITH c AS (SELECT 1) UPDATE t SET a = 1 WHERE id = 2", safe(), confirm(R::writeOnProduction)},
      {"WITH c AS (SELECT 1) SELECT * FROM c", safe(), safe()},
  };
  for (const auto& c : cases) check(c);
}

TEST(DangerGuard, EngineLexing) {
  const Case cases[] = {
      // MySQL: a backslash-escaped quote does not end the literal, and # starts a comment.
      {"DELETE FROM t WHERE a = 'it\\'s' ", confirm(R::deleteData), confirm(R::writeOnProduction), DriverID::mysql},
      {"UPDATE t SET a = 'x\\' WHERE 1'", confirm(R::updateWithoutWhere), confirm(R::updateWithoutWhere),
       DriverID::mysql},
      {"DELETE FROM t # WHERE id = 1", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere),
       DriverID::mysql},
      // SQL Server: [where] is a name, not the keyword.
      {"DELETE FROM [where]", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere), DriverID::sqlserver},
      {"DROP TABLE [dbo].[Orders]", confirm(R::dropObject), typed("Orders", R::dropOnProduction),
       DriverID::sqlserver},
      // Without an engine the standard rules apply.
      {"DELETE FROM [where]", confirm(R::deleteData), confirm(R::writeOnProduction)},
  };
  for (const auto& c : cases) check(c);
}

// Texts that hide a statement behind quoting another engine would read differently: each
// must be judged exactly as the DROP it carries on the engines that accept [..] names
// (PostgreSQL and MySQL read them as syntax errors that run nothing).
TEST(DangerGuard, HiddenStatementsAreSeen) {
  const char* texts[] = {
      "select 1 as a$b$; drop table t",
      "select 1 as [--]; drop table t",
      "select 1 as [/*]; drop table t; select 2 as [*/]",
      "select 1 as [']; drop table t; select 2 as [']",
  };
  for (auto engine : {DriverID::sqlite, DriverID::sqlserver})
    for (const char* text : texts)
      for (bool production : {false, true})
        EXPECT_EQ(DangerGuard::classify(text, production, engine), DangerGuard::classify("drop table t", production, engine))
            << text << " on engine " << static_cast<int>(engine) << (production ? " (production)" : "");
}

TEST(DangerGuard, EachEnginesQuotingAndComments) {
  const Case cases[] = {
      // MySQL runs the text of executable comments; "--" without a blank is no comment.
      {"SELECT 1; /*!50000 DROP TABLE t */", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::mysql},
      {"SELECT 1 /*M! ; DROP TABLE t */", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::mysql},
      {"SELECT 1--1; DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::mysql},
      // With the session's sql_mode not known, ".." may name an object (ANSI_QUOTES), whose
      // backslash is plain: the DROP may run.
      {"SELECT \"a\\\"; DROP TABLE t\"", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::mysql},
      // PostgreSQL: block comments nest; E'..' takes backslash escapes; a CR ends a line comment.
      {"SELECT 1 /* /* */ ; DROP TABLE t; */", safe(), safe(), DriverID::postgres},
      {"SELECT E'\\'; DROP TABLE t; '", safe(), safe(), DriverID::postgres},
      {"SELECT 'a\\'; DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::postgres},
      {"SELECT 1 -- c\r; DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::postgres},
      {"SELECT $a$; DROP TABLE t; $a$", safe(), safe(), DriverID::postgres},
      {"SELECT $1; DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::postgres},
      // SQL Server: ]] inside a bracketed name; nested comments.
      {"SELECT [a]]; DROP TABLE t]", safe(), safe(), DriverID::sqlserver},
      {"SELECT 1 /* /* */ ; DROP TABLE t; */", safe(), safe(), DriverID::sqlserver},
      // SQLite: no dollar quotes; [..] has no escape; a trigger body is one statement.
      {"SELECT $a$; DROP TABLE t; $a$", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::sqlite},
      {"SELECT [a]]; DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::sqlite},
      {"CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM u; END; SELECT 1", safe(),
       confirm(R::writeOnProduction), DriverID::sqlite},
  };
  for (const auto& c : cases) check(c);
}

TEST(DangerGuard, SoftDeletionReasons) {
  for (auto r : {R::deleteBatch, R::deleteData, R::dropObject, R::truncateTable})
    EXPECT_TRUE(DangerReason{r}.isSoftDataDeletion());
  for (auto r : {R::updateWithoutWhere, R::deleteWithoutWhere, R::writeOnProduction, R::dropOnProduction,
                 R::truncateOnProduction})
    EXPECT_FALSE(DangerReason{r}.isSoftDataDeletion());
}

// On production only what is on an engine's list of reads runs unasked; everything else,
// known to write or not, asks, and the destructive words keep their typed confirmation.
TEST(DangerGuard, ProductionAllowsOnlyReads) {
  const auto pg = DriverID::postgres, my = DriverID::mysql, lite = DriverID::sqlite;
  const auto asks = confirm(R::writeOnProduction);
  const Case cases[] = {
      {"DO $$ BEGIN DELETE FROM t; END $$", safe(), asks, pg},
      {"COPY t TO PROGRAM 'rm -rf /tmp/x'", safe(), asks, pg},
      {"COPY t FROM '/tmp/x'", safe(), asks, pg},
      {"CALL p()", safe(), asks, pg},
      {"COMMENT ON TABLE t IS 'x'", safe(), asks, pg},
      {"REFRESH MATERIALIZED VIEW v", safe(), asks, pg},
      {"IMPORT FOREIGN SCHEMA s FROM SERVER x INTO y", safe(), asks, pg},
      {"SECURITY LABEL ON TABLE t IS 'x'", safe(), asks, pg},
      {"REASSIGN OWNED BY a TO b", safe(), asks, pg},
      {"SELECT * INTO t2 FROM t", safe(), asks, pg},
      {"SELECT * FROM t FOR UPDATE", safe(), asks, pg},
      {"SELECT \"setval\"('s', 900)", safe(), asks, pg},
      {"SET search_path = x", safe(), asks, pg},
      {"PREPARE s FROM 'DELETE FROM t'", safe(), asks, my},
      {"EXECUTE s", safe(), asks, my},
      {"EXECUTE IMMEDIATE 'DELETE FROM t'", safe(), asks, my},
      {"CALL p()", safe(), asks, my},
      {"ANALYZE DELETE FROM t", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere), my},
      {"ANALYZE FORMAT=JSON UPDATE t SET a = 1", confirm(R::updateWithoutWhere), confirm(R::updateWithoutWhere), my},
      {"RENAME TABLE a TO b", safe(), asks, my},
      {"REPAIR TABLE t", safe(), asks, my},
      {"OPTIMIZE TABLE t", safe(), asks, my},
      {"ANALYZE TABLE t", safe(), asks, my},
      {"SELECT * FROM t INTO OUTFILE '/tmp/x'", safe(), asks, my},
      {"SELECT NEXT VALUE FOR s", safe(), asks, my},
      // Another session's prepared writes, made or discarded.
      {"COMMIT PREPARED 'gid'", safe(), asks, pg},
      {"rollback prepared 'gid'", safe(), asks, pg},
      {"COMMIT /* x */ PREPARED 'gid';", safe(), asks, pg},
      // A read that calls a function of the user's: the editor runs it as it stands.
      {"SELECT f_ins()", safe(), asks, pg},
      {"SELECT * FROM t WHERE public.lower(a) = 'x'", safe(), asks, pg},
      {"SELECT f_ins()", safe(), asks, my},
      {"SELECT DEFAULT(id) FROM t", safe(), asks, my},
      // A plan may evaluate parts of what it explains: judged by that statement.
      {"EXPLAIN SELECT f_ins()", safe(), asks, my},
      {"EXPLAIN FORMAT=JSON SELECT f_ins()", safe(), asks, my},
      {"EXPLAIN (FORMAT JSON) SELECT f_ins()", safe(), asks, pg},
      {"EXPLAIN", safe(), asks, pg},
      {"ANALYZE", safe(), asks, lite},
      {"ATTACH 'other.db' AS other", safe(), asks, lite},
      {"PRAGMA user_version = 3", safe(), asks, lite},
      // Reads and a transaction's own statements still run unasked.
      {"SELECT * FROM t", safe(), safe(), pg},
      {"EXPLAIN ANALYZE SELECT * FROM t", safe(), safe(), pg},
      {"EXPLAIN SELECT * FROM t WHERE a = lower('X')", safe(), safe(), my},
      {"EXPLAIN (FORMAT JSON) SELECT count(*) FROM t", safe(), safe(), pg},
      {"EXPLAIN t", safe(), safe(), my},
      {"EXPLAIN FOR CONNECTION 12", safe(), safe(), my},
      {"TABLE t", safe(), safe(), pg},
      {"VALUES (1)", safe(), safe(), pg},
      {"SHOW search_path", safe(), safe(), pg},
      {"BEGIN", safe(), safe(), pg},
      {"COMMIT", safe(), safe(), pg},
      {"SHOW CREATE TABLE t", safe(), safe(), my},
      {"DESCRIBE t", safe(), safe(), my},
      {"PRAGMA table_info(t)", safe(), safe(), lite},
      {"PRAGMA user_version", safe(), safe(), lite},
      {"EXPLAIN QUERY PLAN SELECT * FROM t WHERE id = 1", safe(), safe(), lite},
      {"SELECT * FROM pragma_table_info('t')", safe(), safe(), lite},
      {"SELECT * FROM t TABLESAMPLE SYSTEM (1)", safe(), safe(), pg},
  };
  for (const auto& c : cases) check(c);
}

// The engine's own lexing and statement boundaries: SQLite's parameter tokens hold "--";
// MySQL ends line comments at LF only; PostgreSQL's BEGIN without ATOMIC starts nothing
// that a ";" cannot end.
TEST(DangerGuard, TheEnginesOwnTokensAndBoundaries) {
  const Case cases[] = {
      {"select :a(--) ; drop table t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::sqlite},
      {"select $a(--) ; drop table t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::sqlite},
      {"select @a(--) ; drop table t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::sqlite},
      {"select #a(--) ; drop table t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::sqlite},
      {"select :a::b(--) ; drop table t", confirm(R::dropObject), typed("t", R::dropOnProduction), DriverID::sqlite},
      {"-- \r'\ndelete from t -- '", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere), DriverID::mysql},
      {"# \r'\ndelete from t -- '", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere), DriverID::mysql},
      {"CREATE PROCEDURE p() BEGIN; DROP TABLE t1; END", confirm(R::dropObject), typed("t1", R::dropOnProduction),
       DriverID::postgres},
      // MariaDB's compound statement is sent whole and runs what it holds.
      {"BEGIN NOT ATOMIC SELECT 1; DROP TABLE t1; END", confirm(R::dropObject), typed("t1", R::dropOnProduction),
       DriverID::mysql},
      {"BEGIN NOT ATOMIC FOR r IN (SELECT 1) DO SELECT 2; END FOR; DELETE FROM t; END", confirm(R::deleteWithoutWhere),
       confirm(R::deleteWithoutWhere), DriverID::mysql},
      {"CREATE PROCEDURE p() BEGIN FOR r IN (SELECT 1) DO SELECT 2; END FOR; END; DROP TABLE t2",
       confirm(R::dropObject), typed("t2", R::dropOnProduction), DriverID::mysql},
      {"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC; SELECT 1; END", safe(),
       confirm(R::writeOnProduction), DriverID::postgres},
      // MariaDB's other compound statements run what they hold too, labelled or not; a
      // routine's body runs only when called.
      {"IF 1 THEN SELECT 1; DROP TABLE t1; END IF", confirm(R::dropObject), typed("t1", R::dropOnProduction),
       DriverID::mysql},
      {"CASE WHEN 1 THEN DELETE FROM t; END CASE", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere),
       DriverID::mysql},
      {"l: LOOP TRUNCATE t; LEAVE l; END LOOP l", confirm(R::truncateTable), typed("t", R::truncateOnProduction),
       DriverID::mysql},
      {"WHILE 0 DO UPDATE t SET a = 1; END WHILE", confirm(R::updateWithoutWhere), confirm(R::updateWithoutWhere),
       DriverID::mysql},
      {"REPEAT SELECT 1; UNTIL 1 END REPEAT", safe(), confirm(R::writeOnProduction), DriverID::mysql},
      {"FOR i IN 1..2 DO SELECT i; END FOR", safe(), confirm(R::writeOnProduction), DriverID::mysql},
      {"BEGIN NOT ATOMIC SELECT 1; END", safe(), confirm(R::writeOnProduction), DriverID::mysql},
      {"CREATE PROCEDURE p() IF 1 THEN DROP TABLE t1; END IF", safe(), confirm(R::writeOnProduction),
       DriverID::mysql},
      {"DELIMITER //\nCREATE PROCEDURE p() BEGIN DELETE FROM t; END//\nDELIMITER ;", safe(),
       confirm(R::writeOnProduction), DriverID::mysql},
      // An event runs its body on the server's schedule, at once for AT CURRENT_TIMESTAMP.
      {"CREATE EVENT e ON SCHEDULE AT CURRENT_TIMESTAMP DO DROP TABLE t1", confirm(R::dropObject),
       typed("t1", R::dropOnProduction), DriverID::mysql},
      {"ALTER EVENT e DO BEGIN SELECT 1; DELETE FROM t; END", confirm(R::deleteWithoutWhere),
       confirm(R::deleteWithoutWhere), DriverID::mysql},
      {"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO SELECT 1", safe(), confirm(R::writeOnProduction), DriverID::mysql},
      {"CREATE TABLE event (do INT, x INT); DELETE FROM u WHERE a = 1", confirm(R::deleteData),
       confirm(R::writeOnProduction), DriverID::mysql},
      // Calls and transactions are no compound statements.
      {"SELECT REPEAT('a', 2), IF(1, 2, 3)", safe(), safe(), DriverID::mysql},
      {"BEGIN WORK", safe(), safe(), DriverID::mysql},
      {"BEGIN NOT DEFERRABLE", safe(), safe(), DriverID::postgres},
  };
  for (const auto& c : cases) check(c);
}

// MariaDB's TRUNCATE(x, d) and INSERT(s, p, n, t) are functions where a "(" follows: a
// read that calls them is a read, the statements of those names are still asked.
TEST(DangerGuard, FunctionsNamedLikeStatements) {
  const auto my = DriverID::mysql, pg = DriverID::postgres;
  const Case cases[] = {
      {"SELECT TRUNCATE(a, 0) FROM t", safe(), safe(), my},
      {"SELECT INSERT('abc', 1, 1, 'x')", safe(), safe(), my},
      {"WITH n AS (SELECT INSERT(a, 1, 1, 'x') AS v FROM t) SELECT v FROM n", safe(), safe(), my},
      {"BEGIN NOT ATOMIC SELECT TRUNCATE(a, 0) FROM t; END", safe(), confirm(R::writeOnProduction), my},
      {"TRUNCATE t", confirm(R::truncateTable), typed("t", R::truncateOnProduction), my},
      {"TRUNCATE TABLE t", confirm(R::truncateTable), typed("t", R::truncateOnProduction), my},
      {"INSERT INTO t (a) VALUES (1)", safe(), confirm(R::writeOnProduction), my},
      {"INSERT t (a) VALUES (1)", safe(), confirm(R::writeOnProduction), my},
      {"SELECT 1 FROM t WHERE a IN (SELECT TRUNCATE(b, 1) FROM u)", safe(), safe(), my},
      // Elsewhere an unknown function is the engine's to vouch for: asked on production
      // only where no read-only mode backs the check.
      {"WITH x AS (INSERT INTO t VALUES (1) RETURNING *) SELECT * FROM x", safe(), confirm(R::writeOnProduction), pg},
  };
  for (const auto& c : cases) check(c);
}

// DynamoDB's service does not say which line breaks end a "--" comment: every one of them
// ends it here, so the statement after it is judged.
TEST(DangerGuard, DynamoDBCommentsEndAtEveryLineBreak) {
  for (const char* end : {"\n", "\r", "\f", "\v", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"}) {
    const std::string sql = std::string("-- x") + end + "DELETE FROM \"T\" WHERE pk='a'";
    SCOPED_TRACE(sql);
    EXPECT_EQ(DangerGuard::classify(sql, true, DriverID::dynamodb), confirm(R::writeOnProduction));
  }
  EXPECT_EQ(DangerGuard::classify("-- x DELETE FROM \"T\" WHERE pk='a'", true, DriverID::dynamodb), safe());
}

// A SQL Server batch needs no ";": every statement in it is judged as if it stood alone,
// a transaction's statement is one only when nothing follows it, and a read that holds
// another statement is no read.
TEST(DangerGuard, SQLServerBatchesAreJudgedStatementByStatement) {
  const auto ms = DriverID::sqlserver;
  const auto asks = confirm(R::writeOnProduction);
  const Case cases[] = {
      {"BEGIN DROP TABLE t END", confirm(R::dropObject), typed("t", R::dropOnProduction), ms},
      {"BEGIN TRY DROP TABLE t END TRY BEGIN CATCH END CATCH", confirm(R::dropObject),
       typed("t", R::dropOnProduction), ms},
      {"BEGIN TRAN DELETE FROM t COMMIT", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere), ms},
      {"COMMIT DELETE FROM t", confirm(R::deleteWithoutWhere), confirm(R::deleteWithoutWhere), ms},
      {"ROLLBACK DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), ms},
      {"SELECT TOP 1 * FROM t KILL 52", safe(), asks, ms},
      {"SELECT 1 SHUTDOWN WITH NOWAIT SELECT 1", safe(), asks, ms},
      {"SELECT 1 DBCC FREEPROCCACHE", safe(), asks, ms},
      {"SELECT 1 DENY SELECT ON t TO u", safe(), asks, ms},
      {"SELECT 1 RECEIVE TOP (1) * FROM q", safe(), asks, ms},
      {"SELECT 1 DISABLE TRIGGER tr ON t", safe(), asks, ms},
      {"SELECT 1 ENABLE TRIGGER ALL ON DATABASE", safe(), asks, ms},
      {"SELECT 1 SEND ON CONVERSATION @h (N'x')", safe(), asks, ms},
      // Service Broker's statements begin and end no transaction.
      {"END CONVERSATION @h WITH CLEANUP", safe(), asks, ms},
      {"BEGIN DIALOG @h FROM SERVICE a TO SERVICE 'b'", safe(), asks, ms},
      {"SELECT 1 END CONVERSATION @h", safe(), asks, ms},
      {"SELECT 1 WAITFOR (RECEIVE TOP (1) * FROM q)", safe(), asks, ms},
      {"SELECT 1 MOVE CONVERSATION @h TO @g", safe(), asks, ms},
      {"SELECT 1 ADD SIGNATURE TO p BY CERTIFICATE c", safe(), asks, ms},
      {"SELECT 1 BACKUP DATABASE d TO DISK = 'x'", safe(), asks, ms},
      {"SELECT 1 RECONFIGURE", safe(), asks, ms},
      {"SELECT 1 USE other", safe(), asks, ms},
      {"SELECT 1 DROP TABLE t SELECT 1", confirm(R::dropObject), typed("t", R::dropOnProduction), ms},
      {"SET NOCOUNT ON DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), ms},
      {"USE shop TRUNCATE TABLE t", confirm(R::truncateTable), typed("t", R::truncateOnProduction), ms},
      // Clauses that spell a verb stay clauses; plain statements keep their level.
      {"BEGIN TRAN", safe(), safe(), ms},
      {"SELECT * FROM t WITH (NOLOCK) WHERE a = 1", safe(), safe(), ms},
      {"SELECT enable, disable, send FROM t ORDER BY enable", safe(), safe(), ms},
      {"BEGIN TRAN SELECT 1 COMMIT", safe(), safe(), ms},
      {"BEGIN TRAN SELECT CASE WHEN a = 1 THEN 1 END FROM t COMMIT", safe(), safe(), ms},
      // A block's words are no transaction: what they hold is judged.
      {"BEGIN TRY SELECT * INTO t2 FROM t END TRY BEGIN CATCH END CATCH", safe(), asks, ms},
      {"BEGIN TRY SELECT 1 END TRY BEGIN CATCH SELECT 2 END CATCH", safe(), safe(), ms},
      {"WAITFOR DELAY '00:00:01'", safe(), asks, ms},
      {"ALTER TABLE t DROP COLUMN c", safe(), asks, ms},
      {"UPDATE t SET a = 1 WHERE id = 2", safe(), asks, ms},
      {"CREATE TRIGGER tr ON t AFTER INSERT, UPDATE, DELETE AS SELECT 1", safe(), asks, ms},
      {"CREATE TABLE c (p int REFERENCES t (id) ON DELETE CASCADE ON UPDATE CASCADE)", safe(), asks, ms},
  };
  for (const auto& c : cases) check(c);
}

// A statement starts at the batch's top level after whatever word stands before it: the
// ON of a SET, a cursor's FOR UPDATE, a label or an alias spelt AFTER or INSTEAD, a
// parenthesised query. The words that are clauses there stay clauses: a key's ON
// DELETE, a trigger's events, the permissions a GRANT lists.
TEST(DangerGuard, SQLServerStatementsStartAfterAnyClauseWord) {
  const auto ms = DriverID::sqlserver;
  const auto asks = confirm(R::writeOnProduction);
  const auto deleteAll = confirm(R::deleteWithoutWhere);
  const auto updateAll = confirm(R::updateWithoutWhere);
  const Case cases[] = {
      {"SET NOCOUNT ON DELETE FROM t", deleteAll, deleteAll, ms},
      {"SET XACT_ABORT ON UPDATE t SET a = 1", updateAll, updateAll, ms},
      {"SET IDENTITY_INSERT t ON UPDATE t SET a = 1", updateAll, updateAll, ms},
      {"SET IDENTITY_INSERT t ON INSERT INTO t (id) VALUES (1)", safe(), asks, ms},
      {"SET ANSI_NULLS ON DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), ms},
      {"DECLARE c CURSOR FOR SELECT a FROM t FOR UPDATE DELETE FROM t", deleteAll, deleteAll, ms},
      {"DECLARE c CURSOR LOCAL FOR SELECT a FROM t FOR UPDATE OF a DELETE FROM t", deleteAll, deleteAll, ms},
      {"after: DELETE FROM t", deleteAll, deleteAll, ms},
      {"SELECT 1 AS after DELETE FROM t SELECT 1", deleteAll, deleteAll, ms},
      {"SELECT * FROM t instead UPDATE t SET a = 1", updateAll, updateAll, ms},
      {"SELECT * FROM t of DELETE FROM t", deleteAll, deleteAll, ms},
      {"(SELECT 1) DROP TABLE t", confirm(R::dropObject), typed("t", R::dropOnProduction), ms},
      {"(SELECT name FROM sys.tables) TRUNCATE TABLE t", confirm(R::truncateTable),
       typed("t", R::truncateOnProduction), ms},
      {"((SELECT 1)) DELETE FROM t", deleteAll, deleteAll, ms},
      {"(SELECT 1) UNION (SELECT 2) DELETE FROM t WHERE a = 1", confirm(R::deleteData), asks, ms},
      // Clauses that spell a write.
      {"CREATE TRIGGER tr ON t FOR INSERT, UPDATE, DELETE AS SELECT 1", safe(), asks, ms},
      {"CREATE OR ALTER TRIGGER tr ON t INSTEAD OF DELETE AS SELECT 1", safe(), asks, ms},
      {"ALTER TRIGGER tr ON t WITH EXECUTE AS OWNER AFTER UPDATE AS SELECT 1", safe(), asks, ms},
      {"ALTER TABLE c ADD FOREIGN KEY (p) REFERENCES dbo.t (id) ON DELETE SET NULL ON UPDATE NO ACTION", safe(),
       asks, ms},
      {"CREATE TABLE c (p int REFERENCES [dbo].[t] ON UPDATE SET DEFAULT ON DELETE CASCADE)", safe(), asks, ms},
      {"GRANT SELECT, INSERT, UPDATE, DELETE ON t TO u", safe(), asks, ms},
      {"DENY DELETE ON t TO u", safe(), asks, ms},
      {"REVOKE GRANT OPTION FOR UPDATE ON t FROM u CASCADE", safe(), asks, ms},
      {"DECLARE c CURSOR FOR SELECT a FROM t FOR UPDATE OF a", safe(), asks, ms},
      // A "(" after a verb makes no function call of it.
      {"SELECT 1 EXEC ('DROP TABLE t')", safe(), asks, ms},
      {"SELECT * FROM f(1)\nRECONFIGURE (SELECT 1)", safe(), asks, ms},
      {"IF UPDATE(a) SELECT 1", safe(), asks, ms},
      {"WITH c AS (SELECT 1 AS n) SELECT n FROM c DECLARE k CURSOR FOR SELECT a FROM t FOR UPDATE", safe(), asks, ms},
      // A later statement's WHERE is not the write's own.
      {"DELETE FROM t SELECT * FROM u WHERE a = 1", deleteAll, deleteAll, ms},
      {"UPDATE t SET a = 1 BEGIN TRY SELECT 1 WHERE 1 = 1 END TRY BEGIN CATCH END CATCH", updateAll, updateAll, ms},
      {"UPDATE t SET a = CASE WHEN b = 1 THEN 2 ELSE 3 END WHERE id = 1", safe(), asks, ms},
      {"UPDATE t SET a = 1 SET NOCOUNT ON SELECT 1 WHERE 1 = 1", updateAll, updateAll, ms},
      {"DELETE t FROM t JOIN u ON u.id = t.id WHERE u.a = 1", confirm(R::deleteData), asks, ms},
      // What a trigger's body or a grant holds past its header still starts statements.
      {"GRANT SELECT ON t TO u DELETE FROM t", deleteAll, asks, ms},
      {"CREATE TRIGGER tr ON t AFTER INSERT AS DELETE FROM t", deleteAll, asks, ms},
  };
  for (const auto& c : cases) check(c);
}
