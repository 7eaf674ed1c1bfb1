#pragma once
// The schema rules of relational engines: reference cycles, missing primary keys, hidden
// foreign keys and all-nullable tables, as findings of category schema.
#include <vector>

#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct SchemaAnalyzer {
  SchemaAnalyzer() = delete;
  // Cycles first, then missing primary keys, hidden foreign keys, all-nullable tables.
  static std::vector<Insight> analyze(const SchemaGraph& graph);
};

}  // namespace orvel
