#pragma once
// The byte formats in which result rows leave the application as files or clipboard text.
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

// `utf16` is written little-endian after the byte-order mark FF FE; the fixed-order
// variants carry no mark. A line an encoding cannot hold without loss goes out as UTF-8.
enum class TextEncoding { utf8, utf16, utf16LittleEndian, utf16BigEndian, ascii };

struct ExportFormat {
  struct CSV {
    std::string delimiter;  // "," for CSV, "\t" for TSV
    bool header = true;
    TextEncoding encoding = TextEncoding::utf8;
    // How NULL is written, unquoted; empty by default (an empty text is written "").
    std::string nullText;
  };
  struct SQLInsert {
    TableRef table;
    std::shared_ptr<const SQLDialect> dialect;
    long long batchSize = 100;  // below 1 acts as 1
    std::optional<std::string> ddlHeader;
    // Written once after the last row (what needs the rows in place).
    std::optional<std::string> ddlFooter;
    long long maxStatementBytes = 0;  // 0: INSERTs bounded by rows alone
  };
  struct JSONArray {};
  struct NDJSON {};

  std::variant<CSV, SQLInsert, JSONArray, NDJSON> value;

  static ExportFormat csv(std::string delimiter, bool header, TextEncoding encoding, std::string nullText = {}) {
    return {CSV{std::move(delimiter), header, encoding, std::move(nullText)}};
  }
  static ExportFormat sqlInsert(TableRef table, std::shared_ptr<const SQLDialect> dialect, long long batchSize,
                                std::optional<std::string> ddlHeader,
                                std::optional<std::string> ddlFooter = std::nullopt, long long maxStatementBytes = 0) {
    return {SQLInsert{std::move(table), std::move(dialect), batchSize, std::move(ddlHeader), std::move(ddlFooter),
                      maxStatementBytes}};
  }
  static ExportFormat jsonArray() { return {JSONArray{}}; }
  static ExportFormat ndjson() { return {NDJSON{}}; }
};

}  // namespace orvel
