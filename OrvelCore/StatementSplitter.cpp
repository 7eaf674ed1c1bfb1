#include "OrvelCore/StatementSplitter.h"

#include "OrvelCore/EditorText.h"

namespace orvel {

namespace {

using editortext::isAlphanumeric;
using editortext::isWhiteSpace;

// Index just past a quoted run opened at `i`; only single quotes double up.
std::size_t skipQuoted(const std::u32string& s, std::size_t i) {
  const char32_t quote = s[i];
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == quote) {
      if (quote == U'\'' && j + 1 < s.size() && s[j + 1] == U'\'') {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

// Index just past a dollar-quoted body opened at `i`, or none when the "$" opens none.
std::optional<std::size_t> skipDollarQuoted(const std::u32string& s, std::size_t i) {
  std::size_t k = i + 1;
  while (k < s.size() && (s[k] == U'_' || isAlphanumeric(s[k]))) ++k;
  if (k >= s.size() || s[k] != U'$') return std::nullopt;
  const std::u32string_view tag(s.data() + i, k - i + 1);
  const std::size_t closing = std::u32string_view(s).find(tag, k + 1);
  return closing == std::u32string_view::npos ? s.size() : closing + tag.size();
}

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

}  // namespace

std::vector<StatementSplitter::Statement> StatementSplitter::split(std::u16string_view script) {
  const std::u32string s = editortext::scalars(script);
  const std::size_t n = s.size();
  // UTF-16 offset of every scalar index, and of the end.
  std::vector<std::size_t> offsets(n + 1, 0);
  for (std::size_t k = 0; k < n; ++k) offsets[k + 1] = offsets[k] + editortext::utf16Width(s[k]);

  std::vector<Statement> out;
  std::size_t pieceStart = 0;
  std::size_t i = 0;
  while (i < n) {
    const char32_t c = s[i];
    if (c == U'\'' || c == U'"' || c == U'`') {
      i = skipQuoted(s, i);
    } else if (c == U';') {
      appendPiece(out, s, offsets, pieceStart, i);
      pieceStart = ++i;
    } else if (c == U'-' && i + 1 < n && s[i + 1] == U'-') {
      const std::size_t lineFeed = s.find(U'\n', i);
      i = lineFeed == std::u32string::npos ? n : lineFeed;
    } else if (c == U'/' && i + 1 < n && s[i + 1] == U'*') {
      const std::size_t close = s.find(U"*/", i + 2);
      i = close == std::u32string::npos ? n : close + 2;
    } else if (c == U'$') {
      i = skipDollarQuoted(s, i).value_or(i + 1);
    } else {
      ++i;
    }
  }
  appendPiece(out, s, offsets, pieceStart, n);
  return out;
}

std::optional<StatementSplitter::Statement> StatementSplitter::statement(std::size_t utf16Cursor,
                                                                       std::u16string_view script) {
  const std::vector<Statement> statements = split(script);
  if (statements.empty()) return std::nullopt;
  for (const auto& statement : statements)
    if (statement.range.location <= utf16Cursor && statement.range.end() >= utf16Cursor) return statement;
  for (auto it = statements.rbegin(); it != statements.rend(); ++it)
    if (it->range.end() <= utf16Cursor) return *it;
  return statements.front();
}

}  // namespace orvel
