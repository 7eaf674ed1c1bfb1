// Assistant messages split into prose, code and diagrams; which links may open.
#include <gtest/gtest.h>

#include "OrvelUI/Models/Assistant/ChatMarkdown.h"

namespace orvel {
namespace {

using K = ChatBlock::Kind;

TEST(ChatMarkdown, SplitsProseCodeAndDiagrams) {
  const std::string text =
      "Here are the rows:\n\n| id | name |\n|---|---|\n| 1 | a |\n\n```SQL\nSELECT *\nFROM t;\n```\n"
      "and the shape:\n~~~~mermaid\ngraph TD; A-->B\n~~~~\n";
  auto blocks = ChatMarkdown::parse(text);
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_EQ(blocks[0], (ChatBlock{K::markdown, "Here are the rows:\n\n| id | name |\n|---|---|\n| 1 | a |", ""}));
  EXPECT_EQ(blocks[1], (ChatBlock{K::code, "SELECT *\nFROM t;", "sql"}));
  EXPECT_EQ(blocks[2], (ChatBlock{K::markdown, "and the shape:", ""}));
  EXPECT_EQ(blocks[3], (ChatBlock{K::mermaid, "graph TD; A-->B", "mermaid"}));
}

TEST(ChatMarkdown, AnOpenFenceWhileStreamingIsCode) {
  auto blocks = ChatMarkdown::parse("Try:\n```sql\nSELECT 1");
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[1], (ChatBlock{K::code, "SELECT 1", "sql"}));
  // A shorter closing fence does not close a longer one.
  blocks = ChatMarkdown::parse("````\na\n```\nb\n````");
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].text, "a\n```\nb");
  EXPECT_TRUE(ChatMarkdown::parse("  \n").empty());
}

TEST(ChatMarkdown, OnlyWebLinksOpen) {
  struct Case {
    const char* url;
    bool opens;
  } cases[] = {{"https://example.com/a", true}, {"HTTP://example.com", true}, {"file:///etc/passwd", false},
               {"javascript:alert(1)", false},  {"mailto:a@b.c", false},      {"http:/x", false},
               {"ftp://x", false},              {"", false}};
  for (const auto& c : cases) EXPECT_EQ(ChatMarkdown::isOpenableLink(c.url), c.opens) << c.url;
}

}  // namespace
}  // namespace orvel
