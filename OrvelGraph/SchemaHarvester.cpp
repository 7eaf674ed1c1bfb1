#include "OrvelGraph/SchemaHarvester.h"

#include "OrvelGraph/SchemaGraphBuilder.h"
#include "OrvelGraph/StatsHarvester.h"
#include "OrvelPlatform/Task.h"

namespace orvel {

namespace {

struct CatalogRead {
  std::vector<SchemaObject> objects;
  TableDetails details;
};

CatalogRead readCatalog(SchemaCatalog& catalog) {
  auto objects = catalog.objects(/*forceRefresh=*/false);
  std::vector<TableRef> tables;
  for (const auto& object : objects)
    if (object.kind == SchemaObjectKind::table) tables.push_back(TableRef{object.database, object.name});
  // Best effort: a table whose detail cannot be read keeps its node without structure.
  TableDetails details;
  std::vector<TableDetail> read;
  try {
    read = catalog.tableDetails(tables);
  } catch (const std::exception&) {
    // The batched read failed as a whole: try the tables one by one.
    for (const auto& table : tables) {
      try {
        read.push_back(catalog.tableDetail(table));
      } catch (const std::exception&) {
      }
    }
  }
  for (auto& detail : read) {
    auto ref = detail.ref;
    details.insert_or_assign(std::move(ref), std::move(detail));
  }
  return {std::move(objects), std::move(details)};
}

}  // namespace

SchemaGraph SchemaHarvester::buildGraph(const Session& session, SchemaCatalog& catalog, bool allowProduction) {
  if (session.isProduction && !allowProduction) throw HarvestError::productionDisabled();
  auto read = readCatalog(catalog);
  return SchemaGraphBuilder::build(read.objects, read.details);
}

GraphStore::Stored SchemaHarvester::harvest(const Session& session, SchemaCatalog& catalog, const GraphStore& store,
                                            const Uuid& profileID, StoreDate now, bool allowProduction) {
  if (session.isProduction && !allowProduction) throw HarvestError::productionDisabled();
  auto read = readCatalog(catalog);
  // The server works out the statistics while the graph is built, which sends nothing.
  StatsHarvester::Statistics statistics;
  Task statisticsRead([&](std::stop_token) { statistics = StatsHarvester::read(session); });
  auto graph = SchemaGraphBuilder::build(read.objects, read.details);
  statisticsRead.wait();
  StatsHarvester::apply(graph, statistics);
  return store.persist(std::move(graph), profileID, now);
}

}  // namespace orvel
