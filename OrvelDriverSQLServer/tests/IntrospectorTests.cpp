/*
 * Checks how catalog query results become the introspector's structs and DDL text, with a scripted
 * server in place of a database. Replies are looked up by the exact SQL, so the builders at the
 * top must match the introspector's queries to the last space and line break, and a change to a
 * query has to be made in both places. A test calls start with its replies, asks the introspector
 * and compares the answer. The last test needs no server and calls declaredType directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "OrvelDriverSQLServer/SQLServerConnection.h"
#include "OrvelDriverSQLServer/SQLServerIntrospector.h"
#include "TdsFixture.h"

using namespace orvel;
using orvel::testing::resultSet;
using orvel::testing::TdsFixture;
using json = nlohmann::json;

namespace {

json column(const std::string& name, const std::string& type) { return {{"name", name}, {"type", type}}; }

// Expects q to be a finished literal such as N'[dbo].[orders]', with its quotes in place. The rows
// scripted for it must follow the select list: name, type, nullable, default, key flag, length,
// precision, scale.
std::string columnsSQL(const std::string& q) {
  // The LEFT JOIN keeps columns outside the primary key. They find no pk row, so the CASE gives 0
  // for them.
  return "SELECT c.name, TYPE_NAME(c.user_type_id), c.is_nullable,\n"
         "       OBJECT_DEFINITION(c.default_object_id),\n"
         "       CASE WHEN pk.column_id IS NOT NULL THEN 1 ELSE 0 END,\n"
         "       c.max_length, c.precision, c.scale\n"
         "FROM sys.columns c\n"
         "LEFT JOIN (\n"
         "    SELECT ic.column_id, ic.object_id\n"
         "    FROM sys.index_columns ic\n"
         "    JOIN sys.indexes i ON i.object_id = ic.object_id AND i.index_id = ic.index_id\n"
         "    WHERE i.is_primary_key = 1\n"
         ") pk ON pk.object_id = c.object_id AND pk.column_id = c.column_id\n"
         "WHERE c.object_id = OBJECT_ID(" + q + ")\n"
         "ORDER BY c.column_id";
}

std::string indexesSQL(const std::string& q) {
  // The columns of an index come back as one text in key order. The inner query builds ,a,b and
  // STUFF removes the first character, leaving a,b. A heap has a row in sys.indexes without a
  // name, which the last condition leaves out.
  return "SELECT i.name, i.is_unique,\n"
         "       STUFF((\n"
         "           SELECT ',' + c.name\n"
         "           FROM sys.index_columns ic\n"
         "           JOIN sys.columns c ON c.object_id = ic.object_id AND c.column_id = ic.column_id\n"
         "           WHERE ic.object_id = i.object_id AND ic.index_id = i.index_id\n"
         "           ORDER BY ic.key_ordinal\n"
         "           FOR XML PATH('')\n"
         "       ), 1, 1, '')\n"
         "FROM sys.indexes i\n"
         "WHERE i.object_id = OBJECT_ID(" + q + ") AND i.name IS NOT NULL\n"
         "ORDER BY i.name";
}

// Gives one row for each pair of columns, so a key over two columns would give two rows.
std::string foreignKeysSQL(const std::string& q) {
  return "SELECT pc.name, rt.name, rc.name, fk.delete_referential_action_desc, fk.update_referential_action_desc\n"
         "FROM sys.foreign_key_columns fkc\n"
         "JOIN sys.foreign_keys fk ON fk.object_id = fkc.constraint_object_id\n"
         "JOIN sys.columns pc ON pc.object_id = fkc.parent_object_id AND pc.column_id = fkc.parent_column_id\n"
         "JOIN sys.columns rc ON rc.object_id = fkc.referenced_object_id AND rc.column_id = fkc.referenced_column_id\n"
         "JOIN sys.objects rt ON rt.object_id = fkc.referenced_object_id\n"
         "WHERE fkc.parent_object_id = OBJECT_ID(" + q + ")";
}

std::string statsSQL(const std::string& q) {
  // Index 0 is the heap and 1 the clustered index, and a table has one or the other, so each row
  // is counted once. The size takes in all indexes, in pages of 8192 bytes. minor_id 0 selects the
  // comment on the table itself, not on a column. SUM over no rows is NULL, so an unknown table
  // still gives a row.
  return "SELECT\n"
         "    (SELECT SUM(row_count) FROM sys.dm_db_partition_stats\n"
         "     WHERE object_id = OBJECT_ID(" + q + ") AND index_id IN (0, 1)),\n"
         "    (SELECT SUM(reserved_page_count) * 8192 FROM sys.dm_db_partition_stats\n"
         "     WHERE object_id = OBJECT_ID(" + q + ")),\n"
         "    (SELECT CAST(value AS NVARCHAR(MAX)) FROM sys.extended_properties\n"
         "     WHERE major_id = OBJECT_ID(" + q + ") AND minor_id = 0 AND name = 'MS_Description')";
}

// Builds one of three listings: 0 for tables and views, 1 for procedures and functions, any other
// number for triggers. s must already be a quoted literal.
std::string objectsSQL(const std::string& s, int which) {
  const std::string from = "FROM sys.objects o\nJOIN sys.schemas s ON s.schema_id = o.schema_id\n";
  // Sorting by type first puts all tables (U) before the views (V).
  if (which == 0)
    return "SELECT s.name, o.name, o.type\n" + from + "WHERE o.type IN ('U', 'V') AND s.name = " + s +
           "\nORDER BY o.type, o.name";
  if (which == 1)
    return "SELECT s.name, o.name, o.type\n" + from + "WHERE o.type IN ('P', 'FN', 'TF', 'IF') AND s.name = " + s +
           "\nORDER BY o.name";
  // The schema is taken from the object the trigger belongs to, which is why the join goes through
  // parent_id.
  return "SELECT s.name, tr.name\nFROM sys.triggers tr\nJOIN sys.objects o ON o.object_id = tr.parent_id\n"
         "JOIN sys.schemas s ON s.schema_id = o.schema_id\nWHERE s.name = " + s + "\nORDER BY tr.name";
}

// Wire types in the order of the select list in columnsSQL. The length is a signed smallint
// because it can be -1.
const json kColumnColumns = {column("", "nvarchar"), column("", "nvarchar"), column("", "bit"), column("", "nvarchar"),
                             column("", "int"),      column("", "smallint"), column("", "tinyint"),
                             column("", "tinyint")};
const json kForeignKeyColumns = {column("", "nvarchar"), column("", "nvarchar"), column("", "nvarchar"),
                                 column("", "nvarchar"), column("", "nvarchar")};
// The last column is the type code, two characters wide, so one-letter codes come with a trailing
// space.
const json kObjectColumns = {column("", "nvarchar"), column("", "nvarchar"), column("", "varchar")};

// The order lines table of schema sales: id int primary key, note nvarchar(100),
// amount decimal(10, 2) with a default, blob varbinary(max).
json orderLinesScript() {
  // The name as the driver must write it: each part in brackets, the whole in a Unicode literal.
  const std::string q = "N'[sales].[order lines]'";
  json batches;
  // Lengths are in bytes: 200 for nvarchar means 100 characters, and -1 means max. The last row
  // has no name and must be skipped, so five rows give four columns.
  batches[columnsSQL(q)] = {resultSet(kColumnColumns, {{"id", "int", false, nullptr, 1, 4, 10, 0},
                                                       {"note", "nvarchar", true, nullptr, 0, 200, 0, 0},
                                                       {"amount", "decimal", true, "((0))", 0, 9, 10, 2},
                                                       {"blob", "varbinary", true, nullptr, 0, -1, 0, 0},
                                                       {nullptr, "int", true, nullptr, 0, 4, 10, 0}})};
  // ix_none has NULL for its list of columns, to show that this becomes an empty list and not an
  // error.
  batches[indexesSQL(q)] = {resultSet({column("", "nvarchar"), column("", "bit"), column("", "nvarchar")},
                                      {{"PK_order_lines", true, "id"}, {"ix_ab", true, "a,b"}, {"ix_none", false, nullptr}})};
  // The actions are spelled with underscores, as the catalog view gives them.
  batches[foreignKeysSQL(q)] = {resultSet(kForeignKeyColumns, {{"order_id", "orders", "id", "SET_DEFAULT", "NO_ACTION"},
                                                              {"line_id", "lines", "id", "CASCADE", "SET_NULL"}})};
  return batches;
}

class SQLServerIntrospection : public ::testing::Test {
 protected:
  // Must run first in each test. The server comes first, then the connection to it, then the
  // introspector taken from that connection.
  void start(json batches) {
    fixture_ = std::make_unique<TdsFixture>(json{{"batches", std::move(batches)}});
    connection_ = SQLServerConnection::open(fixture_->config());
    introspector_ = connection_->introspector();
  }
  std::unique_ptr<TdsFixture> fixture_;
  std::shared_ptr<SQLServerConnection> connection_;
  std::shared_ptr<Introspector> introspector_;
};

}  // namespace

TEST_F(SQLServerIntrospection, Databases) {
  // Databases 1 to 4 are the system ones and are left out by the query. A row whose name is NULL
  // is dropped from the result.
  start({{"SELECT name FROM sys.databases WHERE database_id > 4 ORDER BY name",
          {resultSet({column("name", "nvarchar")}, {{"app"}, {nullptr}, {"sales"}})}}});
  auto databases = introspector_->databases();
  EXPECT_EQ(databases, (std::vector<DatabaseInfo>{{"app"}, {"sales"}}));
}

TEST_F(SQLServerIntrospection, ObjectsOfTheDefaultSchema) {
  const std::string s = "N'dbo'";
  // The codes are padded to two characters, so the introspector has to accept "U " and "P " as
  // well as "FN". The trigger row spells out json::array because a braced list holding only a pair
  // of strings would be taken for an object with the key dbo.
  start({{objectsSQL(s, 0), {resultSet(kObjectColumns, {{"dbo", "orders", "U "}, {"dbo", "v_orders", "V "}})}},
         {objectsSQL(s, 1), {resultSet(kObjectColumns, {{"dbo", "f", "FN"}, {"dbo", "p", "P "}, {"dbo", "t", "TF"}})}},
         {objectsSQL(s, 2), {resultSet({column("", "nvarchar"), column("", "nvarchar")}, json::array({json::array({"dbo", "trg"})}))}}});
  auto objects = introspector_->objects(std::nullopt);
  const std::optional<std::string> dbo = "dbo";
  // The results of the three queries follow one another without a new sort: tables and views, then
  // routines by name, then triggers. FN and TF both become functions.
  EXPECT_EQ(objects, (std::vector<SchemaObject>{{SchemaObjectKind::table, "orders", dbo},
                                                {SchemaObjectKind::view, "v_orders", dbo},
                                                {SchemaObjectKind::function, "f", dbo},
                                                {SchemaObjectKind::procedure, "p", dbo},
                                                {SchemaObjectKind::function, "t", dbo},
                                                {SchemaObjectKind::trigger, "trg", dbo}}));
}

TEST_F(SQLServerIntrospection, SchemaNameIsALiteralWithItsQuoteDoubled) {
  // The schema is o'x. Inside the literal its quote is doubled, so the name cannot end the literal
  // early.
  const std::string s = "N'o''x'";
  start({{objectsSQL(s, 0), {resultSet(kObjectColumns, json::array())}},
         {objectsSQL(s, 1), {resultSet(kObjectColumns, json::array())}},
         {objectsSQL(s, 2), {resultSet({column("", "nvarchar"), column("", "nvarchar")}, json::array())}}});
  // No rows from any of the three queries is an empty list, not an error.
  EXPECT_TRUE(introspector_->objects(std::string("o'x")).empty());
  auto batches = fixture_->batches();
  // Compares the sent text itself, so both the quoting and the order of the three queries are
  // fixed here.
  EXPECT_EQ(std::vector<std::string>(batches.end() - 3, batches.end()),
            (std::vector<std::string>{objectsSQL(s, 0), objectsSQL(s, 1), objectsSQL(s, 2)}));
}

TEST_F(SQLServerIntrospection, TableDetailKeepsLengthsAndReadsKeys) {
  start(orderLinesScript());
  TableRef ref{std::string("sales"), "order lines"};
  auto detail = introspector_->tableDetail(ref);
  EXPECT_EQ(detail.ref, ref);
  // The type is rebuilt from the name and the numbers: nvarchar with 200 bytes gives
  // nvarchar(100), and decimal takes precision and scale. int stays bare although the catalog
  // reports a precision of 10 for it.
  EXPECT_EQ(detail.columns, (std::vector<ColumnInfo>{{"id", "int", false, std::nullopt, true},
                                                     {"note", "nvarchar(100)", true, std::nullopt, false},
                                                     {"amount", "decimal(10, 2)", true, "((0))", false},
                                                     {"blob", "varbinary(max)", true, std::nullopt, false}}));
  // The joined text is split at its commas, so a,b gives two columns.
  EXPECT_EQ(detail.indexes, (std::vector<IndexInfo>{{"PK_order_lines", true, {"id"}},
                                                    {"ix_ab", true, {"a", "b"}},
                                                    {"ix_none", false, {}}}));
  EXPECT_EQ(detail.foreignKeys, (std::vector<ForeignKeyInfo>{{"order_id", "orders", "id"}, {"line_id", "lines", "id"}}));
  // The actions in the words the statements use.
  ASSERT_EQ(detail.foreignKeys.size(), 2u);
  EXPECT_EQ(detail.foreignKeys[0].onDelete, "SET DEFAULT");
  EXPECT_EQ(detail.foreignKeys[0].onUpdate, "NO ACTION");
  EXPECT_EQ(detail.foreignKeys[1].onDelete, "CASCADE");
  EXPECT_EQ(detail.foreignKeys[1].onUpdate, "SET NULL");
}

TEST_F(SQLServerIntrospection, TableDDLIsAssembledWithLengths) {
  start(orderLinesScript());
  auto ddl = introspector_->ddl({SchemaObjectKind::table, "order lines", std::string("sales")});
  // NOT NULL is written for columns that refuse nulls, while nullable ones get no word at all. The
  // default keeps the parentheses the catalog stores, and the key gets a line of its own. Indexes
  // and foreign keys are in the script too but do not appear in the statement.
  EXPECT_EQ(ddl,
            "CREATE TABLE [sales].[order lines] (\n"
            "    [id] int NOT NULL,\n"
            "    [note] nvarchar(100),\n"
            "    [amount] decimal(10, 2) DEFAULT ((0)),\n"
            "    [blob] varbinary(max),\n"
            "    PRIMARY KEY ([id])\n"
            ")");
}

TEST_F(SQLServerIntrospection, ObjectNamesWithDotsAndBracketsAreQuotedForObjectID) {
  // The dot stays inside the brackets, so OBJECT_ID does not read it as a separator, and the
  // closing bracket is doubled. The schema was not given, so dbo is used.
  const std::string q = "N'[dbo].[a.b]]c]'";
  start({{columnsSQL(q), {resultSet(kColumnColumns, {{"x", "nchar", true, nullptr, 0, 20, 0, 0}})}},
         {indexesSQL(q), {resultSet({column("", "nvarchar"), column("", "bit"), column("", "nvarchar")}, json::array())}},
         {foreignKeysSQL(q), {resultSet(kForeignKeyColumns, json::array())}}});
  auto ddl = introspector_->ddl({SchemaObjectKind::table, "a.b]c", std::nullopt});
  // nchar counts two bytes to a character, so a length of 20 gives nchar(10). Without a key column
  // there is no PRIMARY KEY line, and the last column has no comma after it.
  EXPECT_EQ(ddl, "CREATE TABLE [dbo].[a.b]]c] (\n    [x] nchar(10)\n)");
}

TEST_F(SQLServerIntrospection, TableStats) {
  const std::string q = "N'[dbo].[orders]'";
  // The reply for the missing table is one row of NULLs and not an empty result, just as the query
  // would answer.
  start({{statsSQL(q), {resultSet({column("", "bigint"), column("", "bigint"), column("", "nvarchar")},
                                  {{42, 16384, "Customer orders"}})}},
         {statsSQL("N'[dbo].[missing]'"), {resultSet({column("", "bigint"), column("", "bigint"), column("", "nvarchar")},
                                                      {{nullptr, nullptr, nullptr}})}}});
  auto stats = introspector_->tableStats({std::nullopt, "orders"});
  EXPECT_EQ(stats.estimatedRowCount, 42);
  // Two pages of 8192 bytes.
  EXPECT_EQ(stats.sizeBytes, 16384);
  EXPECT_EQ(stats.comment, "Customer orders");
  EXPECT_FALSE(stats.engine);
  auto missing = introspector_->tableStats({std::nullopt, "missing"});
  // NULL must leave each field unset. A zero would claim that the table exists and is empty.
  EXPECT_FALSE(missing.estimatedRowCount || missing.sizeBytes || missing.comment || missing.engine);
}

TEST_F(SQLServerIntrospection, ViewDDLComesFromHelptext) {
  start({{"EXEC sp_helptext N'[sales].[v]'",
          {resultSet({column("Text", "nvarchar")}, {{"CREATE VIEW v AS\r\n"}, {"SELECT 1 AS one\r\n"}})}},
         {"EXEC sp_helptext N'[dbo].[gone]'", {resultSet({column("Text", "nvarchar")}, json::array())}}});
  // The definition arrives in pieces, one per row, that already carry their line ends. They are
  // joined as they are, and a separator added between them would change the text.
  EXPECT_EQ(introspector_->ddl({SchemaObjectKind::view, "v", std::string("sales")}),
            "CREATE VIEW v AS\r\nSELECT 1 AS one\r\n");
  // An empty reply has to become an error and not an empty definition. The message is checked too,
  // and it names the object without its schema.
  try {
    introspector_->ddl({SchemaObjectKind::procedure, "gone", std::nullopt});
    FAIL() << "no error";
  } catch (const DriverError& e) {
    EXPECT_EQ(e.description(), "Query failed: Cannot fetch definition for gone");
  }
}

TEST(SQLServerDeclaredType, LengthsPrecisionAndScale) {
  struct Case {
    const char* type;
    // maxLength is in bytes and -1 stands for max, as in sys.columns.
    int maxLength, precision, scale;
    const char* expected;
  };
  // The n types halve the length: 100 bytes give nvarchar(50). datetime2 and time show only their
  // scale, so 27 and 7 give datetime2(7). datetime ignores its numbers, and so does a name that is
  // not a built-in type, even with a length of 20.
  const Case cases[] = {
      {"varchar", 50, 0, 0, "varchar(50)"},   {"varchar", -1, 0, 0, "varchar(max)"},
      {"nvarchar", 100, 0, 0, "nvarchar(50)"}, {"nvarchar", -1, 0, 0, "nvarchar(max)"},
      {"binary", 16, 0, 0, "binary(16)"},     {"numeric", 9, 18, 4, "numeric(18, 4)"},
      {"datetime2", 8, 27, 7, "datetime2(7)"}, {"time", 5, 16, 3, "time(3)"},
      {"int", 4, 10, 0, "int"},               {"datetime", 8, 23, 3, "datetime"},
      {"my_alias", 20, 0, 0, "my_alias"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SQLServerIntrospector::declaredType(c.type, c.maxLength, c.precision, c.scale), c.expected) << c.type;
}
