#pragma once
// Whether a text is exactly one statement that only reads: a SELECT, or a WITH whose
// statements write nothing, and no SELECT … INTO. Decided on the engine's own tokens, so
// a keyword inside a literal, a quoted name or a comment counts for nothing.
#include <optional>
#include <string_view>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

bool isSingleReadStatement(std::string_view sql, std::optional<DriverID> engine);

}  // namespace orvel
