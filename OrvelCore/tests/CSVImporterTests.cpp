/*
 * Turns CSV records into rows of a SQLite table and checks the rows, the statements recorded on
 * the way and the failure returned. recorder().prepares picks between two paths: literal INSERTs
 * in batches, or one prepared INSERT with bound values. Where the session has transactions, both
 * run between BEGIN and COMMIT, and a bad record is reported by the source line it carries.
 * importFile is tested on the same table with text from disk. The last test covers RunLines alone,
 * without a session.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "OrvelCore/CSVImporter.h"
#include "OrvelCore/RunLines.h"
#include "SQLiteSessionFixture.h"

using namespace orvel;
using Mapping = CSVImporter::ColumnMapping;

class CSVImporterTest : public orvel::testing::SQLiteSessionTest {
 protected:
  void SetUp() override {
    SQLiteSessionTest::SetUp();
    // The space in the name makes an INSERT fail unless the identifier is quoted.
    exec("CREATE TABLE \"im port\" (id INTEGER PRIMARY KEY, name TEXT, note TEXT)");
    // Clears what the setup recorded, so sent() starts with the import.
    recorder().forget();
  }
  const TableRef table{std::nullopt, "im port"};
  // Pairs a field's position, counted from 0, with a column. A record may have fewer fields than
  // this list.
  const std::vector<Mapping> mapping{{0, "id"}, {1, "name"}, {2, "note"}};
  std::vector<Row> all() { return rows("SELECT id, name, note FROM \"im port\" ORDER BY id"); }
};

TEST_F(CSVImporterTest, WithoutPreparedStatementsRecordsGoInLiteralBatches) {
  recorder().prepares = false;  // a driver without prepared statements
  const std::string file = "id,name,note\r\n1,O'Brien,\"say \"\"hi\"\"\"\r\n2,\"back\\slash\",\r\n3,\"   \",\"a\r\nb\"\r\n"
                           "4,ü😀\r\n5,,x\r\n";
  auto records = CSVParser::parse(CSVParser::decodeFileText("\xEF\xBB\xBF" + file), U',');
  records.erase(records.begin());  // the header
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, session);
  EXPECT_EQ(result, (CSVImporter::Result{5, std::nullopt}));
  const auto sentStatements = sent();
  // Five records at two a batch give three INSERTs, plus BEGIN and COMMIT.
  ASSERT_EQ(sentStatements.size(), 5u);
  EXPECT_EQ(sentStatements.front(), "BEGIN");
  // Values go out as text literals, '1' included, and the INTEGER column makes them numbers. The
  // empty last field of record 2 becomes NULL.
  EXPECT_EQ(sentStatements[1],
            "INSERT INTO \"im port\" (\"id\", \"name\", \"note\") VALUES\n  ('1', 'O''Brien', 'say \"hi\"'),\n"
            "  ('2', 'back\\slash', NULL)");
  EXPECT_EQ(sentStatements.back(), "COMMIT");
  const auto t = [](std::string_view s) { return OrvelValue::text(s); };
  // Record 4 has no third field and gets NULL for it too, while the three spaces in record 3 count
  // as text.
  EXPECT_EQ(all(), (std::vector<Row>{{OrvelValue::fromInt(1), t("O'Brien"), t("say \"hi\"")},
                                     {OrvelValue::fromInt(2), t("back\\slash"), OrvelValue::null()},
                                     {OrvelValue::fromInt(3), t("   "), t("a\r\nb")},
                                     {OrvelValue::fromInt(4), t("ü😀"), OrvelValue::null()},
                                     {OrvelValue::fromInt(5), OrvelValue::null(), t("x")}}));
}

TEST_F(CSVImporterTest, EmptyFieldsWithoutNullAndTinyBatches) {
  recorder().prepares = false;  // a driver without prepared statements
  const std::vector<CSVParser::Record> records{{1, {"1", ""}}, {2, {"2"}}};
  // A batch size of 0 works as 1. With the null flag off, empty and absent fields both become
  // empty text.
  EXPECT_EQ(CSVImporter::importRecords(records, table, mapping, false, 0, session).insertedRows, 2);
  EXPECT_EQ(sent().size(), 4u);  // BEGIN, one statement per row, COMMIT
  EXPECT_EQ(all()[1], (Row{OrvelValue::fromInt(2), OrvelValue::text(""), OrvelValue::text("")}));

  recorder().forget();
  // With no records or no mapped columns there is nothing to insert, and not even BEGIN is sent.
  EXPECT_EQ(CSVImporter::importRecords({}, table, mapping, true, 10, session), CSVImporter::Result{});
  EXPECT_EQ(CSVImporter::importRecords(records, table, {}, true, 10, session), CSVImporter::Result{});
  EXPECT_TRUE(sent().empty());
}

TEST_F(CSVImporterTest, ARejectedRecordIsNamedAndNothingStays) {
  recorder().prepares = false;  // a driver without prepared statements
  std::vector<CSVParser::Record> records;
  // Lines in steps of ten cannot be mistaken for a record's position in the list.
  for (int i = 1; i <= 5; ++i) records.push_back({i * 10, {std::to_string(i), "n"}});
  records.push_back({60, {"not a number", "rejected"}});  // an INTEGER PRIMARY KEY takes no text
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, session);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.insertedRows, 0);
  EXPECT_EQ(result.failure->line, 60);
  EXPECT_NE(result.failure->message.find("mismatch"), std::string::npos) << result.failure->message;
  // Batches (1, 2) and (3, 4) pass and the third fails, which accounts for s[0] to s[4]. A second
  // transaction sends the failed batch's records one at a time to find the culprit, and is rolled
  // back as well.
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
  recorder().prepares = false;  // a driver without prepared statements
  // The sixth record repeats the first key: the batch fails, but once the earlier
  // batches are rolled back each of its rows goes in alone.
  std::vector<CSVParser::Record> records;
  for (int i = 1; i <= 5; ++i) records.push_back({i * 10, {std::to_string(i)}});
  records.push_back({60, {"1"}});
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, session);
  ASSERT_TRUE(result.failure);
  // In the batch (5, 1) the key 1 clashes with the first batch, which the rollback has removed.
  // Alone, both records pass, so the report falls back to the batch's first line, 50, and keeps
  // the UNIQUE message.
  EXPECT_EQ(result.failure->line, 50);
  EXPECT_NE(result.failure->message.find("UNIQUE"), std::string::npos) << result.failure->message;
  EXPECT_EQ(sent().back(), "ROLLBACK");
  EXPECT_TRUE(all().empty());
}

TEST_F(CSVImporterTest, WithoutTransactionsEarlierRecordsStay) {
  recorder().prepares = false;  // a driver without prepared statements
  std::vector<CSVParser::Record> records;
  for (int i = 1; i <= 5; ++i) records.push_back({i, {std::to_string(i)}});
  records.push_back({6, {"1"}});
  const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, withoutTransactions());
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->line, 6);
  // The count is 0 after a failure even though five rows stay, so it does not show that the table
  // is unchanged.
  EXPECT_EQ(result.insertedRows, 0);
  EXPECT_EQ(all().size(), 5u);
}

TEST_F(CSVImporterTest, FailingCommitAndBegin) {
  // SQLite ignores this setting inside a transaction, so it has to come before the import's BEGIN.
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

  // With a transaction already open, the import's own BEGIN fails. This is thrown as a
  // DriverError, not returned as a failure.
  exec("BEGIN");
  EXPECT_THROW(CSVImporter::importRecords({{1, {"1"}}}, table, mapping, true, 10, session), DriverError);
  exec("ROLLBACK");
}

TEST_F(CSVImporterTest, ImportsThroughOnePreparedStatementWithBoundValues) {
  const std::string file = "id,name,note\r\n1,O'Brien,\"say \"\"hi\"\"\"\r\n2,\"back\\slash\",\r\n3,\"   \",\"a\r\nb\"\r\n"
                           "4,ü😀\r\n5,,x\r\n";
  auto records = CSVParser::parse(file, U',');
  records.erase(records.begin());
  EXPECT_EQ(CSVImporter::importRecords(records, table, mapping, true, 2, session), (CSVImporter::Result{5, std::nullopt}));
  // The batch size of 2 does not split this path: the INSERT is recorded once for all five
  // records.
  EXPECT_EQ(sent(), (std::vector<std::string>{"BEGIN", "INSERT INTO \"im port\" (\"id\", \"name\", \"note\") VALUES (?, ?, ?)",
                                              "COMMIT"}));
  const auto t = [](std::string_view s) { return OrvelValue::text(s); };
  EXPECT_EQ(all(), (std::vector<Row>{{OrvelValue::fromInt(1), t("O'Brien"), t("say \"hi\"")},
                                     {OrvelValue::fromInt(2), t("back\\slash"), OrvelValue::null()},
                                     {OrvelValue::fromInt(3), t("   "), t("a\r\nb")},
                                     {OrvelValue::fromInt(4), t("ü😀"), OrvelValue::null()},
                                     {OrvelValue::fromInt(5), OrvelValue::null(), t("x")}}));
}

TEST_F(CSVImporterTest, BoundFieldsMeetEachColumnTypeAsLiteralsDo) {
  exec("CREATE TABLE typed (i INTEGER, r REAL, t TEXT, b BLOB, n NUMERIC, u)");
  const std::vector<Mapping> columns{{0, "i"}, {1, "r"}, {2, "t"}, {3, "b"}, {4, "n"}, {5, "u"}};
  const std::vector<CSVParser::Record> records{{1, {"42", "2.5", "007", "x", "1e3", "abc"}},
                                               {2, {"", "3", "", "", "1.5", ""}},
                                               {3, {"4.0", "x", "9", "00", "12", "7"}}};
  const std::string read = "SELECT typeof(i), i, typeof(r), r, typeof(t), t, typeof(b), b, typeof(n), n, typeof(u), u "
                           "FROM typed ORDER BY rowid";
  // The bound pass must come last, because the rows it leaves are the ones read into bound after
  // the loop.
  for (bool prepares : {false, true}) {
    exec("DELETE FROM typed");
    recorder().prepares = prepares;
    EXPECT_EQ(CSVImporter::importRecords(records, {std::nullopt, "typed"}, columns, true, 10, session).insertedRows, 3);
  }
  // What the bound values made (the table now) is what the literal texts made.
  recorder().prepares = false;
  const auto bound = rows(read);
  exec("DELETE FROM typed");
  CSVImporter::importRecords(records, {std::nullopt, "typed"}, columns, true, 10, session);
  EXPECT_EQ(bound, rows(read));
  const auto t = [](std::string_view s) { return OrvelValue::text(s); };
  // The column type decides: 1e3 becomes the integer 1000 under NUMERIC, 007 keeps its zeros under
  // TEXT, and x stays text in a BLOB column.
  EXPECT_EQ(bound.front(), (Row{t("integer"), OrvelValue::fromInt(42), t("real"), OrvelValue::fromDouble(2.5), t("text"),
                                t("007"), t("text"), t("x"), t("integer"), OrvelValue::fromInt(1000), t("text"), t("abc")}));
  EXPECT_EQ(bound[1][0], t("null"));
}

TEST_F(CSVImporterTest, ABadRowRollsBackEverythingAndIsNamedByItsLine) {
  const struct {
    std::vector<std::string> fields;
    const char* message;
  } cases[] = {{{"not a number", "rejected"}, "mismatch"}, {{"2", "repeats the key"}, "UNIQUE"}};
  for (const auto& c : cases) {
    recorder().forget();
    std::vector<CSVParser::Record> records;
    for (int i = 1; i <= 5; ++i) records.push_back({i * 10, {std::to_string(i), "n"}});
    records.push_back({60, c.fields});
    records.push_back({70, {"7", "after"}});
    const auto result = CSVImporter::importRecords(records, table, mapping, true, 2, session);
    ASSERT_TRUE(result.failure) << c.message;
    EXPECT_EQ(result.insertedRows, 0);
    EXPECT_EQ(result.failure->line, 60);
    EXPECT_NE(result.failure->message.find(c.message), std::string::npos) << result.failure->message;
    EXPECT_EQ(sent().back(), "ROLLBACK");
    // Rows are bound one by one, so the failing record is known at once and no second transaction
    // is needed to find it.
    EXPECT_EQ(sent().size(), 3u);  // BEGIN, the prepared INSERT, ROLLBACK
    EXPECT_TRUE(all().empty());
  }
  // A column the table lacks is named before any row goes in.
  const auto missing = CSVImporter::importRecords({{1, {"1"}}}, table, {{0, "nope"}}, true, 10, session);
  ASSERT_TRUE(missing.failure);
  EXPECT_EQ(missing.failure->line, 0);
  EXPECT_NE(missing.failure->message.find("nope"), std::string::npos) << missing.failure->message;
}

TEST_F(CSVImporterTest, AFileIsReadAndImportedAsAStream) {
  const auto path = dir / "many.csv";
  {
    std::string text = "id,name,note\r\n";
    // The quoted comma belongs to the field, and the trailing one leaves an empty note, which
    // becomes NULL.
    for (int i = 1; i <= 2500; ++i) text += std::to_string(i) + ",\"n, " + std::to_string(i) + "\",\r\n";
    std::ofstream(path, std::ios::binary) << text;
  }
  auto result = CSVImporter::importFile(path, U',', true, table, mapping, true, 100, session);
  EXPECT_EQ(result, (CSVImporter::Result{2500, std::nullopt}));
  EXPECT_EQ(count("\"im port\""), 2500);
  EXPECT_EQ(all()[2499], (Row{OrvelValue::fromInt(2500), OrvelValue::text("n, 2500"), OrvelValue::null()}));

  // Every text form the import sheet previews, no header.
  const auto utf16 = [](std::string_view mark, bool bigEndian) {
    std::string out(mark);
    // Each Latin-1 byte becomes one 16-bit unit by adding a zero byte before or after it. This
    // works because U+00E9 fits in one byte.
    for (char c : std::string("7,\xE9\n")) out += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return out;
  };
  // The UTF-8 literal is in two parts because a 7 directly after \xBF would be read as part of the
  // hex escape.
  for (const auto& bytes : {std::string("\xEF\xBB\xBF" "7,\xC3\xA9\n"), utf16("\xFF\xFE", false), utf16("\xFE\xFF", true)}) {
    exec("DELETE FROM \"im port\"");
    const auto wide = dir / "form.csv";
    std::ofstream(wide, std::ios::binary | std::ios::trunc) << bytes;
    EXPECT_EQ(CSVImporter::importFile(wide, U',', false, table, mapping, true, 100, session).insertedRows, 1);
    EXPECT_EQ(all(), (std::vector<Row>{{OrvelValue::fromInt(7), OrvelValue::text("\u00e9"), OrvelValue::null()}}));
  }
}

TEST_F(CSVImporterTest, AFileThatChangedSinceItWasSeenImportsNothing) {
  const auto path = dir / "seen.csv";
  const auto write = [&](const std::string& text) { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; };
  const auto seen = [&](std::size_t headBytes) {
    std::ifstream in(path, std::ios::binary);
    std::string head(headBytes, '\0');
    in.read(head.data(), static_cast<std::streamsize>(headBytes));
    return CSVImporter::FileCheck{std::filesystem::file_size(path), std::filesystem::last_write_time(path), head};
  };
  write("id,name\n1,a\n2,b\n");
  // Eight bytes cover exactly the header, id,name with its line feed.
  const auto check = seen(8);
  EXPECT_EQ(CSVImporter::importFile(path, U',', true, table, mapping, true, 100, session, check).insertedRows, 2);

  struct Case {
    const char* what;
    std::string text;
  };
  // Both cases get the old time back. The first keeps the size of 16 bytes, so the head alone
  // gives it away; the second keeps the head but grows to 20 bytes, so the size does.
  const Case cases[] = {
      {"same size, other header", "ID,NAME\n1,a\n2,b\n"},
      {"rows added", "id,name\n1,a\n2,b\n3,c\n"},
  };
  for (const auto& c : cases) {
    // Removes the rows of the matching import, so that an empty table below means this one added
    // none.
    exec("DELETE FROM \"im port\"");
    write(c.text);
    // Same size and time as seen, where the file system's clock has not moved on.
    std::filesystem::last_write_time(path, check.modified);
    const auto result = CSVImporter::importFile(path, U',', true, table, mapping, true, 100, session, check);
    ASSERT_TRUE(result.failure) << c.what;
    EXPECT_EQ(result.failure->message, "seen.csv changed after it was opened; choose it again to import it") << c.what;
    EXPECT_EQ(result.insertedRows, 0);
    EXPECT_TRUE(all().empty()) << c.what;
  }
}

TEST_F(CSVImporterTest, AFileThatCannotBeParsedOrReadImportsNothing) {
  const auto path = dir / "broken.csv";
  std::string text = "id,name\n";
  for (int i = 1; i <= 2100; ++i) text += std::to_string(i) + ",ok\n";
  text += "9999,\"never closed\n";
  std::ofstream(path, std::ios::binary) << text;
  auto result = CSVImporter::importFile(path, U',', true, table, mapping, true, 100, session);
  ASSERT_TRUE(result.failure);
  EXPECT_EQ(result.failure->message, "The quoted field that starts on line 2102 is not closed");
  EXPECT_EQ(result.insertedRows, 0);
  // The transaction was already open when the parse error came, so it has to be undone.
  EXPECT_EQ(sent().back(), "ROLLBACK");
  EXPECT_TRUE(all().empty());

  // A file that cannot be opened is returned as a failure naming it, not thrown.
  auto missing = CSVImporter::importFile(dir / "absent.csv", U',', true, table, mapping, true, 100, session);
  ASSERT_TRUE(missing.failure);
  EXPECT_NE(missing.failure->message.find("absent.csv"), std::string::npos) << missing.failure->message;
}

TEST_F(CSVImporterTest, OnAProductionConnectionThePreparedInsertIsConfirmedOnce) {
  Session production = session;
  production.isProduction = true;
  const std::vector<CSVParser::Record> records{{2, {"1", "a"}}, {3, {"2", "b"}}, {4, {"3", "c"}}};
  struct Answering : DangerConfirmer {
    bool answer = false;
    std::vector<std::string> asked;
    bool confirm(const DangerLevel&, const std::string& sql) override {
      // Noted before the answer is given, so a refused statement is counted too.
      asked.push_back(sql);
      return answer;
    }
  };
  auto confirmer = std::make_shared<Answering>();
  QueryService::setDangerConfirmer(confirmer);
  const auto refused = CSVImporter::importRecords(records, table, mapping, true, 2, production);
  ASSERT_TRUE(refused.failure);
  EXPECT_EQ(refused.failure->line, 0);
  EXPECT_EQ(refused.failure->message, "Query cancelled");
  // The question comes after BEGIN, so a refusal still has to end the transaction.
  EXPECT_EQ(sent().back(), "ROLLBACK");
  EXPECT_TRUE(all().empty());

  confirmer->answer = true;
  EXPECT_EQ(CSVImporter::importRecords(records, table, mapping, true, 2, production), (CSVImporter::Result{3, std::nullopt}));
  // One question per import, not per record: the first entry comes from the refused run, the
  // second from the accepted one.
  EXPECT_EQ(confirmer->asked, (std::vector<std::string>(2, "INSERT INTO \"im port\" (\"id\", \"name\", \"note\") VALUES (?, ?, ?)")));
  EXPECT_EQ(all().size(), 3u);
}

// The lines of runs, kept as the places where a line does not follow the one before.
TEST(RunLines, EachRunGivesItsLine) {
  RunLines lines;
  EXPECT_EQ(lines.line(0), 0);
  for (std::int64_t line : {2, 3, 4, 7, 8, 10, 11, 12}) lines.add(line);
  EXPECT_EQ(lines.size(), 8u);
  // The first line counts as a jump because nothing precedes it. Run 4 is one past the jump to 7
  // at run 3, so its line is 8.
  EXPECT_EQ(lines.jumps(), 3u);  // at 2, 7 and 10
  const std::int64_t expected[] = {2, 3, 4, 7, 8, 10, 11, 12, 0};
  for (std::size_t run = 0; run < std::size(expected); ++run) EXPECT_EQ(lines.line(run), expected[run]) << run;
  // Clearing drops the jumps too, so 40 is run 0 and the only jump.
  lines.clear();
  lines.add(40);
  EXPECT_EQ(lines.line(0), 40);
  EXPECT_EQ(lines.jumps(), 1u);
}
