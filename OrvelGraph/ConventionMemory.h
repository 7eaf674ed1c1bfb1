#pragma once
// Learns the index naming convention idx_<table>_<first column> from the schema itself
// and reports the indexes that break it, once the schema shows it: in the current graph
// alone without history, otherwise in more than half of the current and earlier graphs.
#include <string>
#include <string_view>
#include <vector>

#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct ConventionMemory {
  ConventionMemory() = delete;

  // "idx_" + table + "_" + column, lower-cased.
  static std::string suggestedIndexName(std::string_view table, std::string_view column);
  // At least two judged indexes, at least two following, and half or more following.
  static bool hasIndexNamingConvention(const SchemaGraph& graph);
  // More than half of the current graph and the history have the convention.
  static bool hasEstablishedIndexNamingConvention(const SchemaGraph& current, const std::vector<SchemaGraph>& history);
  static std::vector<Insight> namingMismatches(const SchemaGraph& graph, const std::vector<SchemaGraph>& history);

 private:
  struct JudgedIndex {
    const GraphNode* node;
    std::string table;
    std::string firstColumn;
    bool followsConvention;
  };
  // Indexes with a table and a first column, by name; the others are not judged.
  static std::vector<JudgedIndex> judgedIndexes(const SchemaGraph& graph);
};

}  // namespace orvel
