#pragma once
// Delimited text into records of text fields. Never fails: malformed quoting is absorbed.
// Fields are never trimmed; only a doubled quote inside quotes is unescaped. A quote or
// delimiter carrying a combining mark is ordinary text. Blank lines are skipped but
// counted in the line numbers.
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

  // `delimiter` is one character (comma, semicolon, tab...).
  static std::vector<Record> parse(std::string_view text, char32_t delimiter);
  // The same scan, handing each record out as soon as it is complete.
  static void parse(std::string_view text, char32_t delimiter, const std::function<void(Record&&)>& onRecord);

  // The bytes of a CSV file as UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16
  // after its FF FE or FE FF mark is converted. Throws std::invalid_argument naming the
  // problem when the bytes are neither.
  static std::string decodeFileText(std::string_view bytes);
};

}  // namespace orvel
