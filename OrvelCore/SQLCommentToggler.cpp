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

  const bool endsWithLineFeed = !block.empty() && block.back() == u'\n';
  if (endsWithLineFeed) block.remove_suffix(1);
  std::vector<std::u16string_view> pieces;
  for (std::size_t from = 0;;) {
    const std::size_t lineFeed = block.find(u'\n', from);
    pieces.push_back(block.substr(from, lineFeed == std::u16string_view::npos ? std::u16string_view::npos
                                                                              : lineFeed - from));
    if (lineFeed == std::u16string_view::npos) break;
    from = lineFeed + 1;
  }

  bool anyContent = false;
  bool allCommented = true;
  for (auto line : pieces) {
    if (isBlankLine(line)) continue;
    anyContent = true;
    allCommented = allCommented && isCommentedLine(line);
  }
  const bool commented = anyContent && allCommented;

  std::u16string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += u'\n';
    const std::u16string_view line = pieces[i];
    if (isBlankLine(line))
      joined += line;
    else if (commented)
      joined += uncommented(line);
    else
      joined.append(u"-- ").append(line);
  }
  if (endsWithLineFeed) joined += u'\n';

  Result result;
  result.text.reserve(text.size() + joined.size());
  result.text.append(text.substr(0, lines.location)).append(joined).append(text.substr(lines.end()));
  result.selection = {lines.location, joined.size()};
  return result;
}

}  // namespace orvel
