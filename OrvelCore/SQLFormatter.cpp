#include "OrvelCore/SQLFormatter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelPlatform/Unicode.h"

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
constexpr std::array<std::u32string_view, 22> kOperators{
    U"<=>", U"->>", U"#>>", U"!~*", U"->", U">=", U"<=", U"<>", U"!=", U"||", U"::", U":=",
    U"<<",  U">>",  U"@>",  U"<@", U"&&", U"#>", U"?|", U"?&", U"~*", U"!~"};

std::optional<std::u32string_view> matchOperator(const std::u32string& s, std::size_t at) {
  for (std::u32string_view op : kOperators)
    if (std::u32string_view(s).substr(at, op.size()) == op) return op;
  return std::nullopt;
}

bool isWordScalar(char32_t c) { return c == U'_' || c == U'.' || c == U'*' || editortext::isAlphanumeric(c); }
bool isDigit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool isNameStart(char32_t c) { return c == U'_' || (c != U'.' && c != U'*' && !isDigit(c) && isWordScalar(c)); }

// Index just past the quoted run opened at `i` and closed by `close`; a doubled closing
// character stands for itself. An unclosed run goes to the end.
std::size_t quotedEnd(const std::u32string& s, std::size_t i, char32_t close, bool backslashEscapes = false) {
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (backslashEscapes && s[j] == U'\\') {
      j += 2;
      continue;
    }
    if (s[j] == close) {
      if (j + 1 < s.size() && s[j + 1] == close) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

// Index just past a dollar-quoted body opened at `i` ($$ or $tag$), or none.
std::optional<std::size_t> dollarQuotedEnd(const std::u32string& s, std::size_t i) {
  std::size_t j = i + 1;
  if (j < s.size() && s[j] != U'$') {
    if (!isNameStart(s[j])) return std::nullopt;
    while (j < s.size() && (s[j] == U'_' || editortext::isAlphanumeric(s[j]))) ++j;
  }
  if (j >= s.size() || s[j] != U'$') return std::nullopt;
  const std::u32string_view tag(s.data() + i, j + 1 - i);
  const std::size_t close = std::u32string_view(s).find(tag, j + 1);
  return close == std::u32string_view::npos ? s.size() : close + tag.size();
}

// Index just past the word starting at `i`: names (a "$" inside one is part of it),
// numbers with their exponent sign, and a literal prefix joined to its string (N'x',
// E'x', X'ff', U&'x').
std::size_t wordEnd(const std::u32string& s, std::size_t i) {
  const std::size_t n = s.size();
  std::size_t j = i + 1;
  for (;;) {
    while (j < n && (isWordScalar(s[j]) || s[j] == U'$')) ++j;
    const bool number = isDigit(s[i]) || (s[i] == U'.' && i + 1 < n && isDigit(s[i + 1]));
    if (number && (s[j - 1] == U'e' || s[j - 1] == U'E') && j + 1 < n && (s[j] == U'+' || s[j] == U'-') &&
        isDigit(s[j + 1])) {
      j += 2;
      continue;
    }
    break;
  }
  // PostgreSQL's E'..' takes backslash escapes.
  if (j < n && s[j] == U'\'') return std::min(n, quotedEnd(s, j, U'\'', j == i + 1 && (s[i] == U'E' || s[i] == U'e')));
  if (j == i + 1 && (s[i] == U'U' || s[i] == U'u') && j + 1 < n && s[j] == U'&' && (s[j + 1] == U'\'' || s[j + 1] == U'"'))
    return quotedEnd(s, j + 1, s[j + 1]);
  return j;
}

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
    } else if (c == U'\'' || c == U'"' || c == U'`' || c == U'[') {
      const std::size_t j = quotedEnd(s, i, c == U'[' ? U']' : c);
      emit(i, j);
      i = j;
    } else if (c == U'$' && (i == 0 || !(isWordScalar(s[i - 1]) || s[i - 1] == U'$')) && dollarQuotedEnd(s, i)) {
      const std::size_t j = *dollarQuotedEnd(s, i);
      emit(i, j);
      i = j;
    } else if ((c == U'$' || c == U'?') && i + 1 < n && isDigit(s[i + 1])) {  // $1, ?1
      std::size_t j = i + 1;
      while (j < n && isDigit(s[j])) ++j;
      emit(i, j);
      i = j;
    } else if ((c == U'@' || (c == U':' && !(i + 1 < n && s[i + 1] == U':'))) && i + 1 < n &&
               (isNameStart(s[i + 1]) || (c == U'@' && s[i + 1] == U'@'))) {  // @var, @@global, :name
      std::size_t j = i + 1;
      while (j < n && s[j] == U'@') ++j;
      while (j < n && (isWordScalar(s[j]) || s[j] == U'$')) ++j;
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
      const std::size_t j = wordEnd(s, i);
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

namespace {

// Whether two tokens written side by side would read back as other tokens (-> and > as ->>).
bool fuse(const std::u16string& left, const std::u16string& right) {
  const auto tokens = SQLFormatter::tokenize(left + right);
  return tokens.size() != 2 || tokens[0] != left;
}

bool isLineComment(const std::u16string& token) { return token.starts_with(u"--"); }

// The pieces of a text as the command-line client cuts them, DELIMITER lines read.
SQLLexerRules scriptRules() {
  SQLLexerRules rules = SQLLexerRules::forEngine(std::nullopt);
  rules.delimiterCommand = true;
  return rules;
}

std::vector<SQLStatementSpan> delimitedPieces(std::string_view text) { return sqlStatementSpans(text, scriptRules()); }

bool isScript(const std::vector<SQLStatementSpan>& pieces) {
  return std::any_of(pieces.begin(), pieces.end(),
                     [](const SQLStatementSpan& piece) { return piece.afterDelimiterCommand; });
}

// Whether the text, where a line starts, opens with a DELIMITER line.
bool beginsWithDelimiterCommand(std::u16string_view text) {
  const auto pieces = delimitedPieces(unicode::toUTF8(text));
  return pieces.size() > 1 && pieces[0].end == 0 && !pieces[0].terminated && pieces[1].afterDelimiterCommand;
}

// What a script reads as: each statement's tokens (keywords in upper case), and the
// delimiter or DELIMITER line after it, blanks aside.
std::vector<std::u16string> scriptShape(const std::string& text, const std::vector<SQLStatementSpan>& pieces) {
  std::vector<std::u16string> shape;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    for (const auto& token :
         SQLFormatter::tokenize(unicode::toUTF16(text.substr(pieces[k].begin, pieces[k].end - pieces[k].begin))))
      shape.push_back(editortext::upperCased(token));
    const std::size_t gapEnd = k + 1 < pieces.size() ? pieces[k + 1].begin : text.size();
    auto gap = editortext::trimmedWhiteSpace(unicode::toUTF16(text.substr(pieces[k].end, gapEnd - pieces[k].end)));
    if (!gap.empty()) shape.push_back(u"\x1f" + gap);  // marked, so that it matches no token
  }
  return shape;
}

}  // namespace

std::u16string SQLFormatter::format(std::u16string_view sql) {
  const std::string text = unicode::toUTF8(sql);
  const auto pieces = delimitedPieces(text);
  if (!isScript(pieces)) {
    std::u16string out = layOut(sql);
    // Laid out, a line could begin with the word DELIMITER and turn into a command of the
    // client; such a text is left as it is.
    return isScript(delimitedPieces(unicode::toUTF8(out))) ? std::u16string(sql) : out;
  }
  // The laid-out script must read as the same statements between the same delimiters and
  // DELIMITER lines, and lay out to itself; where it would not, the text is left as it is.
  const auto out = layOutScript(text, pieces);
  if (!out) return std::u16string(sql);
  const std::string formatted = unicode::toUTF8(*out);
  const auto again = delimitedPieces(formatted);
  if (scriptShape(formatted, again) != scriptShape(text, pieces) || layOutScript(formatted, again) != out)
    return std::u16string(sql);
  return *out;
}

std::u16string SQLFormatter::formatPart(std::u16string_view text, TextRange part) {
  const std::u16string selected(text.substr(part.location, part.length));
  const std::string delimiter = sqlDelimiterAtEnd(unicode::toUTF8(text.substr(0, part.location)), scriptRules());
  if (delimiter.empty()) return format(selected);
  // Laid out below the same DELIMITER line, which is then taken off again; a part that
  // does not lay out so stays as it is.
  const std::u16string line = u"DELIMITER " + unicode::toUTF16(delimiter) + u"\n";
  const std::u16string out = format(line + selected);
  return out.starts_with(line) ? out.substr(line.size()) : selected;
}

// A script of the command-line client: its DELIMITER lines and delimiters are no SQL to
// lay out. Each statement is laid out alone and starts its own line; the delimiter that
// ends it follows at once, and every DELIMITER line stands alone on its line as written.
// None for a delimiter holding white space, which the layout would write anew.
std::optional<std::u16string> SQLFormatter::layOutScript(const std::string& text,
                                                         const std::vector<SQLStatementSpan>& pieces) {
  std::u16string out;
  bool breakFirst = false;     // a DELIMITER line was written last
  bool endsInComment = false;  // the last statement's last token is a line comment
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    const SQLStatementSpan& piece = pieces[k];
    const std::u16string statement = layOut(unicode::toUTF16(text.substr(piece.begin, piece.end - piece.begin)));
    if (!statement.empty()) {
      // A statement that would read as a DELIMITER line where a line starts stays on the
      // line of what precedes it, where the client reads it as SQL.
      const bool breaks = breakFirst || !beginsWithDelimiterCommand(statement);
      if (!out.empty()) out += breaks ? u'\n' : u' ';
      out += statement;
      const auto tokens = tokenize(statement);
      endsInComment = !tokens.empty() && isLineComment(tokens.back());
      breakFirst = false;
    }
    const std::size_t gapEnd = k + 1 < pieces.size() ? pieces[k + 1].begin : text.size();
    const std::string between = text.substr(piece.end, gapEnd - piece.end);
    if (piece.terminated) {  // the delimiter, all of what stands between
      if (between.empty() || between.find_first_of(" \t\n\r\f\v") != std::string::npos) return std::nullopt;
      if (breakFirst || endsInComment) out += u'\n';
      out += unicode::toUTF16(between);
      breakFirst = endsInComment = false;
      continue;
    }
    const std::u16string gap = editortext::trimmedWhiteSpace(unicode::toUTF16(between));
    if (!gap.empty()) {  // a DELIMITER line
      if (!out.empty()) out += u'\n';
      out += gap;
      breakFirst = true;
    }
  }
  return out;
}

std::u16string SQLFormatter::layOut(std::u16string_view sql) {
  const std::vector<std::u16string> tokens = tokenize(sql);
  if (tokens.empty()) return editortext::trimmedWhiteSpace(sql);

  std::u16string out;
  int depth = 0;
  std::u16string previous;
  std::u16string previousUpper;
  bool lineStart = true;
  std::size_t lastTokenEnd = 0;
  for (const std::u16string& token : tokens) {
    const std::u16string upper = editortext::upperCased(token);
    if (isLineComment(previous) && !lineStart) {
      // A line comment runs to its line's end: whatever follows starts a new line.
      newLine(out, depth > 0 ? depth : 0);
      lineStart = true;
    }
    if (token == u",") {
      out += u',';
      lastTokenEnd = out.size();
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
      if (!lineStart && !previous.empty() && previous != u"(" &&
          (uppercaseKeywords().contains(previousUpper) || fuse(previous, token)))
        out += u' ';
      out += u'(';
      ++depth;
    } else if (token == u")") {
      --depth;
      if (!lineStart && !previous.empty() && fuse(previous, token)) out += u' ';
      out += u')';
    } else {
      const bool tight = tightOperators().contains(previous) || tightOperators().contains(token);
      const bool joined = previous == u"(" || token == u";" || tight;
      if (!lineStart && !out.empty() && (!joined || fuse(previous, token))) out += u' ';
      const char16_t first = token.front();
      const bool keepsSpelling = first == u'\'' || first == u'"' || first == u'`' || first == u'$' ||
                                 first == u'-' || first == u'/';
      out += !keepsSpelling && uppercaseKeywords().contains(upper) ? upper : token;
    }
    lastTokenEnd = out.size();
    previous = token;
    previousUpper = upper;
    lineStart = false;
  }
  // Only the line break laid out after a last comma goes: the last token may itself end in
  // white space (an unclosed literal or comment runs to the end of the text).
  out.resize(lastTokenEnd);
  return out;
}

}  // namespace orvel
