/*
 * Checks on a live server that PostgreSQL values decode to the right OrvelValue and can be written
 * back. The first test sends a table of literals through a temporary table, compares the decoded
 * cells, then inserts them again as PostgresDialect literals. The other two cover values that
 * decode to the unknown kind: their raw bytes and type name, and the text the driver can make from
 * them. Temporary tables belong to one session, so a test must use the same connection throughout.
 */
#include <gtest/gtest.h>

#include "OrvelDriverPostgres/PostgresDialect.h"
#include "TestServer.h"

namespace orvel {
namespace {

using namespace std::chrono;

Instant at(sys_days day, microseconds timeOfDay) { return Instant(day) + timeOfDay; }

// One column of the test table: the type used in CREATE TABLE, the SQL literal inserted, the type
// name the driver must report, and the cell it must decode to.
struct TypeCase {
  const char* type;
  const char* literal;
  const char* declaredType;
  OrvelValue expected;
  bool literalRoundTrips;  // can the dialect's literal of the value be inserted back?
};

// The cases sit at edges where a decoder slips: the lowest int2 and int8 and the highest int4, a
// numeric with more digits than a double holds, and one whose trailing zeros must survive
// (-0.00012300). Some expected values differ from the literal because the server changes them:
// char(3) pads 'ab' to "ab ", and jsonb reorders its keys.
std::vector<TypeCase> typeCases() {
  const sys_days day = year{2024} / 3 / 5;
  // Parsed from upper case while the SQL literal is lower case, so the comparison must not depend
  // on the case of the hex digits.
  const auto uuid = *Uuid::parse("A0EEBC99-9C0B-4EF8-BB6D-6BB9BD380A11");
  // A timestamptz is expected as a UTC instant: 14:07:09 at +02 becomes 12:07:09. The plain
  // timestamp keeps its 14:07:09, and the flag passed to OrvelValue::timestamp tells the two
  // apart.
  return {
      {"bool", "true", "BOOLEAN", OrvelValue::fromBool(true), true},
      {"int2", "-32768", "SMALLINT", OrvelValue::fromInt(-32768), true},
      {"int4", "2147483647", "INTEGER", OrvelValue::fromInt(2147483647), true},
      {"int8", "-9223372036854775808", "BIGINT", OrvelValue::fromInt(INT64_MIN), true},
      {"float4", "1.5", "REAL", OrvelValue::fromDouble(1.5), true},
      {"float8", "0.1", "DOUBLE PRECISION", OrvelValue::fromDouble(0.1), true},
      {"numeric", "'1234567890123456789012345678901234567890.0123456789'", "NUMERIC",
       OrvelValue::decimal("1234567890123456789012345678901234567890.0123456789"), true},
      {"numeric", "'-0.00012300'", "NUMERIC", OrvelValue::decimal("-0.00012300"), true},
      {"numeric", "'NaN'", "NUMERIC", OrvelValue::decimal("NaN"), true},
      {"numeric", "'-Infinity'", "NUMERIC", OrvelValue::decimal("-Infinity"), true},
      {"text", "'h\xC3\xA9llo'", "TEXT", OrvelValue::text("h\xC3\xA9llo"), true},
      {"varchar(10)", "'it''s'", "VARCHAR", OrvelValue::text("it's"), true},
      {"char(3)", "'ab'", "CHARACTER", OrvelValue::text("ab "), true},
      {"name", "'pg_name'", "NAME", OrvelValue::text("pg_name"), true},
      {"bytea", "'\\x00ff10'", "BYTEA", OrvelValue::bytes(std::string("\x00\xff\x10", 3)), true},
      {"uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "UUID", OrvelValue::uuid(uuid), true},
      {"date", "'2024-03-05'", "DATE", OrvelValue::date({2024, 3, 5}), true},
      // Times and intervals keep the server's own text, which reads back as the same value.
      {"time", "'13:14:15.5'", "TIME", OrvelValue::text("13:14:15.5"), true},
      {"timetz", "'13:14:15-03:30'", "TIMETZ", OrvelValue::text("13:14:15-03:30"), true},
      {"interval", "'-2 years 3 days -00:00:00.25'", "INTERVAL", OrvelValue::text("-2 years +3 days -00:00:00.25"), true},
      {"interval", "'0'", "INTERVAL", OrvelValue::text("00:00:00"), true},
      {"timestamp", "'2024-03-05 14:07:09.123456'", "TIMESTAMP",
       OrvelValue::timestamp(at(day, hours(14) + minutes(7) + seconds(9) + microseconds(123456)), false), true},
      {"timestamptz", "'2024-03-05 14:07:09.123456+02'", "TIMESTAMPTZ",
       OrvelValue::timestamp(at(day, hours(12) + minutes(7) + seconds(9) + microseconds(123456)), true), true},
      // The first instant an instant cell holds (the microsecond before it is the server's text).
      {"timestamp", "'0001-01-01 00:00:00'", "TIMESTAMP", OrvelValue::timestamp(at(year{1} / 1 / 1, {}), false), true},
      {"json", "'{\"a\": [1, 2]}'", "JSON", OrvelValue::json("{\"a\": [1, 2]}"), true},
      {"jsonb", "'{\"b\": 1, \"a\": 2}'", "JSONB", OrvelValue::json("{\"a\": 2, \"b\": 1}"), true},
  };
}

// All cases share one table with a column for each, named by index (c0, c1, ...) because types
// repeat: numeric alone appears four times.
TEST(PostgresValues, TypesRoundTripThroughRealRows) {
  auto connection = test::connect(test::plainConfig());
  const PostgresDialect dialect;
  const auto cases = typeCases();
  std::string columns, literals, nulls;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Empty for the first column, so the lists come out as "c0 bool, c1 int2" with no leading
    // comma.
    const std::string sep = i ? ", " : "";
    columns += sep + "c" + std::to_string(i) + " " + cases[i].type;
    literals += sep + cases[i].literal;
    nulls += sep + "NULL";
  }
  connection->queryAll("CREATE TEMP TABLE types_t (" + columns + ")");
  // The second row is NULL in all columns, to check that null decodes as null for each type.
  connection->queryAll("INSERT INTO types_t VALUES (" + literals + "), (" + nulls + ")");

  auto read = test::collect(connection->execute("SELECT * FROM types_t"));
  // These two are assertions that stop the test, since the loop below indexes rows and columns by
  // case number.
  ASSERT_EQ(read.rows.size(), 2u);
  ASSERT_EQ(read.columns.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(read.columns[i].declaredType, cases[i].declaredType) << cases[i].type;
    EXPECT_EQ(read.rows[0][i], cases[i].expected) << cases[i].type << ": " << read.rows[0][i].displayString().value_or("NULL");
    EXPECT_TRUE(read.rows[1][i].isNull()) << cases[i].type;
  }

  // What was read goes back in through the dialect's literals and reads back the same.
  connection->queryAll("CREATE TEMP TABLE types_back (LIKE types_t)");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    if (!cases[i].literalRoundTrips) continue;
    const std::string column = "c" + std::to_string(i);
    // The literal is built from the decoded cell, not from the case's own SQL text, so this tests
    // decoder and dialect together. An insert fills one column and leaves the others NULL; the IS
    // NOT NULL filter then finds just that row, as scalar() accepts only one.
    connection->queryAll("INSERT INTO types_back (" + column + ") VALUES (" + dialect.literal(read.rows[0][i]) + ")");
    EXPECT_EQ(test::scalar(*connection, "SELECT " + column + " FROM types_back WHERE " + column + " IS NOT NULL"),
              cases[i].expected)
        << cases[i].type;
  }
}

// Arrays, points and text search vectors have no cell kind of their own. They must arrive as
// unknown, with the type's name and the server's binary bytes unchanged.
TEST(PostgresValues, UnmappedTypesKeepRawBytesAndTypeName) {
  auto connection = test::connect(test::plainConfig());
  auto read = test::collect(connection->execute(
      "SELECT ARRAY[1,2,3]::int[] AS ints, point(1,2) AS p, 'a fat cat'::tsvector AS tv, '{a}'::text[] AS texts"));
  ASSERT_EQ(read.rows.size(), 1u);
  // A type the driver has a name for shows it, with [] for arrays; one without a name shows as
  // UNKNOWN and its type OID.
  EXPECT_EQ(read.columns, (std::vector<ColumnMeta>{
                              {"ints", "INTEGER[]"}, {"p", "POINT"}, {"tv", "UNKNOWN 3614"}, {"texts", "TEXT[]"}}));
  const auto& row = read.rows[0];
  for (const auto& v : row) ASSERT_EQ(v.kind(), OrvelValue::Kind::unknown);
  EXPECT_EQ(row[0].typeName(), "INTEGER[]");
  // One dimension, no nulls, element int4, three elements from lower bound 1, then 1, 2, 3.
  const std::string arrayWire("\0\0\0\1\0\0\0\0\0\0\0\x17\0\0\0\3\0\0\0\1"
                              "\0\0\0\4\0\0\0\1\0\0\0\4\0\0\0\2\0\0\0\4\0\0\0\3", 44);
  // The length given above is needed because the bytes contain zeros, and a plain C string would
  // end at the first. It adds up in 4-byte words: 3 for the header, 2 for the dimension and 2 for
  // each of 3 elements, 11 words or 44 bytes.
  EXPECT_EQ(row[0].bytesValue(), arrayWire);
  EXPECT_EQ(row[1].typeName(), "POINT");
  EXPECT_EQ(row[1].bytesValue().size(), 16u);  // two float8
  EXPECT_EQ(row[2].typeName(), "UNKNOWN 3614");
  // Without a text form the display falls back to type name and byte count. The count is taken
  // from the value, so the test does not fix the size of the server's encoding.
  EXPECT_EQ(row[2].displayString(), "<UNKNOWN 3614: " + std::to_string(row[2].bytesValue().size()) + " bytes>");
}

// Values the decoder holds as unknown still carry the server's text where the driver can
// make it from the binary form: the text the server writes for the value, or at least one
// it reads back as the same value. Others carry none and export their placeholder.
TEST(PostgresValues, UnmappedValuesCarryTextTheServerReadsBack) {
  auto connection = test::connect(test::plainConfig());
  // The expression is selected, and the type is what its text is cast back to. With serversOwnText
  // the driver's text must equal the server's exactly; without it, it need only read back as the
  // same value.
  struct Case {
    const char* expression;
    const char* type;
    bool serversOwnText;
  };
  // Array cases include lower bounds other than 1, which the text must state as in [0:1]={7,NULL},
  // and elements that need quotes, such as an empty string or the word NULL as text. The date
  // cases lie outside what a cell holds: 0001-12-31 23:59:59.999999 BC is one microsecond before
  // the first instant in typeCases().
  const Case cases[] = {
      {"ARRAY[1,2,3]", "int4[]", true},
      {"'{}'::int4[]", "int4[]", true},
      {"'[0:1]={7,NULL}'::int8[]", "int8[]", true},
      {"'{{1,2},{3,4}}'::int2[]", "int2[]", true},
      {"'[2:3][-1:0]={{1,2},{3,4}}'::int4[]", "int4[]", true},
      {"ARRAY['a b', '', 'NULL', 'nuLL', 'x\"y\\z', '{}', NULL, '\xC3\xBC', 'a,b', E'tab\\there']", "text[]", true},
      {"'{t,f,NULL}'::bool[]", "bool[]", true},
      {"'{0.1,1e300,-0,NaN,-Infinity,1}'::float8[]", "float8[]", true},
      {"'{0.1,-3.4e38}'::float4[]", "float4[]", true},
      {"ARRAY['\\x00ff'::bytea, '']", "bytea[]", true},
      {"ARRAY['1.50'::numeric, 'NaN']", "numeric[]", true},
      {"ARRAY['2026-12-27'::date]", "date[]", true},
      {"ARRAY['1 day -00:00:01.5'::interval]", "interval[]", true},
      {"ARRAY['10:11:12.5'::time]", "time[]", true},
      {"ARRAY['a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'::uuid]", "uuid[]", true},
      {"ARRAY['{\"a\": [1, \"x\"]}'::json]", "json[]", true},
      {"ARRAY['2026-12-27 10:11:12.123456'::timestamp]", "timestamp[]", false},
      {"ARRAY['2026-12-27 10:11:12.654321+03'::timestamptz]", "timestamptz[]", false},
      {"point(1, 2)", "point", true},
      {"point(0.1, -3.5e300)", "point", true},
      {"'<a>x &amp; y</a>'::xml", "xml", true},
      {"'pg_class'::regclass::oid", "oid", true},
      // Dates and timestamps that no date or instant cell holds.
      {"'infinity'::date", "date", true},
      {"'-infinity'::date", "date", true},
      {"'0044-03-15 BC'::date", "date", true},
      {"'12345-01-02'::date", "date", true},
      {"'0044-03-15 12:13:14.5 BC'::timestamp", "timestamp", true},
      {"'4713-01-01 00:00:00 BC'::timestamp", "timestamp", true},
      {"'0001-12-31 23:59:59.999999 BC'::timestamp", "timestamp", true},
      {"'-infinity'::timestamp", "timestamp", true},
      {"'infinity'::timestamptz", "timestamptz", true},
      {"'0001-12-31 23:59:59.999999+05 BC'::timestamptz", "timestamptz", false},
  };
  for (const auto& c : cases) {
    // Selects the value twice in one row, once as it is and once cast to text, so the driver's
    // text and the server's come from the same expression and session settings.
    auto read = test::collect(connection->execute(std::string("SELECT ") + c.expression + ", (" + c.expression + ")::text"));
    ASSERT_EQ(read.rows.size(), 1u) << c.expression;
    const auto& value = read.rows[0][0];
    ASSERT_EQ(value.kind(), OrvelValue::Kind::unknown) << c.expression;
    const auto text = value.engineText();
    ASSERT_TRUE(text.has_value()) << c.expression;
    const std::string server(read.rows[0][1].textValue());
    if (c.serversOwnText) { EXPECT_EQ(*text, server) << c.expression; }
    const PostgresDialect dialect;
    // The driver's text goes back as a quoted string, is cast to the type and then to text again.
    // Comparing the server's two renderings shows equal values even where the driver writes a
    // different format.
    const auto reread = test::scalar(*connection, "SELECT (" + dialect.stringLiteral(std::string(*text)) + "::" + c.type +
                                                      ")::text");
    EXPECT_EQ(reread, OrvelValue::text(server)) << c.expression << " as " << *text;
    // The grid and the viewer show the text an export writes.
    EXPECT_EQ(value.displayString(), std::string(*text)) << c.expression;
  }
  // Types the driver cannot write as text carry none.
  for (const char* expression : {"'a fat cat'::tsvector", "'1.5'::money", "ARRAY['a fat cat'::tsvector]"}) {
    // The last of these is an array: when its element type has no text form, the array has none
    // either.
    auto read = test::collect(connection->execute(std::string("SELECT ") + expression));
    ASSERT_EQ(read.rows.size(), 1u) << expression;
    EXPECT_EQ(read.rows[0][0].engineText(), std::nullopt) << expression;
  }
}

}  // namespace
}  // namespace orvel
