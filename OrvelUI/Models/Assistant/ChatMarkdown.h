#pragma once
// An assistant message as blocks: headings, paragraphs, fenced code, Mermaid diagrams,
// bullet and numbered lists, tables and horizontal rules. A line-oriented block parser, not
// a whole Markdown implementation: inline markup stays inside the blocks' texts, lists do
// not nest, and a fence that is still open (the reply streams) ends the message as code.
//
// Model output is never trusted as markup: inlineHTML() turns a block's text into rich
// text in which every HTML character of the source is escaped, so a reply cannot bring
// its own tags, styles, images or hidden text; the only tags are the ones it writes for
// emphasis, code and the links that may open.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct ChatBlock {
  enum class Kind { heading, paragraph, code, mermaid, bulletList, orderedList, table, divider };
  Kind kind = Kind::paragraph;
  int level = 0;                            // heading: 1 to 6
  std::string text;                         // heading, paragraph; code: the code; mermaid: the source
  std::optional<std::string> language;      // code: the fence's info, none when it names none
  std::vector<std::string> items;           // bulletList, orderedList
  std::int64_t startIndex = 0;              // orderedList
  std::vector<std::string> header;          // table
  std::vector<std::vector<std::string>> rows;  // table

  static ChatBlock heading(int level, std::string text);
  static ChatBlock paragraph(std::string text);
  static ChatBlock code(std::optional<std::string> language, std::string code);
  static ChatBlock mermaid(std::string source);
  static ChatBlock bulletList(std::vector<std::string> items);
  static ChatBlock orderedList(std::int64_t startIndex, std::vector<std::string> items);
  static ChatBlock table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows);
  static ChatBlock divider();
  bool operator==(const ChatBlock&) const = default;
};

struct ChatMarkdown {
  static std::vector<ChatBlock> parse(const std::string& text);
  // Links of a reply open only for these schemes.
  static bool isOpenableLink(const std::string& url);
  // Inline Markdown (emphasis, strong emphasis, inline code, strikethrough, links) as rich
  // text with every other character escaped; line breaks and runs of spaces are kept. A
  // link becomes an anchor only when `linkable` accepts its address; otherwise its text
  // shows without one. An image shows its alternative text.
  static std::string inlineHTML(const std::string& text, bool (*linkable)(const std::string& url));
  // The table as tab-separated lines: header first, cells as they are, no trailing newline.
  static std::string tableTSV(const std::vector<std::string>& header,
                              const std::vector<std::vector<std::string>>& rows);

  // Exposed for tests.
  static std::vector<std::string> tableCells(const std::string& line);
  static bool isTableDelimiter(const std::string& line);
};

}  // namespace orvel
