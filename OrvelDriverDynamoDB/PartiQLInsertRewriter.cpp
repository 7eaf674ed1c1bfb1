/*
 * Reads the statement once from left to right through a string_view cursor, where each consume
 * step moves the cursor past what it accepted. The first step that fails ends the attempt with
 * nullopt, and the caller then gets the original text back. The column list and the value list are
 * cut separately and joined by position. Until the result is built, the pieces are views into the
 * caller's statement, so they are valid only as long as it is.
 */
#include "OrvelDriverDynamoDB/PartiQLInsertRewriter.h"

#include <optional>
#include <vector>

#include "OrvelDriverDynamoDB/UnicodeSpace.h"

namespace orvel {

namespace {

// Only `text` is folded to upper case, so `prefix` must be given in upper case.
bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

void consumeWhitespace(std::string_view& cursor) { cursor.remove_prefix(dynamodb::leadingWhiteSpaceLength(cursor)); }

// A double-quoted name at the front, outer quotes and doubled inner quotes as written.
std::optional<std::string_view> consumeIdentifier(std::string_view& cursor) {
  if (cursor.empty() || cursor.front() != '"') return std::nullopt;
  for (std::size_t i = 1; i < cursor.size(); ++i) {
    if (cursor[i] != '"') continue;
    // A doubled quote belongs to the name: in "a""b" the quotes at offsets 2 and 3 are skipped and
    // the one at 5 ends it.
    if (i + 1 < cursor.size() && cursor[i + 1] == '"') {
      ++i;
      continue;
    }
    const auto name = cursor.substr(0, i + 1);
    cursor.remove_prefix(i + 1);
    return name;
  }
  return std::nullopt;
}

// With the cursor just behind an opening parenthesis: the text up to the matching one,
// skipping quoted sections; the cursor is left behind it.
std::optional<std::string_view> consumeBalanced(std::string_view& cursor) {
  // Starts at 1 for the parenthesis already consumed. From f(')'), 2) x the result is f(')'), 2
  // because the quoted parenthesis isn't counted and the inner pair goes to depth 2 and back.
  int depth = 1;
  char quote = 0;
  for (std::size_t i = 0; i < cursor.size(); ++i) {
    const char c = cursor[i];
    if (quote) {
      if (c == quote) {
        if (i + 1 < cursor.size() && cursor[i + 1] == quote)
          ++i;  // an escaped quote
        else
          quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth == 1) {
        const auto inside = cursor.substr(0, i);
        cursor.remove_prefix(i + 1);
        return inside;
      }
      --depth;
    }
  }
  return std::nullopt;
}

// Cuts at commas outside quotes; brackets are not tracked. Always at least one part.
std::vector<std::string_view> splitTopLevel(std::string_view text) {
  std::vector<std::string_view> parts;
  char quote = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote)
          ++i;
        else
          quote = 0;
      }
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ',') {
      parts.push_back(trimSpacesAndTabs(text.substr(start, i - start)));
      start = i + 1;
    }
  }
  parts.push_back(trimSpacesAndTabs(text.substr(start)));
  return parts;
}

std::string replaceAll(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  std::size_t start = 0;
  // The search resumes behind each match, so inserted text is never searched again. `from` must
  // not be empty, or the loop would never advance.
  for (auto found = text.find(from); found != std::string_view::npos; found = text.find(from, start)) {
    out.append(text.substr(start, found - start)).append(to);
    start = found + from.size();
  }
  out.append(text.substr(start));
  return out;
}

std::string columnName(std::string_view part) {
  if (part.size() >= 2 && part.front() == '"' && part.back() == '"')
    return replaceAll(part.substr(1, part.size() - 2), "\"\"", "\"");
  return std::string(part);
}

std::optional<std::string> rewriteTrimmed(std::string_view text) {
  // The match includes one space after INTO, 12 characters in all, and the quoted table name must
  // follow at once.
  if (!startsWithIgnoringCase(text, "INSERT INTO ")) return std::nullopt;
  std::string_view cursor = text.substr(12);
  const auto table = consumeIdentifier(cursor);
  if (!table) return std::nullopt;
  consumeWhitespace(cursor);
  if (cursor.empty() || cursor.front() != '(') return std::nullopt;
  cursor.remove_prefix(1);
  const auto columns = consumeBalanced(cursor);
  if (!columns) return std::nullopt;
  consumeWhitespace(cursor);
  if (!startsWithIgnoringCase(cursor, "VALUES")) return std::nullopt;
  cursor.remove_prefix(6);
  consumeWhitespace(cursor);
  if (cursor.empty() || cursor.front() != '(') return std::nullopt;
  cursor.remove_prefix(1);
  const auto values = consumeBalanced(cursor);
  if (!values) return std::nullopt;
  consumeWhitespace(cursor);
  // Text behind the value list, such as a second row or a semicolon, means this isn't the one-row
  // form.
  if (!cursor.empty()) return std::nullopt;

  const auto columnParts = splitTopLevel(*columns);
  const auto valueParts = splitTopLevel(*values);
  // A value like [1, 2] is cut in two at its comma; under a single column the counts then differ
  // and the statement stays as it was.
  if (columnParts.size() != valueParts.size()) return std::nullopt;

  std::string pairs;
  for (std::size_t i = 0; i < columnParts.size(); ++i) {
    if (i > 0) pairs += ", ";
    // The name is unquoted first and then quoted as a string: "O'Neil" becomes 'O''Neil', and
    // "a""b" becomes 'a"b'. Values are copied as written.
    pairs += "'" + replaceAll(columnName(columnParts[i]), "'", "''") + "': ";
    pairs.append(valueParts[i]);
  }
  return "INSERT INTO " + std::string(*table) + " VALUE {" + pairs + "}";
}

}  // namespace

std::string PartiQLInsertRewriter::rewrite(std::string_view statement) {
  auto rewritten = rewriteTrimmed(dynamodb::trimWhiteSpace(statement));
  // The fallback copies the untrimmed argument, so a statement that isn't rewritten keeps its
  // outer white space.
  return rewritten ? *rewritten : std::string(statement);
}

}  // namespace orvel
