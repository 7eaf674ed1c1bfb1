#include <gtest/gtest.h>

#include "OrvelCore/CSVParser.h"
#include "OrvelCore/ClipboardFormatter.h"
#include "OrvelCore/RowEncoder.h"

using namespace orvel;
using Record = CSVParser::Record;
using Fields = std::vector<std::string>;

TEST(CSVParser, TableOfCases) {
  struct Case {
    std::string text;
    std::vector<Record> records;
    char32_t delimiter = ',';
  };
  const std::vector<Case> cases = {
      {"", {}},
      {"\n\r\n\n", {}},
      {"a,b", {{1, {"a", "b"}}}},
      {"a,b\n", {{1, {"a", "b"}}}},
      {"\n\nx", {{3, {"x"}}}},
      {"\"x\ny\",z\nq", {{1, {"x\ny", "z"}}, {3, {"q"}}}},
      {"\"a\"\"b\"", {{1, {"a\"b"}}}},
      {"ab\"c", {{1, {"ab\"c"}}}},
      {"\"ab\"c\"d\"", {{1, {"abc\"d\""}}}},
      {"a,", {{1, {"a", ""}}}},
      // A lone quoted empty field is a record; a blank line is none.
      {"\"\"\n", {{1, {""}}}},
      {"\"\"\n\n\"\"", {{1, {""}}, {3, {""}}}},
      {"\"\",", {{1, {"", ""}}}},
      {"  ", {{1, {"  "}}}},
      {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"\"x\r\ny\",z\r\nw", {{1, {"x\r\ny", "z"}}, {3, {"w"}}}},
      // Lines that end in CR alone are lines.
      {"a\rb", {{1, {"a"}}, {2, {"b"}}}},
      {"a,b\rc,d\r\r\"x\ry\"\rz", {{1, {"a", "b"}}, {2, {"c", "d"}}, {4, {"x\ry"}}, {6, {"z"}}}},
      {"a,b\tc", {{1, {"a,b", "c"}}}, U'\t'},
      {"a;b,c", {{1, {"a", "b,c"}}}, U';'},
      {"\xEF\xBB\xBFid,name", {{1, {"\xEF\xBB\xBFid", "name"}}}},
      // A quote or delimiter followed by a combining mark is still a quote or delimiter.
      {"a,\u0301b,\"\u0301c\"", {{1, {"a", "\u0301b", "\u0301c"}}}},
      {"\"\"\"\u0301\",\u0301", {{1, {"\"\u0301", "\u0301"}}}},
      {"\"ü😀\",é", {{1, {"ü😀", "é"}}}},
      {"\"end\"", {{1, {"end"}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CSVParser::parse(c.text, c.delimiter), c.records) << c.text;
}

TEST(CSVParser, AnUnclosedQuoteIsAnErrorNamingItsLine) {
  const std::pair<std::string, std::string> cases[] = {
      {"ok\n\"open,\nrest", "The quoted field that starts on line 2 is not closed"},
      {"\"unclosed\"\"", "The quoted field that starts on line 1 is not closed"},
      {"a\rb\r\r\"x\ny", "The quoted field that starts on line 4 is not closed"},
  };
  for (const auto& [text, message] : cases) {
    try {
      CSVParser::parse(text, U',');
      ADD_FAILURE() << "no error for " << text;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), message) << text;
    }
  }
}

TEST(CSVParser, CallbackSeesRecordsAsTheyComplete) {
  std::vector<std::int64_t> lines;
  CSVParser::parse("a\nb\n\nc", U',', [&](Record&& r) { lines.push_back(r.line); });
  EXPECT_EQ(lines, (std::vector<std::int64_t>{1, 2, 4}));
}

TEST(CSVParser, DecodesFileBytes) {
  EXPECT_EQ(CSVParser::decodeFileText("\xEF\xBB\xBF" "a,b\n"), "a,b\n");
  EXPECT_EQ(CSVParser::decodeFileText(std::string("\xFF\xFE" "a\0,\0\xE9\0\n\0", 10)), "a,\u00e9\n");
  EXPECT_EQ(CSVParser::decodeFileText(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)), "😀");
  EXPECT_EQ(CSVParser::decodeFileText("plain"), "plain");
  EXPECT_THROW(CSVParser::decodeFileText("bad \xff"), std::invalid_argument);
  EXPECT_THROW(CSVParser::decodeFileText(std::string("\xFF\xFE" "a", 3)), std::invalid_argument);
  EXPECT_THROW(CSVParser::decodeFileText(std::string("\xFF\xFE\x00\xD8", 4)), std::invalid_argument);
}

// What our encoders write, our parser reads back as the same fields.
TEST(CSVParser, ReadsBackWhatTheEncodersWrite) {
  const std::vector<std::string> awkward = {
      "\u0301starts with a mark", "\"\u0301", "\u0301", "", "plain", "a,b", "tab\there", "semi;colon",
      "line\nfeed", "carriage\rreturn", "crlf\r\nx", "\"quoted\"", "ü😀", " padded ", "\u0301,\u0301\"",
  };
  std::vector<std::vector<std::string>> tables;
  for (const auto& value : awkward) tables.push_back({value});  // single-column rows, the empty one too
  tables.push_back(awkward);                                    // every value in one row
  for (const std::string delimiter : {",", "\t", ";"}) {
    for (const auto& values : tables) {
      std::vector<ColumnMeta> columns;
      Row row;
      for (std::size_t i = 0; i < values.size(); ++i) {
        columns.push_back({"c" + std::to_string(i), "TEXT"});
        row.push_back(OrvelValue::text(values[i]));
      }
      CSVRowEncoder encoder(delimiter, false, TextEncoding::utf8);
      const std::string text = encoder.begin(columns).value_or("") + encoder.encode(row) + encoder.encode(row);
      const auto records = CSVParser::parse(text, static_cast<unsigned char>(delimiter[0]));
      ASSERT_EQ(records.size(), 2u) << text;
      EXPECT_EQ(records[0].fields, values) << text;
      EXPECT_EQ(records[1].fields, values) << text;
    }
  }
  // Copy as CSV: the header, then the rows.
  std::vector<ColumnMeta> columns;
  Row row;
  for (std::size_t i = 0; i < awkward.size(); ++i) {
    columns.push_back({"c" + std::to_string(i), "TEXT"});
    row.push_back(OrvelValue::text(awkward[i]));
  }
  const auto records = CSVParser::parse(ClipboardFormatter::csv(columns, {row, row}), U',');
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].fields, awkward);
  EXPECT_EQ(records[2].fields, awkward);
}
