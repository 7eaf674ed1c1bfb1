/*
 * Maps the driver to a persona, turns the persona into a list of analysers, runs each over the
 * same graph and merges what they find into one sorted list. The relational analysers are thin
 * adapters that forward to SchemaAnalyzer and IndexAdvisor. A persona without analysers falls
 * through the loop and yields an empty list.
 */
#include "OrvelGraph/InsightEngine.h"

#include "OrvelGraph/IndexAdvisor.h"
#include "OrvelGraph/SchemaAnalyzer.h"

namespace orvel {

namespace {

// The pointers refer to function-local statics, which live until the program ends, so the returned
// vector owns nothing and may be copied freely.
std::vector<const PersonaAnalyzer*> analyzers(DatabasePersona persona) {
  static const RelationalSchemaAnalyzer schema;
  static const RelationalIndexAnalyzer index;
  switch (persona) {
    case DatabasePersona::relational: return {&schema, &index};
    case DatabasePersona::document:
    case DatabasePersona::keyValue:
    case DatabasePersona::vector:
      return {};
  }
  return {};
}

}  // namespace

DatabasePersona persona(DriverID driver) {
  switch (driver) {
    case DriverID::sqlite:
    case DriverID::postgres:
    case DriverID::mysql:
    case DriverID::sqlserver:
      return DatabasePersona::relational;
    case DriverID::redis:
      return DatabasePersona::keyValue;
    case DriverID::dynamodb:
    case DriverID::mongodb:
    case DriverID::elasticsearch:
      return DatabasePersona::document;
    case DriverID::qdrant:
      return DatabasePersona::vector;
  }
  // Reached only by a value that no case names; the document persona has no analysers, so such a
  // driver gets no findings.
  return DatabasePersona::document;
}

std::vector<Insight> RelationalSchemaAnalyzer::analyze(const SchemaGraph& graph, DriverID /*dialect*/) const {
  return SchemaAnalyzer::analyze(graph);
}

std::vector<Insight> RelationalIndexAnalyzer::analyze(const SchemaGraph& graph, DriverID dialect) const {
  return IndexAdvisor::analyze(graph, dialect);
}

std::vector<Insight> InsightEngine::analyze(const SchemaGraph& graph, DriverID dialect) {
  std::vector<Insight> insights;
  for (const PersonaAnalyzer* analyzer : analyzers(persona(dialect))) {
    auto found = analyzer->analyze(graph, dialect);
    insights.insert(insights.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
  }
  sortBySeverityThenID(insights);
  return insights;
}

}  // namespace orvel
