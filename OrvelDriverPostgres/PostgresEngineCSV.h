#pragma once
// CSV of a query written by the server itself (COPY ... TO STDOUT), each value's text
// the one the driver's own rows would show, so an export taken this way equals one taken
// through the row encoders.
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/DatabaseDriver.h"
#include "OrvelDriverPostgres/PostgresTypes.h"

namespace orvel {

// What the server's text output depends on, read from the session.
struct PostgresOutputSettings {
  int extraFloatDigits = 1;          // extra_float_digits
  std::string intervalStyle = "postgres";  // IntervalStyle
};

// The COPY statement for `sql` (a statement that may stand in a subquery) whose result
// columns are `names` of `types`; none when some column's server text cannot be made the
// driver's own, or the options cannot be said to COPY.
std::optional<std::string> engineCSVStatement(const std::string& sql, const std::vector<std::string>& names,
                                              const std::vector<pgtype::Oid>& types,
                                              const PostgresOutputSettings& settings,
                                              const EngineCSVOptions& options);

// `sql` without the semicolons and blanks that may end it; none when nothing is left.
std::optional<std::string> subqueryText(const std::string& sql);

}  // namespace orvel
