#pragma once
// The one error type of the store: SQLite failures and rows that cannot be decoded.
#include <stdexcept>
#include <string>

#include "OrvelPlatform/Error.h"

namespace orvel {

class StoreError : public Error {
 public:
  enum class Kind { sqlite, decoding };

  // `sql` is the statement being run, if any; argument values are never part of an error.
  static StoreError sqlite(int resultCode, std::string message, std::string sql = {});
  static StoreError decoding(std::string message);

  Kind kind() const { return kind_; }
  // SQLite's (possibly extended) result code; 0 for decoding errors.
  int resultCode() const { return resultCode_; }
  int primaryResultCode() const { return resultCode_ & 0xff; }
  const std::string& message() const { return message_; }
  const std::string& sql() const { return sql_; }

  // description() is what the user sees: "SQLite error 19: UNIQUE constraint failed: t.id -
  // while executing `...`".

  // Extra detail for diagnostics that is not part of the description (e.g. where the
  // sqlite-vec extension was looked for).
  const std::string& detail() const { return detail_; }
  StoreError& withDetail(std::string detail) {
    detail_ = std::move(detail);
    return *this;
  }

 private:
  StoreError(Kind kind, int code, std::string message, std::string sql);

  Kind kind_;
  int resultCode_;
  std::string message_;
  std::string sql_;
  std::string detail_;
};

}  // namespace orvel
