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

namespace {

// A cell's length as the wire rows keep it: -1 for NULL. A NULL and an empty value both
// have no length; only then is the flag asked.
std::int32_t wireLength(const PGresult* result, int row, int column) {
  const std::int32_t length = PQgetlength(result, row, column);
  return length == 0 && PQgetisnull(result, row, column) ? -1 : length;
}

}  // namespace

void appendWireRow(const PGresult* result, int row, std::size_t columns, WireRows& wire) {
  // Each cell's length and bytes written once, into room left unset.
  for (int i = 0; i < static_cast<int>(columns); ++i) {
    const std::int32_t length = wireLength(result, row, i);
    const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    char* to = wire.bytes.extend(sizeof length + size);
    std::memcpy(to, &length, sizeof length);
    if (size > 0) copyWireCell(to + sizeof length, PQgetvalue(result, row, i), size);
  }
  ++wire.rows;
}

namespace {

// The start of row `first` of `wire`, stepped to from `from` when that is not past it.
const char* rowStart(const WireRows& wire, std::size_t columns, std::size_t first, const WireSpot<char>& from) {
  auto [row, at] = from.from(first, wire.bytes.data());
  for (; row < first; ++row)
    for (std::size_t i = 0; i < columns; ++i) {
      std::int32_t length;
      std::memcpy(&length, at, sizeof length);
      at += sizeof length + (length > 0 ? static_cast<std::size_t>(length) : 0);
    }
  return at;
}

// Makes the cells of `rows` rows of `wire` from row `first` on in `cells`, which hold
// nulls; `spot` is left where the next row starts.
void makeWireCells(const WireRows& wire, const std::vector<ColumnShape>& shapes, std::size_t first, std::size_t rows,
                   const RowCells& cells, WireSpot<char>& spot) {
  const std::size_t columns = shapes.size();
  const char* at = rowStart(wire, columns, first, spot);
  for (std::size_t r = 0; r < rows; ++r) {
    OrvelValue* out = cells(r);
    for (std::size_t i = 0; i < columns; ++i) {
      std::int32_t length;
      std::memcpy(&length, at, sizeof length);
      at += sizeof length;
      PostgresCell cell;
      // An empty value still has an address: a null one reads as SQL NULL.
      cell.bytes = length < 0 ? nullptr : at;
      cell.length = length < 0 ? 0 : length;
      cell.type = shapes[i].type;
      cell.binary = shapes[i].binary;
      makeInCell(out + i, [&cell] { return postgresValue(cell); });
      at += cell.length;
    }
  }
  spot = {first + rows, at};
}

}  // namespace

EncodedRows encodedRows(std::unique_ptr<const WireRows> wire, std::shared_ptr<const std::vector<ColumnShape>> shapes) {
  const std::size_t rows = wire->rows;
  const std::size_t width = shapes->size();
  return EncodedRows(rows, width,
                     [wire = std::shared_ptr<const WireRows>(std::move(wire)), shapes = std::move(shapes),
                      spot = WireSpot<char>{}](std::size_t first, std::size_t count, const RowCells& cells) mutable {
                       makeWireCells(*wire, *shapes, first, count, cells, spot);
                     });
}

}  // namespace orvel
