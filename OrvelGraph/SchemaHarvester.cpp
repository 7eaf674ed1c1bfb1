#include "OrvelGraph/SchemaHarvester.h"

#include "OrvelGraph/SchemaGraphBuilder.h"
#include "OrvelGraph/StatsHarvester.h"

namespace orvel {

SchemaGraph SchemaHarvester::buildGraph(const Session& session, SchemaCatalog& catalog, bool allowProduction) {
  if (session.isProduction && !allowProduction) throw HarvestError::productionDisabled();
  auto objects = catalog.objects(/*forceRefresh=*/false);
  TableDetails details;
  for (const auto& object : objects) {
    if (object.kind != SchemaObjectKind::table) continue;
    TableRef ref{object.database, object.name};
    try {
      details.insert_or_assign(ref, catalog.tableDetail(ref));
    } catch (const std::exception&) {
      // Best effort: the table keeps its node without structure.
    }
  }
  return SchemaGraphBuilder::build(objects, details);
}

SchemaGraph SchemaHarvester::harvest(const Session& session, SchemaCatalog& catalog, const GraphStore& store,
                                     const Uuid& profileID, StoreDate now, bool allowProduction) {
  auto graph = StatsHarvester::enrich(buildGraph(session, catalog, allowProduction), session);
  store.persist(graph, profileID, now);
  return graph;
}

}  // namespace orvel
