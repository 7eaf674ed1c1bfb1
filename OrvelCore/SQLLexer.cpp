#include "OrvelCore/SQLLexer.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace orvel {

SQLLexerRules SQLLexerRules::forEngine(std::optional<DriverID> engine) {
  SQLLexerRules rules;
  if (engine == DriverID::mysql) {
    rules.backslashEscapes = true;
    rules.hashComments = true;
  }
  if (engine == DriverID::sqlserver) rules.bracketIdentifiers = true;
  return rules;
}

std::string upperASCII(std::string_view word) {
  std::string out(word);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {

// Decodes one scalar at `i` (advancing it); invalid bytes read as themselves.
UChar32 nextScalar(std::string_view s, std::size_t& i) {
  UChar32 c;
  int32_t index = static_cast<int32_t>(i);
  U8_NEXT(reinterpret_cast<const uint8_t*>(s.data()), index, static_cast<int32_t>(s.size()), c);
  i = static_cast<std::size_t>(index);
  return c < 0 ? 0xFFFD : c;
}

bool isWordChar(UChar32 c) { return c == '_' || c == '.' || u_isalnum(c); }
bool isTagChar(UChar32 c) { return c == '_' || u_isalnum(c); }

}  // namespace

std::vector<SQLToken> sqlTokens(std::string_view s, const SQLLexerRules& rules) {
  std::vector<SQLToken> tokens;
  int depth = 0;
  std::size_t statement = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    const std::size_t start = i;
    const char c = s[i];
    if (c == '"' || c == '`' || (rules.bracketIdentifiers && c == '[')) {
      const char close = c == '[' ? ']' : c;
      std::size_t end = s.find(close, i + 1);
      end = end == std::string_view::npos ? n : end + 1;
      tokens.push_back({std::string(s.substr(i, end - i)), depth, statement, true});
      i = end;
      continue;
    }
    if (c == '\'') {
      ++i;
      while (i < n) {
        if (rules.backslashEscapes && s[i] == '\\') {
          i += 2;
          continue;
        }
        if (s[i] == '\'') {
          if (i + 1 < n && s[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      if (i > n) i = n;
      continue;
    }
    if ((c == '-' && i + 1 < n && s[i + 1] == '-') || (rules.hashComments && c == '#')) {
      std::size_t end = s.find('\n', i);
      i = end == std::string_view::npos ? n : end;  // the line feed is read normally
      continue;
    }
    if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      std::size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      continue;
    }
    if (c == '$' && rules.dollarQuotes) {
      std::size_t j = i + 1;
      while (j < n) {
        std::size_t k = j;
        UChar32 t = nextScalar(s, k);
        if (!isTagChar(t)) break;
        j = k;
      }
      if (j < n && s[j] == '$') {
        std::string_view tag = s.substr(i, j + 1 - i);
        std::size_t end = s.find(tag, j + 1);
        i = end == std::string_view::npos ? n : end + tag.size();
        continue;
      }
      ++i;  // a lone $ (as in $1): skip it and read on
      continue;
    }
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if (c == ';') ++statement;

    std::size_t next = i;
    UChar32 scalar = nextScalar(s, next);
    if (!isWordChar(scalar)) {
      i = next;
      continue;
    }
    // A digit before the statement's first word is skipped alone; later ones start words.
    if (u_isdigit(scalar) && (tokens.empty() || tokens.back().statement != statement)) {
      i = next;
      continue;
    }
    std::size_t end = next;
    while (end < n) {
      std::size_t k = end;
      if (!isWordChar(nextScalar(s, k))) break;
      end = k;
    }
    tokens.push_back({std::string(s.substr(start, end - start)), depth, statement, false});
    i = end;
  }
  return tokens;
}

}  // namespace orvel
