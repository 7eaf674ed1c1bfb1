#include "OrvelCore/EditableSelect.h"

#include <unicode/locid.h>
#include <unicode/regex.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <memory>
#include <vector>

namespace orvel {

namespace {

using icu::UnicodeString;

struct Range {
  int32_t start = 0, end = 0;
};

// The first match of a case-insensitive ICU pattern anywhere in `text`.
std::optional<Range> search(const char* pattern, const UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::RegexPattern> compiled(
      icu::RegexPattern::compile(UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, status));
  if (U_FAILURE(status)) return std::nullopt;
  std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
  if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return std::nullopt;
  Range range{matcher->start(status), matcher->end(status)};
  if (U_FAILURE(status)) return std::nullopt;
  return range;
}

bool isWhiteSpace(UChar32 c) { return u_isUWhiteSpace(c); }
bool isSpaceOrTab(UChar32 c) { return c == '\t' || u_charType(c) == U_SPACE_SEPARATOR; }

template <class Predicate>
UnicodeString trimmed(const UnicodeString& text, Predicate drop) {
  int32_t begin = 0, end = text.length();
  while (begin < end && drop(text.char32At(begin))) begin = text.moveIndex32(begin, 1);
  while (end > begin) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!drop(text.char32At(previous))) break;
    end = previous;
  }
  return UnicodeString(text, begin, end - begin);
}

UnicodeString spacesForBreaks(UnicodeString text) {
  text.findAndReplace(UnicodeString(u'\n'), UnicodeString(u' '));
  text.findAndReplace(UnicodeString(u'\t'), UnicodeString(u' '));
  return text;
}

bool isQuoteCharacter(UChar32 c) { return c == '"' || c == '`' || c == '[' || c == ']'; }
bool isNameQuote(UChar32 c) { return c == '"' || c == '`'; }

std::string utf8(const UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::vector<UnicodeString> split(const UnicodeString& text, UChar separator) {
  std::vector<UnicodeString> pieces;
  int32_t start = 0;
  while (start <= text.length()) {
    int32_t at = text.indexOf(separator, start);
    if (at < 0) at = text.length();
    if (at > start) pieces.emplace_back(text, start, at - start);
    start = at + 1;
  }
  return pieces;
}

}  // namespace

std::optional<std::string> EditableSelect::baseTable(std::string_view sql) {
  UnicodeString text = trimmed(UnicodeString::fromUTF8(icu::StringPiece(sql.data(), static_cast<int32_t>(sql.size()))),
                               isWhiteSpace);
  while (text.endsWith(UnicodeString(u';'))) {
    text.truncate(text.length() - 1);
    text = trimmed(text, isWhiteSpace);
  }
  if (text.indexOf(u';') >= 0) return std::nullopt;  // more than one statement
  const UnicodeString s = spacesForBreaks(text);

  if (!search("^\\s*select\\b", s)) return std::nullopt;
  const auto select = search("\\bselect\\b", s);
  const auto from = search("\\bfrom\\b", s);
  if (!select || !from || from->start < select->end) return std::nullopt;
  if (search("\\b(union|except|intersect)\\b", s)) return std::nullopt;

  UnicodeString selectList(s, select->end, from->start - select->end);
  selectList.toLower(icu::Locale::getRoot());
  if (selectList.indexOf(u'(') >= 0 || selectList.indexOf(UnicodeString(u"distinct")) >= 0) return std::nullopt;

  const UnicodeString tail(s, from->end);
  UnicodeString fromPart = tail;
  if (const auto clause = search("\\b(where|order|group|limit|having|union|window|offset)\\b", tail))
    fromPart = UnicodeString(tail, 0, clause->start);
  fromPart = trimmed(fromPart, isSpaceOrTab);
  if (fromPart.isEmpty() || fromPart.indexOf(u',') >= 0 || fromPart.indexOf(u'(') >= 0 ||
      search("\\bjoin\\b", fromPart))
    return std::nullopt;

  const auto words = split(fromPart, u' ');
  if (words.empty()) return std::nullopt;
  const UnicodeString table = trimmed(words.front(), isQuoteCharacter);
  if (table.isEmpty()) return std::nullopt;
  return utf8(table);
}

std::optional<std::string> EditableSelect::editableTable(std::string_view sql) {
  auto table = baseTable(sql);
  if (!table) return std::nullopt;
  const UnicodeString s =
      spacesForBreaks(UnicodeString::fromUTF8(icu::StringPiece(sql.data(), static_cast<int32_t>(sql.size()))));
  const auto select = search("\\bselect\\b", s);
  const auto from = search("\\bfrom\\b", s);
  if (!select || !from || from->start < select->end) return std::nullopt;
  for (const auto& rawPiece : split(UnicodeString(s, select->end, from->start - select->end), u',')) {
    const UnicodeString piece = trimmed(rawPiece, isSpaceOrTab);
    if (piece == UnicodeString(u"*")) continue;
    if (!piece.isEmpty() && isNameQuote(piece.char32At(0))) {
      // a quoted name may hold spaces
    } else {
      for (int32_t i = 0; i < piece.length(); i = piece.moveIndex32(i, 1))
        if (isWhiteSpace(piece.char32At(i))) return std::nullopt;
    }
    if (trimmed(piece, isNameQuote).isEmpty()) return std::nullopt;
  }
  return table;
}

}  // namespace orvel
