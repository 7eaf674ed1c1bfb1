/*
 * Checks the SQL text that the dialect base class builds, using three small dialects that each
 * override a few steps. PlainDialect supplies only identifier quoting and the limit clause, so
 * what it produces otherwise is the default behaviour. The other two derive from it and change one
 * area each, which shows that the shared builders call the overrides. Results are compared as
 * exact strings, so spacing and letter case count; no SQL is run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelPlatform/CivilTime.h"

using namespace orvel;
using V = OrvelValue;

namespace {
// Double-quoted identifiers and LIMIT: every default left in place.
struct PlainDialect : SQLDialect {
  std::string quoteIdentifier(std::string_view id) const override {
    std::string out = "\"";
    for (char c : id) {
      // A quote inside the name is doubled, so a"b becomes "a""b" and cannot end the identifier
      // early.
      if (c == '"') out.push_back('"');
      out.push_back(c);
    }
    return out + "\"";
  }
  std::string limitClause(long long n) const override { return "LIMIT " + std::to_string(n); }
};

// Square brackets and a limit that needs an ORDER BY, like a server that fetches by offset.
struct BracketDialect : PlainDialect {
  std::string quoteIdentifier(std::string_view id) const override { return "[" + std::string(id) + "]"; }
  // Makes select add ORDER BY (SELECT NULL) when there is a limit but no order.
  bool requiresOrderByForLimit() const override { return true; }
};

// Overrides the escaping step and accepts offsets, as engines with backslash escapes do.
struct EscapingDialect : PlainDialect {
  std::string quotedStringLiteral(std::string_view text) const override {
    std::string out = "'";
    for (char c : text) {
      // Quotes and backslashes are both written twice, so C:\new becomes 'C:\\new'. An engine that
      // treats the backslash as an escape then reads a single one back.
      if (c == '\'' || c == '\\') out.push_back(c);
      out.push_back(c);
    }
    return out + "'";
  }
  bool timestampLiteralsTakeOffset() const override { return true; }
  std::string boolLiteral(bool b) const override { return b ? "1" : "0"; }
};

// Builds an instant from UTC calendar fields; the last argument is microseconds, so 123000 means
// .123 seconds.
Instant at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int us = 0) {
  return Instant(std::chrono::microseconds(civil::toMicroseconds({y, mo, d, h, mi, s, us})));
}
}  // namespace

TEST(SQLDialect, Literals) {
  PlainDialect d;
  struct Case {
    V value;
    const char* expected;
  };
  // A decimal is carried as text, so it is written bare only if it has the shape of a number: "5."
  // and "+2E-3" pass, while "1e" and "1.2.3" are quoted as strings. That keeps "1; DROP TABLE t"
  // inside quotes. Binary values are given with an explicit length because their first byte is
  // zero, which would otherwise end the string at once. An unknown value is written as its text
  // form when it has one, and as a hex blob when it does not.
  const Case cases[] = {
      {V::null(), "NULL"},
      {V::fromBool(true), "TRUE"},
      {V::fromInt(-12), "-12"},
      {V::fromDouble(1.0), "1.0"},
      {V::fromDouble(0.1), "0.1"},
      {V::fromDouble(INFINITY), "'Infinity'"},
      {V::fromDouble(-INFINITY), "'-Infinity'"},
      {V::fromDouble(NAN), "'NaN'"},
      {V::fromDouble(-0.0), "'-0'"},  // a bare -0 would be the integer zero
      {V::fromDouble(0.0), "0.0"},
      {V::decimal("12.50"), "12.50"},
      {V::decimal("-3"), "-3"},
      {V::decimal("1e10"), "1e10"},
      {V::decimal(".5"), ".5"},
      {V::decimal("5."), "5."},
      {V::decimal("+2E-3"), "+2E-3"},
      {V::decimal("1--"), "'1--'"},
      {V::decimal("+-"), "'+-'"},
      {V::decimal("12,5"), "'12,5'"},
      {V::decimal(""), "''"},
      {V::decimal("NaN"), "'NaN'"},
      {V::decimal("1.2.3"), "'1.2.3'"},
      {V::decimal("1e"), "'1e'"},
      {V::decimal("1; DROP TABLE t"), "'1; DROP TABLE t'"},
      {V::text("it's"), "'it''s'"},
      {V::text("C:\\new"), "'C:\\new'"},
      {V::json("{\"a\":\"'\"}"), "'{\"a\":\"''\"}'"},
      {V::bytes(std::string("\x00\xAB", 2)), "X'00ab'"},
      {V::bytes(""), "X''"},
      {V::unknown(std::string("\x00\xAB", 2), "geometry"), "X'00ab'"},
      {V::unknown(std::string("\x00\xAB", 2), "_text", "{it's,\"a b\"}"), "'{it''s,\"a b\"}'"},
      {V::date({2024, 3, 5}), "'2024-03-05'"},
      {V::timestamp(at(2024, 3, 5), true), "'2024-03-05 00:00:00.000'"},
      {V::timestamp(at(2024, 3, 5), false), "'2024-03-05 00:00:00.000'"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 123000), false), "'2024-03-05 14:07:09.123'"},
      {V::timestamp(at(2024, 3, 5, 14, 7, 9, 123456), false), "'2024-03-05 14:07:09.123456'"},
      {V::uuid(*Uuid::parse("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11")), "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'"},
  };
  // Prints the expected text on failure, since the loop gives no other sign of which case broke.
  for (const auto& c : cases) EXPECT_EQ(d.literal(c.value), c.expected) << c.expected;
}

TEST(SQLDialect, TheEscapingStepAndOffsetsComeFromTheDialect) {
  EscapingDialect d;
  // stringLiteral and literal both have to pass through the overridden quoting step; if either
  // kept its own escaping, the backslash would stay single.
  EXPECT_EQ(d.stringLiteral("C:\\new"), "'C:\\\\new'");
  EXPECT_EQ(d.literal(V::text("ends\\")), "'ends\\\\'");
  EXPECT_EQ(d.literal(V::text("it's")), "'it''s'");
  EXPECT_EQ(d.literal(V::fromBool(false)), "0");
  // The offset needs both a dialect that accepts it and a value flagged true; the next line has
  // the flag false and gets none. Four microseconds need six digits, .000004, while whole
  // milliseconds are written with three.
  EXPECT_EQ(d.literal(V::timestamp(at(2024, 3, 5, 1, 2, 3, 4), true)), "'2024-03-05 01:02:03.000004+00:00'");
  EXPECT_EQ(d.literal(V::timestamp(at(2024, 3, 5, 1, 2, 3), false)), "'2024-03-05 01:02:03.000'");
}

TEST(SQLDialect, DefaultsOfTheRequirements) {
  PlainDialect d;
  EXPECT_FALSE(d.requiresOrderByForLimit());
  EXPECT_EQ(d.explainPrefix(true), "EXPLAIN ANALYZE");
  EXPECT_EQ(d.explainPrefix(false), "EXPLAIN");
  EXPECT_EQ(d.blobLiteral(std::string("\x00\xAB", 2)), "X'00ab'");
  EXPECT_EQ(d.truncateSQL({std::nullopt, "t"}), "TRUNCATE TABLE \"t\";");
  EXPECT_EQ(d.truncateSQL({"s", "t"}), "TRUNCATE TABLE \"s\".\"t\";");
  EXPECT_EQ(d.beginTransactionSQL(), "BEGIN");
  // The statements for sessions, users and grants have no common form, so by default they come
  // back empty and a caller must test the result before using it.
  EXPECT_FALSE(d.processListSQL());
  EXPECT_FALSE(d.killSessionSQL("1"));
  EXPECT_FALSE(d.listUsersSQL());
  EXPECT_FALSE(d.createUserSQL("u", "p", std::nullopt));
  EXPECT_FALSE(d.alterUserPasswordSQL("u", "p", std::nullopt));
  EXPECT_FALSE(d.dropUserSQL("u", std::nullopt));
  EXPECT_FALSE(d.grantSQL("SELECT", "t", "u", std::nullopt));
  EXPECT_FALSE(d.revokeSQL("SELECT", "t", "u", std::nullopt));
  EXPECT_FALSE(d.listGrantsSQL("u", std::nullopt));
}

TEST(SQLDialect, QualifiedNamesAndSelects) {
  PlainDialect plain;
  BracketDialect brackets;
  // Without a container the name stands alone, with no leading dot.
  EXPECT_EQ(plain.qualifiedName({std::nullopt, "a\"b"}), "\"a\"\"b\"");
  EXPECT_EQ(plain.qualifiedName({"", "t"}), "\"\".\"t\"");  // an empty container still counts

  struct Case {
    const SQLDialect* dialect;
    TableRef table;
    std::optional<std::string> where;
    std::optional<OrderBy> order;
    std::optional<long long> limit;
    const char* expected;
  };
  // A given order replaces the (SELECT NULL) filler, which appears only for the dialect that
  // requires an order. A filter of just spaces and tabs drops the WHERE, but a real filter is
  // copied unchanged: " a = 1 " keeps its outer spaces, hence the double spaces in the expected
  // text.
  const Case cases[] = {
      {&brackets, {"d", "t"}, "x > 1", OrderBy{"x", false}, 1000, "SELECT * FROM [d].[t] WHERE x > 1 ORDER BY [x] DESC LIMIT 1000"},
      {&brackets, {std::nullopt, "t"}, std::nullopt, std::nullopt, 10, "SELECT * FROM [t] ORDER BY (SELECT NULL) LIMIT 10"},
      {&plain, {std::nullopt, "t"}, "  \t ", std::nullopt, std::nullopt, "SELECT * FROM \"t\""},
      {&plain, {std::nullopt, "t"}, "\n", std::nullopt, std::nullopt, "SELECT * FROM \"t\" WHERE \n"},
      {&plain, {std::nullopt, "t"}, " a = 1 ", OrderBy{"a", true}, 5, "SELECT * FROM \"t\" WHERE  a = 1  ORDER BY \"a\" ASC LIMIT 5"},
      {&plain, {std::nullopt, "t"}, std::nullopt, std::nullopt, 5, "SELECT * FROM \"t\" LIMIT 5"},
  };
  // Calls go through the base pointer, so the shared select must reach each dialect's own quoting.
  for (const auto& c : cases) EXPECT_EQ(c.dialect->select(c.table, c.where, c.order, c.limit), c.expected);
  EXPECT_EQ(plain.selectAll({std::nullopt, "t"}, 3), "SELECT * FROM \"t\" LIMIT 3");
  // A later page skips the rows of the pages before it.
  EXPECT_EQ(plain.select({std::nullopt, "t"}, std::nullopt, OrderBy{"a", true}, 5, 10),
            "SELECT * FROM \"t\" ORDER BY \"a\" ASC LIMIT 5 OFFSET 10");
  // A page order over several columns, the user's column before the key that breaks ties.
  EXPECT_EQ(plain.select({std::nullopt, "t"}, std::nullopt, std::vector<OrderBy>{{"b", false}, {"a\"x", true}}, 5, 10),
            "SELECT * FROM \"t\" ORDER BY \"b\" DESC, \"a\"\"x\" ASC LIMIT 5 OFFSET 10");
  // An empty list of orders counts as no order, so the filler is added here too instead of a bare
  // ORDER BY.
  EXPECT_EQ(brackets.select({std::nullopt, "t"}, std::nullopt, std::vector<OrderBy>{}, 10),
            "SELECT * FROM [t] ORDER BY (SELECT NULL) LIMIT 10");
}

// A session id is one or more ASCII digits and nothing else: signs, spaces and digits from other
// scripts are refused, and so is the empty string.
TEST(SQLDialect, SessionIDs) {
  for (const char* ok : {"12345", "0"}) EXPECT_TRUE(SQLDialect::isValidSessionID(ok)) << ok;
  for (const char* bad : {"", "-1", "12 34", "1;DROP", "\xD9\xA3", "\xEF\xBC\x91"})  // Arabic-Indic and full-width digits
    EXPECT_FALSE(SQLDialect::isValidSessionID(bad)) << bad;
}
