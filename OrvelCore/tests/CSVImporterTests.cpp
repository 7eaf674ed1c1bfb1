#include <gtest/gtest.h>

#include "OrvelCore/CSVImporter.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;
using Mapping = CSVImporter::ColumnMapping;

class CSVImporterTest : public orvel::testing::SQLiteSessionTest {
 protected:
  void SetUp() override {
    SQLiteSessionTest::SetUp();
    exec("CREATE TABLE \"im port\" (id INTEGER PRIMARY KEY, name TEXT, note TEXT)");
    recorder().forget();
  }
  const TableRef table{std::nullopt, "im port"};
  const std::vector<Mapping> mapping{{0, "id"}, {1, "name"}, {2, "note"}};
  std::vector<Row> all() { return rows("SELECT id, name, note FROM \"im port\" ORDER BY id"); }
};

TEST_F(CSVImporterTest, ImportsParsedRecordsInBatches) {
  const std::string file = "id,name,note\r\n1,O'Brien,\"say \"\"hi\"\"\"\r\n2,\"back\\slash\",\r\n3,\"   \",\"a\r\nb\"\r\n"
                           "4,ü😀\r\n5,,x\r\n";
  auto records = CSVParser::parse(CSVParser::decodeFileText("\xEF\xBB\xBF" + file), U',');
  records.erase(records.begin());  // the header
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, session);
  EXPECT_EQ(result, (CSVImporter::Result{5, std::nullopt}));
  const auto sentStatements = sent();
  ASSERT_EQ(sentStatements.size(), 5u);
  EXPECT_EQ(sentStatements.front(), "BEGIN");
  EXPECT_EQ(sentStatements[1],
            "INSERT INTO \"im port\" (\"id\", \"name\", \"note\") VALUES\n  ('1', 'O''Brien', 'say \"hi\"'),\n"
            "  ('2', 'back\\slash', NULL)");
  EXPECT_EQ(sentStatements.back(), "COMMIT");
  const auto t = [](std::string_view s) { return OrvelValue::text(s); };
  EXPECT_EQ(all(), (std::vector<Row>{{OrvelValue::fromInt(1), t("O'Brien"), t("say \"hi\"")},
                                     {OrvelValue::fromInt(2), t("back\\slash"), OrvelValue::null()},
                                     {OrvelValue::fromInt(3), t("   "), t("a\r\nb")},
                                     {OrvelValue::fromInt(4), t("ü😀"), OrvelValue::null()},
                                     {OrvelValue::fromInt(5), OrvelValue::null(), t("x")}}));
}

TEST_F(CSVImporterTest, EmptyFieldsWithoutNullAndTinyBatches) {
  const std::vector<CSVParser::Record> records{{1, {"1", ""}}, {2, {"2"}}};
  EXPECT_EQ(CSVImporter::importRecords(records, table, mapping, false, 0, session).insertedRows, 2);
  EXPECT_EQ(sent().size(), 4u);  // BEGIN, one statement per row, COMMIT
  EXPECT_EQ(all()[1], (Row{OrvelValue::fromInt(2), OrvelValue::text(""), OrvelValue::text("")}));

  recorder().forget();
  EXPECT_EQ(CSVImporter::importRecords({}, table, mapping, true, 10, session), CSVImporter::Result{});
  EXPECT_EQ(CSVImporter::importRecords(records, table, {}, true, 10, session), CSVImporter::Result{});
  EXPECT_TRUE(sent().empty());
}

TEST_F(CSVImporterTest, ARejectedRecordIsNamedAndNothingStays) {
  std::vector<CSVParser::Record> records;
  for (int i = 1; i <= 5; ++i) records.push_back({i * 10, {std::to_string(i), "n"}});
  records.push_back({60, {"not a number", "rejected"}});  // an INTEGER PRIMARY KEY takes no text
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, session);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.insertedRows, 0);
  EXPECT_EQ(result.failure->line, 60);
  EXPECT_NE(result.failure->message.find("mismatch"), std::string::npos) << result.failure->message;
  const auto s = sent();
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s[0], "BEGIN");
  EXPECT_EQ(s[4], "ROLLBACK");
  EXPECT_EQ(s[5], "BEGIN");
  EXPECT_TRUE(s[6].ends_with("VALUES\n  ('5', 'n', NULL)"));
  EXPECT_TRUE(s[7].ends_with("VALUES\n  ('not a number', 'rejected', NULL)"));
  EXPECT_EQ(s[8], "ROLLBACK");
  EXPECT_TRUE(all().empty());
}

TEST_F(CSVImporterTest, ABatchWhoseRowsAllPassAloneNamesItsFirstRecord) {
  // The sixth record repeats the first key: the batch fails, but once the earlier
  // batches are rolled back each of its rows goes in alone.
  std::vector<CSVParser::Record> records;
  for (int i = 1; i <= 5; ++i) records.push_back({i * 10, {std::to_string(i)}});
  records.push_back({60, {"1"}});
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, session);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->line, 50);
  EXPECT_NE(result.failure->message.find("UNIQUE"), std::string::npos) << result.failure->message;
  EXPECT_EQ(sent().back(), "ROLLBACK");
  EXPECT_TRUE(all().empty());
}

TEST_F(CSVImporterTest, WithoutTransactionsEarlierRecordsStay) {
  std::vector<CSVParser::Record> records;
  for (int i = 1; i <= 5; ++i) records.push_back({i, {std::to_string(i)}});
  records.push_back({6, {"1"}});
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, withoutTransactions());
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->line, 6);
  EXPECT_EQ(result.insertedRows, 0);
  EXPECT_EQ(all().size(), 5u);
}

TEST_F(CSVImporterTest, FailingCommitAndBegin) {
  exec("PRAGMA foreign_keys = ON");
  exec("CREATE TABLE child (p INTEGER REFERENCES \"im port\"(id) DEFERRABLE INITIALLY DEFERRED)");
  recorder().forget();
  const auto result = CSVImporter::importRecords({{3, {"42"}}}, {std::nullopt, "child"}, {{0, "p"}}, true, 10, session);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->line, 0);
  EXPECT_NE(result.failure->message.find("FOREIGN KEY"), std::string::npos);
  const auto s = sent();
  EXPECT_EQ(std::vector<std::string>(s.end() - 4, s.end()),
            (std::vector<std::string>{"COMMIT", "ROLLBACK", "BEGIN", "ROLLBACK"}));

  exec("BEGIN");
  EXPECT_THROW(CSVImporter::importRecords({{1, {"1"}}}, table, mapping, true, 10, session), DriverError);
  exec("ROLLBACK");
}
