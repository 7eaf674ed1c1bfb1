// How server values become cells, over prepared statements and the text protocol, and
// how cells written back through the dialect's literals survive the trip.
#include "MySQLTestSupport.h"

#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverMySQL/MySQLValueConversion.h"
#include "OrvelPlatform/CivilTime.h"

using namespace orvel;
using namespace orvel::testing;
using V = OrvelValue;

namespace {

const MySQLDialect dialect;

// insertSQL names no columns, so these thirteen must stay in the order of kWritten and
// expectedCells. The explicit NULL on ts matters to NullInEveryColumn, as a TIMESTAMP column may
// otherwise not accept NULL.
constexpr const char* kColumns =
    "(vb VARBINARY(16), t VARCHAR(40) CHARACTER SET utf8mb4, big BIGINT UNSIGNED, signedmax BIGINT UNSIGNED, "
    "dec30 DECIMAL(30,10), dt DATETIME(1), ts TIMESTAMP(1) NULL, tm TIME, j JSON, b BIT(8), d DATE, "
    "e ENUM('a','b'), n INT NULL)";

Instant instantOf(civil::DateTime fields) { return Instant(std::chrono::microseconds(civil::toMicroseconds(fields))); }

// Half a second is a single fractional digit, so DATETIME(1) and TIMESTAMP(1) both store it
// without rounding.
const Instant kMoment = instantOf({2024, 2, 3, 4, 5, 6, 500000});

// Builds an INSERT that fills the columns in table order, so the row needs one cell for each
// column. Cells go in as SQL text from the dialect, which makes every insert through here a test
// of its literals too.
std::string insertSQL(const std::string& table, const Row& cells) {
  std::string sql = "INSERT INTO " + dialect.quoteIdentifier(table) + " VALUES (";
  for (std::size_t i = 0; i < cells.size(); ++i) sql += (i ? ", " : "") + dialect.literal(cells[i]);
  return sql + ")";
}

// The byte string is given its length because it starts with a NUL, at which a plain literal would
// end. The two unsigned values sit at 2^64-1 and 2^63-1, on either side of what a signed 64-bit
// integer can hold.
const Row kWritten = {
    V::bytes(std::string("\x00\xff\x10", 3)),
    V::text("h\xc3\xa9llo \xf0\x9f\x98\x80"),  // héllo and an emoji
    V::decimal("18446744073709551615"),
    V::decimal("9223372036854775807"),
    V::decimal("12345678901234567890.1234567890"),
    V::timestamp(kMoment, false),
    V::timestamp(kMoment, true),
    V::text("12:34:56"),
    V::json("{\"a\": [1, 2]}"),
    V::fromInt(5),
    V::date({2024, 2, 3}),
    V::text("b"),
    V::null(),
};

// What comes back, over either protocol.
Row expectedCells() {
  // Two cells differ from kWritten. 9223372036854775807 fits a signed 64-bit integer and returns
  // as one, while 18446744073709551615 does not and stays a decimal; the JSON cell returns as
  // text.
  return {
      V::bytes(std::string("\x00\xff\x10", 3)),
      V::text("h\xc3\xa9llo \xf0\x9f\x98\x80"),
      V::decimal("18446744073709551615"),
      V::fromInt(INT64_MAX),
      V::decimal("12345678901234567890.1234567890"),
      V::timestamp(kMoment, false),
      V::timestamp(kMoment, true),
      V::text("12:34:56"),  // the server's own text of a TIME
      V::text("{\"a\": [1, 2]}"),  // MariaDB's JSON is a text column
      V::fromInt(5),
      V::date({2024, 2, 3}),
      V::text("b"),
      V::null(),
  };
}

// Reads one row through execute(), the prepared path. On no rows it records a failure and returns
// an empty Row, so the caller's size check fails instead of an index running past the end.
Row readPrepared(MySQLDriverConnection& connection, const std::string& sql) {
  auto c = collect(connection.execute(sql));
  EXPECT_EQ(c.rows.size(), 1u) << sql;
  return c.rows.empty() ? Row{} : c.rows[0];
}

// The same read through queryAll(), the text path.
Row readText(MySQLDriverConnection& connection, const std::string& sql) {
  auto rows = connection.queryAll(sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  return rows.empty() ? Row{} : rows[0];
}

// ASSERT_EQ leaves only this helper, not the calling test, and it keeps the loop below within both
// rows.
void expectCells(const Row& actual, const Row& expected, const char* path) {
  ASSERT_EQ(actual.size(), expected.size()) << path;
  for (std::size_t i = 0; i < expected.size(); ++i)
    EXPECT_EQ(actual[i], expected[i]) << path << " column " << i << ": got "
                                      << actual[i].displayString().value_or("NULL") << ", want "
                                      << expected[i].displayString().value_or("NULL");
}

}  // namespace

TEST(MySQLValues, TypeTableOverBothProtocols) {
  auto connection = openServer();
  // A temporary table belongs to its session, so every statement of the test has to go through
  // this one connection. collect() drains the stream and lets a DriverError through, which fails
  // the test.
  collect(connection->execute(std::string("CREATE TEMPORARY TABLE cells ") + kColumns));
  collect(connection->execute(insertSQL("cells", kWritten)));

  expectCells(readPrepared(*connection, "SELECT * FROM cells"), expectedCells(), "prepared");
  expectCells(readText(*connection, "SELECT * FROM cells"), expectedCells(), "text");

  // Checks the type names reported with the columns. vb is VARBINARY yet reports
  // MYSQL_TYPE_VAR_STRING, so the name alone does not tell bytes from text.
  auto c = collect(connection->execute("SELECT dt, ts, d, tm, big, dec30, vb FROM cells"));
  std::vector<std::string> types;
  for (const auto& column : c.columnEvents.at(0)) types.push_back(column.declaredType);
  EXPECT_EQ(types, (std::vector<std::string>{"MYSQL_TYPE_DATETIME", "MYSQL_TYPE_TIMESTAMP", "MYSQL_TYPE_DATE",
                                             "MYSQL_TYPE_TIME", "MYSQL_TYPE_LONGLONG", "MYSQL_TYPE_NEWDECIMAL",
                                             "MYSQL_TYPE_VAR_STRING"}));
  // The session is UTC, so the stored TIMESTAMP is the instant that was written.
  EXPECT_EQ(readText(*connection, "SELECT UNIX_TIMESTAMP(ts) FROM cells")[0], V::decimal("1706933106.5"));
}

// Prepared rows carry numbers at their types' widths and dates and times in as few bytes
// as their values need; the text protocol spells the same values out. Every width and
// length, at the ends of each type's range, reads the same over both.
TEST(MySQLValues, NumbersAndTimesAtTheirEdgesReadTheSameOverBothProtocols) {
  auto connection = openServer();
  // Without strict mode the server clips an out-of-range number instead of refusing it, so the
  // numbers inserted below must stay within their column's range.
  collect(connection->execute("SET SESSION sql_mode = ''"));  // zero dates stay as written
  collect(connection->execute(
      "CREATE TEMPORARY TABLE edges (t TINYINT, tu TINYINT UNSIGNED, s SMALLINT, su SMALLINT UNSIGNED, "
      "m MEDIUMINT, mu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED, b BIGINT, y YEAR, d DOUBLE, "
      "tm TIME(3), dt DATETIME(6), dt0 DATETIME, da DATE, n INT NULL)"));
  // The first two rows hold the low and high ends, the third -1 in the signed columns to show sign
  // extension at each width, the fourth mostly zeros. '49:02:03.5' exceeds a day: the binary
  // protocol sends it as 2 days and 1 hour, which must be read as 2 * 24 + 1 = 49 hours.
  collect(connection->execute(
      "INSERT INTO edges VALUES "
      "(-128, 0, -32768, 0, -8388608, 0, -2147483648, 0, -9223372036854775808, 1901, -1.5, "
      "'-838:59:59.000', '1000-01-01 00:00:00', '0000-00-00 00:00:00', '0000-00-00', NULL), "
      "(127, 255, 32767, 65535, 8388607, 16777215, 2147483647, 4294967295, 9223372036854775807, 2155, 1e300, "
      "'838:59:59.999', '9999-12-31 23:59:59.999999', '2024-02-03 04:05:06', '9999-12-31', 7), "
      "(-1, 1, -1, 1, -1, 1, -1, 1, -1, 0, 0.1, '49:02:03.5', '2024-02-03 00:00:00.000001', "
      "'2024-02-03 00:00:00', '1000-01-01', -7), "
      "(0, 0, 0, 0, 0, 0, 0, 0, 0, 2024, 0, '00:00:00', '2024-02-03 04:05:06.5', '1000-01-01 00:00:01', "
      "'2024-02-29', 0)"));
  const std::string sql = "SELECT * FROM edges";
  auto prepared = collect(connection->execute(sql)).rows;
  auto text = connection->queryAll(sql);
  ASSERT_EQ(prepared.size(), 4u);
  ASSERT_EQ(text.size(), 4u);
  // The text rows serve as the expected side here; the checks after the loop then tie them to the
  // written values, so an error shared by both paths would still show.
  for (std::size_t r = 0; r < 4; ++r) expectCells(prepared[r], text[r], ("row " + std::to_string(r)).c_str());
  // The spelled-out values are the ones written.
  expectCells(text[0],
              {V::fromInt(-128), V::fromInt(0), V::fromInt(-32768), V::fromInt(0), V::fromInt(-8388608),
               V::fromInt(0), V::fromInt(INT32_MIN), V::fromInt(0), V::fromInt(INT64_MIN), V::fromInt(1901),
               V::fromDouble(-1.5), V::text("-838:59:59.000"),
               V::timestamp(instantOf({1000, 1, 1, 0, 0, 0, 0}), false, false, 6), V::text("0000-00-00 00:00:00"),
               V::text("0000-00-00"), V::null()},
              "row 0 as written");
  // 4294967295 is 2^32-1, which would read as -1 if the column's unsigned flag were ignored.
  EXPECT_EQ(prepared[1][7], V::fromInt(4294967295));
  // TIME(3) has three fractional digits, so the written .5 comes back as .500.
  EXPECT_EQ(prepared[2][11], V::text("49:02:03.500"));
  // A zero time is sent with no bytes at all in a prepared row, but still has to be spelled in
  // full with its three digits.
  EXPECT_EQ(prepared[3][11], V::text("00:00:00.000"));
}

// A FLOAT keeps the float's own value rather than the double it widens to.
TEST(MySQLValues, FloatsKeepTheirOwnValue) {
  auto connection = openServer();
  collect(connection->execute("CREATE TEMPORARY TABLE floats (f FLOAT)"));
  collect(connection->execute("INSERT INTO floats VALUES (0.1), (-1.5), (NULL)"));
  auto rows = collect(connection->execute("SELECT f FROM floats")).rows;
  ASSERT_EQ(rows.size(), 3u);
  // Widened to a double, 0.1f would show as 0.10000000149011612. -1.5 is exact in both types and
  // serves as the plain case.
  EXPECT_EQ(rows[0][0], V::fromFloat(0.1f));
  EXPECT_EQ(rows[1][0], V::fromFloat(-1.5f));
  EXPECT_TRUE(rows[2][0].isNull());
}

TEST(MySQLValues, NullInEveryColumn) {
  auto connection = openServer();
  collect(connection->execute(std::string("CREATE TEMPORARY TABLE empty_cells ") + kColumns));
  // The row takes its length from kWritten, so it keeps matching kColumns when a column is added
  // to both.
  collect(connection->execute(insertSQL("empty_cells", Row(kWritten.size(), V::null()))));
  for (const Row& row : {readPrepared(*connection, "SELECT * FROM empty_cells"),
                         readText(*connection, "SELECT * FROM empty_cells")})
    for (const V& cell : row) EXPECT_TRUE(cell.isNull());
}

// Cells read from the server and written back through the dialect's literals come
// back the same.
TEST(MySQLValues, CellsRoundTripThroughLiterals) {
  auto connection = openServer();
  collect(connection->execute(std::string("CREATE TEMPORARY TABLE source_cells ") + kColumns));
  collect(connection->execute(std::string("CREATE TEMPORARY TABLE copied_cells ") + kColumns));
  collect(connection->execute(insertSQL("source_cells", kWritten)));
  Row read = readPrepared(*connection, "SELECT * FROM source_cells");
  // Inserts the cells as read, not kWritten, so the literals are tried on the kinds the driver
  // returns, such as the integer in signedmax and the text in j.
  collect(connection->execute(insertSQL("copied_cells", read)));
  expectCells(readPrepared(*connection, "SELECT * FROM copied_cells"), read, "copy");
}

TEST(MySQLValues, BackslashesSurviveLiterals) {
  auto connection = openServer();
  collect(connection->execute("CREATE TEMPORARY TABLE paths (id INT, p VARCHAR(40))"));
  // After C++ unescaping, the second text ends in a single backslash, which would swallow the
  // closing quote if it went into the literal unescaped. The last one has a backslash before a
  // quote, so escaping only one of the two would end the literal early.
  const std::vector<std::string> texts{"C:\\new", "ends\\", "it's", "x\\' OR 1=1 -- "};
  for (std::size_t i = 0; i < texts.size(); ++i)
    collect(connection->execute(insertSQL("paths", {V::fromInt(static_cast<std::int64_t>(i)), V::text(texts[i])})));
  // Sorted by id because a table has no row order of its own, and the loop pairs rows with texts
  // by position.
  auto rows = connection->queryAll("SELECT p FROM paths ORDER BY id");
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(rows[i][0], V::text(texts[i])) << texts[i];
}

// Cells are kept by position. A lookup by label would give the same value for both columns named
// x.
TEST(MySQLValues, DuplicateLabelsKeepTheirOwnValues) {
  auto connection = openServer();
  const std::string sql = "SELECT 1 AS x, 'two' AS x";
  expectCells(readPrepared(*connection, sql), {V::fromInt(1), V::text("two")}, "prepared");
  expectCells(readText(*connection, sql), {V::fromInt(1), V::text("two")}, "text");
}

TEST(MySQLValues, TypeNames) {
  EXPECT_EQ(mysqlTypeName(8), "MYSQL_TYPE_LONGLONG");
  EXPECT_EQ(mysqlTypeName(245), "MYSQL_TYPE_JSON");
  EXPECT_EQ(mysqlTypeName(19), "MYSQL_TYPE_TIME2");
  // A code without a name keeps its number in the text, so it can still be identified.
  EXPECT_EQ(mysqlTypeName(20), "MYSQL_TYPE_UNKNOWN (20)");
}
