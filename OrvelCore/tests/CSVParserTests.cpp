/*
 * Checks how CSVParser turns text into records, each a starting line number with its fields, and
 * how file bytes become that text. Fixed tables state the expected result; two further tests cut
 * the same input at many byte offsets and require Reader and Decoder, fed piece by piece and then
 * finished, to agree with the one-call functions. The last test goes the other way round: rows
 * written by CSVRowEncoder and ClipboardFormatter have to come back from the parser with equal
 * fields.
 */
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
    // Cases that leave this out are split at commas. It is a whole code point, so a delimiter need
    // not be ASCII.
    char32_t delimiter = ',';
  };
  // A quote opens a quoted field only at the field's start: ab"c keeps its quote as text. After
  // the closing quote the rest is taken literally, so "ab"c"d" gives abc"d". A byte order mark
  // stays in the first field here, because removing it is the work of decodeFileText.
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

// Cuts are made at byte offsets, so they fall between CR and LF, between two doubled quotes and
// inside a multi-byte character or delimiter. The reader has to carry such a half-seen state from
// one feed to the next.
TEST(CSVParser, TextFedInPiecesReadsAsTheWholeDoes) {
  const std::vector<std::pair<std::string, char32_t>> texts = {
      {"a,b\r\nc,\"d\r\ne\"\"f\"\r\n\r\ng", U','},
      {"\"x\ry\"\rz\r", U','},
      {"\"\"\n\n\"\",", U','},
      {"\"ü😀\",é\n\"a\"\"\"\n", U','},
      {"a§b§\"c§d\"\n§", U'§'},  // a delimiter of two bytes
      {"x😀y😀\"😀\"😀", U'😀'},   // and of four
      {"a\xC2,\xF0\x9F,\"\xE2\"", U','},  // bytes that are not UTF-8 stay as they are
      {"1;2\r3;\"4\"", U';'},
  };
  for (const auto& [text, delimiter] : texts) {
    const auto whole = CSVParser::parse(text, delimiter);
    // The first cut visits every offset, both ends included. The second starts at the first and
    // moves by 3, so empty pieces are fed as well.
    for (std::size_t split = 0; split <= text.size(); ++split)
      for (std::size_t second = split; second <= text.size(); second += 3) {
        std::vector<Record> pieces;
        CSVParser::Reader reader(delimiter, [&](Record&& r) { pieces.push_back(std::move(r)); });
        reader.feed(std::string_view(text).substr(0, split));
        reader.feed(std::string_view(text).substr(split, second - split));
        reader.feed(std::string_view(text).substr(second));
        // A last record without a line break, such as the g in the first text, can't be known to
        // be complete until finish says that no more text follows.
        reader.finish();
        EXPECT_EQ(pieces, whole) << text << " split at " << split << " and " << second;
      }
  }
  // The loop above compares the parser with itself, so these lines fix the actual results. § is
  // the two bytes C2 A7: both together split the field, while a lone C2 at the end of the text
  // stays in the field.
  EXPECT_EQ(CSVParser::parse("a§b", U'§'), (std::vector<Record>{{1, {"a", "b"}}}));
  EXPECT_EQ(CSVParser::parse("a\xC2\xA7", U'§'), (std::vector<Record>{{1, {"a", ""}}}));
  EXPECT_EQ(CSVParser::parse("a\xC2", U'§'), (std::vector<Record>{{1, {"a\xC2"}}}));
}

TEST(CSVParser, FileBytesDecodedInPiecesMatchTheWhole) {
  // Texts with zero bytes are given an explicit length, since a plain literal would end at the
  // first zero. A literal is split before a letter such as a, which would otherwise be read as
  // another digit of the hex escape.
  const std::vector<std::string> files = {
      "\xEF\xBB\xBF" "a,\xC3\xA9\xF0\x9F\x98\x80\n",
      std::string("\xFF\xFE" "a\0,\0\xE9\0\x3D\xD8\x00\xDE\n\0", 14),
      std::string("\xFE\xFF\xD8\x3D\xDE\x00\0z", 8),
      "plain \xE2\x82\xAC text",
      "\xEF\xBB",  // too short for a mark, and not UTF-8
      "", "a", "\xFF",
      std::string("\xFF\xFE" "a", 3),
      std::string("\xFF\xFE\x00\xD8", 4),
      "bad \xff here",
  };
  for (const auto& bytes : files) {
    // Stays empty when the bytes are refused, so a refusal is compared like any other result:
    // bytes refused as a whole must be refused at each split too.
    std::optional<std::string> whole;
    try {
      whole = CSVParser::decodeFileText(bytes);
    } catch (const std::invalid_argument&) {
    }
    for (std::size_t split = 0; split <= bytes.size(); ++split) {
      CSVParser::Decoder decoder;
      std::string out;
      std::optional<std::string> pieces;
      try {
        decoder.feed(std::string_view(bytes).substr(0, split), out);
        decoder.feed(std::string_view(bytes).substr(split), out);
        decoder.finish(out);
        // Set after finish has returned, so text already written to out before a later error
        // doesn't count as a result.
        pieces = out;
      } catch (const std::invalid_argument&) {
      }
      EXPECT_EQ(pieces, whole) << "split at " << split;
    }
  }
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
      // Records the failure and goes on, so the remaining cases still run.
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
  // Big-endian UTF-16: the surrogate pair D83D DE00 becomes one character of four UTF-8 bytes.
  EXPECT_EQ(CSVParser::decodeFileText(std::string("\xFE\xFF\xD8\x3D\xDE\x00", 6)), "😀");
  EXPECT_EQ(CSVParser::decodeFileText("plain"), "plain");
  EXPECT_THROW(CSVParser::decodeFileText("bad \xff"), std::invalid_argument);
  // After the two-byte mark one byte is left, half a UTF-16 unit. The next case ends in a high
  // surrogate without its partner.
  EXPECT_THROW(CSVParser::decodeFileText(std::string("\xFF\xFE" "a", 3)), std::invalid_argument);
  EXPECT_THROW(CSVParser::decodeFileText(std::string("\xFF\xFE\x00\xD8", 4)), std::invalid_argument);
}

// What our encoders write, our parser reads back as the same fields.
TEST(CSVParser, ReadsBackWhatTheEncodersWrite) {
  // Values that start with the combining mark U+0301 land directly behind a delimiter or an
  // opening quote in the written text, where the two could be mistaken for one character.
  const std::vector<std::string> awkward = {
      "\u0301starts with a mark", "\"\u0301", "\u0301", "", "plain", "a,b", "tab\there", "semi;colon",
      "line\nfeed", "carriage\rreturn", "crlf\r\nx", "\"quoted\"", "ü😀", " padded ", "\u0301,\u0301\"",
  };
  std::vector<std::vector<std::string>> tables;
  // An empty value alone in its row has to be written as a quoted field, because a blank line
  // would be read as no record.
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
      // The same row is encoded twice with nothing added in between, so the break between records
      // has to come from the encoder. Exactly two records are expected, so begin must not
      // contribute one here.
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
  // Three records: the header, whose fields aren't compared, and the row twice.
  const auto records = CSVParser::parse(ClipboardFormatter::csv(columns, {row, row}), U',');
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[1].fields, awkward);
  EXPECT_EQ(records[2].fields, awkward);
}
