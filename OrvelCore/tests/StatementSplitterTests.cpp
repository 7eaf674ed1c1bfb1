#include <gtest/gtest.h>

#include "OrvelCore/StatementSplitter.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

namespace {

std::string utf8(std::u16string_view text) { return unicode::toUTF8(text); }

struct Expected {
  std::u16string sql;
  std::size_t location;
  std::size_t length;
};

}  // namespace

TEST(StatementSplitter, Splits) {
  struct Case {
    std::u16string script;
    std::vector<Expected> statements;
  };
  const Case cases[] = {
      {u"", {}},
      {u"  \n\t ", {}},
      {u";; ;\n;", {}},
      {u"SELECT 1", {{u"SELECT 1", 0, 8}}},
      {u"SELECT 1;;\n;SELECT 2", {{u"SELECT 1", 0, 8}, {u"SELECT 2", 12, 8}}},
      {u"  SELECT 1 ;  ", {{u"SELECT 1", 2, 8}}},
      {u"SELECT 'It''s; ok'; SELECT 2", {{u"SELECT 'It''s; ok'", 0, 18}, {u"SELECT 2", 20, 8}}},
      {u"SELECT \"a;b\", `c;d`; X", {{u"SELECT \"a;b\", `c;d`", 0, 19}, {u"X", 21, 1}}},
      // No backslash escapes: the first literal closes after the backslash.
      {u"SELECT 'a\\'; SELECT 'b'", {{u"SELECT 'a\\'", 0, 11}, {u"SELECT 'b'", 13, 10}}},
      {u"SELECT 'open; still", {{u"SELECT 'open; still", 0, 19}}},
      {u"SELECT 1 -- a; b\n; SELECT 2", {{u"SELECT 1 -- a; b", 0, 16}, {u"SELECT 2", 19, 8}}},
      {u"SELECT 1; -- done", {{u"SELECT 1", 0, 8}, {u"-- done", 10, 7}}},
      {u"SELECT 1 -- tail; x", {{u"SELECT 1 -- tail; x", 0, 19}}},
      // A carriage return does not end a line comment.
      {u"SELECT 1 -- c\r; x", {{u"SELECT 1 -- c\r; x", 0, 17}}},
      {u"SELECT /* ; */ 1; 2", {{u"SELECT /* ; */ 1", 0, 16}, {u"2", 18, 1}}},
      {u"/*/ ; */ 1", {{u"/*/ ; */ 1", 0, 10}}},
      {u"SELECT /* open ; x", {{u"SELECT /* open ; x", 0, 18}}},
      {u"# not a comment; 2", {{u"# not a comment", 0, 15}, {u"2", 17, 1}}},
      {u"CREATE FUNCTION f() RETURNS int AS $$ BEGIN; RETURN 1; END; $$ LANGUAGE plpgsql; SELECT 1",
       {{u"CREATE FUNCTION f() RETURNS int AS $$ BEGIN; RETURN 1; END; $$ LANGUAGE plpgsql", 0, 79},
        {u"SELECT 1", 81, 8}}},
      {u"DO $body$ a; $x$ b; $body$; 2", {{u"DO $body$ a; $x$ b; $body$", 0, 26}, {u"2", 28, 1}}},
      {u"DO $a$ x; $b$ y; z", {{u"DO $a$ x; $b$ y; z", 0, 18}}},
      {u"SELECT $1; SELECT $2 , 3", {{u"SELECT $1", 0, 9}, {u"SELECT $2 , 3", 11, 13}}},
      {u"SELECT $ ; 2", {{u"SELECT $", 0, 8}, {u"2", 11, 1}}},
      {u"SELECT $1$ ; $1$; 2", {{u"SELECT $1$ ; $1$", 0, 16}, {u"2", 18, 1}}},
      // No blocks and no delimiter command: every ";" outside quotes ends a statement.
      {u"BEGIN SELECT 1; END", {{u"BEGIN SELECT 1", 0, 14}, {u"END", 16, 3}}},
      {u"DELIMITER //\nSELECT 1; //", {{u"DELIMITER //\nSELECT 1", 0, 21}, {u"//", 23, 2}}},
      {u"SELECT 1\nGO\nSELECT 2", {{u"SELECT 1\nGO\nSELECT 2", 0, 20}}},
      // An emoji counts two units in every later offset.
      {u"SELECT '😀';\r\nSELECT 2", {{u"SELECT '😀'", 0, 11}, {u"SELECT 2", 14, 8}}},
      {u"😀;😀 ;\r\n\r\n  x\u00a0", {{u"😀", 0, 2}, {u"😀", 3, 2}, {u"x\u00a0", 13, 2}}},
      // White space that no server skips stays: the server reads the text as written.
      {u"\u2028SELECT 1\u3000;", {{u"\u2028SELECT 1\u3000", 0, 10}}},
      {u"\u0085 update t set a = 0", {{u"\u0085 update t set a = 0", 0, 20}}},
      {u"\u00a0select 1 \u2028\n", {{u"\u00a0select 1 \u2028", 0, 11}}},
  };
  for (const auto& c : cases) {
    const auto statements = StatementSplitter::split(c.script);
    ASSERT_EQ(statements.size(), c.statements.size()) << utf8(c.script);
    for (std::size_t i = 0; i < statements.size(); ++i) {
      EXPECT_EQ(utf8(statements[i].sql), utf8(c.statements[i].sql)) << utf8(c.script);
      EXPECT_EQ(statements[i].range, (TextRange{c.statements[i].location, c.statements[i].length}))
          << utf8(c.script) << " #" << i;
      EXPECT_EQ(c.script.substr(statements[i].range.location, statements[i].range.length), statements[i].sql)
          << utf8(c.script) << " #" << i;
    }
  }
}

TEST(StatementSplitter, FollowsTheEnginesLexing) {
  const std::u16string procedure =
      u"CREATE DEFINER=`root`@`%` PROCEDURE p(x INT)\nBEGIN\n  DECLARE y INT DEFAULT 0;\n"
      u"  IF x > 0 THEN SET y = 1; ELSE SET y = 2; END IF;\n"
      u"  l: LOOP SET y = y + 1; IF y > 9 THEN LEAVE l; END IF; END LOOP l;\n"
      u"  WHILE y > 0 DO SET y = y - 1; END WHILE;\n"
      u"  REPEAT SET y = y + 1; UNTIL y > 3 END REPEAT;\n"
      u"  CASE y WHEN 4 THEN SELECT 'four;'; ELSE BEGIN SELECT 0; END; END CASE;\n"
      u"  SELECT CASE WHEN y > 1 THEN 1 ELSE 0 END;\n"
      u"END";
  const std::u16string procedureScript = procedure + u"; SELECT 1";
  struct Case {
    const char16_t* script;
    DriverID engine;
    std::vector<std::u16string> statements;
  };
  const Case cases[] = {
      {u"select 1 as [--]; drop table t", DriverID::sqlite, {u"select 1 as [--]", u"drop table t"}},
      {u"select 1 as a$b$; drop table t", DriverID::sqlite, {u"select 1 as a$b$", u"drop table t"}},
      {u"select $a$; x $a$", DriverID::postgres, {u"select $a$; x $a$"}},
      {u"select $a$; x $a$", DriverID::sqlite, {u"select $a$", u"x $a$"}},
      {u"CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM u; END; SELECT 1", DriverID::sqlite,
       {u"CREATE TRIGGER g AFTER INSERT ON t BEGIN DELETE FROM u; END", u"SELECT 1"}},
      {u"select [a]]; b]; c", DriverID::sqlserver, {u"select [a]]; b]", u"c"}},
      {u"select 'a\\'; b'; c", DriverID::mysql, {u"select 'a\\'; b'", u"c"}},
      {u"select 1 # a; b\n; c", DriverID::mysql, {u"select 1 # a; b", u"c"}},
      // A routine's compound body is one statement; IF, LOOP, WHILE and REPEAT blocks and
      // CASE close with their own END.
      {procedureScript.c_str(), DriverID::mysql, {procedure, u"SELECT 1"}},
      {u"create trigger t before insert on x for each row begin set new.a = 1; set new.b = 2; end; select 2",
       DriverID::mysql, {u"create trigger t before insert on x for each row begin set new.a = 1; set new.b = 2; end",
                         u"select 2"}},
      {u"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM a; DELETE FROM b; END; x", DriverID::mysql,
       {u"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DO BEGIN DELETE FROM a; DELETE FROM b; END", u"x"}},
      // A body without BEGIN ends at its ";"; outside a routine BEGIN is a transaction.
      {u"CREATE FUNCTION f() RETURNS INT RETURN 1; BEGIN; SELECT 1; END", DriverID::mysql,
       {u"CREATE FUNCTION f() RETURNS INT RETURN 1", u"BEGIN", u"SELECT 1", u"END"}},
      // Names that happen to be routine words do not open a body.
      {u"CREATE TABLE event (begin INT, `end` INT); INSERT INTO event VALUES (1, 2); x", DriverID::mysql,
       {u"CREATE TABLE event (begin INT, `end` INT)", u"INSERT INTO event VALUES (1, 2)", u"x"}},
      {u"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END; SELECT 3",
       DriverID::postgres, {u"CREATE FUNCTION f() RETURNS int LANGUAGE sql BEGIN ATOMIC SELECT 1; SELECT 2; END", u"SELECT 3"}},
      {u"CREATE OR REPLACE FUNCTION g() RETURNS trigger AS $$ BEGIN RETURN NEW; END $$ LANGUAGE plpgsql; SELECT 4",
       DriverID::postgres,
       {u"CREATE OR REPLACE FUNCTION g() RETURNS trigger AS $$ BEGIN RETURN NEW; END $$ LANGUAGE plpgsql", u"SELECT 4"}},
      {u"CREATE PROCEDURE p AS BEGIN SELECT 1; SELECT 2; END; SELECT 3", DriverID::sqlserver,
       {u"CREATE PROCEDURE p AS BEGIN SELECT 1; SELECT 2; END", u"SELECT 3"}},
      // SQLite reads CASE .. END inside a trigger body as the engine does.
      {u"CREATE TRIGGER g AFTER INSERT ON t BEGIN UPDATE u SET v = CASE WHEN 1 THEN 2 END; END; SELECT 1",
       DriverID::sqlite, {u"CREATE TRIGGER g AFTER INSERT ON t BEGIN UPDATE u SET v = CASE WHEN 1 THEN 2 END; END",
                          u"SELECT 1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> got;
    for (const auto& statement : StatementSplitter::split(c.script, c.engine)) got.push_back(statement.sql);
    EXPECT_EQ(got, c.statements) << utf8(c.script);
  }
}

TEST(StatementSplitter, FindsTheStatementUnderTheCaret) {
  const std::u16string script = u"SELECT 1;\n\nSELECT 2";
  for (std::size_t cursor = 0; cursor <= 30; ++cursor) {
    const auto statement = StatementSplitter::statement(cursor, script);
    ASSERT_TRUE(statement) << cursor;
    EXPECT_EQ(utf8(statement->sql), cursor <= 10 ? "SELECT 1" : "SELECT 2") << cursor;
  }
  EXPECT_EQ(StatementSplitter::statement(1, u"   SELECT 1; SELECT 2")->sql, u"SELECT 1");
  EXPECT_EQ(StatementSplitter::statement(7, u"a; b; c")->sql, u"c");
  EXPECT_EQ(StatementSplitter::statement(2, u"a; b; c")->sql, u"a");
  EXPECT_EQ(StatementSplitter::statement(3, u"a; b; c")->sql, u"b");
  // After an emoji the caret still counts UTF-16 units.
  EXPECT_EQ(StatementSplitter::statement(4, u"'😀'; b")->sql, u"'😀'");
  EXPECT_EQ(StatementSplitter::statement(6, u"'😀'; b")->sql, u"b");
  for (const char16_t* empty : {u"", u"  ", u";;\n;"})
    for (std::size_t cursor : {0, 1, 5}) EXPECT_FALSE(StatementSplitter::statement(cursor, empty));
}

// The UTF-8 form cuts the same statements as the editor's form, for every engine.
TEST(StatementSplitter, UTF8TextSplitsAsTheEditorText) {
  const std::u16string scripts[] = {
      u"",
      u" \u00a0\n",
      u"SELECT '😀;';\u3000SELECT 2 -- end\u2028",
      u"\u00a0CREATE PROCEDURE p() BEGIN SELECT 'é'; END;\n-- Data: trailing\n",
      u"SELECT $x$ ; $x$; SELECT [a;b]; SELECT 'a\\'; b' # c;\n; d",
  };
  for (const auto& script : scripts)
    for (std::optional<DriverID> engine : {std::optional<DriverID>(), std::optional(DriverID::mysql),
                                           std::optional(DriverID::postgres), std::optional(DriverID::sqlite),
                                           std::optional(DriverID::sqlserver)}) {
      const std::string text = utf8(script);
      std::vector<std::string> wide, narrow;
      for (const auto& statement : StatementSplitter::split(script, engine)) wide.push_back(utf8(statement.sql));
      for (auto piece : StatementSplitter::splitUTF8(text, engine)) {
        EXPECT_GE(piece.data(), text.data());
        EXPECT_LE(piece.data() + piece.size(), text.data() + text.size());
        narrow.emplace_back(piece);
      }
      EXPECT_EQ(narrow, wide) << text;
    }
}

// MariaDB's own reading, checked against the server and its command-line client: a
// compound statement, a routine body without BEGIN and a DELIMITER line cut where they
// cut, and nowhere else.
TEST(StatementSplitter, CutsMariaDBScriptsWhereTheClientAndServerDo) {
  struct Case {
    const char16_t* script;
    std::vector<std::u16string> statements;
  };
  const Case cases[] = {
      // Compound statements at the top level; a plain BEGIN starts a transaction.
      {u"IF 1 THEN SELECT 1; SELECT 2; END IF; SELECT 3", {u"IF 1 THEN SELECT 1; SELECT 2; END IF", u"SELECT 3"}},
      {u"BEGIN NOT ATOMIC SELECT 1; END; SELECT 2", {u"BEGIN NOT ATOMIC SELECT 1; END", u"SELECT 2"}},
      {u"BEGIN NOT ATOMIC BEGIN SELECT 1; END; SELECT 2; END; SELECT 3",
       {u"BEGIN NOT ATOMIC BEGIN SELECT 1; END; SELECT 2; END", u"SELECT 3"}},
      {u"BEGIN; SELECT 1; COMMIT", {u"BEGIN", u"SELECT 1", u"COMMIT"}},
      {u"BEGIN WORK; SELECT 1", {u"BEGIN WORK", u"SELECT 1"}},
      {u"CASE 2 WHEN 1 THEN SELECT 1; ELSE SELECT 2; END CASE; SELECT 3",
       {u"CASE 2 WHEN 1 THEN SELECT 1; ELSE SELECT 2; END CASE", u"SELECT 3"}},
      {u"WHILE @i < 2 DO SET @i = @i + 1; END WHILE; SELECT 9", {u"WHILE @i < 2 DO SET @i = @i + 1; END WHILE", u"SELECT 9"}},
      {u"SELECT REPEAT('a', 2); REPEAT SET @i = @i + 1; UNTIL @i > 1 END REPEAT; SELECT 3",
       {u"SELECT REPEAT('a', 2)", u"REPEAT SET @i = @i + 1; UNTIL @i > 1 END REPEAT", u"SELECT 3"}},
      {u"FOR r IN (SELECT 5 AS a) DO SELECT r.a; END FOR; SELECT 9", {u"FOR r IN (SELECT 5 AS a) DO SELECT r.a; END FOR", u"SELECT 9"}},
      {u"FOR i IN REVERSE 1..2 DO SELECT i; END FOR; SELECT 9", {u"FOR i IN REVERSE 1..2 DO SELECT i; END FOR", u"SELECT 9"}},
      {u"LOOP SELECT 1; LEAVE x; END LOOP; SELECT 2", {u"LOOP SELECT 1; LEAVE x; END LOOP", u"SELECT 2"}},
      {u"IF(1) THEN SELECT 1; ELSEIF 2 THEN SELECT 2; ELSE SELECT 3; END IF; SELECT 4",
       {u"IF(1) THEN SELECT 1; ELSEIF 2 THEN SELECT 2; ELSE SELECT 3; END IF", u"SELECT 4"}},
      {u"IF 1 THEN SELECT CASE WHEN 1 THEN IF(1, 2, 3) ELSE 3 END; IF 2 THEN SELECT 1; END IF; END IF; SELECT 4",
       {u"IF 1 THEN SELECT CASE WHEN 1 THEN IF(1, 2, 3) ELSE 3 END; IF 2 THEN SELECT 1; END IF; END IF", u"SELECT 4"}},
      // The server refuses a labelled block outside a routine: refused whole.
      {u"l: LOOP DELETE FROM t; END LOOP l; SELECT 2", {u"l: LOOP DELETE FROM t; END LOOP l", u"SELECT 2"}},
      // A handler's statement follows its conditions; a cursor's FOR SELECT opens nothing.
      {u"BEGIN NOT ATOMIC DECLARE CONTINUE HANDLER FOR SQLSTATE '42S02', SQLWARNING IF 1 THEN SELECT 1; END IF; "
       u"DECLARE c CURSOR FOR SELECT 1; SELECT 2; END; SELECT 3",
       {u"BEGIN NOT ATOMIC DECLARE CONTINUE HANDLER FOR SQLSTATE '42S02', SQLWARNING IF 1 THEN SELECT 1; END IF; "
        u"DECLARE c CURSOR FOR SELECT 1; SELECT 2; END",
        u"SELECT 3"}},
      // Routine bodies without BEGIN.
      {u"CREATE FUNCTION f1() RETURNS INT RETURN 1; SELECT f1()", {u"CREATE FUNCTION f1() RETURNS INT RETURN 1", u"SELECT f1()"}},
      {u"CREATE PROCEDURE p() SELECT 1; CALL p()", {u"CREATE PROCEDURE p() SELECT 1", u"CALL p()"}},
      {u"CREATE PROCEDURE p() SELECT begin FROM (SELECT 1 AS begin) x; CALL p()",
       {u"CREATE PROCEDURE p() SELECT begin FROM (SELECT 1 AS begin) x", u"CALL p()"}},
      {u"CREATE PROCEDURE p() DO IF(1, 2, 3); CALL p()", {u"CREATE PROCEDURE p() DO IF(1, 2, 3)", u"CALL p()"}},
      {u"CREATE PROCEDURE p1() IF 1 THEN SELECT 1; END IF; CALL p1()", {u"CREATE PROCEDURE p1() IF 1 THEN SELECT 1; END IF", u"CALL p1()"}},
      {u"CREATE PROCEDURE IF NOT EXISTS p(x INT) COMMENT 'if' NOT DETERMINISTIC SQL SECURITY INVOKER "
       u"l: LOOP SELECT 1; LEAVE l; END LOOP l; CALL p(1)",
       {u"CREATE PROCEDURE IF NOT EXISTS p(x INT) COMMENT 'if' NOT DETERMINISTIC SQL SECURITY INVOKER "
        u"l: LOOP SELECT 1; LEAVE l; END LOOP l",
        u"CALL p(1)"}},
      {u"CREATE FUNCTION f2(x INT) RETURNS INT DETERMINISTIC IF x > 0 THEN RETURN 1; ELSE RETURN 2; END IF; SELECT f2(1)",
       {u"CREATE FUNCTION f2(x INT) RETURNS INT DETERMINISTIC IF x > 0 THEN RETURN 1; ELSE RETURN 2; END IF", u"SELECT f2(1)"}},
      {u"CREATE FUNCTION f3() RETURNS CHAR(5) CHARSET utf8mb4 RETURN REPEAT('a', 2); SELECT f3()",
       {u"CREATE FUNCTION f3() RETURNS CHAR(5) CHARSET utf8mb4 RETURN REPEAT('a', 2)", u"SELECT f3()"}},
      {u"CREATE PROCEDURE p4() CASE WHEN 1 THEN SELECT 1; END CASE; CALL p4()", {u"CREATE PROCEDURE p4() CASE WHEN 1 THEN SELECT 1; END CASE", u"CALL p4()"}},
      {u"CREATE PROCEDURE p5() REPEAT SELECT 1; UNTIL CASE WHEN 1 THEN 1 END END REPEAT; CALL p5()",
       {u"CREATE PROCEDURE p5() REPEAT SELECT 1; UNTIL CASE WHEN 1 THEN 1 END END REPEAT", u"CALL p5()"}},
      {u"CREATE TRIGGER tg BEFORE INSERT ON tt FOR EACH ROW IF NEW.a > 5 THEN SET NEW.a = 5; END IF; INSERT INTO tt VALUES (9)",
       {u"CREATE TRIGGER tg BEFORE INSERT ON tt FOR EACH ROW IF NEW.a > 5 THEN SET NEW.a = 5; END IF", u"INSERT INTO tt VALUES (9)"}},
      {u"CREATE TRIGGER tg BEFORE INSERT ON tt FOR EACH ROW FOLLOWS `if` SET NEW.a = 5; SELECT 1",
       {u"CREATE TRIGGER tg BEFORE INSERT ON tt FOR EACH ROW FOLLOWS `if` SET NEW.a = 5", u"SELECT 1"}},
      {u"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DISABLE DO IF 1 THEN SELECT 1; END IF; DROP EVENT e",
       {u"CREATE EVENT e ON SCHEDULE EVERY 1 DAY DISABLE DO IF 1 THEN SELECT 1; END IF", u"DROP EVENT e"}},
      {u"CREATE OR REPLACE DEFINER=`someone`@`somewhere` AGGREGATE FUNCTION g(x INT) RETURNS INT BEGIN "
       u"DECLARE CONTINUE HANDLER FOR NOT FOUND RETURN 0; LOOP FETCH GROUP NEXT ROW; END LOOP; END; SELECT 1",
       {u"CREATE OR REPLACE DEFINER=`someone`@`somewhere` AGGREGATE FUNCTION g(x INT) RETURNS INT BEGIN "
        u"DECLARE CONTINUE HANDLER FOR NOT FOUND RETURN 0; LOOP FETCH GROUP NEXT ROW; END LOOP; END",
        u"SELECT 1"}},
      {u"ALTER EVENT e DO BEGIN SELECT 1; SELECT 2; END; SELECT 3", {u"ALTER EVENT e DO BEGIN SELECT 1; SELECT 2; END", u"SELECT 3"}},
      {u"CREATE PROCEDURE p() BEGIN SELECT end FROM t; SELECT 2; END; SELECT 3",
       {u"CREATE PROCEDURE p() BEGIN SELECT end FROM t; SELECT 2; END", u"SELECT 3"}},
      // DELIMITER lines: the client's, never sent; the delimiter cuts whatever it stands
      // in, and the server still ends statements at its ";" outside blocks.
      {u"SELECT 1;\nDELIMITER //\nSELECT 2; SELECT 3//\nselect 4 // select 5 //\n  delimiter ;\nSELECT 6;",
       {u"SELECT 1", u"SELECT 2", u"SELECT 3", u"select 4", u"select 5", u"SELECT 6"}},
      {u"DELIMITER //\nCREATE PROCEDURE p() BEGIN SELECT 1; END//\nDELIMITER ;\nCALL p()",
       {u"CREATE PROCEDURE p() BEGIN SELECT 1; END", u"CALL p()"}},
      {u"DELIMITER ;;\nCREATE FUNCTION f() RETURNS INT RETURN 1;;\nCREATE PROCEDURE p() IF 1 THEN SELECT 1; END IF;;\n"
       u"DELIMITER ;\nSELECT f()",
       {u"CREATE FUNCTION f() RETURNS INT RETURN 1", u"CREATE PROCEDURE p() IF 1 THEN SELECT 1; END IF", u"SELECT f()"}},
      // The dump tool's form: the routine inside executable comments, under ";;".
      {u"/*!50003 SET sql_mode = '' */ ;\nDELIMITER ;;\n/*!50003 CREATE*/ /*!50020 DEFINER=`root`@`%`*/ /*!50003 PROCEDURE `p`()\n"
       u"BEGIN\n  SELECT 1;\nEND */;;\n/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER tg BEFORE INSERT ON t "
       u"FOR EACH ROW IF NEW.a > 5 THEN SET NEW.a = 5; END IF */;;\nDELIMITER ;\nSELECT 2",
       {u"/*!50003 SET sql_mode = '' */",
        u"/*!50003 CREATE*/ /*!50020 DEFINER=`root`@`%`*/ /*!50003 PROCEDURE `p`()\nBEGIN\n  SELECT 1;\nEND */",
        u"/*!50003 CREATE*/ /*!50017 DEFINER=`root`@`%`*/ /*!50003 TRIGGER tg BEFORE INSERT ON t FOR EACH ROW IF NEW.a > 5 "
        u"THEN SET NEW.a = 5; END IF */",
        u"SELECT 2"}},
      // The server ends a routine's one-statement body at its ";", whatever delimiter the client used.
      {u"DELIMITER //\nCREATE PROCEDURE p() SELECT 1; SELECT 2//", {u"CREATE PROCEDURE p() SELECT 1", u"SELECT 2"}},
      // A delimiter cuts an unfinished block too: the client sent it as far as it went.
      {u"DELIMITER $$\nIF 1 THEN SELECT 1$$ SELECT 2$$", {u"IF 1 THEN SELECT 1", u"SELECT 2"}},
      // Only a line's first word, with no statement text pending, is the command.
      {u"SELECT 1; DELIMITER //\nSELECT 2//", {u"SELECT 1", u"DELIMITER //\nSELECT 2//"}},
      {u"SELECT 1\nDELIMITER //\nSELECT 2//", {u"SELECT 1\nDELIMITER //\nSELECT 2//"}},
      {u"/* c */ DELIMITER //\nSELECT 2//", {u"/* c */ DELIMITER //\nSELECT 2//"}},
      {u"DELIMITER //\nSELECT 1// DELIMITER ;\nSELECT 2;", {u"SELECT 1", u"DELIMITER", u"SELECT 2"}},
      {u"-- c\nDELIMITER //\nSELECT 2; SELECT 3//", {u"-- c", u"SELECT 2", u"SELECT 3"}},
      {u"SELECT 'a\nDELIMITER //\nb'; SELECT 3", {u"SELECT 'a\nDELIMITER //\nb'", u"SELECT 3"}},
      {u"DELIMITER//\nSELECT 1", {u"DELIMITER//\nSELECT 1"}},
      // The argument: up to a space (a tab belongs to it), or quoted; the rest of the line
      // is ignored; a CR ends the line; matched case by case.
      {u"DELIMITER // trailing words\nSELECT 2//", {u"SELECT 2"}},
      {u"DELIMITER /\t/ z\nSELECT 1 /\t/ SELECT 2 /", {u"SELECT 1", u"SELECT 2 /"}},
      {u"DELIMITER 'a b'\nSELECT 1 a b SELECT 2 a b", {u"SELECT 1", u"SELECT 2"}},
      {u"DeLiMiTeR xy\nSELECT 1 XY\nSELECT 2 xy", {u"SELECT 1 XY\nSELECT 2"}},
      {u"DELIMITER //\r\nSELECT 2// SELECT 3//\r\n", {u"SELECT 2", u"SELECT 3"}},
      {u"DELIMITER //;\nSELECT 1//;", {u"SELECT 1"}},
      {u"DELIMITER 'a''b'\nSELECT 1 a'b SELECT 2 a'b", {u"SELECT 1", u"SELECT 2"}},
      {u"DELIMITER '//'x\nSELECT 1// SELECT 2//", {u"SELECT 1", u"SELECT 2"}},
      // A quoted argument the client cannot read makes the line SQL.
      {u"DELIMITER 'ab\nSELECT 1; SELECT 2;", {u"DELIMITER 'ab\nSELECT 1; SELECT 2;"}},
      {u"DELIMITER ''\nSELECT 1; SELECT 2;", {u"DELIMITER ''\nSELECT 1", u"SELECT 2"}},
      // Without an argument, or with a backslash in it, the delimiter stays.
      {u"DELIMITER\nSELECT 2; SELECT 3", {u"SELECT 2", u"SELECT 3"}},
      {u"DELIMITER \\\\\nSELECT 1; SELECT 2", {u"SELECT 1", u"SELECT 2"}},
      // Quotes and comments hide the delimiter.
      {u"DELIMITER //\nSELECT 1 /* // */, 2 -- //\n, 3 # //\n, '//', `a//b`//",
       {u"SELECT 1 /* // */, 2 -- //\n, 3 # //\n, '//', `a//b`"}},
  };
  for (const auto& c : cases) {
    std::vector<std::u16string> got;
    for (const auto& statement : StatementSplitter::split(c.script, DriverID::mysql)) got.push_back(statement.sql);
    EXPECT_EQ(got, c.statements) << utf8(c.script);
    std::vector<std::u16string> narrow;
    const std::string text = utf8(c.script);
    for (auto piece : StatementSplitter::splitUTF8(text, DriverID::mysql))
      narrow.push_back(unicode::toUTF16(piece));
    EXPECT_EQ(narrow, c.statements) << utf8(c.script);
  }
}

// After a statement that changes the session's reading, the rest of the script is cut in
// the new reading; a DELIMITER line before it still holds; the ranges lie in the script.
TEST(StatementSplitter, CutsTheRestOfAScriptInTheReadingAStatementSet) {
  SQLSessionMode before, after;
  after.noBackslashEscapes = true;
  const std::u16string script =
      u"DELIMITER //\nSET sql_mode = 'NO_BACKSLASH_ESCAPES'//\nSELECT 'a\\'// SELECT 1; SELECT 2 // -- '\n";
  const auto whole = StatementSplitter::split(script, DriverID::mysql, before);
  ASSERT_EQ(whole.size(), 2u);
  EXPECT_EQ(whole[1].sql, u"SELECT 'a\\'// SELECT 1; SELECT 2 // -- '");
  const auto rest = StatementSplitter::splitRest(script, whole[0].range.end(), DriverID::mysql, before, after);
  ASSERT_GE(rest.size(), 3u);
  EXPECT_EQ(rest[0].sql, u"SELECT 'a\\'");
  EXPECT_EQ(rest[1].sql, u"SELECT 1");
  EXPECT_EQ(rest[2].sql, u"SELECT 2");
  for (const auto& statement : rest)
    EXPECT_EQ(script.substr(statement.range.location, statement.range.length), statement.sql);
}

// SQL Server's tools end a batch at a line of its own holding GO (and a count); the line
// is no statement, and GO elsewhere is a word like any.
TEST(StatementSplitter, SQLServerBatchesEndAtGOLines) {
  const std::u16string script = u"SELECT 1\nGO\nDROP TABLE t\n  go 2  \nSELECT 'GO' AS go\nGO";
  std::vector<std::u16string> pieces;
  for (const auto& statement : StatementSplitter::split(script, DriverID::sqlserver)) pieces.push_back(statement.sql);
  EXPECT_EQ(pieces, (std::vector<std::u16string>{u"SELECT 1", u"DROP TABLE t", u"SELECT 'GO' AS go"}));
  EXPECT_EQ(StatementSplitter::split(u"SELECT 1\nGO\nSELECT 2", DriverID::postgres).size(), 1u);
}
