#pragma once
// SQL Server's rules for generated SQL: bracket quoting, OFFSET/FETCH limits, 0x binary
// literals, N'' text literals, 1/0 booleans, and the login and server-role statements.
#include "OrvelDriverKit/SQLDialect.h"

namespace orvel {

class SQLServerDialect final : public SQLDialect {
 public:
  std::string quoteIdentifier(std::string_view identifier) const override;
  std::string limitClause(long long rowCount) const override;
  bool requiresOrderByForLimit() const override { return true; }
  std::string pageClause(long long rowCount, long long offset) const override;
  // T-SQL has no TRUE or FALSE; bit literals are 1 and 0.
  std::string boolLiteral(bool value) const override { return value ? "1" : "0"; }
  std::string blobLiteral(std::string_view bytes) const override;
  // SQL Server returns a plan only for statements run between SET SHOWPLAN_XML ON and a
  // later SET SHOWPLAN_XML OFF (the plan of a run between SET STATISTICS XML ON and OFF),
  // each in a batch of its own, which no text prefix can express: explainMode gives them.
  // The prefix (the same for both modes) says so in a comment.
  std::string explainPrefix(bool analyze) const override;
  std::optional<ExplainMode> explainMode(bool analyze) const override;
  std::optional<std::string> processListSQL() const override;
  std::optional<std::string> killSessionSQL(std::string_view id) const override;
  std::optional<std::string> listUsersSQL() const override;
  std::optional<std::string> createUserSQL(std::string_view username, std::string_view password,
                                           const std::optional<std::string>& host) const override;
  std::optional<std::string> alterUserPasswordSQL(std::string_view username, std::string_view password,
                                                  const std::optional<std::string>& host) const override;
  std::optional<std::string> dropUserSQL(std::string_view username,
                                         const std::optional<std::string>& host) const override;
  std::optional<std::string> grantSQL(std::string_view privilege, std::string_view on, std::string_view to,
                                      const std::optional<std::string>& host) const override;
  std::optional<std::string> revokeSQL(std::string_view privilege, std::string_view on, std::string_view from,
                                       const std::optional<std::string>& host) const override;
  std::optional<std::string> listGrantsSQL(std::string_view user,
                                           const std::optional<std::string>& host) const override;

  // Unicode literals: without the N prefix the server converts the text to the database's
  // code page and characters outside it become question marks.
  std::string quotedStringLiteral(std::string_view text) const override;
  std::string beginTransactionSQL() const override { return "BEGIN TRANSACTION"; }
};

}  // namespace orvel
