#pragma once
// PostgreSQL's rules for generated SQL text. Stateless: any copy behaves alike.
#include <optional>
#include <string>
#include <string_view>

#include "OrvelDriverKit/SQLDialect.h"

namespace orvel {

class PostgresDialect : public SQLDialect {
 public:
  // Double quotes around the name, inner double quotes doubled; nothing else escaped.
  std::string quoteIdentifier(std::string_view identifier) const override;
  std::string limitClause(long long rowCount) const override;
  // The bytea hex input form: '\x' and two lower-case digits per byte.
  std::string blobLiteral(std::string_view bytes) const override;
  // A text whose bytes are no UTF-8 (a SQL_ASCII database's) as an escape string, each
  // byte past ASCII as \xHH: the file stays UTF-8 and the server gets the bytes unchanged.
  std::string quotedStringLiteral(std::string_view text) const override;
  std::string explainPrefix(bool analyze) const override;
  std::optional<std::string> processListSQL() const override;
  std::optional<std::string> killSessionSQL(std::string_view id) const override;
  std::optional<std::string> listUsersSQL() const override;
  std::optional<std::string> createUserSQL(std::string_view username, std::string_view password,
                                           const std::optional<std::string>& host) const override;
  std::optional<std::string> alterUserPasswordSQL(std::string_view username, std::string_view password,
                                                  const std::optional<std::string>& host) const override;
  std::optional<std::string> dropUserSQL(std::string_view username, const std::optional<std::string>& host) const override;
  std::optional<std::string> grantSQL(std::string_view privilege, std::string_view on, std::string_view to,
                                      const std::optional<std::string>& host) const override;
  std::optional<std::string> revokeSQL(std::string_view privilege, std::string_view on, std::string_view from,
                                       const std::optional<std::string>& host) const override;
  std::optional<std::string> listGrantsSQL(std::string_view user, const std::optional<std::string>& host) const override;
  // timestamptz literals keep their UTC offset so the server reads the same instant
  // whatever the session's time zone.
  bool timestampLiteralsTakeOffset() const override { return true; }
  // $1, $2, ...
  std::string parameterMarker(std::size_t position) const override { return "$" + std::to_string(position); }
};

}  // namespace orvel
