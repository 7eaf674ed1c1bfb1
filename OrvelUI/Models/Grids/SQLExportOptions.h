#pragma once
// What the user chose for an export of rows as SQL INSERT statements: how many rows each
// statement carries, and whether the file first creates the table (from a design made of
// the table's detail, so that names and types go through the session's dialect).
#include <optional>
#include <string>

#include "OrvelDriverKit/SQLDialect.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

struct SQLExportOptions {
  static constexpr long long defaultBatchSize = 100;
  static constexpr long long largestBatchSize = 100000;

  long long batchSize = defaultBatchSize;
  bool includeCreate = false;

  // The CREATE TABLE (and CREATE INDEX) statements to write before the rows, each ended by
  // a semicolon on its own line; none when not asked for, when the table's detail is not
  // known, or when the detail names no column.
  std::optional<std::string> ddlHeader(const std::optional<TableDetail>& detail, const SQLDialect& dialect) const;
};

}  // namespace orvel
