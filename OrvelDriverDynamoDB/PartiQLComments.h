#pragma once
// The comments a PartiQL statement may open with ("--" to the end of the line, "/* .. */"),
// as a script or a backup writes them before it.
#include <string_view>

namespace orvel::dynamodb {

// `text` behind the white space and comments it opens with.
std::string_view withoutLeadingComments(std::string_view text);

}  // namespace orvel::dynamodb
