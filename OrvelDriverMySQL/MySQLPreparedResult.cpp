#include "OrvelDriverMySQL/MySQLPreparedResult.h"

#include <endian.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "OrvelDriverKit/SpentRows.h"
#include "OrvelDriverMySQL/MySQLClient.h"
#include "OrvelDriverMySQL/MySQLValueConversion.h"

namespace orvel {

namespace {

MySQLWireForm wireForm(const MYSQL_FIELD& field) {
  const bool isUnsigned = (field.flags & UNSIGNED_FLAG) != 0;
  switch (field.type) {
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
      return isUnsigned ? MySQLWireForm::packedUnsigned32 : MySQLWireForm::packedSigned32;
    case MYSQL_TYPE_LONGLONG:
      return isUnsigned ? MySQLWireForm::packedUnsigned64 : MySQLWireForm::packedSigned64;
    default:
      return MySQLWireForm::asSent;
  }
}

// The packed form of an integer cell as the server sent it, little-endian: the bits
// orvelValueFromInteger takes, a signed one zigzagged.
std::uint64_t packedOf(MySQLWireForm form, const unsigned char* cell) {
  if (form == MySQLWireForm::packedSigned64 || form == MySQLWireForm::packedUnsigned64) {
    std::uint64_t bits;
    std::memcpy(&bits, cell, sizeof bits);
    bits = le64toh(bits);
    return form == MySQLWireForm::packedSigned64 ? zigzag(static_cast<std::int64_t>(bits)) : bits;
  }
  std::uint32_t bits;
  std::memcpy(&bits, cell, sizeof bits);
  bits = le32toh(bits);
  return form == MySQLWireForm::packedSigned32 ? zigzag(static_cast<std::int32_t>(bits)) : bits;
}

// The bits of a packed integer cell, as orvelValueFromInteger takes them.
std::uint64_t integerBits(MySQLWireForm form, std::uint64_t packed) {
  const bool isSigned = form == MySQLWireForm::packedSigned32 || form == MySQLWireForm::packedSigned64;
  return isSigned ? static_cast<std::uint64_t>(unzigzag(packed)) : packed;
}

}  // namespace

// Nothing is bound to the result: with no bound columns the library hands every cell to
// the statement's callback as it stands in the packet, and converts none of them. A copy
// of the server's bytes is the least a row can cost on the fetching thread.
MySQLPreparedResult::MySQLPreparedResult(MYSQL_STMT* stmt) : stmt_(stmt) {
  metadata_ = mysql_stmt_result_metadata(stmt);
  if (!metadata_) throw mapMySQLError(stmt);
  count_ = mysql_num_fields(metadata_);
  fields_ = mysql_fetch_fields(metadata_);
  columns_ = columnMetas(fields_, count_);
  widths_.resize(count_);
  std::vector<MySQLWireForm> forms(count_);
  for (unsigned i = 0; i < count_; ++i) {
    widths_[i] = binaryCellWidth(fields_[i].type);
    forms[i] = wireForm(fields_[i]);
  }
  forms_ = std::make_shared<const std::vector<MySQLWireForm>>(std::move(forms));
  std::vector<MYSQL_FIELD> valueFields(fields_, fields_ + count_);
  for (auto& field : valueFields) {
    field.name = field.org_name = field.table = field.org_table = field.db = field.catalog = field.def = nullptr;
    field.extension = nullptr;
  }
  valueFields_ = std::make_shared<const std::vector<MYSQL_FIELD>>(std::move(valueFields));
  if (mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_USER_DATA, this) ||
      mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_RESULT, reinterpret_cast<const void*>(&takeCell))) {
    mysql_free_result(metadata_);
    throw mapMySQLError(stmt);
  }
}

MySQLPreparedResult::~MySQLPreparedResult() {
  mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_RESULT, nullptr);
  mysql_stmt_attr_set(stmt_, STMT_ATTR_CB_USER_DATA, nullptr);
  if (metadata_) mysql_free_result(metadata_);
}

namespace {

std::size_t presenceBytes(std::size_t cells) { return (cells + 7) / 8; }

}  // namespace

// The library hands the cells of a row in their order, the first one first.
void MySQLPreparedResult::takeCell(void* self, unsigned column, unsigned char** row) {
  auto& result = *static_cast<MySQLPreparedResult*>(self);
  MySQLWireRows* wire = result.filling_;
  if (wire && column == 0) {
    const std::size_t bytes = presenceBytes(result.count_);
    result.presentAt_ = wire->bytes.size();
    std::memset(wire->bytes.extend(bytes), 0, bytes);
  }
  if (!row) return;
  const unsigned char* cell = *row;
  const int width = result.widths_[column];
  const std::size_t size = width >= 0 ? static_cast<std::size_t>(width) : lengthPrefixedCellSize(cell);
  *row += size;
  if (!wire) return;
  const MySQLWireForm form = (*result.forms_)[column];
  if (form == MySQLWireForm::asSent) {
    copyWireCell(wire->bytes.extend(size), cell, size);
  } else {
    const std::uint64_t packed = packedOf(form, cell);
    packInteger(wire->bytes.extend(packedSize(packed)), packed);
  }
  *wire->bytes.at(result.presentAt_ + column / 8) |= static_cast<char>(1u << (column % 8));
}

bool MySQLPreparedResult::fetch() {
  int rc = mysql_stmt_fetch(stmt_);
  if (rc == MYSQL_NO_DATA) return false;
  if (rc == 1) throw mapMySQLError(stmt_);
  return true;
}

bool MySQLPreparedResult::skip() {
  filling_ = nullptr;
  return fetch();
}

// The library reads a whole packet before it hands over any cell, so a failed fetch adds
// nothing to `wire`.
bool MySQLPreparedResult::fetchInto(MySQLWireRows& wire) {
  filling_ = &wire;
  if (!fetch()) return false;
  ++wire.rows;
  return true;
}

namespace {

bool present(const unsigned char* bitmap, std::size_t cell) { return (bitmap[cell / 8] >> (cell % 8)) & 1u; }

// The columns as the values of kept rows are made from them.
struct WireColumns {
  std::shared_ptr<const std::vector<MYSQL_FIELD>> fields;
  std::shared_ptr<const std::vector<MySQLWireForm>> forms;
};

// The start of row `first` of `wire`, stepped to from `from` when that is not past it:
// each row is its bitmap, then the cells present, each packed, of its type's width or
// prefixed by its length.
const unsigned char* rowStart(const WireColumns& columns, const MySQLWireRows& wire, std::size_t first,
                              const WireSpot<unsigned char>& from) {
  const auto& fields = *columns.fields;
  const auto& forms = *columns.forms;
  auto [row, at] = from.from(first, reinterpret_cast<const unsigned char*>(wire.bytes.data()));
  const std::size_t bitmapBytes = presenceBytes(fields.size());
  for (; row < first; ++row) {
    const unsigned char* bitmap = at;
    at += bitmapBytes;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!present(bitmap, i)) continue;
      if (forms[i] != MySQLWireForm::asSent) {
        skipPackedInteger(at);
        continue;
      }
      const int width = binaryCellWidth(fields[i].type);
      at += width >= 0 ? static_cast<std::size_t>(width) : lengthPrefixedCellSize(at);
    }
  }
  return at;
}

// Makes the cells of `rows` rows of `wire` from row `first` on in `cells`, which hold
// nulls: each cell present is replaced by its value. `spot` is left where the next row
// starts.
void makeWireCells(const WireColumns& columns, const MySQLWireRows& wire, std::size_t first, std::size_t rows,
                   const RowCells& cells, WireSpot<unsigned char>& spot) {
  const auto& fields = *columns.fields;
  const auto& forms = *columns.forms;
  const unsigned char* at = rowStart(columns, wire, first, spot);
  const std::size_t count = fields.size();
  const std::size_t bitmapBytes = presenceBytes(count);
  for (std::size_t r = 0; r < rows; ++r) {
    OrvelValue* out = cells(r);
    const unsigned char* bitmap = at;
    at += bitmapBytes;
    for (std::size_t i = 0; i < count; ++i) {
      if (!present(bitmap, i)) continue;
      if (forms[i] != MySQLWireForm::asSent) {
        const std::uint64_t bits = integerBits(forms[i], unpackInteger(at));
        makeInCell(out + i, [&] { return orvelValueFromInteger(fields[i], bits); });
        continue;
      }
      makeInCell(out + i, [&] { return orvelValueFromBinary(fields[i], at); });
    }
  }
  spot = {first + rows, at};
}

}  // namespace

EncodedRows MySQLPreparedResult::encoded(std::unique_ptr<const MySQLWireRows> wire) const {
  const std::size_t rows = wire->rows;
  return EncodedRows(rows, count_,
                     [columns = WireColumns{valueFields_, forms_},
                      wire = std::shared_ptr<const MySQLWireRows>(std::move(wire)),
                      spot = WireSpot<unsigned char>{}](std::size_t first, std::size_t count,
                                                        const RowCells& cells) mutable {
                       makeWireCells(columns, *wire, first, count, cells, spot);
                     });
}

}  // namespace orvel
