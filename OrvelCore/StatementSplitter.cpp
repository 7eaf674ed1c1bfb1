#include "OrvelCore/StatementSplitter.h"

#include <algorithm>

#include <unicode/utf8.h>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLLexer.h"
#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// The blanks every engine's tokenizer skips. Other white space (NEL, U+2028, a no-break
// space, a vertical tab on SQLite) is no blank to the servers: trimmed, it would send a
// statement other than the one written (one the server takes where it refuses the text).
bool isWhiteSpace(char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

void appendPiece(std::vector<StatementSplitter::Statement>& out, const std::u32string& s,
                 const std::vector<std::size_t>& offsets, std::size_t start, std::size_t end) {
  std::size_t first = start;
  while (first < end && isWhiteSpace(s[first])) ++first;
  if (first == end) return;
  std::size_t last = end;
  while (last > first && isWhiteSpace(s[last - 1])) --last;
  const std::size_t location = offsets[first];
  out.push_back({editortext::fromScalars(std::u32string_view(s).substr(first, last - first)),
                 TextRange{location, offsets[last] - location}});
}

// The piece without the blanks at its ends; empty when nothing else is left. Each scalar is decoded from a window of at most four bytes, so any length works.
std::string_view trimmedUTF8(std::string_view piece) {
  auto isSpace = [](std::string_view window, bool fromEnd, std::size_t& width) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(window.data());
    const auto length = static_cast<int32_t>(window.size());
    int32_t i = fromEnd ? length : 0;
    UChar32 c;
    if (fromEnd)
      U8_PREV(bytes, 0, i, c);
    else
      U8_NEXT(bytes, i, length, c);
    width = static_cast<std::size_t>(fromEnd ? length - i : i);
    return c >= 0 && isWhiteSpace(static_cast<char32_t>(c));
  };
  std::size_t first = 0, last = piece.size(), width = 0;
  while (first < last && isSpace(piece.substr(first, std::min<std::size_t>(4, last - first)), false, width))
    first += width;
  while (last > first) {
    const std::size_t from = last - std::min<std::size_t>(4, last - first);
    if (!isSpace(piece.substr(from, last - from), true, width)) break;
    last -= width;
  }
  return piece.substr(first, last - first);
}

}  // namespace

std::vector<std::string_view> StatementSplitter::splitUTF8(std::string_view script, std::optional<DriverID> engine,
                                                          const SQLSessionMode& mode) {
  return piecesUTF8(script, sqlStatementSpans(script, SQLLexerRules::forSession(engine, mode)));
}

std::vector<std::string_view> StatementSplitter::piecesUTF8(std::string_view script,
                                                           const std::vector<SQLStatementSpan>& spans) {
  std::vector<std::string_view> out;
  for (const SQLStatementSpan& span : spans) {
    const std::string_view piece = trimmedUTF8(script.substr(span.begin, span.end - span.begin));
    if (!piece.empty()) out.push_back(piece);
  }
  return out;
}

LexedStatement StatementSplitter::lexed(const Statement& statement, std::optional<DriverID> engine,
                                        const SQLSessionMode& mode) {
  return LexedStatement::lex(unicode::toUTF8(statement.sql), engine, mode);
}

std::vector<StatementSplitter::Statement> StatementSplitter::split(std::u16string_view script,
                                                                std::optional<DriverID> engine,
                                                                const SQLSessionMode& mode) {
  const std::u32string s = editortext::scalars(script);
  const std::size_t n = s.size();
  // UTF-16 offset of every scalar index, and of the end; the scalar index of every byte of
  // the UTF-8 text that the lexer reads.
  std::vector<std::size_t> offsets(n + 1, 0);
  std::string utf8;
  std::vector<std::size_t> scalarAt;
  utf8.reserve(n);
  scalarAt.reserve(n + 1);
  for (std::size_t k = 0; k < n; ++k) {
    offsets[k + 1] = offsets[k] + editortext::utf16Width(s[k]);
    char32_t c = s[k];
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;  // a lone surrogate reads as a replacement
    const std::size_t before = utf8.size();
    uint8_t bytes[4];
    int32_t length = 0;
    U8_APPEND_UNSAFE(bytes, length, c);
    utf8.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
    scalarAt.insert(scalarAt.end(), utf8.size() - before, k);
  }
  scalarAt.push_back(n);

  std::vector<Statement> out;
  for (const SQLStatementSpan& span : sqlStatementSpans(utf8, SQLLexerRules::forSession(engine, mode)))
    appendPiece(out, s, offsets, scalarAt[span.begin], scalarAt[span.end]);
  return out;
}

std::vector<StatementSplitter::Statement> StatementSplitter::splitRest(std::u16string_view script, std::size_t from,
                                                                    std::optional<DriverID> engine,
                                                                    const SQLSessionMode& before,
                                                                    const SQLSessionMode& now) {
  from = std::min(from, script.size());
  // A DELIMITER line before `from` still holds: the rest is read after a line that sets it.
  const std::string delimiter =
      sqlDelimiterAtEnd(unicode::toUTF8(script.substr(0, from)), SQLLexerRules::forSession(engine, before));
  std::u16string lead = delimiter.empty() ? std::u16string() : unicode::toUTF16("DELIMITER " + delimiter + "\n");
  const std::size_t shift = lead.size();
  std::u16string rest = std::move(lead);
  rest.append(script.substr(from));
  std::vector<Statement> out;
  for (Statement& statement : split(rest, engine, now)) {
    if (statement.range.location < shift) continue;  // the DELIMITER line itself is no statement
    statement.range.location = statement.range.location - shift + from;
    out.push_back(std::move(statement));
  }
  return out;
}

std::vector<std::string_view> StatementSplitter::splitRestUTF8(std::string_view script, std::size_t from,
                                                              const std::string& delimiter,
                                                              std::optional<DriverID> engine,
                                                              const SQLSessionMode& mode) {
  from = std::min(from, script.size());
  if (delimiter.empty()) {
    std::vector<std::string_view> out;
    for (const auto piece : splitUTF8(script.substr(from), engine, mode))
      out.push_back(script.substr(static_cast<std::size_t>(piece.data() - script.data()), piece.size()));
    return out;
  }
  // The rest is read after a line that sets the delimiter; the spans found in that copy
  // are moved back onto `script`.
  const std::string lead = "DELIMITER " + delimiter + "\n";
  std::string rest = lead;
  rest.append(script.substr(from));
  std::vector<SQLStatementSpan> spans;
  for (SQLStatementSpan span : sqlStatementSpans(rest, SQLLexerRules::forSession(engine, mode))) {
    if (span.begin < lead.size()) continue;  // the DELIMITER line itself is no statement
    span.begin = span.begin - lead.size() + from;
    span.end = span.end - lead.size() + from;
    spans.push_back(span);
  }
  return piecesUTF8(script, spans);
}

std::string StatementSplitter::delimiterAtEnd(std::string_view script, const std::string& delimiter,
                                             std::optional<DriverID> engine, const SQLSessionMode& mode) {
  const SQLLexerRules rules = SQLLexerRules::forSession(engine, mode);
  if (delimiter.empty()) return sqlDelimiterAtEnd(script, rules);
  std::string text = "DELIMITER " + delimiter + "\n";
  text.append(script);
  return sqlDelimiterAtEnd(text, rules);
}

std::optional<StatementSplitter::Statement> StatementSplitter::statement(std::size_t utf16Cursor,
                                                                       std::u16string_view script,
                                                                       std::optional<DriverID> engine,
                                                                       const SQLSessionMode& mode) {
  const std::vector<Statement> statements = split(script, engine, mode);
  if (statements.empty()) return std::nullopt;
  for (const auto& statement : statements)
    if (statement.range.location <= utf16Cursor && statement.range.end() >= utf16Cursor) return statement;
  for (auto it = statements.rbegin(); it != statements.rend(); ++it)
    if (it->range.end() <= utf16Cursor) return *it;
  return statements.front();
}

}  // namespace orvel
