#pragma once
// What a change to one object of the schema would touch: the tables in its blast radius
// (the table itself and every table that references it or derives from it, along any
// chain) and the workload statements that name one of them, with their frequencies.
#include <set>
#include <string>
#include <vector>

#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

struct ImpactSimulator {
  ImpactSimulator() = delete;

  struct AffectedQuery {
    std::string sql;  // the statement with its white space collapsed
    int frequency = 0;
    bool operator==(const AffectedQuery&) const = default;
  };

  struct Report {
    std::vector<std::string> affectedTables;  // ascending
    std::vector<AffectedQuery> affectedQueries;  // by frequency descending, then sql
    // The number of workload statements that matched.
    int totalCallCount() const;
    bool operator==(const Report&) const = default;
  };

  // `id` names a table or an index (whose table is then the start); any other node, or
  // an id not in the graph, gives an empty report.
  static Report simulate(const std::string& id, const SchemaGraph& graph, const std::vector<std::string>& workload);

 private:
  static std::set<std::string> blastRadiusTableNames(const std::string& id, const SchemaGraph& graph);
};

}  // namespace orvel
