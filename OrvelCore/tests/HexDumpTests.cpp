/*
 * Pins the exact text of hex dumps (offset, padded hex column, printable characters, cut-off note)
 * and of pretty-printed JSON, including the input that is refused.
 */
#include <gtest/gtest.h>

#include "OrvelCore/HexDump.h"

using namespace orvel;

namespace {

// Text without a newline gives one element, even when it is empty.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    auto end = text.find('\n', start);
    out.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return out;
    start = end + 1;
  }
}

}  // namespace

TEST(HexDump, Format) {
  EXPECT_EQ(HexDump::format(""), "");
  // The explicit length keeps the NUL byte in the string. Sixteen bytes take 16 * 3 - 1 = 47
  // columns and four take 11, hence the padding.
  EXPECT_EQ(HexDump::format(std::string("A\x00\x7F ", 4)),
            "00000000  41 00 7f 20" + std::string(47 - 11, ' ') + "  |A.. |");
  const std::string seventeen = "0123456789abcdefg";
  const auto two = lines(HexDump::format(seventeen));
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0], "00000000  30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  |0123456789abcdef|");
  EXPECT_EQ(two[1], "00000010  67" + std::string(45, ' ') + "  |g|");
  EXPECT_EQ(HexDump::format("\xff\x80", 1), "00000000  ff  |.|\n00000001  80  |.|");

  const auto big = lines(HexDump::format(std::string(70000, 'x')));
  // 4096 lines of 16 bytes show 65536 bytes; the last line reports the other 70000 - 65536 = 4464.
  ASSERT_EQ(big.size(), 4097u);
  EXPECT_EQ(big[4095].substr(0, 8), "0000fff0");
  EXPECT_EQ(big.back(), "\u2026 (4464 more bytes)");
  EXPECT_EQ(HexDump::format("abc", 16, 0), "\u2026 (3 more bytes)");
}

TEST(HexDump, PrettyJSON) {
  EXPECT_EQ(HexDump::prettyJSON("42"), "42");
  EXPECT_EQ(HexDump::prettyJSON("\"hi\""), "\"hi\"");
  EXPECT_EQ(HexDump::prettyJSON("word"), std::nullopt);
  EXPECT_EQ(HexDump::prettyJSON(""), std::nullopt);
  // Keys come out sorted and the slash escaped, whatever the input's order.
  EXPECT_EQ(HexDump::prettyJSON(R"({"b":1,"a":[true,null,"x/y"]})"),
            "{\n  \"a\": [\n    true,\n    null,\n    \"x\\/y\"\n  ],\n  \"b\": 1\n}");
  EXPECT_EQ(HexDump::prettyJSON("[1.50]"), "[\n  1.5\n]");
}
