#pragma once
// The result of an executed prepared statement, fetched row by row from the server
// (nothing is buffered client-side). Each row's cells are copied off the library's packet
// as the server sent them, and made into values when they are read (see EncodedRows).
#include <cstddef>
#include <memory>
#include <vector>

#include <mysql.h>

#include "OrvelDriverKit/WireBytes.h"
#include "OrvelDriverKit/EncodedRows.h"
#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

// Fetched rows: per row a bitmap of its cells present (bit i of byte i / 8 for cell i),
// then each present cell's bytes as the server sent them, its length prefix included,
// except that an INT or BIGINT takes as few bytes as its value needs (packInteger; a
// signed one zigzagged). A held result keeps its rows so for as long as it is held: a byte
// per cell for its presence made rows of ten cells a tenth larger, and keys and counts
// need a few bytes of the eight the server sends.
struct MySQLWireRows {
  WireBytes bytes;
  std::size_t rows = 0;
};

// How a column's cells are kept in MySQLWireRows: as sent (their type's width or with a
// length prefix), or a 32- or 64-bit integer packed, signed or not.
enum class MySQLWireForm : unsigned char { asSent, packedSigned32, packedUnsigned32, packedSigned64, packedUnsigned64 };

class MySQLPreparedResult {
 public:
  // Takes the current result set of `stmt`, which must have columns. Throws DriverError.
  explicit MySQLPreparedResult(MYSQL_STMT* stmt);
  MySQLPreparedResult(const MySQLPreparedResult&) = delete;
  MySQLPreparedResult& operator=(const MySQLPreparedResult&) = delete;
  ~MySQLPreparedResult();

  const std::vector<ColumnMeta>& columns() const { return columns_; }
  // Fetches the next row and appends its cells to `wire`; false at the end. Throws DriverError.
  bool fetchInto(MySQLWireRows& wire);
  // The batch of `wire`'s rows, whose values are made from them and a copy of the
  // columns' metadata when they are read, whether this result is still open or not.
  EncodedRows encoded(std::unique_ptr<const MySQLWireRows> wire) const;
  // Fetches the next row without keeping it; false at the end. Throws DriverError.
  bool skip();

 private:
  // The library hands each cell of a fetched row here (null for NULL), and goes on from
  // where this leaves `row`.
  static void takeCell(void* self, unsigned column, unsigned char** row);
  bool fetch();

  MYSQL_STMT* stmt_;
  MYSQL_RES* metadata_ = nullptr;
  const MYSQL_FIELD* fields_ = nullptr;
  // The fields as values are made from them: their types, flags, decimals and character
  // sets, without the names, which live in the metadata freed with this result.
  std::shared_ptr<const std::vector<MYSQL_FIELD>> valueFields_;
  std::shared_ptr<const std::vector<MySQLWireForm>> forms_;  // how each column's cells are kept
  unsigned count_ = 0;
  std::vector<ColumnMeta> columns_;
  std::vector<int> widths_;  // each column's cell width, or -1 for cells with a length prefix
  MySQLWireRows* filling_ = nullptr;  // where the row being fetched goes; none when skipping
  std::size_t presentAt_ = 0;  // where the bitmap of the row being fetched starts in filling_
};

}  // namespace orvel
