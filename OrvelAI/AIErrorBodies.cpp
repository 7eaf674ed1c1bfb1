#include "OrvelAI/AIErrorBodies.h"

#include "OrvelAI/AIEventJSON.h"
#include "OrvelAI/AIText.h"

namespace orvel::aierrors {
namespace {

constexpr std::size_t maximumCharacters = 300;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

bool startsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
  return text.size() - at >= prefix.size() && aitext::asciiLowercased(text.substr(at, prefix.size())) == prefix;
}

// The text of an HTML or XML page: what its tags enclose, without the tags, the head,
// scripts, styles and comments, with the common character references written out.
std::string withoutMarkup(std::string_view page) {
  std::string text;
  std::size_t i = 0;
  auto skipPast = [&](std::string_view end) {
    std::size_t found = i;
    while (found < page.size() && !startsWithIgnoringCase(page, found, end)) ++found;
    i = found < page.size() ? found + end.size() : page.size();
  };
  while (i < page.size()) {
    if (page[i] == '<') {
      if (startsWithIgnoringCase(page, i, "<!--")) {
        skipPast("-->");
        continue;
      }
      bool dropsContent = false;
      for (std::string_view element : {"head", "script", "style", "title"}) {
        std::string open = "<" + std::string(element);
        if (startsWithIgnoringCase(page, i, open) && i + open.size() < page.size() &&
            (page[i + open.size()] == '>' || isSpace(page[i + open.size()]))) {
          skipPast("</" + std::string(element) + ">");
          dropsContent = true;
          break;
        }
      }
      if (dropsContent) continue;
      skipPast(">");
      text += ' ';  // a tag ends a word
      continue;
    }
    if (page[i] == '&') {
      static const std::pair<std::string_view, std::string_view> references[] = {
          {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&apos;", "'"}, {"&nbsp;", " "}};
      bool replaced = false;
      for (const auto& [reference, character] : references) {
        if (startsWithIgnoringCase(page, i, reference)) {
          text += character;
          i += reference.size();
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    text += page[i++];
  }
  return text;
}

bool looksLikeMarkup(std::string_view trimmed) {
  return !trimmed.empty() && trimmed.front() == '<' && trimmed.find('>') != std::string_view::npos;
}

}  // namespace

std::string oneLine(std::string_view text) {
  std::string line;
  bool pendingSpace = false;
  for (char c : text) {
    if (isSpace(c)) {
      pendingSpace = !line.empty();
      continue;
    }
    if (pendingSpace) line += ' ';
    pendingSpace = false;
    line += c;
  }
  // Cut at a character boundary: count the bytes that start a UTF-8 character.
  std::size_t characters = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if ((static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) continue;
    if (++characters > maximumCharacters) {
      line.resize(at);
      while (!line.empty() && line.back() == ' ') line.pop_back();
      return line + "\xE2\x80\xA6";
    }
  }
  return line;
}

bool isEventStreamType(std::string_view contentType) {
  auto type = contentType.substr(0, contentType.find(';'));
  return aitext::asciiLowercased(aitext::trimmed(type)) == "text/event-stream";
}

std::optional<std::string> parseErrorMessage(std::string_view body) {
  if (auto object = aijson::parseObject(body)) {
    for (const char* key : {"error", "message", "detail"}) {
      auto text = aijson::string(aijson::member(&*object, key));
      if (text && !text->empty()) return oneLine(*text);
    }
  }
  const std::string text = aitext::decodeUTF8Replacing(body);
  const auto trimmed = aitext::trimmed(text);
  const std::string line = oneLine(looksLikeMarkup(trimmed) ? withoutMarkup(trimmed) : std::string(trimmed));
  if (line.empty()) return std::nullopt;
  return line;
}

std::optional<std::string> parseCapabilityProtocolCode(std::string_view body) {
  auto object = aijson::parseObject(body);
  if (!object) return std::nullopt;
  auto code = aijson::string(aijson::member(&*object, "code"));
  auto reason = aijson::string(aijson::member(&*object, "reason"));
  if (!code || code->empty() || !reason || reason->empty()) return std::nullopt;
  return code;
}

std::pair<std::string, std::string> parseControlError(std::string_view body) {
  auto object = aijson::parseObject(body);
  if (!object) return {};
  return {aijson::string(aijson::member(&*object, "code")).value_or(""),
          aijson::string(aijson::member(&*object, "reason")).value_or("")};
}

}  // namespace orvel::aierrors
