#pragma once
// The SQL dialect of DynamoDB sessions: PartiQL identifiers stand in double quotes and
// statements take no row limit.
#include "OrvelDriverKit/SQLDialect.h"

namespace orvel {

class PartiQLDialect final : public SQLDialect {
 public:
  std::string quoteIdentifier(std::string_view identifier) const override;
  // PartiQL has no LIMIT: every count gives the empty text.
  std::string limitClause(long long rowCount) const override;
  // An INSERT becomes one item (PartiQLInsertRewriter).
  bool insertTakesOneRow() const override { return true; }
};

}  // namespace orvel
