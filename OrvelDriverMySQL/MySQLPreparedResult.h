#pragma once
// The result of an executed prepared statement, fetched row by row from the server
// (nothing is buffered client-side). Each row's cells are copied off the library's packet
// as the server sent them, and made into values later, on another thread.
#include <cstddef>
#include <memory>
#include <vector>

#include <mysql.h>

#include "OrvelDriverKit/BatchConverter.h"
#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

// Fetched rows: per cell a presence byte, then (when present) the cell's bytes as the
// server sent them, its length prefix included.
struct MySQLWireRows {
  WireBytes bytes;
  std::size_t rows = 0;

  void clear() {
    bytes.clear();
    rows = 0;
  }
};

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
  // The values of every row in `wire`. Reads only what fetching leaves unchanged (the
  // columns' metadata), so it may run on another thread while the next rows are fetched.
  std::vector<Row> convert(const MySQLWireRows& wire) const;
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
  unsigned count_ = 0;
  std::vector<ColumnMeta> columns_;
  std::vector<int> widths_;  // each column's cell width, or -1 for cells with a length prefix
  MySQLWireRows* filling_ = nullptr;  // where the row being fetched goes; none when skipping
};

}  // namespace orvel
