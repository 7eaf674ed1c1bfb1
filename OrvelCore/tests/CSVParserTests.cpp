#include <gtest/gtest.h>

#include "OrvelCore/CSVParser.h"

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
      {"\"\"\n", {}},
      {"\"\",", {{1, {"", ""}}}},
      {"  ", {{1, {"  "}}}},
      {"a,b\r\nc,d\r\n", {{1, {"a", "b"}}, {2, {"c", "d"}}}},
      {"\"x\r\ny\",z\r\nw", {{1, {"x\r\ny", "z"}}, {3, {"w"}}}},
      {"a\rb", {{1, {"ab"}}}},
      {"ok\n\"open,\nrest", {{1, {"ok"}}, {2, {"open,\nrest"}}}},
      {"a,b\tc", {{1, {"a,b", "c"}}}, U'\t'},
      {"a;b,c", {{1, {"a", "b,c"}}}, U';'},
      {"\xEF\xBB\xBFid,name", {{1, {"\xEF\xBB\xBFid", "name"}}}},
      // A quote or delimiter that carries a combining mark is ordinary text.
      {"a,\u0301b,\"\u0301c\"", {{1, {"a,\u0301b", "\"\u0301c\""}}}},
      {"\"ü😀\",é", {{1, {"ü😀", "é"}}}},
      {"\"end\"", {{1, {"end"}}}},
      {"\"unclosed\"\"", {{1, {"unclosed\""}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(CSVParser::parse(c.text, c.delimiter), c.records) << c.text;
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
