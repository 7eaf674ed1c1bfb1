#include "OrvelCore/CSVParser.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <stdexcept>

#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// Code points that attach to the character before them (grapheme extenders).
bool attaches(UChar32 c) {
  const auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
  return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

struct Character {
  std::size_t begin = 0, end = 0;
  char32_t single = 0;  // the code point when the character is one code point alone, else 0
};

// The user-perceived character at `at`: a code point with the marks that attach to it.
// Controls (line breaks, tab) never take marks. Bytes that are not UTF-8 stand alone.
Character characterAt(std::string_view text, std::size_t at) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(s, i, length, c);
  Character character{at, static_cast<std::size_t>(i), c < 0 ? 0 : static_cast<char32_t>(c)};
  if (c < 0 || u_charType(c) == U_CONTROL_CHAR) return character;  // controls never take marks
  while (i < length) {
    int32_t next = i;
    UChar32 mark;
    U8_NEXT(s, next, length, mark);
    if (mark < 0 || !attaches(mark)) break;
    i = next;
    character.single = 0;
  }
  character.end = static_cast<std::size_t>(i);
  return character;
}

std::string utf16ToUTF8(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) throw std::invalid_argument("The file's UTF-16 text has an odd number of bytes");
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    units.push_back(static_cast<char16_t>(bigEndian ? (a << 8 | b) : (b << 8 | a)));
  }
  for (std::size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    const bool lead = u >= 0xD800 && u <= 0xDBFF, trail = u >= 0xDC00 && u <= 0xDFFF;
    if (trail || (lead && (i + 1 == units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF)))
      throw std::invalid_argument("The file's UTF-16 text holds an unpaired surrogate");
    if (lead) ++i;
  }
  return unicode::toUTF8(units);
}

}  // namespace

void CSVParser::parse(std::string_view text, char32_t delimiter, const std::function<void(Record&&)>& onRecord) {
  std::string field;
  std::vector<std::string> fields;
  bool inQuotes = false, fieldStarted = false, recordOpen = false;
  std::int64_t line = 1, recordLine = 1;

  auto handOut = [&] {
    fields.push_back(std::move(field));
    field.clear();
    if (!(fields.size() == 1 && fields.front().empty())) onRecord(Record{recordLine, std::move(fields)});
    fields.clear();
    fieldStarted = false;
  };

  std::size_t at = 0;
  while (at < text.size()) {
    const Character ch = characterAt(text, at);
    const std::string_view raw = text.substr(ch.begin, ch.end - ch.begin);
    at = ch.end;
    if (!recordOpen) {
      recordLine = line;
      recordOpen = true;
    }
    if (inQuotes) {
      if (ch.single == '"') {
        if (at < text.size() && characterAt(text, at).single == '"') {
          field.push_back('"');
          at = characterAt(text, at).end;
        } else {
          inQuotes = false;  // what follows is read as outside quotes; the field has started
        }
      } else {
        if (ch.single == '\n') ++line;
        field.append(raw);
      }
      continue;
    }
    if (ch.single == '"' && !fieldStarted) {
      inQuotes = true;
      fieldStarted = true;
    } else if (ch.single == delimiter && ch.single != 0) {
      fields.push_back(std::move(field));
      field.clear();
      fieldStarted = false;
    } else if (ch.single == '\r') {
      // dropped outside quotes, wherever it stands
    } else if (ch.single == '\n') {
      handOut();
      ++line;
      recordOpen = false;
    } else {
      field.append(raw);
      fieldStarted = true;
    }
  }
  handOut();
}

std::vector<CSVParser::Record> CSVParser::parse(std::string_view text, char32_t delimiter) {
  std::vector<Record> records;
  parse(text, delimiter, [&](Record&& record) { records.push_back(std::move(record)); });
  return records;
}

std::string CSVParser::decodeFileText(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  else if (bytes.starts_with("\xFF\xFE")) return utf16ToUTF8(bytes.substr(2), false);
  else if (bytes.starts_with("\xFE\xFF")) return utf16ToUTF8(bytes.substr(2), true);
  if (!unicode::isValidUTF8(bytes)) throw std::invalid_argument("The file is not UTF-8 or UTF-16 text");
  return std::string(bytes);
}

}  // namespace orvel
