#include "OrvelCore/SQLFormatter.h"

#include <array>
#include <optional>
#include <unordered_set>

#include "OrvelCore/EditorText.h"

namespace orvel {

namespace {

using WordSet = std::unordered_set<std::u16string>;

const WordSet& newlineBefore() {
  static const WordSet words{u"SELECT", u"FROM",   u"WHERE",  u"GROUP",  u"ORDER",     u"HAVING",
                             u"LIMIT",  u"OFFSET", u"UNION",  u"INSERT", u"UPDATE",    u"DELETE",
                             u"SET",    u"VALUES", u"JOIN",   u"INNER",  u"LEFT",      u"RIGHT",
                             u"FULL",   u"CROSS",  u"ON",     u"RETURNING", u"WITH"};
  return words;
}

const WordSet& uppercaseKeywords() {
  static const WordSet words = [] {
    WordSet all = newlineBefore();
    for (const char16_t* w : {u"AND", u"OR", u"NOT", u"AS", u"IN", u"IS", u"NULL", u"LIKE", u"BETWEEN", u"DISTINCT",
                              u"INTO", u"CREATE", u"ALTER", u"DROP", u"TABLE", u"VIEW", u"INDEX", u"BY", u"ASC",
                              u"DESC", u"OUTER"})
      all.insert(w);
    return all;
  }();
  return words;
}

const WordSet& tightOperators() {
  static const WordSet words{u"::", u"->", u"->>", u"#>", u"#>>"};
  return words;
}

const WordSet& joinQualifiers() {
  static const WordSet words{u"LEFT", u"RIGHT", u"INNER", u"FULL", u"CROSS", u"OUTER"};
  return words;
}

// Longer forms first, so they win over their prefixes.
constexpr std::array<std::u32string_view, 21> kOperators{
    U"->>", U"#>>", U"!~*", U"->", U">=", U"<=", U"<>", U"!=", U"||", U"::", U":=",
    U"<<",  U">>",  U"@>",  U"<@", U"&&", U"#>", U"?|", U"?&", U"~*", U"!~"};

std::optional<std::u32string_view> matchOperator(const std::u32string& s, std::size_t at) {
  for (std::u32string_view op : kOperators)
    if (std::u32string_view(s).substr(at, op.size()) == op) return op;
  return std::nullopt;
}

bool isWordScalar(char32_t c) { return c == U'_' || c == U'.' || c == U'*' || editortext::isAlphanumeric(c); }

void newLine(std::u16string& out, int level) {
  out += u'\n';
  if (level > 0) out.append(static_cast<std::size_t>(level) * 4, u' ');
}

}  // namespace

std::vector<std::u16string> SQLFormatter::tokenize(std::u16string_view sql) {
  const std::u32string s = editortext::scalars(sql);
  const std::size_t n = s.size();
  std::vector<std::u16string> tokens;
  auto emit = [&](std::size_t from, std::size_t to) {
    tokens.push_back(editortext::fromScalars(std::u32string_view(s).substr(from, to - from)));
  };
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = s[i];
    if (c == U' ' || c == U'\t' || c == U'\n' || c == U'\r') {
      ++i;
    } else if (c == U'\'' || c == U'"' || c == U'`') {
      std::size_t j = i + 1;
      while (j < n) {
        if (s[j] == c) {
          if (c == U'\'' && j + 1 < n && s[j + 1] == U'\'') {
            j += 2;
            continue;
          }
          ++j;
          break;
        }
        ++j;
      }
      emit(i, j);
      i = j;
    } else if (c == U'(' || c == U')' || c == U',' || c == U';') {
      emit(i, i + 1);
      ++i;
    } else if (c == U'-' && i + 1 < n && s[i + 1] == U'-') {
      const std::size_t lineFeed = s.find(U'\n', i);
      const std::size_t end = lineFeed == std::u32string::npos ? n : lineFeed;
      emit(i, end);
      i = end;
    } else if (c == U'/' && i + 1 < n && s[i + 1] == U'*') {
      const std::size_t close = s.find(U"*/", i + 2);
      if (close == std::u32string::npos) {
        // An unclosed comment keeps the rest of the text and is closed.
        emit(i, n);
        tokens.back() += u"*/";
        i = n;
      } else {
        emit(i, close + 2);
        i = close + 2;
      }
    } else if (isWordScalar(c)) {
      std::size_t j = i + 1;
      while (j < n && isWordScalar(s[j])) ++j;
      emit(i, j);
      i = j;
    } else if (auto op = matchOperator(s, i)) {
      emit(i, i + op->size());
      i += op->size();
    } else {
      emit(i, i + 1);
      ++i;
    }
  }
  return tokens;
}

std::u16string SQLFormatter::format(std::u16string_view sql) {
  const std::vector<std::u16string> tokens = tokenize(sql);
  if (tokens.empty()) return editortext::trimmedWhiteSpace(sql);

  std::u16string out;
  int depth = 0;
  std::u16string previous;
  std::u16string previousUpper;
  bool lineStart = true;
  for (const std::u16string& token : tokens) {
    const std::u16string upper = editortext::upperCased(token);
    if (token == u",") {
      out += u',';
      newLine(out, depth > 0 ? depth : depth == 0 ? 1 : 0);
      lineStart = true;
      previous = token;
      previousUpper = upper;
      continue;
    }
    if (newlineBefore().contains(upper) && !lineStart && !out.empty() &&
        !(upper == u"JOIN" && joinQualifiers().contains(previousUpper))) {
      newLine(out, depth);
      lineStart = true;
    }
    if (token == u"(") {
      if (!lineStart && !previous.empty() && previous != u"(" && uppercaseKeywords().contains(previousUpper))
        out += u' ';
      out += u'(';
      ++depth;
    } else if (token == u")") {
      --depth;
      out += u')';
    } else {
      const bool tight = tightOperators().contains(previous) || tightOperators().contains(token);
      if (!lineStart && !out.empty() && previous != u"(" && token != u";" && !tight) out += u' ';
      const char16_t first = token.front();
      const bool keepsSpelling = first == u'\'' || first == u'"' || first == u'`' || first == u'$' ||
                                 first == u'-' || first == u'/';
      out += !keepsSpelling && uppercaseKeywords().contains(upper) ? upper : token;
    }
    previous = token;
    previousUpper = upper;
    lineStart = false;
  }
  return editortext::trimmedWhiteSpace(out);
}

}  // namespace orvel
