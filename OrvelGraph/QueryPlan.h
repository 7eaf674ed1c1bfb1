#pragma once
// The engine-neutral summary of an execution plan that the full-scan rule needs: which
// tables a statement reads, whether each read goes through an index, and the engine's
// row estimate.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvel {

struct QueryPlan {
  struct Scan {
    std::string table;  // bare, as the plan names it (no PostgreSQL schema prefix)
    bool usesIndex = false;
    std::optional<std::int64_t> estimatedRows;
    bool operator==(const Scan&) const = default;
  };

  std::vector<Scan> scans;  // in plan row order

  // The scans without an index, in order.
  std::vector<Scan> fullScans() const;
  bool operator==(const QueryPlan&) const = default;
};

struct AnalyzedQuery {
  std::string sql;  // as explained, without the explain prefix
  QueryPlan plan;
  bool operator==(const AnalyzedQuery&) const = default;
};

}  // namespace orvel
