#include "OrvelDriverPostgres/PostgresResultRows.h"

#include "OrvelDriverPostgres/PostgresValueDecoder.h"

namespace orvel {

std::vector<ColumnShape> columnShapes(const PGresult* result) {
  const int count = PQnfields(result);
  std::vector<ColumnShape> shapes(count);
  for (int i = 0; i < count; ++i) shapes[i] = {PQftype(result, i), PQfformat(result, i) == 1};
  return shapes;
}

std::vector<ColumnMeta> columnMetas(const PGresult* result) {
  const int count = PQnfields(result);
  std::vector<ColumnMeta> columns;
  columns.reserve(count);
  for (int i = 0; i < count; ++i) columns.push_back({PQfname(result, i), pgtype::typeName(PQftype(result, i))});
  return columns;
}

Row convertRow(const PGresult* result, int row, const std::vector<ColumnShape>& shapes) {
  Row values;
  values.reserve(shapes.size());
  for (int i = 0; i < static_cast<int>(shapes.size()); ++i) {
    PostgresCell cell;
    cell.bytes = PQgetisnull(result, row, i) ? nullptr : PQgetvalue(result, row, i);
    cell.length = PQgetlength(result, row, i);
    cell.type = shapes[i].type;
    cell.binary = shapes[i].binary;
    values.push_back(postgresValue(cell));
  }
  return values;
}

std::vector<Row> convertAllRows(const PGresult* result) {
  const auto shapes = columnShapes(result);
  const int count = PQntuples(result);
  std::vector<Row> rows;
  rows.reserve(count);
  for (int r = 0; r < count; ++r) rows.push_back(convertRow(result, r, shapes));
  return rows;
}

}  // namespace orvel
