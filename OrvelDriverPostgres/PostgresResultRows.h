#pragma once
// Reading columns and rows out of a libpq result.
#include <cstdint>
#include <memory>
#include <vector>

#include <libpq-fe.h>

#include "OrvelDriverKit/WireBytes.h"
#include "OrvelDriverKit/EncodedRows.h"
#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverPostgres/PostgresTypes.h"

namespace orvel {

// The type and format of each column, read once per result.
struct ColumnShape {
  pgtype::Oid type = 0;
  bool binary = true;
};

std::vector<ColumnShape> columnShapes(const PGresult* result);
std::vector<ColumnMeta> columnMetas(const PGresult* result);
Row convertRow(const PGresult* result, int row, const std::vector<ColumnShape>& shapes);
std::vector<Row> convertAllRows(const PGresult* result);

// Rows copied off single-row results as the server sent them, to be made into values
// when they are read (see EncodedRows), on another thread than the one reading the
// connection.
struct WireRows {
  // Every cell, row by row: its length (-1 for NULL) as a native int32, then its bytes.
  WireBytes bytes;
  std::size_t rows = 0;
};

// Copies row `row` of `result` to the end of `wire`.
void appendWireRow(const PGresult* result, int row, std::size_t columns, WireRows& wire);
// The batch of `wire`'s rows, whose values are made from the wire rows and `shapes`
// when they are read.
EncodedRows encodedRows(std::unique_ptr<const WireRows> wire, std::shared_ptr<const std::vector<ColumnShape>> shapes);

}  // namespace orvel
