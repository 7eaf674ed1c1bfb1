// Row encoders, JSON values and clipboard texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelCore/JSONValueEncoding.h"
#include "OrvelCore/RowEncoder.h"
#include "OrvelDriverMySQL/MySQLDialect.h"
#include "OrvelDriverPostgres/PostgresDialect.h"
#include "OrvelDriverSQLite/SQLiteDialect.h"

using namespace orvel;

namespace {

OrvelValue txt(std::string_view s) { return OrvelValue::text(s); }

// Runs an encoder through one whole document: begin, each row in order, end. nullopt from begin or
// end adds no bytes. The encoder is taken by reference and keeps its state between calls, so the
// tests make a new one for each document.
std::string document(RowEncoder& encoder, const std::vector<ColumnMeta>& columns, const std::vector<Row>& rows) {
  std::string out = encoder.begin(columns).value_or("");
  for (const auto& row : rows) out += encoder.encode(row);
  return out + encoder.end().value_or("");
}

// The comma in the second name forces quotes in a CSV header, while in JSON keys and SQL
// identifiers it is an ordinary character.
const std::vector<ColumnMeta> kColumns{{"id", "INTEGER"}, {"na,me", "TEXT"}};

}  // namespace

TEST(CSVRowEncoder, QuotingAndNulls) {
  CSVRowEncoder csv(",", true, TextEncoding::utf8);
  // NULL becomes an empty field and empty text becomes "", so a reader can tell them apart. A lone
  // CR is quoted just as CR LF is, while trailing spaces need no quotes. The last row has three
  // cells for two columns, and all three are written.
  const std::vector<Row> rows{
      {OrvelValue::fromInt(1), txt("plain  ")},
      {OrvelValue::null(), txt("")},
      {txt("a\r\nb"), txt("say \"hi\"")},
      {txt("lone\rcr"), txt("tab\there")},
      {txt("extra"), txt("cells"), OrvelValue::fromBool(true)},
  };
  EXPECT_EQ(document(csv, kColumns, rows),
            "id,\"na,me\"\n1,plain  \n,\"\"\n\"a\r\nb\",\"say \"\"hi\"\"\"\n\"lone\rcr\",tab\there\nextra,cells,true\n");

  // With a tab as delimiter the rule turns round: the comma goes out bare and the tab is quoted.
  // Without a header row the column names are not written.
  CSVRowEncoder tsv("\t", false, TextEncoding::utf8);
  EXPECT_EQ(document(tsv, kColumns, {{txt("a,b"), txt("c\td")}}), "a,b\t\"c\td\"\n");
}

// Numbers, dates, instants and UUIDs are quoted exactly when the delimiter stands in their
// text, as any other field is; a multi-byte delimiter is looked for whole.
TEST(CSVRowEncoder, FieldsOfEveryKindAreQuotedWhenTheyHoldTheDelimiter) {
  const Row row{OrvelValue::fromInt(-12), OrvelValue::fromDouble(1.5), OrvelValue::date({2026, 12, 27}),
                OrvelValue::fromBool(false), txt("x;y")};
  struct Case {
    std::string delimiter;
    std::string expected;
  };
  // With "2-" as delimiter the date is quoted because "12-27" holds that pair, while -12 holds
  // just the 2 and stays bare. With "a" it is the word false that needs quotes.
  for (const auto& c : std::vector<Case>{{",", "-12,1.5,2026-12-27,false,x;y\n"},
                                         {";", "-12;1.5;2026-12-27;false;\"x;y\"\n"},
                                         {"-", "\"-12\"-1.5-\"2026-12-27\"-false-x;y\n"},
                                         {".", "-12.\"1.5\".2026-12-27.false.x;y\n"},
                                         {"a", "-12a1.5a2026-12-27a\"false\"ax;y\n"},
                                         {"2-", "-122-1.52-\"2026-12-27\"2-false2-x;y\n"}}) {
    CSVRowEncoder csv(c.delimiter, false, TextEncoding::utf8);
    EXPECT_EQ(document(csv, kColumns, {row}), c.expected) << c.delimiter;
  }
}

TEST(CSVRowEncoder, NullCanBeWrittenAsAMarker) {
  struct Case {
    std::string nullText;
    std::string expected;
  };
  // The marker goes out without quotes and empty text stays "", so the two remain distinct
  // whatever the marker is.
  for (const auto& c : std::vector<Case>{{"", ",\"\"\n"}, {"NULL", "NULL,\"\"\n"}, {"\\N", "\\N,\"\"\n"}}) {
    CSVRowEncoder csv(",", false, TextEncoding::utf8, {}, c.nullText);
    EXPECT_EQ(document(csv, kColumns, {{OrvelValue::null(), txt("")}}), c.expected) << c.nullText;
  }
}

TEST(CSVRowEncoder, EmptyExportsAndUTF16) {
  CSVRowEncoder empty(",", true, TextEncoding::utf8);
  // Without columns there is no header line, although the header is switched on. In UTF-16 begin
  // still returns the byte order mark.
  EXPECT_EQ(empty.begin({}), std::nullopt);
  CSVRowEncoder bomOnly(",", true, TextEncoding::utf16);
  EXPECT_EQ(bomOnly.begin({}), std::string("\xFF\xFE"));

  CSVRowEncoder utf16(",", true, TextEncoding::utf16);
  const std::string bytes = document(utf16, {{"é", ""}}, {{txt("😀")}});
  // The length is given because the literal holds zero bytes, at which a plain conversion would
  // stop: 2 for the mark, 4 for the header line, 6 for the row. For U+1F600 the pair is D83D DE00,
  // written low byte first as 3D D8 00 DE.
  const std::string expected("\xFF\xFE"
                             "\xE9\x00\n\x00"                  // é LF
                             "\x3D\xD8\x00\xDE\n\x00",         // U+1F600 as a surrogate pair, LF
                             12);
  EXPECT_EQ(bytes, expected);

  // Big-endian output starts without a byte order mark. The expected literal is split before the
  // A, which would otherwise be read as another digit of the hex escape.
  CSVRowEncoder big(",", false, TextEncoding::utf16BigEndian);
  EXPECT_EQ(document(big, {}, {{txt("A")}}), std::string("\x00" "A\x00\n", 4));
  // A cell that is not UTF-8 cannot be converted: its line goes out as it is.
  CSVRowEncoder lossy(",", false, TextEncoding::utf16);
  // The line break is a single byte here too: the whole line falls back, not just the cell, while
  // the mark before it is already written.
  EXPECT_EQ(document(lossy, {}, {{OrvelValue::text("\xff")}}), std::string("\xFF\xFE\xff\n"));
  // The same fallback for ASCII: the letter has no ASCII form, so its UTF-8 bytes are written.
  CSVRowEncoder ascii(",", false, TextEncoding::ascii);
  EXPECT_EQ(document(ascii, {}, {{txt("ü")}}), "ü\n");
}

// A file holds what re-reading it needs: every byte, every microsecond, the engine's text
// of a value the grid can only name (the grid's display shortens all three).
TEST(CSVRowEncoder, CellsAreWrittenWhole) {
  CSVRowEncoder csv(",", false, TextEncoding::utf8);
  std::string hex = "0x";
  // 70 bytes give 140 hex digits after the 0x, with nothing cut.
  for (int i = 0; i < 70; ++i) hex += "01";
  const Instant instant{std::chrono::microseconds(1'798'366'272'123'456)};  // 2026-12-27T10:11:12.123456Z
  // The timestamp is made with false and gets no Z at its end. The unknown value that brings a
  // text is written as that text, quoted for its comma and quotes. The one without a text is
  // reduced to its type and size.
  EXPECT_EQ(csv.encode({OrvelValue::bytes(std::string(70, '\x01')), OrvelValue::timestamp(instant, false),
                        OrvelValue::unknown("\x01\x02", "_text", "{a,\"b c\"}"), OrvelValue::unknown("ab", "money")}),
            hex + ",2026-12-27T10:11:12.123456,\"{a,\"\"b c\"\"}\",<money: 2 bytes>\n");
}

TEST(JSONValueEncoding, Scalars) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  // JSON has no NaN or infinity, so such doubles become null, while a decimal that is not a JSON
  // number is kept as a string. Control characters below 0x20 are escaped, but 0x7F and U+2028
  // pass unchanged. Bytes become Base64: 00 FF 10 gives AP8Q. A JSON value is inserted as it
  // stands, even when it does not parse.
  const std::vector<std::pair<OrvelValue, std::string>> cases = {
      {OrvelValue::null(), "null"},
      {OrvelValue::fromBool(false), "false"},
      {OrvelValue::fromInt(-12), "-12"},
      {OrvelValue::fromDouble(0.1), "0.1"},
      {OrvelValue::fromDouble(nan), "null"},
      {OrvelValue::fromDouble(-inf), "null"},
      {OrvelValue::decimal("1e5"), "1e5"},
      {OrvelValue::decimal("-0.25"), "-0.25"},
      {OrvelValue::decimal("NaN"), "\"NaN\""},
      {OrvelValue::decimal(""), "\"\""},
      {txt("tab\tnl\ncr\rq\"bs\\/\x01\x1b\x7f \u2028é"),
       "\"tab\\tnl\\ncr\\rq\\\"bs\\\\/\\u0001\\u001b\x7f \u2028é\""},
      {OrvelValue::bytes(std::string("\x00\xff\x10", 3)), "\"AP8Q\""},
      {OrvelValue::json("{not json"), "{not json"},
      {OrvelValue::unknown("ab", "geometry"), "\"YWI=\""},
      {OrvelValue::unknown("ab", "_int4", "{1,2}"), "\"{1,2}\""},
      {OrvelValue::timestamp(Instant{std::chrono::microseconds(1'798'366'272'123'456)}, true),
       "\"2026-12-27T10:11:12.123456Z\""},
      {OrvelValue::date({2024, 2, 9}), "\"2024-02-09\""},
  };
  for (const auto& [value, json] : cases) EXPECT_EQ(JSONValueEncoding::scalar(value), json);
  // A cell without a name is called "col" plus its index from 0, so the third becomes col2.
  EXPECT_EQ(JSONValueEncoding::object({"a", "b"}, {OrvelValue::fromInt(1), txt("x"), OrvelValue::null()}),
            R"({"a":1,"b":"x","col2":null})");
  // A name without a cell is left out rather than written as null.
  EXPECT_EQ(JSONValueEncoding::object({"a", "b"}, {OrvelValue::fromInt(1)}), R"({"a":1})");
}

TEST(JSONEncoders, ArrayAndLines) {
  JSONArrayRowEncoder array;
  // With no rows the brackets stand together. Otherwise the first row follows "[" and a line
  // break, and each later one a comma and a line break.
  EXPECT_EQ(document(array, kColumns, {}), "[]");
  JSONArrayRowEncoder two;
  EXPECT_EQ(document(two, kColumns, {{OrvelValue::fromInt(1)}, {OrvelValue::fromInt(2), txt("b")}}),
            "[\n{\"id\":1},\n{\"id\":2,\"na,me\":\"b\"}\n]");
  NDJSONRowEncoder lines;
  EXPECT_EQ(document(lines, kColumns, {}), "");
  NDJSONRowEncoder some;
  EXPECT_EQ(document(some, {}, {{txt("x")}, {}}), "{\"col0\":\"x\"}\n{}\n");
}

TEST(SQLInsertRowEncoder, BatchesPerDialect) {
  const std::vector<Row> rows{{OrvelValue::fromInt(1), txt("it's")},
                              {OrvelValue::fromInt(2), txt("back\\slash")},
                              {OrvelValue::fromInt(3), OrvelValue::bytes("\x01")}};
  // The batch size is 2, so three rows give a statement of two and one of one. The last comes from
  // end, which writes out the rows still held. The given DDL stands first, followed by a blank
  // line.
  SQLInsertRowEncoder sqlite({std::nullopt, "t t"}, std::make_shared<SQLiteDialect>(), 2, "CREATE TABLE x (a)");
  EXPECT_EQ(document(sqlite, kColumns, rows),
            "CREATE TABLE x (a)\n\n"
            "INSERT INTO \"t t\" (\"id\", \"na,me\") VALUES\n  (1, 'it''s'),\n  (2, 'back\\slash');\n"
            "INSERT INTO \"t t\" (\"id\", \"na,me\") VALUES\n  (3, X'01');\n");

  // MySQL reads a backslash inside quotes differently depending on its sql_mode. As hex the text
  // has one reading: 5c is the backslash.
  SQLInsertRowEncoder mysql({"db", "t"}, std::make_shared<MySQLDialect>(), 0, std::nullopt);
  EXPECT_EQ(document(mysql, kColumns, {rows[1]}),
            "INSERT INTO `db`.`t` (`id`, `na,me`) VALUES\n  (2, _utf8mb4 X'6261636b5c736c617368');\n");

  SQLInsertRowEncoder postgres({std::nullopt, "t"}, std::make_shared<PostgresDialect>(), 3, "");
  // An empty DDL text counts as none, so begin has nothing to write.
  EXPECT_EQ(postgres.begin(kColumns), std::nullopt);
  // Rows are held back until the batch is full: the first two calls return empty text and the
  // third returns the statement. As nothing is left over, end returns nullopt.
  EXPECT_EQ(postgres.encode(rows[0]), "");
  EXPECT_EQ(postgres.encode(rows[1]), "");
  EXPECT_EQ(postgres.encode(rows[2]).substr(0, 12), "INSERT INTO ");  // exactly one batch
  EXPECT_EQ(postgres.end(), std::nullopt);

  SQLInsertRowEncoder headerOnly({std::nullopt, "t"}, std::make_shared<SQLiteDialect>(), 1, "DDL");
  EXPECT_EQ(document(headerOnly, {}, {}), "DDL\n\n");
}

TEST(ClipboardFormatter, Texts) {
  const std::vector<ColumnMeta> columns{{"a|b", ""}, {"n", ""}};
  const std::vector<Row> rows{{txt("line\nbreak"), OrvelValue::null()}, {txt("NULL"), OrvelValue::fromInt(5)}};
  // Markdown has no way to show a line break inside a cell, so it becomes a space, and a pipe is
  // escaped to keep it from starting a new cell. NULL and the text "NULL" look the same here,
  // unlike in the JSON and CSV texts below.
  EXPECT_EQ(ClipboardFormatter::markdown(columns, rows),
            "| a\\|b | n |\n|---|---|\n| line break | NULL |\n| NULL | 5 |");
  EXPECT_EQ(ClipboardFormatter::markdown(columns, {}), "| a\\|b | n |\n|---|---|");
  EXPECT_EQ(ClipboardFormatter::markdown({}, {}), "|  |\n||");

  EXPECT_EQ(ClipboardFormatter::json(columns, {}), "[\n\n]");
  EXPECT_EQ(ClipboardFormatter::json(columns, rows),
            "[\n{\"a|b\":\"line\\nbreak\",\"n\":null},\n{\"a|b\":\"NULL\",\"n\":5}\n]");

  EXPECT_EQ(ClipboardFormatter::csv(columns, {}), "a|b,n\n");
  EXPECT_EQ(ClipboardFormatter::csv(columns, rows), "a|b,n\n\"line\nbreak\",\nNULL,5\n");
  EXPECT_EQ(ClipboardFormatter::csv({}, {{OrvelValue::text("\xff")}}), "");

  const SQLiteDialect sqlite;
  EXPECT_EQ(ClipboardFormatter::sqlInserts({std::nullopt, "t"}, columns, {}, sqlite), "");
  // All rows share one statement, without the indentation and the final line break that the file
  // encoder writes.
  EXPECT_EQ(ClipboardFormatter::sqlInserts({"main", "t"}, columns, rows, sqlite),
            "INSERT INTO \"main\".\"t\" (\"a|b\", \"n\") VALUES\n('line\nbreak', NULL),\n('NULL', 5);");
  EXPECT_EQ(ClipboardFormatter::sqlInserts({std::nullopt, "t"}, columns, {{txt("a\\'b")}}, MySQLDialect()),
            "INSERT INTO `t` (`a|b`, `n`) VALUES\n(_utf8mb4 X'615c2762');");
}
