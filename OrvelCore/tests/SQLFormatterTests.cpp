#include <gtest/gtest.h>

#include "OrvelCore/SQLFormatter.h"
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
      {"/* x", "/* x*/"},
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
      {"select N'x', E'a\\'', U&'d', X'ff'", "SELECT N'x',\n    E'a\\'',\n    U&'d',\n    X'ff'"},
      {"select 1.5e-3, :name, ?1", "SELECT 1.5e-3,\n    :name,\n    ?1"},
      {"select [a b]], c] from t", "SELECT [a b]], c]\nFROM t"},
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
       "DELIMITER //\nCREATE trigger t before\nUPDATE\nON o for each row begin\nSET new.n = 1;\nend//\n"
       "DELIMITER ;\nSELECT id\nFROM o\nWHERE id = 3;"},
      {"delimiter $$\ncreate procedure p() begin select 1; end $$\ndelimiter ;",
       "delimiter $$\nCREATE procedure p() begin\nSELECT 1;\nend$$\ndelimiter ;"},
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
       u"CREATE procedure p() begin\nSELECT 1;\nend$$"},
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

TEST(SQLFormatter, Tokenizes) {
  struct Case {
    const char* input;
    std::vector<std::string> tokens;
  };
  const Case cases[] = {
      {"a.b*c 3.14,(x);", {"a.b*c", "3.14", ",", "(", "x", ")", ";"}},
      {"x->>'k'", {"x", "->>", "'k'"}},
      {"a!~*b !~ c @> d <@ e", {"a", "!~*", "b", "!~", "c", "@>", "d", "<@", "e"}},
      {"'open", {"'open"}},
      {"$1 #", {"$1", "#"}},
      {"a\fb", {"a", "\f", "b"}},
      {"-- c\r\nx", {"-- c\r", "x"}},
      {"'a''b' \"x\"\"y\"", {"'a''b'", "\"x\"\"y\""}},
      {"a<=>b N'x' @v $$ ; $$", {"a", "<=>", "b", "N'x'", "@v", "$$ ; $$"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> tokens;
    for (const auto& t : SQLFormatter::tokenize(unicode::toUTF16(c.input))) tokens.push_back(unicode::toUTF8(t));
    EXPECT_EQ(tokens, c.tokens) << c.input;
  }
}
