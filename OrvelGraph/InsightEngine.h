#pragma once
// The entry point of the graph rules: the analysers chosen by the kind of engine run over
// one graph, and their findings come back in a fixed order. Pure and stateless.
#include <memory>
#include <vector>

#include "OrvelDriverKit/ConnectionConfig.h"
#include "OrvelGraph/Insight.h"
#include "OrvelGraph/SchemaGraph.h"

namespace orvel {

enum class DatabasePersona { relational, document, keyValue, vector };

DatabasePersona persona(DriverID driver);

class PersonaAnalyzer {
 public:
  virtual ~PersonaAnalyzer() = default;
  virtual std::vector<Insight> analyze(const SchemaGraph& graph, DriverID dialect) const = 0;
};

// The schema rules, whatever the dialect.
class RelationalSchemaAnalyzer final : public PersonaAnalyzer {
 public:
  std::vector<Insight> analyze(const SchemaGraph& graph, DriverID dialect) const override;
};

// The unused-index rule, then the sequential-scan rule.
class RelationalIndexAnalyzer final : public PersonaAnalyzer {
 public:
  std::vector<Insight> analyze(const SchemaGraph& graph, DriverID dialect) const override;
};

struct InsightEngine {
  InsightEngine() = delete;
  // Relational engines run the schema analyser, then the index analyser; the others
  // have none and get an empty list. Sorted by severity (critical first), then by id.
  static std::vector<Insight> analyze(const SchemaGraph& graph, DriverID dialect);
};

}  // namespace orvel
