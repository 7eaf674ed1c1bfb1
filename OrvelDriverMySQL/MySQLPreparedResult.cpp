#include "OrvelDriverMySQL/MySQLPreparedResult.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "OrvelDriverKit/SpentRows.h"
#include "OrvelDriverMySQL/MySQLClient.h"
#include "OrvelDriverMySQL/MySQLValueConversion.h"

namespace orvel {

struct MySQLPreparedResult::Slot {
  MySQLBindKind kind = MySQLBindKind::bytes;
  std::uint64_t integer = 0;
  double floating = 0;
  MYSQL_TIME time{};
  std::vector<char> buffer;
  unsigned long length = 0;
  my_bool isNull = 0;
  my_bool error = 0;
};

namespace {
// Start small: most cells are short, and a longer one is fetched again at its full size.
constexpr unsigned long kInitialBuffer = 256;
}  // namespace

MySQLPreparedResult::MySQLPreparedResult(MYSQL_STMT* stmt) : stmt_(stmt) {
  metadata_ = mysql_stmt_result_metadata(stmt);
  if (!metadata_) throw mapMySQLError(stmt);
  count_ = mysql_num_fields(metadata_);
  fields_ = mysql_fetch_fields(metadata_);
  columns_ = columnMetas(fields_, count_);
  slots_ = std::make_unique<Slot[]>(count_);
  binds_.assign(count_, MYSQL_BIND{});
  kinds_.resize(count_);
  for (unsigned i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    slot.kind = bindKind(fields_[i]);
    kinds_[i] = static_cast<unsigned char>(slot.kind);
    if (slot.kind == MySQLBindKind::bytes || slot.kind == MySQLBindKind::null)
      slot.buffer.resize(std::clamp<unsigned long>(fields_[i].length, 16, kInitialBuffer));
  }
  bindAll();
}

MySQLPreparedResult::~MySQLPreparedResult() {
  if (metadata_) mysql_free_result(metadata_);
}

void MySQLPreparedResult::bindAll() {
  largestRow_ = count_;  // a presence byte per cell
  for (unsigned i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    MYSQL_BIND& bind = binds_[i];
    std::memset(&bind, 0, sizeof bind);
    bind.is_null = &slot.isNull;
    bind.error = &slot.error;
    bind.length = &slot.length;
    switch (slot.kind) {
      case MySQLBindKind::integer:
        bind.buffer_type = MYSQL_TYPE_LONGLONG;
        bind.buffer = &slot.integer;
        bind.is_unsigned = (fields_[i].flags & UNSIGNED_FLAG) ? 1 : 0;
        largestRow_ += sizeof slot.integer;
        break;
      case MySQLBindKind::floating:
        bind.buffer_type = MYSQL_TYPE_DOUBLE;
        bind.buffer = &slot.floating;
        largestRow_ += sizeof slot.floating;
        break;
      case MySQLBindKind::temporal:
        bind.buffer_type = fields_[i].type;
        bind.buffer = &slot.time;
        bind.buffer_length = sizeof slot.time;
        largestRow_ += sizeof slot.time;
        break;
      case MySQLBindKind::bytes:
      case MySQLBindKind::null:
        bind.buffer_type = MYSQL_TYPE_BLOB;
        bind.buffer = slot.buffer.data();
        bind.buffer_length = slot.buffer.size();
        largestRow_ += sizeof(std::uint64_t) + slot.buffer.size();
        break;
    }
  }
  if (mysql_stmt_bind_result(stmt_, binds_.data())) throw mapMySQLError(stmt_);
}

bool MySQLPreparedResult::fetch() {
  int rc = mysql_stmt_fetch(stmt_);
  if (rc == MYSQL_NO_DATA) return false;
  if (rc == 1) throw mapMySQLError(stmt_);
  return true;
}

bool MySQLPreparedResult::skip() { return fetch(); }

namespace {

template <class T>
char* writePlain(char* to, const T& value) {
  std::memcpy(to, &value, sizeof value);
  return to + sizeof value;
}

template <class T>
T readPlain(const char*& at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  at += sizeof value;
  return value;
}

}  // namespace

bool MySQLPreparedResult::fetchInto(MySQLWireRows& wire) {
  if (!fetch()) return false;
  // Room for the row at its largest, each value copied in once, then cut to what it took.
  auto& bytes = wire.bytes;
  const std::size_t at = bytes.size();
  bytes.resize(at + largestRow_);
  char* to = bytes.data() + at;
  bool grew = false;
  for (unsigned i = 0; i < count_; ++i) {
    Slot& slot = slots_[i];
    const bool present = !slot.isNull && slot.kind != MySQLBindKind::null;
    *to++ = present ? 1 : 0;
    if (!present) continue;
    switch (slot.kind) {
      case MySQLBindKind::null:
        break;
      case MySQLBindKind::integer:
        to = writePlain(to, slot.integer);
        break;
      case MySQLBindKind::floating:
        to = writePlain(to, slot.floating);
        break;
      case MySQLBindKind::temporal:
        to = writePlain(to, slot.time);
        break;
      case MySQLBindKind::bytes:
        if (slot.length > slot.buffer.size()) {
          // Truncated: fetch this cell again into a buffer of its full size, and make room
          // for the part the row's largest size did not count.
          const std::size_t more = slot.length - slot.buffer.size();
          slot.buffer.resize(slot.length);
          MYSQL_BIND full = binds_[i];
          full.buffer = slot.buffer.data();
          full.buffer_length = slot.buffer.size();
          if (mysql_stmt_fetch_column(stmt_, &full, i, 0)) {
            bytes.resize(at);  // the batch keeps whole rows only
            throw mapMySQLError(stmt_);
          }
          grew = true;
          const std::size_t written = static_cast<std::size_t>(to - bytes.data());
          bytes.resize(bytes.size() + more);
          to = bytes.data() + written;
        }
        to = writePlain(to, static_cast<std::uint64_t>(slot.length));
        std::memcpy(to, slot.buffer.data(), slot.length);
        to += slot.length;
        break;
    }
  }
  bytes.resize(static_cast<std::size_t>(to - bytes.data()));
  ++wire.rows;
  if (grew) bindAll();  // later rows land in the larger buffers
  return true;
}

std::vector<Row> MySQLPreparedResult::convert(const MySQLWireRows& wire) const {
  std::vector<Row> rows = batchToFill(wire.rows);
  const char* at = wire.bytes.data();
  for (std::size_t r = 0; r < wire.rows; ++r) {
    Row& row = rows[r];
    row.reserve(count_);
    for (unsigned i = 0; i < count_; ++i) {
      const MYSQL_FIELD& field = fields_[i];
      if (*at++ == 0) {
        row.push_back(OrvelValue::null());
        continue;
      }
      switch (static_cast<MySQLBindKind>(kinds_[i])) {
        case MySQLBindKind::null:
          row.push_back(OrvelValue::null());
          break;
        case MySQLBindKind::integer:
          row.push_back(orvelValueFromInteger(field, readPlain<std::uint64_t>(at)));
          break;
        case MySQLBindKind::floating: {
          const double value = readPlain<double>(at);
          // A FLOAT arrives widened to double; it keeps the float's own shortest value.
          row.push_back(field.type == MYSQL_TYPE_FLOAT ? OrvelValue::fromFloat(static_cast<float>(value))
                                                       : OrvelValue::fromDouble(value));
          break;
        }
        case MySQLBindKind::temporal:
          row.push_back(orvelValueFromTime(field, readPlain<MYSQL_TIME>(at)));
          break;
        case MySQLBindKind::bytes: {
          const auto length = static_cast<std::size_t>(readPlain<std::uint64_t>(at));
          row.push_back(orvelValueFromBytes(field, std::string_view(at, length)));
          at += length;
          break;
        }
      }
    }
  }
  return rows;
}

}  // namespace orvel
