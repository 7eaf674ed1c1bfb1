#include "OrvelUI/Models/Assistant/ChatMarkdown.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace orvel {
namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// "```" or "~~~" (three or more) after up to three spaces; the fence and its info word.
bool fenceOf(const std::string& line, std::string& fence, std::string& info) {
  std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos || indent > 3) return false;
  char mark = line[indent];
  if (mark != '`' && mark != '~') return false;
  std::size_t end = line.find_first_not_of(mark, indent);
  if (end == std::string::npos) end = line.size();
  if (end - indent < 3) return false;
  fence = line.substr(indent, end - indent);
  std::istringstream rest(line.substr(end));
  rest >> info;
  info = lower(info);
  return true;
}

bool closes(const std::string& line, const std::string& fence) {
  std::size_t indent = line.find_first_not_of(' ');
  if (indent == std::string::npos || indent > 3) return false;
  std::size_t end = line.find_first_not_of(fence[0], indent);
  if (end == std::string::npos) end = line.size();
  return end - indent >= fence.size() && line.find_first_not_of(" \t\r", end) == std::string::npos;
}

}  // namespace

std::vector<ChatBlock> ChatMarkdown::parse(const std::string& text) {
  std::vector<ChatBlock> blocks;
  std::string prose;
  auto flushProse = [&] {
    auto begin = prose.find_first_not_of(" \t\r\n");
    if (begin != std::string::npos) {
      auto end = prose.find_last_not_of(" \t\r\n");
      blocks.push_back({ChatBlock::Kind::markdown, prose.substr(begin, end - begin + 1), {}});
    }
    prose.clear();
  };
  std::istringstream lines(text);
  std::string line;
  std::string fence, info, code;
  bool inFence = false;
  while (std::getline(lines, line)) {
    if (!inFence) {
      if (fenceOf(line, fence, info)) {
        flushProse();
        inFence = true;
        code.clear();
      } else {
        prose += line + "\n";
      }
      continue;
    }
    if (closes(line, fence)) {
      if (!code.empty() && code.back() == '\n') code.pop_back();
      blocks.push_back({info == "mermaid" ? ChatBlock::Kind::mermaid : ChatBlock::Kind::code, code, info});
      inFence = false;
      continue;
    }
    code += line + "\n";
  }
  if (inFence) {
    if (!code.empty() && code.back() == '\n') code.pop_back();
    blocks.push_back({ChatBlock::Kind::code, code, info});
  }
  flushProse();
  return blocks;
}

bool ChatMarkdown::isOpenableLink(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  auto scheme = lower(url.substr(0, colon));
  return (scheme == "http" || scheme == "https") && url.size() > colon + 3 && url.compare(colon, 3, "://") == 0;
}

}  // namespace orvel
