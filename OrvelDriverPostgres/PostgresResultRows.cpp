#include "OrvelDriverPostgres/PostgresResultRows.h"

#include <cstring>

#include "OrvelDriverKit/SpentRows.h"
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

void appendWireRow(const PGresult* result, int row, std::size_t columns, WireRows& wire) {
  // The lengths first, so that the row's bytes grow the batch once and each value goes in
  // with one copy.
  const std::size_t first = wire.lengths.size();
  wire.lengths.resize(first + columns);
  std::int32_t* lengths = wire.lengths.data() + first;
  std::size_t rowBytes = 0;
  for (int i = 0; i < static_cast<int>(columns); ++i) {
    int length = PQgetlength(result, row, i);
    // A NULL and an empty value both have no length; only then is the flag asked.
    if (length == 0 && PQgetisnull(result, row, i)) {
      length = -1;
    } else {
      rowBytes += static_cast<std::size_t>(length);
    }
    lengths[i] = length;
  }
  const std::size_t at = wire.bytes.size();
  wire.bytes.resize(at + rowBytes);
  char* to = wire.bytes.data() + at;
  for (int i = 0; i < static_cast<int>(columns); ++i) {
    if (lengths[i] <= 0) continue;
    std::memcpy(to, PQgetvalue(result, row, i), static_cast<std::size_t>(lengths[i]));
    to += lengths[i];
  }
  ++wire.rows;
}

std::vector<Row> convertWireRows(const WireRows& wire, const std::vector<ColumnShape>& shapes) {
  std::vector<Row> rows = batchToFill(wire.rows);
  // An empty value still needs an address: a null one reads as SQL NULL.
  const char* at = wire.bytes.empty() ? "" : wire.bytes.data();
  const std::int32_t* length = wire.lengths.data();
  const std::size_t columns = shapes.size();
  for (std::size_t r = 0; r < wire.rows; ++r) {
    Row& values = rows[r];
    values.reserve(columns);
    for (std::size_t i = 0; i < columns; ++i, ++length) {
      PostgresCell cell;
      cell.bytes = *length < 0 ? nullptr : at;
      cell.length = *length < 0 ? 0 : *length;
      cell.type = shapes[i].type;
      cell.binary = shapes[i].binary;
      values.push_back(postgresValue(cell));
      at += cell.length;
    }
  }
  return rows;
}

}  // namespace orvel
