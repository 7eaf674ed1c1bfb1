#pragma once
// The result of an executed prepared statement, fetched row by row from the server
// (nothing is buffered client-side) into per-column bind buffers.
#include <memory>
#include <vector>

#include <mysql.h>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

class MySQLPreparedResult {
 public:
  // Binds the current result set of `stmt`, which must have columns. Throws DriverError.
  explicit MySQLPreparedResult(MYSQL_STMT* stmt);
  MySQLPreparedResult(const MySQLPreparedResult&) = delete;
  MySQLPreparedResult& operator=(const MySQLPreparedResult&) = delete;
  ~MySQLPreparedResult();

  const std::vector<ColumnMeta>& columns() const { return columns_; }
  // Fetches the next row into `row`; false at the end. Throws DriverError.
  bool next(Row& row);
  // Fetches the next row without converting it; false at the end. Throws DriverError.
  bool skip();

 private:
  struct Slot;
  bool fetch();
  void bindAll();

  MYSQL_STMT* stmt_;
  MYSQL_RES* metadata_ = nullptr;
  const MYSQL_FIELD* fields_ = nullptr;
  unsigned count_ = 0;
  std::vector<ColumnMeta> columns_;
  std::unique_ptr<Slot[]> slots_;
  std::vector<MYSQL_BIND> binds_;
};

}  // namespace orvel
