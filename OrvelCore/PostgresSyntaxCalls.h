#pragma once
// The operators and functions PostgreSQL's grammar calls for syntax that writes neither:
// x IN (..) compares with "=", x BETWEEN a AND b with "<=" and ">=", LIKE with "~~", CASE x
// WHEN with "=", JOIN .. USING and IS DISTINCT FROM with "=", x AT TIME ZONE z calls
// timezone(z, x). The server looks each up by name on the session's search_path, so a
// user's operator or function of that name may be the one it runs. Internal to the read
// check.
#include <set>
#include <string>
#include <vector>

namespace orvel {

struct SQLToken;

namespace readcheck {

// Whether the statement's tokens hold syntax that calls one of `operators` or
// `functions` (bare names in lower case) by name.
bool postgresSyntaxCalls(const std::vector<SQLToken>& tokens, const std::set<std::string>& operators,
                         const std::set<std::string>& functions);

}  // namespace readcheck
}  // namespace orvel
