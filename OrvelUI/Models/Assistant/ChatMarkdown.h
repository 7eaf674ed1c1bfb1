#pragma once
// An assistant message as blocks: runs of Markdown prose (paragraphs, lists, tables,
// links), fenced code blocks with their language, and Mermaid diagrams. A fence that is
// still open (the reply streams) ends the message as a code block.
#include <string>
#include <vector>

namespace orvel {

struct ChatBlock {
  enum class Kind { markdown, code, mermaid };
  Kind kind = Kind::markdown;
  std::string text;
  std::string language;  // code and mermaid: the fence's info word, lower case
  bool operator==(const ChatBlock&) const = default;
};

struct ChatMarkdown {
  static std::vector<ChatBlock> parse(const std::string& text);
  // Links of a reply open only for these schemes.
  static bool isOpenableLink(const std::string& url);
};

}  // namespace orvel
