#pragma once
// TDS column values, as DB-Library holds them, to cell values.
#include <string>

#include "OrvelDriverKit/OrvelValue.h"

namespace orvel {

// The type name reported for a column whose dbcoltype is `typeCode`; "unknown(<code>)"
// for the codes the driver does not map.
std::string sqlServerTypeName(int typeCode);

// One value: `data` is what dbdata returned (null for SQL NULL) and `length` what dbdatlen
// returned. A present value of length 0 is an empty text or empty bytes, not NULL.
OrvelValue sqlServerValue(int typeCode, const unsigned char* data, int length);

}  // namespace orvel
