// Assistant messages cut into blocks; inline Markdown as escaped rich text; which links may
// open; tables as tab-separated text.
#include <gtest/gtest.h>

#include "OrvelUI/Models/Assistant/ChatMarkdown.h"

namespace orvel {
namespace {

using B = ChatBlock;
using Blocks = std::vector<ChatBlock>;

// Checks the path of an assistant message from raw text to display. parse() cuts it into blocks
// and leaves inline marks as written; inlineHTML() later turns the marks within a text into tags,
// asking a link check passed in as a function pointer. The table helpers and the link check are
// tested on their own as well. Blocks are compared whole, so kind, order and text all count.
TEST(ChatMarkdown, SplitsProseCodeAndDiagrams) {
  const std::string text =
      "Here are the rows:\n\n| id | name |\n|---|---|\n| 1 | a |\n\n```SQL\nSELECT *\nFROM t;\n```\n"
      "and the shape:\n~~~~mermaid\ngraph TD; A-->B\n~~~~\n";
  EXPECT_EQ(ChatMarkdown::parse(text),
            (Blocks{B::paragraph("Here are the rows:"), B::table({"id", "name"}, {{"1", "a"}}),
                    B::code("SQL", "SELECT *\nFROM t;"), B::paragraph("and the shape:"), B::mermaid("graph TD; A-->B")}));
}

TEST(ChatMarkdown, AnOpenFenceWhileStreamingIsCode) {
  // A message may stop in the middle of a fence while it streams; the rest of the text is taken as
  // code so far.
  EXPECT_EQ(ChatMarkdown::parse("Try:\n```sql\nSELECT 1"), (Blocks{B::paragraph("Try:"), B::code("sql", "SELECT 1")}));
  // A shorter closing fence does not close a longer one.
  EXPECT_EQ(ChatMarkdown::parse("````\na\n```\nb\n````"), (Blocks{B::code(std::nullopt, "a\n```\nb")}));
  EXPECT_TRUE(ChatMarkdown::parse("  \n").empty());
  EXPECT_TRUE(ChatMarkdown::parse("").empty());
  // An empty fence still yields a code block with empty text, whereas blank text outside a fence
  // yields no block at all.
  EXPECT_EQ(ChatMarkdown::parse("```\n```"), (Blocks{B::code(std::nullopt, "")}));
  EXPECT_EQ(ChatMarkdown::parse("```MERMAID\ngraph TD\n```"), (Blocks{B::mermaid("graph TD")}));
  EXPECT_EQ(ChatMarkdown::parse("```py\na\n  b"), (Blocks{B::code("py", "a\n  b")}));
}

// A line of dashes is a divider under plain text but makes a table under a line with a pipe: "a |
// b" over "---" is a table without rows, even with fewer delimiter cells than headings. An empty
// delimiter cell, as in "|---||", leaves both lines a paragraph.
TEST(ChatMarkdown, BlocksAsTheLinesSayThem) {
  // A blank line ends a bullet list but not an ordered one: "3. x", blank, "7. y" is one list
  // starting at 3, and the 7 is dropped. Indented bullets join the outer list. A heading takes one
  // to six "#" and a space, and it interrupts a paragraph without a blank line.
  struct Case {
    const char* text;
    Blocks blocks;
  } cases[] = {
      {"one\r\ntwo", {B::paragraph("one\ntwo")}},
      {"text\n---", {B::paragraph("text"), B::divider()}},
      {"a | b\n---", {B::table({"a", "b"}, {})}},
      {"| h1 | h2 |\n| --- | :-: |\n| 1 | 2 |\n\nafter",
       {B::table({"h1", "h2"}, {{"1", "2"}}), B::paragraph("after")}},
      {"| a |\n| |", {B::paragraph("| a |\n| |")}},
      {"| a | b |\n|---||", {B::paragraph("| a | b |\n|---||")}},
      {"#word", {B::paragraph("#word")}},
      {"### Title ###", {B::heading(3, "Title ###")}},
      {"####### seven", {B::paragraph("####### seven")}},
      {"- a\n  - b\n\n- c", {B::bulletList({"a", "b"}), B::bulletList({"c"})}},
      {"3. x\n\n7. y\nplain", {B::orderedList(3, {"x", "y"}), B::paragraph("plain")}},
      {"1. x\n\n- y", {B::orderedList(1, {"x"}), B::bulletList({"y"})}},
      {"2024. was a year", {B::orderedList(2024, {"was a year"})}},
      {"12) twelve", {B::orderedList(12, {"twelve"})}},
      {"1.", {B::paragraph("1.")}},
      {"1.x", {B::paragraph("1.x")}},
      {"* * *", {B::divider()}},
      {"* word", {B::bulletList({"word"})}},
      {"**bold** text", {B::paragraph("**bold** text")}},
      {"-\t-\t-", {B::paragraph("-\t-\t-")}},
      {"line one  \n  line two", {B::paragraph("line one  \n  line two")}},
      {"para\n# Head\nmore", {B::paragraph("para"), B::heading(1, "Head"), B::paragraph("more")}},
  };
  for (const auto& c : cases) EXPECT_EQ(ChatMarkdown::parse(c.text), c.blocks) << c.text;
}

TEST(ChatMarkdown, TableHelpers) {
  // The outer pipes are optional and add no cells, but a lone "|" still gives one empty cell.
  EXPECT_EQ(ChatMarkdown::tableCells("|"), std::vector<std::string>{""});
  EXPECT_EQ(ChatMarkdown::tableCells(" | a || b | "), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_TRUE(ChatMarkdown::isTableDelimiter(":---|--:|:-:"));
  EXPECT_FALSE(ChatMarkdown::isTableDelimiter("| |"));
  EXPECT_FALSE(ChatMarkdown::isTableDelimiter("|---| x |"));
  // Rows keep their own length: the three-cell row isn't cut to the two headings, and the one-cell
  // row isn't padded.
  EXPECT_EQ(ChatMarkdown::tableTSV({"a", "b"}, {{"1", "2", "3"}, {"4"}}), "a\tb\n1\t2\t3\n4");
  EXPECT_EQ(ChatMarkdown::tableTSV({}, {}), "");
}

bool webOnly(const std::string& url) { return ChatMarkdown::isOpenableLink(url); }

// The body of inlineHTML without its white-space wrapper.
std::string inner(const std::string& text, bool (*linkable)(const std::string&) = webOnly) {
  std::string html = ChatMarkdown::inlineHTML(text, linkable);
  const std::string open = "<span style=\"white-space: pre-wrap;\">";
  EXPECT_TRUE(html.starts_with(open) && html.ends_with("</span>")) << html;
  // The 7 is the length of "</span>".
  return html.substr(open.size(), html.size() - open.size() - 7);
}

TEST(ChatMarkdown, InlineMarkupBecomesTagsAndEverythingElseIsEscaped) {
  // Refused links and images keep their label and lose the address, and a link inside a link's
  // label keeps only its text, so anchors don't nest. Underscores within words and stars between
  // spaces stay literal. A numeric reference comes out in decimal, so "&#x3E;" becomes "&#62;" (3
  // * 16 + 14), while 0 and the surrogate D800 name no character and show their "&".
  struct Case {
    const char* text;
    const char* html;
  } cases[] = {
      {"**bold** and *it* and _it_ and ~~gone~~ and `a<b`", "<b>bold</b> and <i>it</i> and <i>it</i> and <s>gone</s> and <code>a&lt;b</code>"},
      {"user_id and order_id", "user_id and order_id"},
      {"2 * 3 * 4", "2 * 3 * 4"},
      {"a\nb  c", "a<br>b  c"},
      {"\\*not\\*", "*not*"},
      {"See [the docs](https://example.com/a?b=1&c=2)", "See <a href=\"https://example.com/a?b=1&amp;c=2\">the docs</a>"},
      {"[local](file:///etc/passwd)", "local"},
      {"[x](javascript:alert(1))", "x"},
      {"![logo](https://example.com/logo.png)", "logo"},
      {"<img src=file:///etc/hosts>", "&lt;img src=file:///etc/hosts&gt;"},
      {"<a href=\"https://evil.example\">bank</a>", "&lt;a href=&quot;https://evil.example&quot;&gt;bank&lt;/a&gt;"},
      {"<style>body{display:none}</style>", "&lt;style&gt;body{display:none}&lt;/style&gt;"},
      {"<span style=\"display:none\">hidden</span>", "&lt;span style=&quot;display:none&quot;&gt;hidden&lt;/span&gt;"},
      // A character reference names its character (shown, never taken as markup); code
      // keeps it as written; anything else with "&" shows the "&".
      {"&lt;b&gt; 'q'", "&lt;b&gt; &#39;q&#39;"},
      {"a &amp;&amp; b, x &#60; y, z &#x3E; w", "a &amp;&amp; b, x &#60; y, z &#62; w"},
      {"`&lt;` and &lt;script&gt;", "<code>&amp;lt;</code> and &lt;script&gt;"},
      {"AT&T, &copy; &#0; &#xD800; &lt", "AT&amp;T, &amp;copy; &amp;#0; &amp;#xD800; &amp;lt"},
      {"[a [b](https://x.example)](https://y.example)", "<a href=\"https://y.example\">a b</a>"},
      {"[quote](https://x.example/\"onclick=)", "<a href=\"https://x.example/&quot;onclick=\">quote</a>"},
      {"**unclosed", "**unclosed"},
      {"`unclosed", "`unclosed"},
  };
  for (const auto& c : cases) EXPECT_EQ(inner(c.text), c.html) << c.text;
  // Without a link check no text becomes an anchor.
  EXPECT_EQ(inner("[a](https://x.example)", nullptr), "a");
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
