#pragma once
// Delimited text into records of text fields, read code point by code point: a quote or
// delimiter is itself even when a combining mark follows it. Fields are never trimmed;
// only a doubled quote inside quotes is unescaped. Lines end at CR LF, LF or CR alone.
// Blank lines are skipped but counted in the line numbers; a line holding only "" is a
// record of one empty field. A quote that is never closed is an error.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

class CSVParser {
 public:
  CSVParser() = delete;

  struct Record {
    std::int64_t line = 1;  // 1-based line of the record's first character
    std::vector<std::string> fields;
    bool operator==(const Record&) const = default;
  };

  // `delimiter` is one character (comma, semicolon, tab...). Throws std::invalid_argument
  // naming the line of a quoted field that is not closed.
  static std::vector<Record> parse(std::string_view text, char32_t delimiter);
  // The same scan, handing each record out as soon as it is complete (those before an
  // unclosed quote are handed out before the throw).
  static void parse(std::string_view text, char32_t delimiter, const std::function<void(Record&&)>& onRecord);

  // The bytes of a CSV file as UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16
  // after its FF FE or FE FF mark is converted. Throws std::invalid_argument naming the
  // problem when the bytes are neither.
  static std::string decodeFileText(std::string_view bytes);
};

}  // namespace orvel
