#pragma once
// The one-line summary of a document value in a document grid cell. Nested values show a
// fixed placeholder and binary values at most 8 bytes, so a cell's cost stays small.
#include <string>

#include "OrvelDataSourceKit/OrvelDocument.h"

namespace orvel {

std::string gridCellString(const OrvelDocument& value);

}  // namespace orvel
