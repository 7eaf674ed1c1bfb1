#pragma once
// The SQL text rules of MySQL and MariaDB servers: backtick identifiers, LIMIT, 1/0
// booleans, and the process-list and account statements.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelDriverKit/SQLDialect.h"

namespace orvel {

class MySQLDialect : public SQLDialect {
 public:
  std::string quoteIdentifier(std::string_view identifier) const override;
  std::string limitClause(long long rowCount) const override;
  bool requiresOrderByForLimit() const override { return false; }
  // MySQL and MariaDB have no DEFAULT VALUES form.
  std::string defaultValuesInsertTail() const override { return "() VALUES ()"; }
  std::string boolLiteral(bool value) const override { return value ? "1" : "0"; }
  std::string explainPrefix(bool analyze) const override { return analyze ? "EXPLAIN ANALYZE" : "EXPLAIN"; }
  std::optional<std::string> processListSQL() const override;
  std::optional<std::string> killSessionSQL(std::string_view id) const override;
  std::optional<std::string> listUsersSQL() const override;
  std::optional<std::string> createUserSQL(std::string_view username, std::string_view password,
                                           const std::optional<std::string>& host) const override;
  std::optional<std::string> alterUserPasswordSQL(std::string_view username, std::string_view password,
                                                  const std::optional<std::string>& host) const override;
  std::optional<std::string> dropUserSQL(std::string_view username,
                                         const std::optional<std::string>& host) const override;
  std::optional<std::string> grantSQL(std::string_view privilege, std::string_view database, std::string_view to,
                                      const std::optional<std::string>& host) const override;
  std::optional<std::string> revokeSQL(std::string_view privilege, std::string_view database,
                                       std::string_view from, const std::optional<std::string>& host) const override;
  std::optional<std::string> listGrantsSQL(std::string_view user,
                                           const std::optional<std::string>& host) const override;

  // Quotes doubled; a text with a backslash is written as _utf8mb4 X'<hex>', so that it
  // reaches the server unchanged whether or not the session's sql_mode has
  // NO_BACKSLASH_ESCAPES.
  std::string quotedStringLiteral(std::string_view text) const override;
  std::string blobLiteral(std::string_view bytes) const override;
  // In base64 pieces added to a user variable (@name), read back as the column's text or
  // bytes: the server takes a value up to its max_allowed_packet that way.
  std::optional<ValueInPieces> valueInPieces(const OrvelValue& value, std::string_view variable,
                                             std::size_t maxBytes) const override;
  // Above this many bytes a value is written in base64 rather than hex.
  static constexpr std::size_t kLongValueBytes = 64 * 1024;
  // DATETIME and TIMESTAMP, with or without their fractional digits: MariaDB takes no
  // zone in their text (its sessions here run in UTC).
  bool isZonelessDateTimeType(std::string_view declaredType) const override;

 private:
  std::string accountLiteral(std::string_view text) const;
  // 'user'@'host', the account form; an absent or empty host is '%'.
  std::string quotedUserAt(std::string_view user, const std::optional<std::string>& host) const;
};

}  // namespace orvel
