/*
 * Provides what the graph tests share: a temporary directory that lives as long as its object,
 * dates at a fixed base plus an offset, the registered SQL drivers and helpers that fill a schema
 * graph. The helpers derive every node id through GraphID::node, so an edge meets its table only
 * when both calls pass the same name and database.
 */
#include "TestGraphs.h"

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLServer/SQLServerDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Uuid.h"

namespace orvel::test {

TempDir::TempDir() : path_(std::filesystem::temp_directory_path() / ("orvel-graph-" + Uuid::random().string())) {
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The overload with an error code reports a failure without throwing, which matters because an
  // exception leaving a destructor ends the program.
  std::filesystem::remove_all(path_, ignored);
}

StoreDate dateAt(std::int64_t ms) {
  return StoreDate{std::chrono::seconds{1709294400}} + std::chrono::milliseconds{ms};
}

void registerSQLDrivers() {
  DriverRegistry::registerDriver<SQLiteDriver>();
  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();
  DriverRegistry::registerDriver<SQLServerDriver>();
}

std::string addTable(SchemaGraph& graph, const std::string& name, GraphAttributes attrs,
                     const std::optional<std::string>& database) {
  auto id = GraphID::node(NodeKind::table, database, name);
  graph.addNode({id, NodeKind::table, name, database, std::move(attrs)});
  return id;
}

std::string addIndex(SchemaGraph& graph, const std::string& table, const std::string& name, GraphAttributes attrs,
                     const std::optional<std::string>& database) {
  auto id = GraphID::node(NodeKind::index, database, name, table);
  graph.addNode({id, NodeKind::index, name, database, std::move(attrs)});
  // The table end is an id built from the arguments alone, so this call does not check that the
  // table was added.
  graph.addEdge({GraphID::node(NodeKind::table, database, table), id, EdgeKind::hasIndex, 1.0, {}});
  return id;
}

void addReference(SchemaGraph& graph, const std::string& fromTable, const std::string& toTable,
                  const std::optional<std::string>& database) {
  graph.addEdge({GraphID::node(NodeKind::table, database, fromTable), GraphID::node(NodeKind::table, database, toTable),
                 EdgeKind::references, 1.0, {}});
}

}  // namespace orvel::test
