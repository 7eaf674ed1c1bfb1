#pragma once
// One table's place in the latest stored schema graph: the tables it references or is
// derived from, those that reference or derive from it, and every table a change to it
// reaches against those edges (itself excluded); each list sorted.
#include <string>
#include <vector>

namespace orvel {

struct TableGraphOverview {
  std::string table;
  std::vector<std::string> dependsOn;
  std::vector<std::string> dependents;
  std::vector<std::string> blastRadius;
  bool operator==(const TableGraphOverview&) const = default;
};

}  // namespace orvel
