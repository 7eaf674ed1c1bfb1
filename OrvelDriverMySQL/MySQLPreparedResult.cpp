#include "OrvelDriverMySQL/MySQLPreparedResult.h"

#include <algorithm>
#include <cstring>

#include "OrvelDriverKit/SpentRows.h"
#include "OrvelDriverMySQL/MySQLClient.h"
#include "OrvelDriverMySQL/MySQLValueConversion.h"

namespace orvel {

// Nothing is bound to the result: with no bound columns the library hands every cell to
// the statement's callback as it stands in the packet, and converts none of them. A copy
// of the server's bytes is the least a row can cost on the fetching thread.
MySQLPreparedResult::MySQLPreparedResult(MYSQL_STMT* stmt) : stmt_(stmt) {
  metadata_ = mysql_stmt_result_metadata(stmt);
  if (!metadata_) throw mapMySQLError(stmt);
  count_ = mysql_num_fields(metadata_);
  fields_ = mysql_fetch_fields(metadata_);
  columns_ = columnMetas(fields_, count_);
  widths_.resize(count_);
  for (unsigned i = 0; i < count_; ++i) widths_[i] = binaryCellWidth(fields_[i].type);
  if (mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_USER_DATA, this) ||
      mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_RESULT, reinterpret_cast<const void*>(&takeCell))) {
    mysql_free_result(metadata_);
    throw mapMySQLError(stmt);
  }
}

MySQLPreparedResult::~MySQLPreparedResult() {
  mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_RESULT, nullptr);
  mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_USER_DATA, nullptr);
  if (metadata_) mysql_free_result(metadata_);
}

void MySQLPreparedResult::takeCell(void* self, unsigned column, unsigned char** row) {
  auto& result = *static_cast<MySQLPreparedResult*>(self);
  MySQLWireRows* wire = result.filling_;
  if (!row) {
    if (wire) *wire->bytes.extend(1) = 0;
    return;
  }
  const unsigned char* cell = *row;
  const int width = result.widths_[column];
  const std::size_t size = width >= 0 ? static_cast<std::size_t>(width) : lengthPrefixedCellSize(cell);
  *row += size;
  if (!wire) return;
  char* to = wire->bytes.extend(1 + size);
  *to++ = 1;
  copyWireCell(to, cell, size);
}

bool MySQLPreparedResult::fetch() {
  int rc = mysql_stmt_fetch(stmt_);
  if (rc == MYSQL_NO_DATA) return false;
  if (rc == 1) throw mapMySQLError(stmt_);
  return true;
}

bool MySQLPreparedResult::skip() {
  filling_ = nullptr;
  return fetch();
}

// The library reads a whole packet before it hands over any cell, so a failed fetch adds
// nothing to `wire`.
bool MySQLPreparedResult::fetchInto(MySQLWireRows& wire) {
  filling_ = &wire;
  if (!fetch()) return false;
  ++wire.rows;
  return true;
}

std::vector<Row> MySQLPreparedResult::convert(const MySQLWireRows& wire) const {
  std::vector<Row> rows = batchToFill(wire.rows);
  const auto* at = reinterpret_cast<const unsigned char*>(wire.bytes.data());
  for (std::size_t r = 0; r < wire.rows; ++r) {
    Row& row = rows[r];
    row.resize(count_);  // NULLs, each replaced by its value where the cell has one
    OrvelValue* out = row.data();
    for (unsigned i = 0; i < count_; ++i)
      if (*at++ != 0) makeInCell(out + i, [&] { return orvelValueFromBinary(fields_[i], at); });
  }
  return rows;
}

}  // namespace orvel
