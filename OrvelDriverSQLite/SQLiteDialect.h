#pragma once
// SQLite's rules for SQL text: double-quoted identifiers, 1/0 booleans, no users or
// sessions, and DELETE in place of TRUNCATE.
#include "OrvelDriverKit/SQLDialect.h"

namespace orvel {

class SQLiteDialect final : public SQLDialect {
 public:
  std::string quoteIdentifier(std::string_view identifier) const override;
  std::string limitClause(long long rowCount) const override;
  bool requiresOrderByForLimit() const override { return false; }
  std::string boolLiteral(bool value) const override { return value ? "1" : "0"; }
  std::string explainPrefix(bool /*analyze*/) const override { return "EXPLAIN QUERY PLAN"; }
  // SQLite has no TRUNCATE; the database part of the reference is never written, since a
  // connection holds a single database.
  std::string truncateSQL(const TableRef& table) const override;
  // A text holding a NUL as CAST(X'...' AS TEXT) (the engine would end the statement's
  // text at it); one holding a carriage return with each CR as char(13), as the engine's
  // own .dump writes it (its command-line client drops a CR before a line's end); others
  // with their quotes doubled.
  std::string quotedStringLiteral(std::string_view text) const override;
  // By SQLite's own statement-completeness test.
  std::optional<std::vector<std::size_t>> statementEnds(std::string_view sql) const override;
};

}  // namespace orvel
