#pragma once
// Whether two column names of one table name the same column, as each engine compares
// the names the designers write (always quoted): PostgreSQL byte for byte, SQLite
// without regard to ASCII letter case, MariaDB and MySQL without regard to letter case
// but with accents, the others without regard to letter case.
#include <string>
#include <string_view>

#include "OrvelDriverKit/ConnectionConfig.h"

namespace orvel {

bool sameColumnName(std::string_view a, std::string_view b, DriverID driver);

// The key two names share exactly when `sameColumnName` holds for them.
std::string columnNameKey(std::string_view name, DriverID driver);

}  // namespace orvel
