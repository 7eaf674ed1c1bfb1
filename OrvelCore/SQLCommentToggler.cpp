#include "OrvelCore/SQLCommentToggler.h"

#include <algorithm>
#include <vector>

#include "OrvelCore/EditorText.h"

namespace orvel {

namespace {

bool isLineEnd(char16_t c) { return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029; }

std::size_t indentationLength(std::u16string_view line) {
  std::size_t i = 0;
  while (i < line.size() && editortext::isBlank(line[i])) ++i;
  return i;
}

bool isBlankLine(std::u16string_view line) { return editortext::trimmedBlanks(line).empty(); }

bool isCommentedLine(std::u16string_view line) { return editortext::trimmedBlanks(line).starts_with(u"--"); }

std::u16string uncommented(std::u16string_view line) {
  const std::size_t marker = indentationLength(line);
  std::size_t removed = 2;
  if (marker + 2 < line.size() && line[marker + 2] == u' ') removed = 3;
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

SQLCommentToggler::Result SQLCommentToggler::toggle(std::u16string_view text, TextRange selection) {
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
  bool anyContent = false;
  bool allCommented = true;
  for (const auto& piece : pieces) {
    if (isBlankLine(piece.content)) continue;
    anyContent = true;
    allCommented = allCommented && isCommentedLine(piece.content);
  }
  const bool commented = anyContent && allCommented;

  std::u16string joined;
  for (const auto& piece : pieces) {
    const std::u16string_view line = piece.content;
    if (isBlankLine(line))
      joined += line;
    else if (commented)
      joined += uncommented(line);
    else
      joined.append(u"-- ").append(line);
    joined += piece.end;
  }

  Result result;
  result.text.reserve(text.size() + joined.size());
  result.text.append(text.substr(0, lines.location)).append(joined).append(text.substr(lines.end()));
  result.selection = {lines.location, joined.size()};
  return result;
}

}  // namespace orvel
