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

constexpr const char* kColumns =
    "(vb VARBINARY(16), t VARCHAR(40) CHARACTER SET utf8mb4, big BIGINT UNSIGNED, signedmax BIGINT UNSIGNED, "
    "dec30 DECIMAL(30,10), dt DATETIME(1), ts TIMESTAMP(1) NULL, tm TIME, j JSON, b BIT(8), d DATE, "
    "e ENUM('a','b'), n INT NULL)";

Instant instantOf(civil::DateTime fields) { return Instant(std::chrono::microseconds(civil::toMicroseconds(fields))); }

const Instant kMoment = instantOf({2024, 2, 3, 4, 5, 6, 500000});

std::string insertSQL(const std::string& table, const Row& cells) {
  std::string sql = "INSERT INTO " + dialect.quoteIdentifier(table) + " VALUES (";
  for (std::size_t i = 0; i < cells.size(); ++i) sql += (i ? ", " : "") + dialect.literal(cells[i]);
  return sql + ")";
}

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

Row readPrepared(MySQLDriverConnection& connection, const std::string& sql) {
  auto c = collect(connection.execute(sql));
  EXPECT_EQ(c.rows.size(), 1u) << sql;
  return c.rows.empty() ? Row{} : c.rows[0];
}

Row readText(MySQLDriverConnection& connection, const std::string& sql) {
  auto rows = connection.queryAll(sql);
  EXPECT_EQ(rows.size(), 1u) << sql;
  return rows.empty() ? Row{} : rows[0];
}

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
  collect(connection->execute(std::string("CREATE TEMPORARY TABLE cells ") + kColumns));
  collect(connection->execute(insertSQL("cells", kWritten)));

  expectCells(readPrepared(*connection, "SELECT * FROM cells"), expectedCells(), "prepared");
  expectCells(readText(*connection, "SELECT * FROM cells"), expectedCells(), "text");

  auto c = collect(connection->execute("SELECT dt, ts, d, tm, big, dec30, vb FROM cells"));
  std::vector<std::string> types;
  for (const auto& column : c.columnEvents.at(0)) types.push_back(column.declaredType);
  EXPECT_EQ(types, (std::vector<std::string>{"MYSQL_TYPE_DATETIME", "MYSQL_TYPE_TIMESTAMP", "MYSQL_TYPE_DATE",
                                             "MYSQL_TYPE_TIME", "MYSQL_TYPE_LONGLONG", "MYSQL_TYPE_NEWDECIMAL",
                                             "MYSQL_TYPE_VAR_STRING"}));
  // The session is UTC, so the stored TIMESTAMP is the instant that was written.
  EXPECT_EQ(readText(*connection, "SELECT UNIX_TIMESTAMP(ts) FROM cells")[0], V::decimal("1706933106.5"));
}

TEST(MySQLValues, NullInEveryColumn) {
  auto connection = openServer();
  collect(connection->execute(std::string("CREATE TEMPORARY TABLE empty_cells ") + kColumns));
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
  collect(connection->execute(insertSQL("copied_cells", read)));
  expectCells(readPrepared(*connection, "SELECT * FROM copied_cells"), read, "copy");
}

TEST(MySQLValues, BackslashesSurviveLiterals) {
  auto connection = openServer();
  collect(connection->execute("CREATE TEMPORARY TABLE paths (id INT, p VARCHAR(40))"));
  const std::vector<std::string> texts{"C:\\new", "ends\\", "it's", "x\\' OR 1=1 -- "};
  for (std::size_t i = 0; i < texts.size(); ++i)
    collect(connection->execute(insertSQL("paths", {V::fromInt(static_cast<std::int64_t>(i)), V::text(texts[i])})));
  auto rows = connection->queryAll("SELECT p FROM paths ORDER BY id");
  ASSERT_EQ(rows.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(rows[i][0], V::text(texts[i])) << texts[i];
}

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
  EXPECT_EQ(mysqlTypeName(20), "MYSQL_TYPE_UNKNOWN (20)");
}
