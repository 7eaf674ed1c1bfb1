/*
 * Turns Markdown into display blocks, and the text of a block into HTML, as two independent steps.
 * parse walks the lines forward, tries the block forms in a fixed order and gathers lines that fit
 * none into a pending paragraph, which is flushed before another block is added so that the source
 * order holds. It leaves inline markers in the texts it stores. inlineHTML resolves those through
 * InlineRenderer, which works on index ranges of one string and calls itself for the content of
 * emphasis and labels.
 */
#include "OrvelUI/Models/Assistant/ChatMarkdown.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <string_view>
#include <tuple>

namespace orvel {

ChatBlock ChatBlock::heading(int level, std::string text) {
  ChatBlock block;
  block.kind = Kind::heading;
  block.level = level;
  block.text = std::move(text);
  return block;
}
// Sets no kind, unlike the other factories, and so relies on the default kind of a new ChatBlock
// being the paragraph.
ChatBlock ChatBlock::paragraph(std::string text) {
  ChatBlock block;
  block.text = std::move(text);
  return block;
}
ChatBlock ChatBlock::code(std::optional<std::string> language, std::string code) {
  ChatBlock block;
  block.kind = Kind::code;
  block.language = std::move(language);
  block.text = std::move(code);
  return block;
}
ChatBlock ChatBlock::mermaid(std::string source) {
  ChatBlock block;
  block.kind = Kind::mermaid;
  block.text = std::move(source);
  return block;
}
ChatBlock ChatBlock::bulletList(std::vector<std::string> items) {
  ChatBlock block;
  block.kind = Kind::bulletList;
  block.items = std::move(items);
  return block;
}
ChatBlock ChatBlock::orderedList(std::int64_t startIndex, std::vector<std::string> items) {
  ChatBlock block;
  block.kind = Kind::orderedList;
  block.startIndex = startIndex;
  block.items = std::move(items);
  return block;
}
ChatBlock ChatBlock::table(std::vector<std::string> header, std::vector<std::vector<std::string>> rows) {
  ChatBlock block;
  block.kind = Kind::table;
  block.header = std::move(header);
  block.rows = std::move(rows);
  return block;
}
ChatBlock ChatBlock::divider() {
  ChatBlock block;
  block.kind = Kind::divider;
  return block;
}

namespace {

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Spaces and tabs at both ends; line breaks stay.
std::string trim(std::string_view text) {
  auto begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  auto end = text.find_last_not_of(" \t");
  return std::string(text.substr(begin, end - begin + 1));
}

bool startsWith(const std::string& text, std::string_view prefix) { return text.starts_with(prefix); }

// A fence: three or more backticks (or tildes) at the start of the trimmed line. The run's
// length matters: a longer fence is closed only by a run at least as long, so a reply can
// show a fence inside its code.
std::optional<std::string> fenceOf(const std::string& trimmed) {
  if (trimmed.empty() || (trimmed[0] != '`' && trimmed[0] != '~')) return std::nullopt;
  auto end = trimmed.find_first_not_of(trimmed[0]);
  // The whole line is the run, as with a bare closing fence.
  if (end == std::string::npos) end = trimmed.size();
  if (end < 3) return std::nullopt;
  return trimmed.substr(0, end);
}

bool closesFence(const std::string& trimmed, const std::string& fence) {
  auto run = fenceOf(trimmed);
  return run && (*run)[0] == fence[0] && run->size() >= fence.size();
}

std::optional<std::pair<int, std::string>> headingOf(const std::string& line) {
  if (line.empty() || line[0] != '#') return std::nullopt;
  auto run = line.find_first_not_of('#');
  // One to six marks and then a space: "## Plan" gives level 2 and "Plan", while "#tag" and seven
  // marks stay text. A line of marks alone has no character after the run and is refused before
  // line[run] is read.
  if (run == std::string::npos || run > 6 || line[run] != ' ') return std::nullopt;
  return std::make_pair(static_cast<int>(run), trim(std::string_view(line).substr(run)));
}

// Reads "12. " or "12) " at the start of a line and returns the number and the offset of the
// item's text: for "12. Ship" the run is 2, so the result is 12 and 4.
std::optional<std::pair<std::int64_t, std::size_t>> orderedMarker(const std::string& line) {
  std::size_t run = 0;
  while (run < line.size() && std::isdigit(static_cast<unsigned char>(line[run]))) ++run;
  // Both the delimiter and the space after it must exist, since line[run] and line[run + 1] are
  // read below.
  if (run == 0 || line.size() <= run + 1) return std::nullopt;
  std::int64_t number = 0;
  auto [end, error] = std::from_chars(line.data(), line.data() + run, number);
  // A number too large for 64 bits is no marker, so its line stays ordinary text.
  if (error != std::errc() || end != line.data() + run) return std::nullopt;
  if (line[run] != '.' && line[run] != ')') return std::nullopt;
  if (line[run + 1] != ' ') return std::nullopt;
  return std::make_pair(number, run + 2);
}

// The space is required: "-5" and "*word*" are not list items.
bool isBullet(const std::string& line) {
  return startsWith(line, "- ") || startsWith(line, "* ") || startsWith(line, "+ ");
}

// Three or more of one mark, with spaces ignored, so "- - -" counts as well as "---". Mixed marks
// such as "-*-" do not.
bool isDivider(const std::string& line) {
  std::string compact;
  for (char c : line)
    if (c != ' ') compact += c;
  if (compact.size() <= 2) return false;
  for (char mark : {'-', '*', '_'})
    if (compact.find_first_not_of(mark) == std::string::npos) return true;
  return false;
}

}  // namespace

// Drops at most one bar from each end and then splits at the rest, so "| a | b |" gives "a" and
// "b", and "a||b" keeps its empty middle cell. The result always has at least one cell.
std::vector<std::string> ChatMarkdown::tableCells(const std::string& line) {
  std::string rest = trim(line);
  if (!rest.empty() && rest.front() == '|') rest.erase(0, 1);
  if (!rest.empty() && rest.back() == '|') rest.pop_back();
  std::vector<std::string> cells;
  std::size_t start = 0;
  while (true) {
    auto bar = rest.find('|', start);
    cells.push_back(trim(std::string_view(rest).substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  return cells;
}

// Every cell must consist of dashes and colons with at least one dash, as in "| :--- | ---: |". A
// plain "---" passes too, which is why parse also requires a bar in the line above it.
bool ChatMarkdown::isTableDelimiter(const std::string& line) {
  if (line.find('-') == std::string::npos) return false;
  for (const auto& cell : tableCells(line))
    if (cell.empty() || cell.find('-') == std::string::npos || cell.find_first_not_of("-:") != std::string::npos)
      return false;
  return true;
}

std::vector<ChatBlock> ChatMarkdown::parse(const std::string& source) {
  std::vector<std::string> lines;
  {
    std::size_t start = 0;
    while (true) {
      auto newline = source.find('\n', start);
      std::string line = source.substr(start, newline == std::string::npos ? std::string::npos : newline - start);
      // The carriage return is dropped only where a line feed followed it; the last, unterminated
      // line is kept as it is.
      if (!line.empty() && line.back() == '\r' && newline != std::string::npos) line.pop_back();
      lines.push_back(std::move(line));
      if (newline == std::string::npos) break;
      start = newline + 1;
    }
  }
  std::vector<ChatBlock> blocks;
  std::vector<std::string> pending;
  // Ends the pending paragraph. Its lines are joined with their breaks, and a paragraph of nothing
  // but white space adds no block.
  auto flush = [&] {
    std::string joined;
    for (std::size_t i = 0; i < pending.size(); ++i) joined += (i ? "\n" : "") + pending[i];
    pending.clear();
    auto begin = joined.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return;
    auto end = joined.find_last_not_of(" \t\r\n");
    blocks.push_back(ChatBlock::paragraph(joined.substr(begin, end - begin + 1)));
  };

  std::size_t i = 0;
  // Each branch must move i forward before it continues, or the loop would not end. The fence test
  // comes first, and its branch consumes the code lines, so they are never tried as other blocks.
  while (i < lines.size()) {
    const std::string L = trim(lines[i]);
    if (auto fence = fenceOf(L)) {
      flush();
      std::string info = trim(std::string_view(L).substr(fence->size()));
      std::string code;
      std::size_t j = i + 1;
      // Code lines are added untrimmed to keep their indentation. Without a closing fence the
      // block runs to the end of the source, and i = j + 1 then ends the outer loop.
      for (; j < lines.size() && !closesFence(trim(lines[j]), *fence); ++j) code += (j > i + 1 ? "\n" : "") + lines[j];
      if (lower(info) == "mermaid")
        blocks.push_back(ChatBlock::mermaid(code));
      else
        blocks.push_back(ChatBlock::code(info.empty() ? std::nullopt : std::optional(info), code));
      i = j + 1;
      continue;
    }
    // A table is recognised by its second line, so a line with a bar but no delimiter row below it
    // falls through to the other forms.
    if (L.find('|') != std::string::npos && i + 1 < lines.size() && isTableDelimiter(trim(lines[i + 1]))) {
      flush();
      std::vector<std::vector<std::string>> rows;
      std::size_t j = i + 2;
      for (; j < lines.size(); ++j) {
        std::string row = trim(lines[j]);
        // A blank line or one without a bar ends the table and is left for the outer loop. Rows
        // keep their own number of cells, which may differ from the header's.
        if (row.empty() || row.find('|') == std::string::npos) break;
        rows.push_back(tableCells(row));
      }
      blocks.push_back(ChatBlock::table(tableCells(L), std::move(rows)));
      i = j;
      continue;
    }
    // Must come before the bullet test, because "* * *" also starts like a bullet.
    if (isDivider(L)) {
      flush();
      blocks.push_back(ChatBlock::divider());
      ++i;
      continue;
    }
    if (auto heading = headingOf(L)) {
      flush();
      blocks.push_back(ChatBlock::heading(heading->first, heading->second));
      ++i;
      continue;
    }
    if (isBullet(L)) {
      flush();
      std::vector<std::string> items;
      for (; i < lines.size(); ++i) {
        // Trimming removes the indentation, so nested bullets join the same flat list.
        std::string item = trim(lines[i]);
        if (!isBullet(item)) break;
        items.push_back(trim(std::string_view(item).substr(2)));
      }
      blocks.push_back(ChatBlock::bulletList(std::move(items)));
      continue;
    }
    if (auto marker = orderedMarker(L)) {
      flush();
      std::vector<std::string> items;
      while (i < lines.size()) {
        std::string item = trim(lines[i]);
        if (auto m = orderedMarker(item)) {
          items.push_back(trim(std::string_view(item).substr(m->second)));
          ++i;
          continue;
        }
        if (!item.empty()) break;
        // Blank lines between numbered items do not end the list. The search looks past them and
        // goes on only if another marker follows; otherwise i stays at the blank line, which the
        // outer loop handles.
        std::size_t next = i;
        while (next < lines.size() && trim(lines[next]).empty()) ++next;
        if (next == lines.size() || !orderedMarker(trim(lines[next]))) break;
        i = next;
      }
      // Only the first marker's number is kept, so items written 3, 3, 7 form a list that starts
      // at 3.
      blocks.push_back(ChatBlock::orderedList(marker->first, std::move(items)));
      continue;
    }
    if (L.empty()) {
      flush();
      ++i;
      continue;
    }
    pending.push_back(lines[i]);
    ++i;
  }
  flush();
  return blocks;
}

bool ChatMarkdown::isOpenableLink(const std::string& url) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  auto scheme = lower(url.substr(0, colon));
  return (scheme == "http" || scheme == "https") && url.size() > colon + 3 && url.compare(colon, 3, "://") == 0;
}

// Separators go between cells and between rows, so the text ends without a line break.
std::string ChatMarkdown::tableTSV(const std::vector<std::string>& header,
                                   const std::vector<std::vector<std::string>>& rows) {
  std::string tsv;
  auto line = [&](const std::vector<std::string>& cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) tsv += (i ? "\t" : "") + cells[i];
  };
  line(header);
  for (const auto& row : rows) {
    tsv += '\n';
    line(row);
  }
  return tsv;
}

namespace {

// Every character HTML gives a meaning to, escaped.
void escapeInto(std::string& out, char c) {
  switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    case '\'': out += "&#39;"; break;
    case '\n': out += "<br>"; break;
    default: out += c;
  }
}

// The character reference that starts `text` ("&lt;", "&#60;", "&#x3C;"), as safe rich
// text, and its length: a reply writes "<" that way as often as plainly, and a reference
// names one character, never markup. None for anything else, whose "&" is escaped.
std::optional<std::pair<std::string, std::size_t>> characterReference(std::string_view text) {
  // The longest forms accepted below, such as "&#1114111;", have their semicolon at index 9, so a
  // more distant one cannot belong to a reference.
  const auto semicolon = text.find(';');
  if (text.size() < 3 || text[0] != '&' || semicolon == std::string_view::npos || semicolon > 10) return std::nullopt;
  const std::string_view name = text.substr(1, semicolon - 1);
  static constexpr std::pair<std::string_view, std::string_view> named[] = {
      {"lt", "&lt;"}, {"gt", "&gt;"}, {"amp", "&amp;"}, {"quot", "&quot;"}, {"apos", "&#39;"}, {"nbsp", "&nbsp;"}};
  for (const auto& [entity, html] : named)
    if (name == entity) return std::make_pair(std::string(html), semicolon + 1);
  if (name.size() < 2 || name[0] != '#') return std::nullopt;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  // The digit limits keep the sum below well within 32 bits before the range check.
  if (digits.empty() || digits.size() > (hex ? 6u : 7u)) return std::nullopt;
  std::uint32_t code = 0;
  for (char d : digits) {
    const bool isDigit = d >= '0' && d <= '9';
    const bool isHexLetter = hex && ((d >= 'a' && d <= 'f') || (d >= 'A' && d <= 'F'));
    if (!isDigit && !isHexLetter) return std::nullopt;
    // Setting bit 0x20 turns a capital hex letter into a small one. For "3C" the code becomes 3
    // and then 3 * 16 + 12 = 60.
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(isDigit ? d - '0' : (d | 0x20) - 'a' + 10);
  }
  // No control characters, surrogates or numbers past Unicode's last code point.
  if (code < 0x20 || (code >= 0x7f && code < 0xa0) || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff)
    return std::nullopt;
  // The reference is written anew from the number, so "&#x3C;" becomes "&#60;" with a source
  // length of 6.
  return std::make_pair("&#" + std::to_string(code) + ";", semicolon + 1);
}

std::string escaped(std::string_view text) {
  std::string out;
  for (char c : text) escapeInto(out, c);
  return out;
}

// Bytes from 0x80 up belong to multi-byte UTF-8 characters and count as letters, so an underscore
// inside an accented word is treated as being within a word.
bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || static_cast<unsigned char>(c) >= 0x80; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Renders ranges of one text; all positions are indexes into the whole text, also in nested calls.
// The view does not own its characters, so the string behind it must outlive the renderer.
struct InlineRenderer {
  std::string_view text;
  bool (*linkable)(const std::string&);
  // Where a search for a closing run found none: a later search with the same run and end
  // finds none either, so a reply full of lone markers is not scanned again and again.
  mutable std::map<std::tuple<char, std::size_t, std::size_t>, std::size_t> noCloserFrom;
  // Bounds the scan that starts at each "[", so many unclosed brackets do not each read the whole
  // text.
  static constexpr std::size_t maxLinkLength = 2048;

  // The closing run of `count` `mark` characters for an opener ending before `from`.
  std::size_t closer(std::size_t from, std::size_t end, char mark, std::size_t count) const {
    // The end is part of the key because a nested range stops earlier: a run missing there may
    // still exist in the outer range.
    const auto key = std::make_tuple(mark, count, end);
    if (auto failed = noCloserFrom.find(key); failed != noCloserFrom.end() && from >= failed->second)
      return std::string_view::npos;
    const std::size_t found = scanCloser(from, end, mark, count);
    if (found == std::string_view::npos) {
      // An existing entry is kept and lowered to the smaller start, which answers more of the
      // later searches.
      auto& earliest = noCloserFrom.try_emplace(key, from).first->second;
      earliest = std::min(earliest, from);
    }
    return found;
  }

  std::size_t scanCloser(std::size_t from, std::size_t end, char mark, std::size_t count) const {
    for (std::size_t j = from; j + count <= end; ++j) {
      if (text[j] == '\\') {
        ++j;
        continue;
      }
      if (text[j] == '`') {  // code spans hide their content
        auto run = text.find_first_not_of('`', j);
        if (run == std::string_view::npos) break;
        auto close = text.find(std::string(run - j, '`'), run);
        // Lands on the last backtick of the span, and the loop's ++j then steps past it.
        if (close != std::string_view::npos && close < end) j = close + (run - j) - 1;
        continue;
      }
      if (text.compare(j, count, std::string(count, mark)) != 0) continue;
      // A closing run must touch the text before it. Reading j - 1 relies on callers starting at
      // least one character after the opener.
      if (isSpace(text[j - 1])) continue;
      // Keeps an underscore within a word from closing: in "_a_b_" the one before "b" is passed
      // over and the last one closes.
      if (mark == '_' && j + count < end && isWordChar(text[j + count])) continue;
      if (count == 1 && j + 1 < end && text[j + 1] == mark) {  // part of a longer run
        ++j;
        continue;
      }
      return j;
    }
    return std::string_view::npos;
  }

  // "[label](address)" starting at `open`: the label's end and the address; none when it is
  // not one.
  std::optional<std::tuple<std::size_t, std::size_t, std::string>> link(std::size_t open, std::size_t end) const {
    // Counts nested brackets so that a label may hold balanced pairs; a backslash hides the
    // bracket after it from the count.
    int depth = 0;
    std::size_t close = std::string_view::npos;
    end = std::min(end, open + maxLinkLength);
    for (std::size_t j = open; j < end; ++j) {
      if (text[j] == '\\') {
        ++j;
        continue;
      }
      if (text[j] == '[') ++depth;
      if (text[j] == ']' && --depth == 0) {
        close = j;
        break;
      }
    }
    if (close == std::string_view::npos || close + 1 >= end || text[close + 1] != '(') return std::nullopt;
    // Parentheses are balanced too: "[x](a_(b))" gives the address "a_(b)", the label's end 2 and
    // the position after the link 10.
    int parens = 0;
    for (std::size_t j = close + 1; j < end; ++j) {
      if (text[j] == '(') ++parens;
      if (text[j] == ')' && --parens == 0) {
        std::string address = trim(text.substr(close + 2, j - close - 2));
        // Angle brackets let an address contain spaces; without them it ends at the first space or
        // tab.
        if (address.size() >= 2 && address.front() == '<' && address.back() == '>')
          address = address.substr(1, address.size() - 2);
        else if (auto space = address.find_first_of(" \t"); space != std::string::npos)
          address = address.substr(0, space);  // a title after the address is not shown
        // An address never holds a line break or other control character.
        if (std::any_of(address.begin(), address.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f; }))
          return std::nullopt;
        return std::make_tuple(close, j + 1, address);
      }
    }
    return std::nullopt;
  }

  std::string render(std::size_t begin, std::size_t end, bool inLink) const {
    std::string out;
    std::size_t i = begin;
    while (i < end) {
      const char c = text[i];
      // A backslash makes the next punctuation mark literal. Before a letter or digit it has no
      // such effect and is itself shown.
      if (c == '\\' && i + 1 < end && std::ispunct(static_cast<unsigned char>(text[i + 1]))) {
        escapeInto(out, text[i + 1]);
        i += 2;
        continue;
      }
      if (c == '`') {
        auto run = text.find_first_not_of('`', i);
        if (run == std::string_view::npos || run > end) run = end;
        const std::size_t count = run - i;
        // A code span closes at a run of the same length, and the loop skips longer runs. In
        // "``a`b``" the single backtick stays content, giving "a`b".
        auto close = text.find(std::string(count, '`'), run);
        while (close != std::string_view::npos && close + count < end && text[close + count] == '`')
          close = text.find(std::string(count, '`'), text.find_first_not_of('`', close));
        if (close == std::string_view::npos || close + count > end) {
          // With no closing run, the backticks are shown and the whole run is stepped over, so
          // that its tail is not tried as a shorter opener.
          out += text.substr(i, count);
          i = run;
          continue;
        }
        std::string_view code = text.substr(run, close - run);
        // One space is taken from each end, which lets a span begin or end with a backtick.
        if (code.size() >= 2 && code.front() == ' ' && code.back() == ' ') code = code.substr(1, code.size() - 2);
        out += "<code>" + escaped(code) + "</code>";
        i = close + count;
        continue;
      }
      if ((c == '*' || c == '_' || c == '~') && i + 1 < end) {
        const bool doubled = text[i + 1] == c;
        const std::size_t count = c == '~' ? 2 : (doubled ? 2 : 1);
        // An opener must touch the text after it, a single "~" opens nothing, and an underscore
        // after a word character stays literal, as in snake_case.
        const bool opens = (c != '~' || doubled) && i + count < end && !isSpace(text[i + count]) &&
                           !(c == '_' && i > begin && isWordChar(text[i - 1]));
        if (opens) {
          // The search starts one character into the content, so emphasis is never empty.
          auto close = closer(i + count + 1, end, c, count);
          if (close != std::string_view::npos) {
            const char* tag = c == '~' ? "s" : (count == 2 ? "b" : "i");
            // The nested range stops at the closing run, so inner markup cannot consume it.
            out += std::string("<") + tag + ">" + render(i + count, close, inLink) + "</" + tag + ">";
            i = close + count;
            continue;
          }
        }
      }
      if (c == '!' && i + 1 < end && text[i + 1] == '[') {
        if (auto image = link(i + 1, end)) {
          out += render(i + 2, std::get<0>(*image), true);  // the alternative text, never the picture
          i = std::get<1>(*image);
          continue;
        }
      }
      if (c == '[') {
        if (auto found = link(i, end)) {
          const auto& [labelEnd, after, address] = *found;
          // The label is rendered as being inside a link, so one anchor never contains another. If
          // linkable is null or refuses the address, only the label appears.
          std::string label = render(i + 1, labelEnd, true);
          if (!inLink && linkable && linkable(address))
            out += "<a href=\"" + escaped(address) + "\">" + label + "</a>";
          else
            out += label;
          i = after;
          continue;
        }
      }
      if (c == '&') {
        // Limiting the view to end keeps a reference from reaching past the range being rendered.
        if (auto reference = characterReference(text.substr(i, end - i))) {
          out += reference->first;
          i += reference->second;
          continue;
        }
      }
      // Markers that opened nothing also arrive here and appear as plain characters.
      escapeInto(out, c);
      ++i;
    }
    return out;
  }
};

}  // namespace

// pre-wrap keeps runs of spaces that HTML would otherwise collapse. A null linkable yields text
// without anchors.
std::string ChatMarkdown::inlineHTML(const std::string& text, bool (*linkable)(const std::string& url)) {
  InlineRenderer renderer{text, linkable};
  return "<span style=\"white-space: pre-wrap;\">" + renderer.render(0, text.size(), false) + "</span>";
}

}  // namespace orvel
