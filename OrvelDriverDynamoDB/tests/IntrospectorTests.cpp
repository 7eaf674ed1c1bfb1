/*
 * Checks how DynamoDBIntrospector turns table descriptions into databases, objects, columns,
 * indexes, statistics and DDL text. The descriptions in kTables are loaded into a fixture, and the
 * introspector reads them back through a real DynamoDBHTTPClient, so these tests also pass through
 * request signing and reply decoding. Several descriptions are deliberately incomplete or have
 * values of the wrong type, to pin down what is skipped, left blank or replaced.
 */
#include "OrvelDriverDynamoDB/DynamoDBIntrospector.h"

#include <gtest/gtest.h>

#include "DynamoFixture.h"

namespace orvel {
namespace {

using testing::DynamoFixture;
using nlohmann::json;

// Music is the full case, with both kinds of index plus an attribute definition and key entries
// that lack a usable name. Keys is a plain two-part key. Odd"Name has a quote in its name, no
// attribute definitions and a textual ItemCount. Typed has an unknown type code and a duplicate
// definition. Empty has no description fields at all.
const char* kTables = R"({
  "Music": {"description": {
    "KeySchema": [{"AttributeName": "Artist", "KeyType": "HASH"}, {"AttributeName": "SongTitle", "KeyType": "RANGE"}],
    "AttributeDefinitions": [{"AttributeName": "Artist", "AttributeType": "S"}, {"AttributeName": "SongTitle", "AttributeType": "S"},
                             {"AttributeName": "Year", "AttributeType": "N"}, {"AttributeName": 5}],
    "LocalSecondaryIndexes": [{"IndexName": "alpha", "KeySchema": [{"AttributeName": "Artist"}, {"AttributeName": "Year"}]},
                              {"KeySchema": [{"KeyType": "RANGE"}, {"AttributeName": "SongTitle"}]}],
    "GlobalSecondaryIndexes": [{"IndexName": "zeta", "KeySchema": [{"AttributeName": "Year", "KeyType": "HASH"}]}],
    "ItemCount": 42, "TableSizeBytes": 1234}},
  "Keys": {"description": {
    "KeySchema": [{"AttributeName": "pk", "KeyType": "HASH"}, {"AttributeName": "sk", "KeyType": "RANGE"}],
    "AttributeDefinitions": [{"AttributeName": "pk", "AttributeType": "S"}, {"AttributeName": "sk", "AttributeType": "N"}]}},
  "Odd\"Name": {"description": {
    "KeySchema": [{"AttributeName": "id", "KeyType": "HASH"}, {"AttributeName": "noType"}],
    "ItemCount": "many", "TableSizeBytes": 99}},
  "Typed": {"description": {
    "KeySchema": [{"AttributeName": "b", "KeyType": "HASH"}, {"AttributeName": "x", "KeyType": "RANGE"}],
    "AttributeDefinitions": [{"AttributeName": "b", "AttributeType": "B"}, {"AttributeName": "x", "AttributeType": "X"},
                             {"AttributeName": "x", "AttributeType": "S"}]}},
  "Empty": {"description": {}}
})";

// GoogleTest builds a new instance for each test, so every test gets its own server and
// introspector.
class DynamoDBIntrospectorTest : public ::testing::Test {
 protected:
  // Must be declared before introspector, whose initializer calls fixture.config(); members are
  // initialized in declaration order.
  DynamoFixture fixture{{{"tables", json::parse(kTables)}}};
  DynamoDBIntrospector introspector{DynamoDBHTTPClient(fixture.config(), std::make_shared<HTTPSession>())};
};

TEST_F(DynamoDBIntrospectorTest, OneDatabaseWithoutAskingTheService) {
  auto config = fixture.config();
  // With this port no request could succeed, so a result from databases() shows that the answer is
  // fixed and needs no connection.
  config.port = testing::closedLoopbackPort();
  DynamoDBIntrospector unreachable(DynamoDBHTTPClient(config, std::make_shared<HTTPSession>()));
  EXPECT_EQ(unreachable.databases(), std::vector<DatabaseInfo>{{"default"}});
}

TEST_F(DynamoDBIntrospectorTest, EveryTableIsATableObjectWhateverTheContainer) {
  const std::vector<SchemaObject> expected{{SchemaObjectKind::table, "Empty", std::nullopt},
                                           {SchemaObjectKind::table, "Keys", std::nullopt},
                                           {SchemaObjectKind::table, "Music", std::nullopt},
                                           {SchemaObjectKind::table, "Odd\"Name", std::nullopt},
                                           {SchemaObjectKind::table, "Typed", std::nullopt}};
  EXPECT_EQ(introspector.objects(std::nullopt), expected);
  // The container argument makes no difference: a name that matches nothing still lists every
  // table.
  EXPECT_EQ(introspector.objects("anything"), expected);

  DynamoFixture empty;
  DynamoDBIntrospector none(DynamoDBHTTPClient(empty.config(), std::make_shared<HTTPSession>()));
  EXPECT_TRUE(none.objects(std::nullopt).empty());
}

TEST_F(DynamoDBIntrospectorTest, TableDetailHasTheKeysAndTheIndexes) {
  const TableRef ref{std::nullopt, "Music"};
  const auto detail = introspector.tableDetail(ref);
  EXPECT_EQ(detail.ref, ref);
  // Only key attributes become columns. Year has a definition and is used by indexes, but it is
  // not in the table's KeySchema, so it is absent.
  EXPECT_EQ(detail.columns, (std::vector<ColumnInfo>{{"Artist", "String (S)", false, std::nullopt, true},
                                                      {"SongTitle", "String (S)", false, std::nullopt, true}}));
  // Global indexes come before local ones. An index without a name is shown as "?", and a key
  // entry without AttributeName is skipped, which leaves SongTitle alone in the last index.
  EXPECT_EQ(detail.indexes, (std::vector<IndexInfo>{{"zeta", false, {"Year"}},
                                                     {"alpha", false, {"Artist", "Year"}},
                                                     {"?", false, {"SongTitle"}}}));
  EXPECT_TRUE(detail.foreignKeys.empty());

  const auto odd = introspector.tableDetail({std::nullopt, "Odd\"Name"});
  // A key attribute without a definition still becomes a column, with an empty type.
  EXPECT_EQ(odd.columns, (std::vector<ColumnInfo>{{"id", "", false, std::nullopt, true},
                                                   {"noType", "", false, std::nullopt, true}}));
  const auto typed = introspector.tableDetail({std::nullopt, "Typed"});
  ASSERT_EQ(typed.columns.size(), 2u);
  EXPECT_EQ(typed.columns[0].declaredType, "Binary (B)");
  // x is defined twice, as X and then as S, and the first definition wins. A type code with no
  // known label is shown as it is.
  EXPECT_EQ(typed.columns[1].declaredType, "X");
  EXPECT_TRUE(introspector.tableDetail({std::nullopt, "Empty"}).columns.empty());
}

TEST_F(DynamoDBIntrospectorTest, StatsComeFromTheDescription) {
  const auto music = introspector.tableStats({std::nullopt, "Music"});
  EXPECT_EQ(music.estimatedRowCount, 42);
  EXPECT_EQ(music.sizeBytes, 1234);
  EXPECT_EQ(music.engine, std::nullopt);
  EXPECT_EQ(music.comment, std::nullopt);
  const auto odd = introspector.tableStats({std::nullopt, "Odd\"Name"});
  // ItemCount is the string "many", so there is no row count, but the size from the same
  // description is still reported.
  EXPECT_EQ(odd.estimatedRowCount, std::nullopt);
  EXPECT_EQ(odd.sizeBytes, 99);
}

TEST_F(DynamoDBIntrospectorTest, SynthesisedDDL) {
  const std::string header =
      "-- Synthesized from KeySchema/AttributeDefinitions — best-effort, NOT authoritative.\n"
      "-- DynamoDB has no DDL to read back; non-key attributes are per-item schema-flexible\n"
      "-- and are not listed here (docs/architecture/12 §4).\n";
  EXPECT_EQ(introspector.ddl({SchemaObjectKind::table, "Keys", std::nullopt}),
            header + "CREATE TABLE \"Keys\" (\n"
                     "    \"pk\" String (S) PARTITION KEY,\n"
                     "    \"sk\" Number (N) SORT KEY\n"
                     ")");
  // The requested kind is ignored: asking for a view still gives CREATE TABLE. id has no type,
  // which leaves two spaces before PARTITION KEY. noType has no KeyType, so it is left out here
  // although tableDetail lists it as a column.
  EXPECT_EQ(introspector.ddl({SchemaObjectKind::view, "Odd\"Name", std::nullopt}),
            header + "CREATE TABLE \"Odd\"Name\" (\n"
                     "    \"id\"  PARTITION KEY\n"
                     ")");
  // With no key columns the body is an empty line between the parentheses.
  EXPECT_EQ(introspector.ddl({SchemaObjectKind::table, "Empty", std::nullopt}), header + "CREATE TABLE \"Empty\" (\n\n)");
}

TEST_F(DynamoDBIntrospectorTest, ServiceErrorsPassThrough) {
  try {
    introspector.tableDetail({std::nullopt, "Nope"});
    // Reached only if tableDetail returns normally; without it, a missing exception would let the
    // test pass.
    ADD_FAILURE() << "no error";
  } catch (const DriverError& error) {
    EXPECT_EQ(error.description(),
              "Query failed (400): ResourceNotFoundException: Requested resource not found: Table: Nope not found");
  }
}

}  // namespace
}  // namespace orvel
