#pragma once
// Reading columns and rows out of a libpq result.
#include <vector>

#include <libpq-fe.h>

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

}  // namespace orvel
