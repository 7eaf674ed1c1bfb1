#pragma once
// How result cells of a MySQL or MariaDB server become OrvelValue, by the column's type
// code, for rows of the text protocol and of prepared statements alike.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <mysql.h>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

// "MYSQL_TYPE_" and the C interface's name of the type code, or
// "MYSQL_TYPE_UNKNOWN (<code>)".
std::string mysqlTypeName(unsigned typeCode);

// The columns of a result, named by their labels.
std::vector<ColumnMeta> columnMetas(const MYSQL_FIELD* fields, unsigned count);

// One cell of a text-protocol row; `data` null is SQL NULL.
OrvelValue orvelValueFromText(const MYSQL_FIELD& field, const char* data, unsigned long length);
// A whole text-protocol row, each cell from its own position.
Row orvelValuesFromText(MYSQL_ROW row, const unsigned long* lengths, const MYSQL_FIELD* fields, unsigned count);

// Cells of prepared-statement rows, by what the column was bound as.
OrvelValue orvelValueFromInteger(const MYSQL_FIELD& field, std::uint64_t bits);
OrvelValue orvelValueFromTime(const MYSQL_FIELD& field, const MYSQL_TIME& time);
// String, decimal, JSON, BIT and binary columns arrive as bytes in both protocols.
OrvelValue orvelValueFromBytes(const MYSQL_FIELD& field, std::string_view bytes);

// What kind of value a column holds, by its type code.
enum class MySQLBindKind { integer, floating, temporal, bytes, null };
MySQLBindKind bindKind(const MYSQL_FIELD& field);

// Cells of prepared-statement rows as the server sends them (the binary protocol): a
// number takes its type's width in bytes, every other value a length prefix and its bytes.
// The width of a column's cells, or -1 when each cell carries its length.
int binaryCellWidth(unsigned typeCode);
// The whole size of a length-prefixed cell that starts at `cell`, the prefix included.
// Most lengths take one byte; the longer ones are read out of line.
std::size_t longPrefixedCellSize(const unsigned char* cell);
inline std::size_t lengthPrefixedCellSize(const unsigned char* cell) {
  return cell[0] < 251 ? 1 + std::size_t{cell[0]} : longPrefixedCellSize(cell);
}
// The value of the cell that starts at `cell`, which is moved past it.
OrvelValue orvelValueFromBinary(const MYSQL_FIELD& field, const unsigned char*& cell);

}  // namespace orvel
