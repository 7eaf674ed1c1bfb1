#pragma once
// The index rules: unused indexes and tables read mostly by sequential scans. They read
// only the statistics the harvesters left in node attributes and run no query.
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct IndexAdvisor {
  IndexAdvisor() = delete;

  // The unused-index findings (by index name), then the sequential-scan findings (by
  // table name). A suggested DROP INDEX is quoted by the dialect of the driver registered
  // for `dialect`; without a registered driver no statement is suggested.
  static std::vector<Insight> analyze(const SchemaGraph& graph, DriverID dialect);

 private:
  static std::vector<Insight> unusedIndexes(const SchemaGraph& graph, DriverID dialect);
  static std::vector<Insight> sequentialScanHeavy(const SchemaGraph& graph);
};

}  // namespace orvel
