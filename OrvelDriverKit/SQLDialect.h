#pragma once
// The per-engine rules for SQL text the system generates: identifier quoting, literals,
// limits and the engine-specific statements. An operation the engine lacks yields none.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelDriverKit/SchemaModel.h"

namespace orvel {

struct OrderBy {
  std::string column;
  bool ascending = true;
};

class SQLDialect {
 public:
  virtual ~SQLDialect() = default;

  virtual std::string quoteIdentifier(std::string_view identifier) const = 0;
  virtual std::string limitClause(long long rowCount) const = 0;
  virtual bool requiresOrderByForLimit() const { return false; }
  // The limit of one page that skips `offset` rows first; by default LIMIT n OFFSET m.
  virtual std::string pageClause(long long rowCount, long long offset) const;
  // What follows "INSERT INTO t" for a row of nothing but column defaults.
  virtual std::string defaultValuesInsertTail() const { return "DEFAULT VALUES"; }
  // An INSERT takes one row only (PartiQL's VALUE form): generated INSERTs hold one each.
  virtual bool insertTakesOneRow() const { return false; }
  virtual std::string boolLiteral(bool value) const { return value ? "TRUE" : "FALSE"; }
  virtual std::string blobLiteral(std::string_view bytes) const;
  virtual std::string explainPrefix(bool analyze) const { return analyze ? "EXPLAIN ANALYZE" : "EXPLAIN"; }
  // Where no prefix explains a statement: the statements that turn the session's plan
  // mode on and off again, each sent as a batch of its own with the statement between
  // them (SQL Server's SET SHOWPLAN_XML ON and OFF). None: explainPrefix explains.
  struct ExplainMode {
    std::string on, off;
  };
  virtual std::optional<ExplainMode> explainMode(bool /*analyze*/) const { return std::nullopt; }
  virtual std::optional<std::string> processListSQL() const { return std::nullopt; }
  virtual std::optional<std::string> killSessionSQL(std::string_view /*id*/) const { return std::nullopt; }
  virtual std::optional<std::string> listUsersSQL() const { return std::nullopt; }
  virtual std::optional<std::string> createUserSQL(std::string_view /*username*/, std::string_view /*password*/,
                                                   const std::optional<std::string>& /*host*/) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> alterUserPasswordSQL(std::string_view /*username*/, std::string_view /*password*/,
                                                          const std::optional<std::string>& /*host*/) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> dropUserSQL(std::string_view /*username*/,
                                                 const std::optional<std::string>& /*host*/) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> grantSQL(std::string_view /*privilege*/, std::string_view /*on*/,
                                              std::string_view /*to*/, const std::optional<std::string>& /*host*/) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> revokeSQL(std::string_view /*privilege*/, std::string_view /*on*/,
                                               std::string_view /*from*/, const std::optional<std::string>& /*host*/) const {
    return std::nullopt;
  }
  virtual std::optional<std::string> listGrantsSQL(std::string_view /*user*/,
                                                   const std::optional<std::string>& /*host*/) const {
    return std::nullopt;
  }
  virtual std::string truncateSQL(const TableRef& table) const;

  // The escaping step behind every string literal: the whole quoted literal for a text.
  // By default single quotes are doubled; engines whose strings treat more characters
  // specially (backslashes, national prefixes) override it.
  virtual std::string quotedStringLiteral(std::string_view text) const;
  // Whether a timestamp literal of a time-zone-aware value may carry its UTC offset.
  virtual bool timestampLiteralsTakeOffset() const { return false; }
  // Whether a column the catalogue declares as `declaredType` holds a date and time that
  // the engine reads from text without a zone, and refuses or misreads a text naming one:
  // such a text has to be given in the session's zone (UTC) instead.
  virtual bool isZonelessDateTimeType(std::string_view /*declaredType*/) const { return false; }
  // The statement that opens an explicit transaction.
  virtual std::string beginTransactionSQL() const { return "BEGIN"; }
  // How a prepared statement names its parameter at `position` (1, 2, ...).
  virtual std::string parameterMarker(std::size_t /*position*/) const { return "?"; }
  // The byte offsets just past each ";" that ends a statement of `sql`, as the engine
  // itself reads the text, when the engine can tell without running it; none otherwise.
  virtual std::optional<std::vector<std::size_t>> statementEnds(std::string_view /*sql*/) const {
    return std::nullopt;
  }

  // A text or bytes value too long for one statement of `maxBytes`, built in pieces:
  // statements that each add a piece to the session variable `variable`, the expression
  // that then stands for the value, and the statement that frees the variable. None where
  // the engine keeps no such variables or the value is of another kind.
  struct ValueInPieces {
    std::vector<std::string> statements;
    std::string expression;
    std::string release;
  };
  virtual std::optional<ValueInPieces> valueInPieces(const OrvelValue& /*value*/, std::string_view /*variable*/,
                                                     std::size_t /*maxBytes*/) const {
    return std::nullopt;
  }

  // Shared helpers, the same for every dialect.
  std::string literal(const OrvelValue& value) const;
  std::string stringLiteral(std::string_view text) const { return quotedStringLiteral(text); }
  std::string qualifiedName(const TableRef& table) const;
  std::string select(const TableRef& table, const std::optional<std::string>& whereClause = std::nullopt,
                     const std::optional<OrderBy>& orderBy = std::nullopt,
                     std::optional<long long> limit = std::nullopt, long long offset = 0) const;
  // The same with an order over several columns, the first one leading; none when empty.
  std::string select(const TableRef& table, const std::optional<std::string>& whereClause,
                     const std::vector<OrderBy>& orderBy, std::optional<long long> limit = std::nullopt,
                     long long offset = 0) const;
  std::string selectAll(const TableRef& table, std::optional<long long> limit = std::nullopt) const {
    return select(table, std::nullopt, std::nullopt, limit);
  }
  // Whether a text may stand as a session id in a kill statement: ASCII digits only.
  static bool isValidSessionID(std::string_view id);

 protected:
  // `text` between `open` and `close`, every `close` inside doubled: how the dialects that
  // quote alike quote identifiers ("a""b", `a``b`, [a]]b]) and string literals ('a''b').
  static std::string quoteDoubling(std::string_view text, char open, char close);
};

// True when `text` is a plain number: optional sign, digits with at most one point among
// or around them, and an optional exponent ("12.50", ".5", "1e10", "-3").
bool isWellFormedDecimal(std::string_view text);

}  // namespace orvel
