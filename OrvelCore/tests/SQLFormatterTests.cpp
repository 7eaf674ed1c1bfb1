#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "OrvelCore/SQLFormatter.h"
#include "OrvelCore/SQLTokenStream.h"
#include "OrvelCore/testing/SQLCorpus.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;

namespace {
std::string format(std::string_view sql) { return unicode::toUTF8(SQLFormatter::format(unicode::toUTF16(sql))); }
}  // namespace

TEST(SQLFormatter, Formats) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"select a, b from t where x = 1 and y = 2 order by a",
       "SELECT a,\n    b\nFROM t\nWHERE x = 1 AND y = 2\nORDER BY a"},
      {"insert into t (a, b) values (1, 2)", "INSERT INTO t(a,\n    b)\nVALUES (1,\n    2)"},
      {"select * from a left outer join b on a.id = b.id", "SELECT *\nFROM a\nLEFT OUTER JOIN b\nON a.id = b.id"},
      {"select * from a inner join b using (id) join c on true",
       "SELECT *\nFROM a\nINNER JOIN b using(id)\nJOIN c\nON true"},
      {"select count(*) from t where id in (select id from u)",
       "SELECT count(*)\nFROM t\nWHERE id IN (\n    SELECT id\n    FROM u)"},
      {"select data->>'k', x::int from t; select 2", "SELECT data->>'k',\n    x::int\nFROM t;\nSELECT 2"},
      {"select a #>> '{x}' , b #> c from t", "SELECT a#>>'{x}',\n    b#>c\nFROM t"},
      {"select 'it''s', \"Mixed\"\"Case\", `q` from t", "SELECT 'it''s',\n    \"Mixed\"\"Case\",\n    `q`\nFROM t"},
      {"select 'From where' as x", "SELECT 'From where' AS x"},
      {"a = -5", "a = - 5"},
      {"select a>=b, c<>d, e != f, g || h from t", "SELECT a >= b,\n    c <> d,\n    e != f,\n    g || h\nFROM t"},
      // Unbalanced ")" make the depth negative: no indentation after them.
      {"select (a)) , b from t", "SELECT (a)),\nb\nFROM t"},
      {"select /* keep Case */ 1", "SELECT /* keep Case */ 1"},
      // An unclosed comment stays unclosed: the server refuses the text, closed it would run.
      {"/* x", "/* x"},
      {"delete from t where a = 1 /* todo", "DELETE\nFROM t\nWHERE a = 1 /* todo"},
      {"select 1 -- Note\nfrom t", "SELECT 1 -- Note\nFROM t"},
      {"  \n\t ", ""},
      {"", ""},
      {"update t set a = 1 where b is not null returning *",
       "UPDATE t\nSET a = 1\nWHERE b IS NOT NULL\nRETURNING *"},
      {"with x as (select 1) select * from x", "WITH x AS (\n    SELECT 1)\nSELECT *\nFROM x"},
      {"select ALL Case tRuE", "SELECT ALL Case tRuE"},
      {"select café, naïve from été", "SELECT café,\n    naïve\nFROM été"},
      // A line comment ends its line, whatever follows it.
      {"select a -- first\n, b from t", "SELECT a -- first\n,\n    b\nFROM t"},
      {"select f(a -- x\n) from t", "SELECT f(a -- x\n    )\nFROM t"},
      // Tokens are never split nor joined into others.
      {"select a -> > b", "SELECT a-> > b"},
      {"select $1, $2::int", "SELECT $1,\n    $2::int"},
      {"select a <=> b", "SELECT a <=> b"},
      {"set @var = @@global.x", "SET @var = @@global.x"},
      {"select N'x', X'ff'", "SELECT N'x',\n    X'ff'"},
      {"select 1.5e-3, :name, ?1", "SELECT 1.5e-3,\n    :name,\n    ?1"},
      {"do $$ begin; select 1; end $$", "do $$ begin; select 1; end $$"},
      {"select a$b from t", "SELECT a$b\nFROM t"},
      // An unclosed literal runs to the end, white space included.
      {"select 'open \r", "SELECT 'open \r"},
      {"select a,", "SELECT a,"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.input), c.output) << c.input;
    EXPECT_EQ(format(format(c.input)), format(c.input)) << "twice: " << c.input;
  }
}

// A script of the command-line client keeps its DELIMITER lines and delimiters: formatting
// it used to join a DELIMITER line to the next statement and part "//" into "/ /".
TEST(SQLFormatter, KeepsTheDelimiterLinesOfAScript) {
  struct Case {
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {"DELIMITER //\ncreate trigger t before update on o for each row begin set new.n = 1; end //\n"
       "DELIMITER ;\nselect id from o where id = 3;\n",
       "DELIMITER //\nCREATE trigger t before\nUPDATE\nON o for each row begin\nSET new.n = 1; end//\n"
       "DELIMITER ;\nSELECT id\nFROM o\nWHERE id = 3;"},
      {"delimiter $$\ncreate procedure p() begin select 1; end $$\ndelimiter ;",
       "delimiter $$\nCREATE procedure p() begin\nSELECT 1; end$$\ndelimiter ;"},
      // A statement ending in a line comment keeps its delimiter out of the comment.
      {"DELIMITER //\nselect 1 -- one\n//\nDELIMITER ;", "DELIMITER //\nSELECT 1 -- one\n//\nDELIMITER ;"},
      // The word DELIMITER after a statement on the same line is SQL, and stays there.
      {"DELIMITER ;;\nselect 1;; delimiter x", "DELIMITER ;;\nSELECT 1;; delimiter x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format(c.input), c.output) << c.input;
    EXPECT_EQ(format(format(c.input)), format(c.input)) << "twice: " << c.input;
  }
}

// A part of a script is read with the delimiter in effect where it starts.
TEST(SQLFormatter, FormatsAPartWithTheDelimiterInEffectWhereItStarts) {
  struct Case {
    std::u16string before, part, output;
  };
  const Case cases[] = {
      {u"DELIMITER //\n", u"select 1 //", u"SELECT 1//"},
      {u"delimiter $$\nselect 0$$\n", u"create procedure p() begin select 1; end $$",
       u"CREATE procedure p() begin\nSELECT 1; end$$"},
      {u"DELIMITER //\nselect 0//\nDELIMITER ;\n", u"select a,b from t;", u"SELECT a,\n    b\nFROM t;"},
      {u"", u"select 1; select 2", u"SELECT 1;\nSELECT 2"},
      // A delimiter holding a backslash is not taken: the part reads with ";".
      {u"DELIMITER \\\\\n", u"select 1;", u"SELECT 1;"},
  };
  for (const auto& c : cases) {
    const std::u16string text = c.before + c.part + u"\nselect 9";
    EXPECT_EQ(SQLFormatter::formatPart(text, {c.before.size(), c.part.size()}), c.output)
        << unicode::toUTF8(c.before + c.part);
  }
}

// The pieces the layout moves: what must stay together under the engine's lexer stays
// one piece (an operator, a parameter, a number with its exponent, a prefixed string).
TEST(SQLFormatter, Tokenizes) {
  struct Case {
    std::optional<DriverID> engine;
    const char* input;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {std::nullopt, "a.b*c 3.14,(x);", {"a.b", "*", "c", "3.14", ",", "(", "x", ")", ";"}},
      {std::nullopt, "x->>'k'", {"x", "->>", "'k'"}},
      {DriverID::postgres, "a!~*b !~ c @> d <@ e", {"a", "!~*", "b", "!~", "c", "@>", "d", "<@", "e"}},
      {std::nullopt, "'open", {"'open"}},
      {DriverID::postgres, "$1 # 1.5e-3 t.* E'a\\'b'", {"$1", "#", "1.5e-3", "t.*", "E'a\\'b'"}},
      {std::nullopt, "a\fb", {"a", "b"}},
      {DriverID::postgres, "-- c\r\nx", {"-- c", "x"}},
      {DriverID::mysql, "-- c\r\nx # d, e\ny", {"-- c\r", "x", "# d, e", "y"}},
      {std::nullopt, "'a''b' \"x\"\"y\"", {"'a''b'", "\"x\"\"y\""}},
      {DriverID::mysql, "a<=>b N'x' @v @@global.x a--1 count(*) t (a)",
       {"a", "<=>", "b", "N'x'", "@v", "@@global.x", "a--1", "count(", "*", ")", "t", "(", "a", ")"}},
      {DriverID::postgres, "$$ ; $$ /* a /* b */ c */ d", {"$$ ; $$", "/* a /* b */ c */", "d"}},
      {DriverID::sqlite, "[a;b] :p(x) ?1", {"[a;b]", ":p(x)", "?1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tokens;
    const auto rules = c.engine ? SQLLexerRules::forEngine(c.engine) : SQLFormatter::editorRules();
    for (const auto& t : SQLFormatter::tokenize(unicode::toUTF16(c.input), rules))
      tokens.push_back(unicode::toUTF8(t));
    EXPECT_EQ(tokens, c.tokens) << c.input;
  }
}

// Each engine's text is read by that engine's lexer: a MariaDB # comment holding a comma
// stays a comment (it once became SQL that deleted every row), a backslash escape keeps
// its string whole, PostgreSQL comments nest, SQLite's [..] is one name. A text the layout
// cannot write without changing its tokens is left as it is.
TEST(SQLFormatter, FormatsWithTheEnginesReading) {
  struct Case {
    DriverID engine;
    const char* input;
    const char* output;
  };
  const Case cases[] = {
      {DriverID::mysql, "delete from t where a = 1 # note, or 1 = 1", "DELETE\nFROM t\nWHERE a = 1 # note, or 1 = 1"},
      {DriverID::mysql, "delete from t where a = 1 # note, or 1 = 1\n and b = 2",
       "DELETE\nFROM t\nWHERE a = 1 # note, or 1 = 1\nAND b = 2"},
      {DriverID::mysql, "select 'it\\'s, here', \"a\\\", b\" from t",
       "SELECT 'it\\'s, here',\n    \"a\\\", b\"\nFROM t"},
      {DriverID::postgres, "select 1 /* a /* b */ , c */ , 2", "SELECT 1 /* a /* b */ , c */,\n    2"},
      {DriverID::postgres, "select E'a\\', b', $1, 1.5e-3, x::int",
       "SELECT E'a\\', b',\n    $1,\n    1.5e-3,\n    x::int"},
      // Strings on lines of their own are one string to PostgreSQL: the line break stays.
      {DriverID::postgres, "select 'a'\n'b' from t", "SELECT 'a'\n'b'\nFROM t"},
      {DriverID::sqlite, "select [a, b], [c;d] from t", "SELECT [a, b],\n    [c;d]\nFROM t"},
      // MariaDB's built-in functions are themselves only with "(" right after the name:
      // a table named like one keeps its blank, and a call keeps having none.
      {DriverID::mysql, "insert into position (a) values (count(1))",
       "INSERT INTO position (a)\nVALUES (count(1))"},
      {DriverID::mysql, "insert into t (a) values (1)", "INSERT INTO t(a)\nVALUES (1)"},
      // Table names keep their case on MariaDB; a non-reserved keyword may be one.
      {DriverID::mysql, "select * from view join full on a", "SELECT *\nFROM view\nJOIN full\nON a"},
      {DriverID::postgres, "create view v as select * from View", "CREATE VIEW v AS\nSELECT *\nFROM VIEW"},
      // -- without a blank after it is two minus signs on MariaDB.
      {DriverID::mysql, "select a--1, b", "SELECT a--1,\n    b"},
      // A final sign stands apart from the operator before it; || and % take it in.
      {DriverID::postgres, "select x=-5, a*-1 from t where b>=-1 and c||-1 and d%-1",
       "SELECT x = - 5,\n    a * - 1\nFROM t\nWHERE b >= - 1 AND c||-1 AND d%-1"},
      {DriverID::mysql, "/*!50001 select a*/", "/*!50001 SELECT a */"},
      {DriverID::mysql, "DELIMITER ;;\nselect 1;; delimiter x", "DELIMITER ;;\nSELECT 1;; delimiter x"},
  };
  for (const auto& c : cases) {
    const auto rules = SQLLexerRules::forEngine(c.engine);
    const auto once = SQLFormatter::format(unicode::toUTF16(c.input), rules);
    EXPECT_EQ(unicode::toUTF8(once), c.output) << c.input;
    EXPECT_TRUE(sqlReadsAlike(c.input, unicode::toUTF8(once), rules)) << c.input;
    EXPECT_EQ(SQLFormatter::format(once, rules), once) << "twice: " << c.input;
  }
}

// The oracle itself: what reads otherwise under the engine's lexer differs, blanks and
// comments aside.
TEST(SQLFormatter, ComparesTokenStreams) {
  struct Case {
    DriverID engine;
    const char* a;
    const char* b;
    bool alike;
  };
  const Case cases[] = {
      {DriverID::mysql, "select a # x, b", "select a\n# x, b", true},
      {DriverID::mysql, "select a # x, b", "select a # x\n, b", false},
      {DriverID::postgres, "select a # x, b", "select a # x\n, b", true},
      {DriverID::postgres, "select 1 /* a /* b */ , c */ , 2", "select 1 /* a /* b */ , c * / , 2", false},
      {DriverID::mysql, "select 'a\\', b'", "select 'a\\',\n b'", false},
      {DriverID::postgres, "select a->>b", "select a - >> b", false},
      {DriverID::postgres, "select 1.5e-3", "select 1.5e - 3", false},
      {DriverID::postgres, "select $1", "select $ 1", false},
      {DriverID::postgres, "select a=-1", "select a = - 1", true},
      {DriverID::postgres, "select a||-1", "select a || - 1", false},
      {DriverID::mysql, "select a=--1", "select a = - -1", false},
      {DriverID::mysql, "select count(*)", "select count (*)", false},
      {DriverID::mysql, "select f(*)", "select f (*)", true},
      {DriverID::mysql, "select * from View", "select * from VIEW", false},
      {DriverID::mysql, "select * from t", "SELECT * FROM t", true},
      {DriverID::postgres, "select * from View", "select * from VIEW", true},
      {DriverID::sqlite, "select a=1,b", "select a = 1 , b", true},
      {DriverID::sqlite, "select 'A'", "select 'a'", false},
      // SQLite refuses a vertical tab unless a blank stands before it.
      {DriverID::sqlite, "delete from t /* x */\vwhere a = 1", "delete from t /* x */ \vwhere a = 1", false},
      {DriverID::sqlite, "delete from t \vwhere a = 1", "delete from t where a = 1", true},
      // A comment left unclosed makes the server refuse the text: closed, it would run.
      {DriverID::mysql, "delete from t /* todo", "delete from t /* todo */", false},
      {DriverID::mysql, "delete from t /*!99999 x", "delete from t /*!99999 x */", false},
      {DriverID::postgres, "delete from t /* a /* b */", "delete from t /* a /* b */ */", false},
      {DriverID::postgres, "delete from t /* todo", "delete from t\n/* todo", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(sqlReadsAlike(c.a, c.b, SQLLexerRules::forEngine(c.engine)), c.alike) << c.a << " / " << c.b;
}

// A layout is kept only where every reading the server may take of the text (its mode
// not known) keeps its tokens: MariaDB with or without NO_BACKSLASH_ESCAPES here.
TEST(SQLFormatter, KeepsTheTextWhereAnotherReadingWouldChange) {
  const SQLSessionMode unknown;
  for (const std::string text : {"e'\\';#' delete", "select 'a\\', 'b -- ' from t"}) {
    const auto rules = SQLLexerRules::forSession(DriverID::mysql, unknown);
    const auto readings = SQLLexerRules::readings(text, DriverID::mysql, unknown);
    ASSERT_GT(readings.size(), 1u);
    const std::string formatted = unicode::toUTF8(SQLFormatter::format(unicode::toUTF16(text), rules, readings));
    for (const auto& reading : readings) EXPECT_TRUE(sqlReadsAlike(text, formatted, reading)) << text << " -> " << formatted;
    const std::u16string part = SQLFormatter::formatPart(unicode::toUTF16(text), {0, unicode::toUTF16(text).size()},
                                                         rules, readings);
    for (const auto& reading : readings) EXPECT_TRUE(sqlReadsAlike(text, unicode::toUTF8(part), reading)) << text;
  }
  // A session that knows its mode lays out the one reading it has.
  SQLSessionMode known;
  known.mariaDB = true;
  known.serverVersion = 101100;
  known.ansiQuotes = false;
  known.noBackslashEscapes = false;
  known.oracleMode = false;
  const std::string plain = "select 'it\\'s' from t";
  EXPECT_EQ(unicode::toUTF8(SQLFormatter::format(unicode::toUTF16(plain), SQLLexerRules::forSession(DriverID::mysql, known),
                                                 SQLLexerRules::readings(plain, DriverID::mysql, known))),
            "SELECT 'it\\'s'\nFROM t");
}

// A selection is laid out only where that leaves the whole text reading as it did: not
// inside a string, nor where its end would open a comment over what follows.
TEST(SQLFormatter, LeavesAPartThatWouldChangeTheWholeText) {
  struct Case {
    DriverID engine;
    std::u16string before, part, after, output;
  };
  const Case cases[] = {
      {DriverID::postgres, u"select 'x, ", u"a, b from t", u"'", u"a, b from t"},
      {DriverID::mysql, u"select 1 # ", u"a, b from t", u"\nfrom u", u"a, b from t"},
      {DriverID::postgres, u"select 1; ", u"select a,b from t", u";", u"SELECT a,\n    b\nFROM t"},
  };
  for (const auto& c : cases) {
    const std::u16string text = c.before + c.part + c.after;
    EXPECT_EQ(SQLFormatter::formatPart(text, {c.before.size(), c.part.size()}, SQLLexerRules::forEngine(c.engine)),
              c.output)
        << unicode::toUTF8(text);
  }
}

// The SQL files that Debian's server packages ship (the extensions of PostgreSQL 15, the
// system tables and sys schema of MariaDB), each laid out under its engine's reading: the
// layout keeps every token stream and lays out to itself, and leaves no file as it is.
TEST(SQLFormatter, KeepsTheTokensOfTheServersOwnScripts) {
  struct Corpus {
    DriverID engine;
    std::filesystem::path folder;
  };
  const Corpus corpora[] = {
      {DriverID::postgres, "/usr/share/postgresql/15"},
      {DriverID::mysql, "/usr/share/mysql"},
  };
  for (const auto& corpus : corpora) {
    const auto files = orvel::testing::sqlFilesUnder(corpus.folder);
    ASSERT_FALSE(files.empty()) << "no SQL files under " << corpus.folder << " (scripts/install-deps installs them)";
    const auto rules = SQLLexerRules::forEngine(corpus.engine);
    std::size_t formatted = 0;
    for (const auto& file : files) {
      const std::string text = orvel::testing::fileText(file);
      if (!unicode::isValidUTF8(text)) continue;
      const std::u16string once = SQLFormatter::format(unicode::toUTF16(text), rules);
      const std::string out = unicode::toUTF8(once);
      EXPECT_TRUE(sqlReadsAlike(text, out, rules)) << file;
      EXPECT_NE(out, text) << "left as it is: " << file;
      if (out != text) ++formatted;
    }
    EXPECT_EQ(formatted, files.size()) << corpus.folder;
  }
}
