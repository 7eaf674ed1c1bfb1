#pragma once
// One result cell, as libpq delivers it, to an OrvelValue.
#include <string_view>

#include "OrvelDriverKit/OrvelValue.h"
#include "OrvelDriverPostgres/PostgresTypes.h"

namespace orvel {

struct PostgresCell {
  const char* bytes = nullptr;  // null for SQL NULL
  int length = 0;
  pgtype::Oid type = 0;
  bool binary = true;  // the result format of the column
};

// Decodes the binary wire formats of the mapped types; a cell of any other type, or one
// whose bytes do not decode (infinite dates, a jsonb of an unknown version), is `unknown`.
OrvelValue postgresValue(const PostgresCell& cell);

// Text-format cells become text; binary ones keep their raw bytes and the type's name.
OrvelValue postgresUnknownValue(const PostgresCell& cell);

}  // namespace orvel
