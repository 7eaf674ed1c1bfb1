#include "OrvelCore/CSVParser.h"

#include <unicode/utf8.h>

#include <stdexcept>
#include <utility>

#include "OrvelPlatform/Unicode.h"

namespace orvel {

namespace {

// The code point at `at` and the index past it; a byte that is not UTF-8 stands alone
// and matches no quote, delimiter or line end.
std::pair<UChar32, std::size_t> codePointAt(std::string_view text, std::size_t at) {
  int32_t i = static_cast<int32_t>(at);
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
  return {c, static_cast<std::size_t>(i)};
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
  bool inQuotes = false, fieldStarted = false, recordOpen = false, recordQuoted = false;
  std::int64_t line = 1, recordLine = 1, quoteLine = 1;

  auto handOut = [&] {
    fields.push_back(std::move(field));
    field.clear();
    // A blank line holds no record; a lone quoted empty field ("") is one.
    if (recordQuoted || !(fields.size() == 1 && fields.front().empty()))
      onRecord(Record{recordLine, std::move(fields)});
    fields.clear();
    fieldStarted = false;
    recordQuoted = false;
  };

  std::size_t at = 0;
  while (at < text.size()) {
    const auto [c, end] = codePointAt(text, at);
    const std::string_view raw = text.substr(at, end - at);
    at = end;
    // CR LF, LF and CR alone each end a line.
    const bool lineEnd = c == '\n' || (c == '\r' && !(at < text.size() && text[at] == '\n'));
    if (!recordOpen) {
      recordLine = line;
      recordOpen = true;
    }
    if (inQuotes) {
      if (c == '"') {
        if (at < text.size() && text[at] == '"') {
          field.push_back('"');
          ++at;
        } else {
          inQuotes = false;  // what follows is read as outside quotes; the field has started
        }
      } else {
        if (lineEnd) ++line;
        field.append(raw);
      }
      continue;
    }
    if (c == '"' && !fieldStarted) {
      inQuotes = true;
      fieldStarted = true;
      recordQuoted = true;
      quoteLine = line;
    } else if (c >= 0 && static_cast<char32_t>(c) == delimiter) {
      fields.push_back(std::move(field));
      field.clear();
      fieldStarted = false;
    } else if (c == '\r' && !lineEnd) {
      // the CR of a CR LF pair: the LF ends the record
    } else if (lineEnd) {
      handOut();
      ++line;
      recordOpen = false;
    } else {
      field.append(raw);
      fieldStarted = true;
    }
  }
  if (inQuotes)
    throw std::invalid_argument("The quoted field that starts on line " + std::to_string(quoteLine) +
                                " is not closed");
  if (recordOpen) handOut();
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
