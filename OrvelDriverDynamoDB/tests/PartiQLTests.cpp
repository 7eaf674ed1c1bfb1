/*
 * Checks the two text-producing parts of the PartiQL support: PartiQLDialect, which quotes names,
 * writes literals and builds statements, and PartiQLInsertRewriter, which turns a SQL-style
 * one-row INSERT into PartiQL's VALUE {...} form. The rewriter returns its input unchanged
 * whenever the statement does not fit the expected pattern, so both outcomes are listed.
 */
#include <gtest/gtest.h>

#include "OrvelDriverDynamoDB/PartiQLDialect.h"
#include "OrvelDriverDynamoDB/PartiQLInsertRewriter.h"

namespace orvel {
namespace {

TEST(PartiQLDialectTest, Texts) {
  const PartiQLDialect d;
  EXPECT_EQ(d.quoteIdentifier("Music"), "\"Music\"");
  // A double quote inside a name is doubled: a"b becomes "a""b".
  EXPECT_EQ(d.quoteIdentifier("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(d.quoteIdentifier(""), "\"\"");
  EXPECT_EQ(d.limitClause(100), "");
  EXPECT_FALSE(d.requiresOrderByForLimit());
  EXPECT_EQ(d.boolLiteral(true), "TRUE");
  EXPECT_EQ(d.boolLiteral(false), "FALSE");
  EXPECT_EQ(d.blobLiteral(std::string("\x0a\xff", 2)), "X'0aff'");
  EXPECT_EQ(d.blobLiteral(""), "X''");
  EXPECT_EQ(d.explainPrefix(true), "EXPLAIN ANALYZE");
  EXPECT_EQ(d.explainPrefix(false), "EXPLAIN");
  // nullopt tells the caller that the dialect has no statement for the operation. This holds for
  // the process list, sessions, users and grants alike.
  EXPECT_EQ(d.processListSQL(), std::nullopt);
  EXPECT_EQ(d.killSessionSQL("1"), std::nullopt);
  EXPECT_EQ(d.listUsersSQL(), std::nullopt);
  EXPECT_EQ(d.createUserSQL("u", "p", std::nullopt), std::nullopt);
  EXPECT_EQ(d.dropUserSQL("u", std::nullopt), std::nullopt);
  EXPECT_EQ(d.grantSQL("ALL", "t", "u", std::nullopt), std::nullopt);
  EXPECT_EQ(d.listGrantsSQL("u", std::nullopt), std::nullopt);
  EXPECT_EQ(d.truncateSQL({std::nullopt, "Music"}), "TRUNCATE TABLE \"Music\";");
  EXPECT_EQ(d.qualifiedName({"db", "Music"}), "\"db\".\"Music\"");
  // The limit of 10 does not appear, because limitClause() is empty; the space before it remains
  // at the end. The false in OrderBy gives DESC.
  EXPECT_EQ(d.select({std::nullopt, "Music"}, "Artist = 'Acme'", OrderBy{"Year", false}, 10),
            "SELECT * FROM \"Music\" WHERE Artist = 'Acme' ORDER BY \"Year\" DESC ");
}

TEST(PartiQLInsertRewriterTest, RewritesOneRowInsertsAndLeavesEverythingElse) {
  // Column names change from identifiers to string keys, so their escaping changes too: "a""b"
  // becomes 'a"b' and "It's" becomes 'It''s'. Unquoted column names are accepted, and the table
  // name keeps its quotes. Values are copied as written, and commas inside string literals do not
  // separate them. Surrounding whitespace is dropped. Empty lists count as one empty name with one
  // empty value.
  const std::vector<std::pair<std::string, std::string>> rewritten{
      {R"(INSERT INTO "Music" ("Artist", "SongTitle") VALUES ('Acme', 'Hello'))",
       R"(INSERT INTO "Music" VALUE {'Artist': 'Acme', 'SongTitle': 'Hello'})"},
      {R"(insert into "Music" ( "Artist", "SongTitle") values('Acme', 'Hello'))",
       R"(INSERT INTO "Music" VALUE {'Artist': 'Acme', 'SongTitle': 'Hello'})"},
      {"  \n" R"(INSERT INTO "Music" ("Artist") VALUES ('Acme'))" "\n ",
       R"(INSERT INTO "Music" VALUE {'Artist': 'Acme'})"},
      {R"(INSERT INTO "Mu""sic" ("It's", "a""b", Artist) VALUES (1, NULL, TRUE))",
       R"(INSERT INTO "Mu""sic" VALUE {'It''s': 1, 'a"b': NULL, 'Artist': TRUE})"},
      {R"(INSERT INTO "T" ("a", "b") VALUES ('a,b', 'it''s, fine'))",
       R"(INSERT INTO "T" VALUE {'a': 'a,b', 'b': 'it''s, fine'})"},
      {R"(INSERT INTO "T" ("a") VALUES ((1 + 2)))", R"(INSERT INTO "T" VALUE {'a': (1 + 2)})"},
      {R"(INSERT INTO "T" () VALUES ())", R"(INSERT INTO "T" VALUE {'': })"},
  };
  for (const auto& [input, expected] : rewritten) EXPECT_EQ(PartiQLInsertRewriter::rewrite(input), expected) << input;

  // Among the forms left alone are an unquoted table name, a second space after INTO, a missing
  // column list, several rows, a trailing semicolon, a SELECT source, unbalanced quotes or
  // parentheses, and two names with one value. Leading whitespace is kept here, unlike in a
  // rewritten statement.
  const std::vector<std::string> unchanged{
      R"(INSERT INTO Music ("Artist") VALUES ('Acme'))",
      R"(INSERT INTO  "Music" ("Artist") VALUES ('Acme'))",
      R"(INSERT INTO "Music" VALUES ('Acme'))",
      R"(INSERT INTO "Music" ("Artist") VALUES ('Acme'), ('Other'))",
      R"(INSERT INTO "Music" ("Artist") VALUES ('Acme');)",
      R"(INSERT INTO "Music" ("Artist", "SongTitle") VALUES ('Acme'))",
      R"(INSERT INTO "Music" ("Artist") SELECT * FROM "Other")",
      R"(INSERT INTO "T" ("a", "b") VALUES ('x', [1, 2]))",
      R"(INSERT INTO "Music ("Artist") VALUES ('Acme'))",
      R"(INSERT INTO "Music" ("Artist") VALUES ('Acme')",
      "   " R"(INSERT INTO "Music" VALUE {'Artist': 'Acme'})",
      R"(UPDATE "Music" SET "Year" = 1 WHERE "Artist" = 'Acme')",
      R"(DELETE FROM "Music" WHERE "Artist" = 'Acme')",
      R"(SELECT * FROM "Music")",
      "",
  };
  for (const auto& input : unchanged) EXPECT_EQ(PartiQLInsertRewriter::rewrite(input), input) << input;
}

}  // namespace
}  // namespace orvel
