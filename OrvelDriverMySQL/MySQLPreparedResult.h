#pragma once
// The result of an executed prepared statement, fetched row by row from the server
// (nothing is buffered client-side) into per-column bind buffers.
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include <mysql.h>

#include "OrvelDriverKit/ResultEvent.h"

namespace orvel {

// Bytes whose growth leaves the new ones unset: a row is given room for its largest size
// and cut to what it wrote, and zeroing that room first would cost as much as the copying.
template <class T>
struct UnsetOnGrowth : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UnsetOnGrowth<U>;
  };
  using std::allocator<T>::allocator;
  template <class U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <class U, class... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// Fetched rows, every bound value copied out of the bind buffers: per cell a presence
// byte, then (when present) the integer or double, the MYSQL_TIME, or the length and bytes.
struct MySQLWireRows {
  std::vector<char, UnsetOnGrowth<char>> bytes;
  std::size_t rows = 0;

  void clear() {
    bytes.clear();
    rows = 0;
  }
};

class MySQLPreparedResult {
 public:
  // Binds the current result set of `stmt`, which must have columns. Throws DriverError.
  explicit MySQLPreparedResult(MYSQL_STMT* stmt);
  MySQLPreparedResult(const MySQLPreparedResult&) = delete;
  MySQLPreparedResult& operator=(const MySQLPreparedResult&) = delete;
  ~MySQLPreparedResult();

  const std::vector<ColumnMeta>& columns() const { return columns_; }
  // Fetches the next row and appends its bound values to `wire` as the library left
  // them; false at the end. Throws DriverError.
  bool fetchInto(MySQLWireRows& wire);
  // The values of every row in `wire`. Reads only what fetching leaves unchanged (the
  // columns' metadata), so it may run on another thread while the next rows are fetched.
  std::vector<Row> convert(const MySQLWireRows& wire) const;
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
  std::vector<unsigned char> kinds_;  // each column's MySQLBindKind, for the converting thread
  std::size_t largestRow_ = 0;        // the wire bytes of a row whose cells fill their buffers
};

}  // namespace orvel
