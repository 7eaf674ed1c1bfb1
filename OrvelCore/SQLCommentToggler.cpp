#include "OrvelCore/SQLCommentToggler.h"

#include <algorithm>
#include <vector>

#include "OrvelCore/EditorText.h"
#include "OrvelCore/SQLLexer.h"

namespace orvel {

namespace {

bool isLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029; }

std::size_t indentationLength(std::u16string_view line) {
  std::size_t i = 0;
  while (i < line.size() && editortext::isBlank(line[i])) ++i;
  return i;
}

bool isBlankLine(std::u16string_view line) { return editortext::trimmedBlanks(line).empty(); }

// The length of the line comment marker at `at` as the rules read it: "#" on MySQL and
// MariaDB, "--" (there only before a blank or a control character); 0: none.
std::size_t markerLength(std::u16string_view line, std::size_t at, const SQLLexerRules& rules) {
  if (rules.hashComments && at < line.size() && line[at] == u'#') return 1;
  if (at + 1 >= line.size() || line[at] != u'-' || line[at + 1] != u'-') return 0;
  if (!rules.dashCommentNeedsBlank || at + 2 >= line.size()) return 2;
  const char16_t after = line[at + 2];
  return after <= u' ' || after == 0x7f ? 2 : 0;
}

// How the engine reads a text at the start of its lines.
class LineStarts {
 public:
  enum class Reading {
    code,
    lineComment,  // inside a line comment (from here, or from a line above that ends where the engine's lines do not)
    inside,       // inside a string, a quoted name, a block comment or a dollar-quoted body opened before
  };

  LineStarts(std::u16string_view text, const SQLLexerRules& rules)
      : utf8_(editortext::utf8WithOffsets(text)), lexemes_(sqlLexemes(utf8_.bytes, rules)) {}

  // At the UTF-16 position `at`.
  Reading at(std::size_t at) const {
    using Kind = SQLLexeme::Kind;
    const std::size_t byte = utf8_.offsets[at];
    auto it = std::upper_bound(lexemes_.begin(), lexemes_.end(), byte,
                               [](std::size_t b, const SQLLexeme& lexeme) { return b < lexeme.begin; });
    if (it == lexemes_.begin()) return Reading::code;
    --it;
    if (byte >= it->end) return Reading::code;
    const bool block = utf8_.bytes.compare(it->begin, 2, "/*") == 0;
    if (it->kind == Kind::comment && !block) return Reading::lineComment;
    if (it->begin < byte && (it->kind == Kind::comment || it->kind == Kind::literal || it->kind == Kind::quotedName))
      return Reading::inside;
    return Reading::code;
  }

 private:
  editortext::UTF8Text utf8_;
  std::vector<SQLLexeme> lexemes_;
};

std::u16string uncommented(std::u16string_view line, std::size_t marker, std::size_t length) {
  std::size_t removed = length;
  if (marker + length < line.size() && line[marker + length] == u' ') ++removed;
  std::u16string out(line);
  out.erase(marker, removed);
  return out;
}

}  // namespace

TextRange SQLCommentToggler::lineRange(std::u16string_view text, TextRange range) {
  const std::size_t n = text.size();
  std::size_t start = std::min(range.location, n);
  // A position between the CR and LF of a pair belongs to the line that pair ends.
  if (start > 0 && start < n && text[start - 1] == u'\r' && text[start] == u'\n') --start;
  while (start > 0 && !isLineEnd(text[start - 1])) --start;

  std::size_t end = range.length > 0 ? range.location + range.length - 1 : range.location;
  end = std::min(end, n);
  while (end < n && !isLineEnd(text[end])) ++end;
  if (end < n) end += (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n') ? 2 : 1;
  return {start, std::max(end, start) - start};
}

SQLCommentToggler::Result SQLCommentToggler::toggle(std::u16string_view text, TextRange selection,
                                                   const SQLLexerRules& rules) {
  TextRange clamped;
  clamped.location = std::min(selection.location, text.size());
  clamped.length = std::min(selection.length, text.size() - clamped.location);
  const TextRange lines = lineRange(text, clamped);
  std::u16string_view block = text.substr(lines.location, lines.length);

  // Lines as the line counter counts them: a CR LF pair, or any one line end; each keeps
  // its own terminator.
  struct Line {
    std::u16string_view content, end;
  };
  std::vector<Line> pieces;
  for (std::size_t from = 0; from < block.size() || pieces.empty();) {
    std::size_t stop = from;
    while (stop < block.size() && !isLineEnd(block[stop])) ++stop;
    std::size_t after = stop;
    if (after < block.size()) after += (block[after] == u'\r' && after + 1 < block.size() && block[after + 1] == u'\n') ? 2 : 1;
    pieces.push_back({block.substr(from, stop - from), block.substr(stop, after - stop)});
    from = after;
    if (from == block.size()) break;
  }
  // What follows the lines cannot change how the text up to their end reads.
  using Reading = LineStarts::Reading;
  const std::u16string_view head = text.substr(0, lines.end());
  const LineStarts original(head, rules);
  // Each line's marker as the engine reads it; none on a blank line or one inside a string.
  std::vector<std::size_t> markerLengths;
  bool anyContent = false;
  bool allCommented = true;
  for (std::size_t lineStart = lines.location; const auto& piece : pieces) {
    const std::size_t indent = indentationLength(piece.content);
    std::size_t marker = 0;
    if (!isBlankLine(piece.content)) {
      const Reading reading = original.at(lineStart + indent);
      if (reading == Reading::lineComment) marker = markerLength(piece.content, indent, rules);
      if (reading != Reading::inside) {
        anyContent = true;
        allCommented = allCommented && marker > 0;
      }
    }
    markerLengths.push_back(marker);
    lineStart += piece.content.size() + piece.end.size();
  }
  const bool commented = anyContent && allCommented;

  std::u16string joined;
  if (commented) {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::u16string_view line = pieces[i].content;
      if (markerLengths[i] > 0)
        joined += uncommented(line, indentationLength(line), markerLengths[i]);
      else
        joined += line;
      joined += pieces[i].end;
    }
  } else {
    // Each line that is not blank takes a marker, but only where the engine then reads a
    // comment: a line inside a string opened above stays as it is. Dropping a marker may
    // change how the lines after it read, so the check runs until none is dropped.
    std::vector<bool> marks;
    for (const auto& piece : pieces) marks.push_back(!isBlankLine(piece.content));
    for (;;) {
      joined.clear();
      std::vector<std::size_t> markers;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (marks[i]) {
          markers.push_back(joined.size());
          joined += u"-- ";
        }
        joined.append(pieces[i].content).append(pieces[i].end);
      }
      const std::u16string probe = std::u16string(text.substr(0, lines.location)) + joined;
      const LineStarts commentedOut(probe, rules);
      bool dropped = false;
      std::size_t next = 0;
      for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!marks[i]) continue;
        if (commentedOut.at(lines.location + markers[next++]) != Reading::lineComment) {
          marks[i] = false;
          dropped = true;
        }
      }
      if (!dropped) break;
    }
  }

  Result result;
  result.text.reserve(text.size() + joined.size());
  result.text.append(text.substr(0, lines.location)).append(joined).append(text.substr(lines.end()));
  result.selection = {lines.location, joined.size()};
  return result;
}

}  // namespace orvel
