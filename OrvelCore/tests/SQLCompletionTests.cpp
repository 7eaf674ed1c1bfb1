/*
 * Runs short SQL scripts through CompletionProvider and checks which suggestions come back, in
 * which order and with which details. A script marks its caret with a bar, which complete() or
 * completeOn() takes out before asking for suggestions over a small fixed schema. The first tests
 * leave the lexer rules out; the engine tests build them per driver, because quotes, comments and
 * statement ends differ between engines. The building blocks (token prefix, previous word, alias
 * map, ranking, match offsets, quoting) are also called directly. Some expectations are positions
 * in the full list, so a change to the vocabularies or to the shared schema can shift them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OrvelCore/SQLCompletion.h"
#include "OrvelCore/SQLVocabularies.h"
#include "OrvelPlatform/Unicode.h"

using namespace orvel;
using Suggestion = CompletionProvider::Suggestion;

namespace {

// The order and spelling matter to the tests. "Users" stands after "users" so that it is the one
// dropped as a duplicate, and the function, procedure and trigger contain "us" or "re" but must
// stay out of table contexts. GeneralContext finds these objects by position, so adding or moving
// one here means updating its indexes.
const std::vector<SchemaObject> kObjects{
    {SchemaObjectKind::table, "users", std::nullopt},
    {SchemaObjectKind::table, "orders", std::nullopt},
    {SchemaObjectKind::view, "user_stats", std::nullopt},
    {SchemaObjectKind::function, "username_of", std::nullopt},
    {SchemaObjectKind::table, "items", std::nullopt},
    {SchemaObjectKind::table, "Users", std::nullopt},
    {SchemaObjectKind::procedure, "refresh", std::nullopt},
    {SchemaObjectKind::trigger, "users_audit", std::nullopt},
};

// "id" is in two tables, to show that equal column names of different tables both survive, while
// "total" is in one only. The key "X" is upper case and names no object in kObjects, so a
// qualifier "x" can reach it only through a lookup that ignores case.
const CompletionProvider::ColumnMap kColumns{
    {"users", {"id", "name", "email"}},
    {"orders", {"id", "user_id", "total"}},
    {"X", {"x_col"}},
};

// The caret is where "|" stands; it is removed from the script.
std::vector<Suggestion> complete(std::u16string script, const std::vector<std::string>& builtins = {},
                                 const std::vector<std::string>& statements = {}) {
  // A script without a bar has its caret at the end. With one, the bar is erased first, so its old
  // index becomes the caret offset: in "SELECT u.na| FROM users u" that is 11, just after "na".
  const std::size_t caret = script.find(u'|');
  if (caret != std::u16string::npos) script.erase(caret, 1);
  return CompletionProvider::suggestions(script, caret == std::u16string::npos ? script.size() : caret, kObjects,
                                         kColumns, builtins, statements);
}

// Keeps order and duplicates, so comparing the result with a list checks the ranking as well as
// the membership.
std::vector<std::string> texts(const std::vector<Suggestion>& suggestions) {
  std::vector<std::string> out;
  for (const auto& s : suggestions) out.push_back(s.text());
  return out;
}

// True for an empty list too, so a caller that needs suggestions to exist has to check that
// separately.
bool allOfKind(const std::vector<Suggestion>& suggestions, Suggestion::Kind kind) {
  return std::all_of(suggestions.begin(), suggestions.end(), [&](const auto& s) { return s.kind() == kind; });
}

}  // namespace

// After a word that calls for a table, the list holds tables and views only: "us" brings "users"
// and "user_stats" but not the function "username_of". Views count as Kind::table here.
TEST(SQLCompletion, TableContexts) {
  struct Case {
    std::u16string script;
    std::vector<std::string> tables;
  };
  // Names that start with the prefix come before names that merely contain it, and within each
  // group the schema order stays. For "s" no name starts with it and all four contain it, so they
  // appear as listed in kObjects. "zz" matches nothing and gives an empty list, with no fall back
  // to keywords.
  const Case cases[] = {
      {u"SELECT * FROM us", {"users", "user_stats"}},
      {u"SELECT * FROM ", {"users", "orders", "user_stats", "items"}},  // "Users" collapses into "users"
      {u"SELECT * FROM ord", {"orders"}},
      {u"SELECT * FROM ers", {"users", "orders"}},
      {u"INSERT INTO ", {"users", "orders", "user_stats", "items"}},
      {u"update ", {"users", "orders", "user_stats", "items"}},
      {u"DROP TABLE it", {"items"}},
      {u"CREATE VIEW ", {"users", "orders", "user_stats", "items"}},
      {u"SELECT * FROM a LEFT JOIN s", {"users", "orders", "user_stats", "items"}},
      {u"SELECT * FROM users;\nSELECT * FROM zz", {}},
  };
  for (const auto& c : cases) {
    const auto result = complete(c.script);
    EXPECT_TRUE(allOfKind(result, Suggestion::Kind::table)) << unicode::toUTF8(c.script);
    EXPECT_EQ(texts(result), c.tables) << unicode::toUTF8(c.script);
  }
}

// A name and a dot before the caret narrow the list to the columns of one table, found through an
// alias, a table name or directly as a key of the column map. The tables may stand after the
// caret, as they do in these scripts.
TEST(SQLCompletion, QualifiedColumns) {
  struct Case {
    std::u16string script;
    std::vector<std::string> columns;
    std::string table;
  };
  // In the "u.e" case "email" starts with the prefix and "name" only contains it, so "name" comes
  // second and "id" drops out. In the last case both statements define u; the caret is in the
  // first, so u means users and gives "id", "email". Had orders been used, "user_id" would appear.
  const Case cases[] = {
      {u"SELECT u.na| FROM users u", {"name"}, "users"},
      {u"SELECT u.| FROM users u", {"id", "name", "email"}, "users"},
      {u"SELECT o.| FROM users AS u, orders o JOIN items i ON", {"id", "user_id", "total"}, "orders"},
      {u"SELECT u.e| FROM users AS u, orders o", {"email", "name"}, "users"},
      {u"SELECT x.| FROM users", {"x_col"}, "x"},            // used as typed; keys ignore case
      {u"SELECT zz.| FROM users", {}, ""},                   // no such key
      {u"SELECT users.i| FROM users WHERE id = 1", {"id", "email"}, "users"},
      {u"SELECT u.i| FROM users u; SELECT 1 FROM orders u", {"id", "email"}, "users"},
  };
  for (const auto& c : cases) {
    const auto result = complete(c.script);
    EXPECT_TRUE(allOfKind(result, Suggestion::Kind::column)) << unicode::toUTF8(c.script);
    EXPECT_EQ(texts(result), c.columns) << unicode::toUTF8(c.script);
    // For columns the detail is the name of the table. An empty result skips this loop, so the
    // empty table name in the "zz" case is never compared.
    for (const auto& s : result) {
      EXPECT_EQ(s.tableName(), c.table);
      EXPECT_EQ(s.detail(), c.table);
      EXPECT_EQ(s.iconName(), "cylinder.split.1x2");
    }
  }
  // A quoted name before the dot qualifies as the name it quotes.
  EXPECT_EQ(texts(complete(u"SELECT \"users\".| FROM users")), (std::vector<std::string>{"id", "name", "email"}));
}

TEST(SQLCompletion, GeneralContext) {
  const auto& keywords = CompletionProvider::keywords();
  // Stops the test on a mismatch, since the positions used below all count on exactly 133
  // keywords.
  ASSERT_EQ(keywords.size(), 133u);
  EXPECT_EQ(keywords.front(), "SELECT");
  EXPECT_EQ(keywords.back(), "CALL");

  // Caret at 0: everything, de-duplicated, in collection order.
  const auto all = complete(u"|SELECT 1", SQLBuiltins::functions(DriverID::sqlite),
                            SQLStatements::statements(DriverID::sqlite));
  ASSERT_GT(all.size(), 133u);
  // Keywords fill positions 0 to 132 in their own order, so nothing collected later may displace
  // one.
  for (std::size_t i = 0; i < 133; ++i) EXPECT_EQ(all[i], Suggestion::keyword(keywords[i]));
  const auto allTexts = texts(all);
  // "ANALYZE" of the SQLite statements collapses into the keyword; "COALESCE" is a keyword and a built-in.
  EXPECT_EQ(std::count(allTexts.begin(), allTexts.end(), "ANALYZE"), 1);
  // Duplicates are judged by kind as well as text, which is why the keyword and the built-in both
  // stay.
  EXPECT_EQ(std::count(allTexts.begin(), allTexts.end(), "COALESCE"), 2);
  // SQLite has seven statements; "ANALYZE" is already a keyword, so the other six take positions
  // 133 to 138.
  EXPECT_EQ(all[133], Suggestion::keyword("PRAGMA"));
  EXPECT_EQ(all[138], Suggestion::keyword("EXPLAIN QUERY PLAN"));
  // Templates follow the statements. Their text is the short trigger word, while templateText()
  // holds the SQL it stands for.
  EXPECT_EQ(all[139].text(), "crview");
  EXPECT_EQ(all[139].detail(), "CREATE VIEW template");
  EXPECT_EQ(all[140].templateText(),
            "CREATE OR REPLACE FUNCTION func_name()\nRETURNS void AS $$\nBEGIN\n    -- Function logic\nEND;\n$$ "
            "LANGUAGE plpgsql;");
  // Objects are grouped by kind and do not follow kObjects strictly: the four distinct tables and
  // views take 142 to 145, then come the function, the procedure and the trigger at 146 to 148.
  // That is why "items", listed after "username_of", still precedes it.
  EXPECT_EQ(all[142], Suggestion::table("users"));
  EXPECT_EQ(all[146], Suggestion::routine("username_of", SchemaObjectKind::function));
  EXPECT_EQ(all[147].iconName(), "gearshape.2");
  EXPECT_EQ(all[148].iconName(), "bolt");
  EXPECT_EQ(all[148].detail(), "trigger");
  EXPECT_EQ(all[149], Suggestion::builtin("COALESCE"));
  EXPECT_EQ(all[149].detail(), "built-in");

  // Starts-with before contains; keywords first.
  const auto sel = texts(complete(u"sel"));
  // front() on an empty vector is undefined, so the test must stop here if nothing was suggested.
  ASSERT_FALSE(sel.empty());
  EXPECT_EQ(sel.front(), "SELECT");

  // WHERE gives the general context, with the columns of the statement's tables.
  const auto where = complete(u"SELECT * FROM users u JOIN orders o ON u.id = o.user_id WHERE to");
  // "total" belongs to the joined table, so this also shows that columns are gathered from each
  // joined table and not just the first.
  EXPECT_NE(std::find(where.begin(), where.end(), Suggestion::column("total", "orders")), where.end());
  const auto whereTexts = texts(where);
  EXPECT_EQ(std::count(whereTexts.begin(), whereTexts.end(), "total"), 1);
  // Both tables have an "id". The two suggestions differ in their table and must not collapse into
  // one.
  const auto ids = complete(u"SELECT * FROM users u JOIN orders o WHERE i");
  EXPECT_NE(std::find(ids.begin(), ids.end(), Suggestion::column("id", "users")), ids.end());
  EXPECT_NE(std::find(ids.begin(), ids.end(), Suggestion::column("id", "orders")), ids.end());
}

TEST(SQLCompletion, TokenPrefixAndPreviousWord) {
  struct Case {
    std::u16string script;
    std::size_t cursor;
    std::string prefix;
    std::optional<std::string> qualifier;
  };
  // Cursors count UTF-16 units: in "x😀ab" the emoji takes two, so the end is 5, and it also ends
  // the word, leaving "ab". A cursor past the end is clamped, as 99 is for "abc". Only the name
  // right before the dot qualifies, so "s.t.x" gives "t", and a doubled quote inside a quoted name
  // stands for one quote.
  const Case cases[] = {
      {u"SELECT na", 9, "na", std::nullopt},
      {u"SELECT u.na", 11, "na", "u"},
      {u"SELECT u.", 9, "", "u"},
      {u"SELECT .x", 9, "x", std::nullopt},
      {u"SELECT \"u\".x", 12, "x", "u"},
      {u"SELECT \"a\"\"b\".x", 15, "x", "a\"b"},
      {u"SELECT s.\"My Table\".", 20, "", "My Table"},
      {u"SELECT s.t.x", 12, "x", "t"},
      {u"SELECT 'u'.x", 12, "x", std::nullopt},  // a string qualifies nothing
      {u"SELECT u..x", 11, "x", std::nullopt},
      {u"abc", 0, "", std::nullopt},
      {u"abc", 99, "abc", std::nullopt},
      {u"SELECT t_1.café", 15, "café", "t_1"},
      {u"x😀ab", 5, "ab", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto token = CompletionProvider::currentTokenPrefix(c.script, c.cursor);
    EXPECT_EQ(token.prefix, c.prefix) << unicode::toUTF8(c.script);
    EXPECT_EQ(token.qualifier, c.qualifier) << unicode::toUTF8(c.script);
  }
  // The third argument is the word being typed, which must not count as its own predecessor. It is
  // compared without regard to case: with "from" typed, "count(a,FROM" yields "a", stepping over
  // the comma. With an empty prefix the nearest word itself is the answer.
  EXPECT_EQ(CompletionProvider::previousSignificantWord(u"SELECT * FROM us", 16, "us"), "FROM");
  EXPECT_EQ(CompletionProvider::previousSignificantWord(u"count(a,FROM", 12, "from"), "a");
  EXPECT_EQ(CompletionProvider::previousSignificantWord(u"FROM ", 5, ""), "FROM");
  EXPECT_EQ(CompletionProvider::previousSignificantWord(u"FROM", 4, "FROM"), std::nullopt);
  EXPECT_EQ(CompletionProvider::previousSignificantWord(u"", 0, ""), std::nullopt);
}

// aliasMap() gives lower-case keys for both aliases and table names, while the values keep the
// spelling of the known table list.
TEST(SQLCompletion, AliasMapAndReferencedTables) {
  const std::vector<std::string> tables{"users", "orders", "items", "Users", "public.accounts"};
  using Map = std::map<std::string, std::string>;
  struct Case {
    std::u16string statement;
    Map aliases;
  };
  // Where two known tables differ only in case, the first listed wins, so "Users" resolves to
  // "users". A second name that is itself a known table makes no alias, as in "users orders". A
  // schema-qualified table is found only with its schema. The map does not stop at a semicolon and
  // a later alias replaces an earlier one, so x ends as orders; callers that want one statement
  // must pass only that statement.
  const Case cases[] = {
      {u"SELECT * FROM users AS u, orders o JOIN items i ON u.id = i.uid",
       {{"users", "users"}, {"u", "users"}, {"orders", "orders"}, {"o", "orders"}, {"items", "items"}, {"i", "items"}}},
      {u"SELECT * FROM users WHERE id = 1", {{"users", "users"}}},
      {u"SELECT * FROM ghosts g", {}},
      {u"SELECT * FROM USERS", {{"users", "users"}}},
      {u"INSERT INTO users (a, b) VALUES (1, 2)", {{"users", "users"}}},  // a column list names no alias
      {u"SELECT * FROM \"Users\" AS \"U\", `items` i",
       {{"users", "users"}, {"u", "users"}, {"items", "items"}, {"i", "items"}}},
      {u"SELECT * FROM \"public\".\"accounts\" a", {{"public.accounts", "public.accounts"}, {"a", "public.accounts"}}},
      {u"SELECT * FROM /* users */ orders -- o\n o", {{"orders", "orders"}, {"o", "orders"}}},
      {u"UPDATE `orders` SET x = 1", {{"orders", "orders"}}},
      {u"SELECT * FROM users,orders", {{"users", "users"}, {"orders", "orders"}}},
      {u"SELECT * FROM users u, orders", {{"users", "users"}, {"u", "users"}, {"orders", "orders"}}},
      {u"SELECT * FROM users orders", {{"users", "users"}}},
      {u"SELECT * FROM public.accounts a", {{"public.accounts", "public.accounts"}, {"a", "public.accounts"}}},
      {u"SELECT * FROM accounts a", {}},
      {u"SELECT * FROM users x; SELECT * FROM orders x", {{"users", "users"}, {"orders", "orders"}, {"x", "orders"}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CompletionProvider::aliasMap(c.statement, tables), c.aliases) << unicode::toUTF8(c.statement);

  auto referenced = CompletionProvider::referencedTables(u"SELECT * FROM users u JOIN orders o ON true, items",
                                                         kObjects);
  // Sorted so that the check does not depend on the order in which tables are returned. Each table
  // appears once, although its name and its alias both lead to it.
  std::sort(referenced.begin(), referenced.end());
  EXPECT_EQ(referenced, (std::vector<std::string>{"orders", "users"}));
}

namespace {

SQLLexerRules rulesOf(DriverID engine) {
  SQLSessionMode mode;
  if (engine == DriverID::mysql) mode.mariaDB = true;
  return SQLLexerRules::forSession(engine, mode);
}

// Unlike complete(), this needs a bar in the script: without one, erase() gets npos and throws
// std::out_of_range. Built-ins and statements are left empty, so the engine reaches the result
// only through its lexer rules.
std::vector<Suggestion> completeOn(DriverID engine, std::u16string script,
                                   const std::vector<SchemaObject>& objects = kObjects,
                                   const CompletionProvider::ColumnMap& columns = kColumns) {
  const std::size_t caret = script.find(u'|');
  script.erase(caret, 1);
  return CompletionProvider::suggestions(script, caret, objects, columns, {}, {}, rulesOf(engine));
}

// Labels failures only. Any driver other than the first two reads as MariaDB, in line with
// rulesOf().
const char* engineName(DriverID engine) {
  return engine == DriverID::sqlite ? "SQLite" : engine == DriverID::postgres ? "PostgreSQL" : "MariaDB";
}

}  // namespace

// Inside a string, a quoted name or a comment, as the engine reads them, there is nothing
// to complete; right after one, and where the engine reads code, there is.
TEST(SQLCompletion, NothingInsideStringsAndCommentsOfTheEngine) {
  struct Case {
    DriverID engine;
    std::u16string script;
    bool code;
  };
  const Case cases[] = {
      {DriverID::sqlite, u"SELECT 'us|", false},
      {DriverID::sqlite, u"SELECT 'it''s us|", false},
      {DriverID::sqlite, u"SELECT 1 -- us|", false},
      {DriverID::sqlite, u"SELECT 1 --us|", false},
      {DriverID::sqlite, u"SELECT /* us|", false},
      {DriverID::sqlite, u"SELECT /* a */ us|", true},
      {DriverID::sqlite, u"SELECT [us|", false},
      {DriverID::sqlite, u"SELECT 'a' || us|", true},
      {DriverID::sqlite, u"SELECT 1 -- a\nFROM us|", true},
      {DriverID::sqlite, u"SELECT 'a|' FROM users", false},
      {DriverID::postgres, u"SELECT $$ us|", false},
      {DriverID::postgres, u"SELECT $f$ a $$ us|", false},
      {DriverID::postgres, u"SELECT $f$ a $f$ || us|", true},
      {DriverID::postgres, u"SELECT /* /* */ us|", false},
      {DriverID::postgres, u"SELECT /* /* */ */ us|", true},
      {DriverID::postgres, u"SELECT E'\\' us|", false},
      {DriverID::postgres, u"SELECT \"us|", false},
      {DriverID::postgres, u"SELECT 1 # us|", true},
      {DriverID::postgres, u"SELECT 1 -- a\rFROM us|", true},
      {DriverID::mysql, u"SELECT 1 # us|", false},
      {DriverID::mysql, u"SELECT 1 -- us|", false},
      {DriverID::mysql, u"SELECT 1 --us|", true},
      {DriverID::mysql, u"SELECT \"us|", false},
      {DriverID::mysql, u"SELECT 'a\\' us|", false},
      {DriverID::mysql, u"SELECT `us|", false},
      {DriverID::mysql, u"SELECT /*!50000 us|", true},
      {DriverID::mysql, u"SELECT /*M!100000 us|", true},
      {DriverID::mysql, u"SELECT 1 # a\nFROM us|", true},
  };
  for (const auto& c : cases) {
    const auto result = completeOn(c.engine, c.script);
    // completeOn() worked on its own copy, so the bar has to be taken out again to give inCode()
    // the same text and offset.
    std::u16string script = c.script;
    const std::size_t caret = script.find(u'|');
    script.erase(caret, 1);
    EXPECT_EQ(CompletionProvider::inCode(script, caret, rulesOf(c.engine)), c.code)
        << engineName(c.engine) << ": " << unicode::toUTF8(c.script);
    // The table "users" is the probe: wherever the caret is in code, these scripts allow it, so
    // its presence must agree with inCode().
    const bool offersUsers = std::find(result.begin(), result.end(), Suggestion::table("users")) != result.end();
    EXPECT_EQ(offersUsers, c.code) << engineName(c.engine) << ": " << unicode::toUTF8(c.script);
    // Outside code the whole list must be empty, keywords included, not merely without "users".
    if (!c.code) {
      EXPECT_TRUE(result.empty()) << engineName(c.engine) << ": " << unicode::toUTF8(c.script);
    }
  }
}

// The qualifier and the tables of the statement as the engine reads them: quoted names in
// the engine's quotes, comments skipped, the statement cut where the engine cuts it.
TEST(SQLCompletion, QualifiersAndStatementsOfTheEngine) {
  // "My Table" holds a blank, so it can only be written in quotes, and its columns are found only
  // if the engine's own quote characters are understood, both at the qualifier and after FROM.
  const std::vector<SchemaObject> objects{{SchemaObjectKind::table, "users", std::nullopt},
                                          {SchemaObjectKind::table, "My Table", std::nullopt}};
  const CompletionProvider::ColumnMap columns{{"users", {"id", "name"}}, {"My Table", {"a b", "c"}}};
  using Texts = std::vector<std::string>;
  const Texts mine{"a b", "c"};
  const Texts users{"id", "name"};
  struct Case {
    DriverID engine;
    std::u16string script;
    Texts columns;  // empty: not a list of columns
  };
  // The semicolons in "[a;b]", in the nested comment, in "$$;$$" and after "#" do not end the
  // statement. If one did, "FROM users u" behind it would be cut off and u would resolve to
  // nothing. On MariaDB double quotes make a string, so the same text that qualifies on the other
  // engines must not bring columns there.
  const Case cases[] = {
      {DriverID::sqlite, u"SELECT \"My Table\".| FROM \"My Table\"", mine},
      {DriverID::sqlite, u"SELECT [My Table].| FROM [My Table]", mine},
      {DriverID::sqlite, u"SELECT `My Table`.c| FROM `My Table`", {"c"}},
      {DriverID::sqlite, u"SELECT t.| FROM [My Table] AS t", mine},
      {DriverID::sqlite, u"SELECT u.|, [a;b] FROM users u", users},
      {DriverID::postgres, u"SELECT \"My Table\".| FROM \"My Table\"", mine},
      {DriverID::postgres, u"SELECT t.| FROM \"My Table\" t", mine},
      {DriverID::postgres, u"SELECT u.| /* /* */ ; */ FROM users u", users},
      {DriverID::postgres, u"SELECT u.| , $$;$$ FROM users u", users},
      {DriverID::mysql, u"SELECT `My Table`.| FROM `My Table`", mine},
      {DriverID::mysql, u"SELECT t.| FROM `My Table` t", mine},
      {DriverID::mysql, u"SELECT \"My Table\".| FROM users", {}},  // a string there
      {DriverID::mysql, u"SELECT u.| # note; more\nFROM users u", users},
  };
  for (const auto& c : cases) {
    const auto result = completeOn(c.engine, c.script, objects, columns);
    const std::string label = std::string(engineName(c.engine)) + ": " + unicode::toUTF8(c.script);
    if (c.columns.empty()) {
      // The emptiness test is needed because allOfKind() is true for an empty list, and an empty
      // list is acceptable here.
      EXPECT_FALSE(!result.empty() && allOfKind(result, Suggestion::Kind::column)) << label;
    } else {
      EXPECT_TRUE(allOfKind(result, Suggestion::Kind::column)) << label;
      EXPECT_EQ(texts(result), c.columns) << label;
    }
  }

  // After FROM the tables follow, a comment between them or not; a FROM in a comment is none.
  struct Previous {
    DriverID engine;
    std::u16string script;
    bool tables;
  };
  // "tables" tells whether the list must hold tables alone. Where it is false the only "from" is
  // inside a comment, so the general list is due, with at least one other kind in it.
  const Previous previous[] = {
      {DriverID::sqlite, u"SELECT * FROM /* which */ |", true},
      {DriverID::sqlite, u"SELECT 1 -- from\nus|", false},
      {DriverID::postgres, u"SELECT * FROM -- which\n|", true},
      {DriverID::postgres, u"SELECT * FROM /* a /* b */ */ u|", true},
      {DriverID::mysql, u"SELECT * FROM # which\n|", true},
      {DriverID::mysql, u"SELECT 1 # from\nus|", false},
  };
  for (const auto& c : previous) {
    const auto result = completeOn(c.engine, c.script, objects, columns);
    const std::string label = std::string(engineName(c.engine)) + ": " + unicode::toUTF8(c.script);
    // Without this stop an empty list would count as all tables and pass the cases that expect
    // them.
    ASSERT_FALSE(result.empty()) << label;
    EXPECT_EQ(allOfKind(result, Suggestion::Kind::table), c.tables) << label;
  }
}

// rank() drops entries that do not match, removes duplicates without regard to case and puts
// starts-with before contains.
TEST(SQLCompletion, RankAndDedupe) {
  const std::vector<Suggestion> input{
      Suggestion::keyword("SELECT"),     Suggestion::table("selections"), Suggestion::keyword("select"),
      Suggestion::builtin("SELECT"),     Suggestion::table("unselected"), Suggestion::table("other"),
      Suggestion::column("id", "a"),     Suggestion::column("id", "b"),   Suggestion::column("ID", "A"),
      Suggestion::routine("f", SchemaObjectKind::function), Suggestion::routine("f", SchemaObjectKind::procedure),
  };
  // "select" repeats the keyword and goes, while the built-in "SELECT" is another kind and stays.
  // "unselected" only contains the prefix and comes last, and "other" has no match.
  EXPECT_EQ(texts(CompletionProvider::rank(input, "SEL")),
            (std::vector<std::string>{"SELECT", "selections", "SELECT", "unselected"}));
  // An empty prefix matches everything, leaving 11 entries less two duplicates: the second
  // "select" and the column "ID" of "A", which equals "id" of "a". The two routines named "f"
  // differ in kind and both stay.
  EXPECT_EQ(CompletionProvider::rank(input, "").size(), 9u);
  EXPECT_EQ(CompletionProvider::rank(input, "zzz").size(), 0u);
}

TEST(SQLCompletion, MatchOffsetsAndQuoting) {
  using Offsets = std::vector<std::size_t>;
  // The letters need not be adjacent, only in order, and each takes the first free place: s at 0,
  // l at 2, t at 5. No match and an empty query both give an empty list.
  EXPECT_EQ(CompletionProvider::matchOffsets("slt", "SELECT"), (Offsets{0, 2, 5}));
  EXPECT_EQ(CompletionProvider::matchOffsets("xyz", "SELECT"), Offsets{});
  EXPECT_EQ(CompletionProvider::matchOffsets("", "SELECT"), Offsets{});
  EXPECT_EQ(CompletionProvider::matchOffsets("ee", "SELECT"), (Offsets{1, 3}));
  // Characters, not code units: the decomposed é is one character.
  EXPECT_EQ(CompletionProvider::matchOffsets("t", "cafe\u0301 t"), (Offsets{5}));

  // Lower-case ASCII letters, digits and underscores may stay bare unless a digit comes first.
  // "order" shows that the check looks at characters and not at the keyword list.
  for (const char* bare : {"users", "_tmp", "t1", "order", "a_b_9"})
    EXPECT_FALSE(CompletionProvider::identifierNeedsQuoting(bare)) << bare;
  // Upper case, a leading digit, punctuation, blanks, non-ASCII characters and the empty name all
  // call for quotes.
  for (const char* quoted : {"Users", "1t", "user-name", "user name", "", "naïve", "\xd9\xa3x"})
    EXPECT_TRUE(CompletionProvider::identifierNeedsQuoting(quoted)) << quoted;
}

TEST(SQLCompletion, Vocabularies) {
  // Each sum starts with the 13 functions shared by all drivers, followed by the driver's own
  // groups; a driver without any, such as redis, gets just the 13.
  EXPECT_EQ(SQLBuiltins::functions(DriverID::sqlite).size(), 13u + 22u);
  EXPECT_EQ(SQLBuiltins::functions(DriverID::postgres).size(), 13u + 44u + 11u + 12u);
  EXPECT_EQ(SQLBuiltins::functions(DriverID::mysql).size(), 13u + 41u + 4u);
  EXPECT_EQ(SQLBuiltins::functions(DriverID::redis).size(), 13u);
  EXPECT_EQ(SQLBuiltins::functions(DriverID::postgres).back(), "CANDLESTICK_AGG");
  EXPECT_EQ(SQLStatements::statements(DriverID::sqlite).size(), 7u);
  EXPECT_EQ(SQLStatements::statements(DriverID::postgres).size(), 11u);
  EXPECT_EQ(SQLStatements::statements(DriverID::mysql).size(), 15u);
  EXPECT_TRUE(SQLStatements::statements(DriverID::sqlserver).empty());
  EXPECT_EQ(SQLTypes::types(DriverID::sqlite).size(), 8u);
  EXPECT_EQ(SQLTypes::types(DriverID::postgres).size(), 33u);
  EXPECT_EQ(SQLTypes::types(DriverID::mysql).size(), 31u);
  EXPECT_EQ(SQLTypes::types(DriverID::mongodb).size(), 12u);
  const auto& keywords = CompletionProvider::keywords();
  // A set drops repeats, so equal sizes prove the keywords are distinct. GeneralContext relies on
  // it: a repeat would be removed there and move every later position.
  EXPECT_EQ(std::set<std::string>(keywords.begin(), keywords.end()).size(), 133u);
}
