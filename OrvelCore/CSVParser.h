#pragma once
// Delimited text into records of text fields, read code point by code point: a quote or
// delimiter is itself even when a combining mark follows it. Fields are never trimmed;
// only a doubled quote inside quotes is unescaped. Lines end at CR LF, LF or CR alone.
// Blank lines are skipped but counted in the line numbers; a line holding only "" is a
// record of one empty field. A quote that is never closed is an error.
#include <cstdint>
#include <filesystem>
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

  // The same scan over text that arrives in pieces split anywhere, even inside a
  // character: each record is handed out once complete, so only the record being read
  // is held. finish() hands out the last one, or throws for an unclosed quote.
  class Reader {
   public:
    Reader(char32_t delimiter, std::function<void(Record&&)> onRecord);
    void feed(std::string_view text);
    void finish();

   private:
    // Reads `text` as far as it can without looking past its end (all of it when
    // `final`); returns how much it read.
    std::size_t scan(std::string_view text, bool final);
    void endField();
    void endRecord();

    std::function<void(Record&&)> onRecord_;
    std::string delimiter_;  // its UTF-8 bytes; empty when it is no character
    bool special_[256] = {};  // bytes that end a run of ordinary text
    std::string carry_;       // the unread end of the last piece
    std::string field_;
    std::vector<std::string> fields_;
    bool inQuotes_ = false, fieldStarted_ = false, recordOpen_ = false, recordQuoted_ = false;
    std::int64_t line_ = 1, recordLine_ = 1, quoteLine_ = 1;
  };

  // File bytes into UTF-8 text piece by piece, as decodeFileText does for the whole:
  // a UTF-8 byte-order mark is dropped, UTF-16 after its mark is converted; throws
  // std::invalid_argument naming the problem when the bytes are neither.
  class Decoder {
   public:
    // Appends the text of `bytes` to `out`.
    void feed(std::string_view bytes, std::string& out);
    void finish(std::string& out);

   private:
    enum class Form { unknown, utf8, utf16LittleEndian, utf16BigEndian };
    void decode(std::string_view bytes, bool final, std::string& out);
    Form form_ = Form::unknown;
    std::string carry_;  // bytes of a character, mark or code unit not yet whole
  };

  // The bytes of a CSV file as UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16
  // after its FF FE or FE FF mark is converted. Throws std::invalid_argument naming the
  // problem when the bytes are neither.
  static std::string decodeFileText(std::string_view bytes);

  // Reads the file at `path` piece by piece through Decoder and Reader. Throws
  // std::filesystem::filesystem_error when it cannot be read, std::invalid_argument as
  // above; records before the problem have been handed out.
  static void parseFile(const std::filesystem::path& path, char32_t delimiter,
                        const std::function<void(Record&&)>& onRecord);
};

}  // namespace orvel
