/*
 * Builds the store's errors through two factories over one private constructor, which composes the
 * user's text once: decoding errors show their message as it is, SQLite errors add the code and
 * the trimmed statement.
 */
#include "OrvelStore/StoreError.h"

#include <string_view>

namespace orvel {

namespace {
// Trims the ends alone: " COMMIT;\n" becomes "COMMIT", and a text of just ";" becomes empty, which
// drops the "while executing" part.
std::string_view trimStatement(std::string_view sql) {
  auto isTrimmed = [](char c) { return c == ';' || c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!sql.empty() && isTrimmed(sql.front())) sql.remove_prefix(1);
  while (!sql.empty() && isTrimmed(sql.back())) sql.remove_suffix(1);
  return sql;
}
}  // namespace

StoreError::StoreError(Kind kind, int code, std::string message, std::string sql)
    : kind_(kind), resultCode_(code), message_(std::move(message)), sql_(std::move(sql)) {
  if (kind_ == Kind::decoding) {
    description_ = message_;
    return;
  }
  // Shows the primary code, so an extended 2067 reads as 19, while resultCode() keeps the full
  // value. From here on the members are read, as the parameters have been moved from.
  description_ = "SQLite error " + std::to_string(primaryResultCode()) + ": " + message_;
  auto statement = trimStatement(sql_);
  if (!statement.empty()) description_ += " - while executing `" + std::string(statement) + "`";
}

StoreError StoreError::sqlite(int resultCode, std::string message, std::string sql) {
  return StoreError(Kind::sqlite, resultCode, std::move(message), std::move(sql));
}

StoreError StoreError::decoding(std::string message) {
  return StoreError(Kind::decoding, 0, std::move(message), {});
}

}  // namespace orvel
