#pragma once
// Small graphs, dates, temporary folders and registered SQL drivers for the graph tests.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "OrvelGraph/SchemaGraph.h"
#include "OrvelStore/StoredValue.h"

namespace orvel::test {

// A fresh folder, removed with its contents at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// 2024-03-01 12:00:00 UTC plus `ms` milliseconds: dates that survive the stored form.
StoreDate dateAt(std::int64_t ms);

// Registers the SQLite, PostgreSQL, MySQL and SQL Server drivers, whose dialects quote
// the statements that insights suggest.
void registerSQLDrivers();

// Adds a table node of database `database` and returns its id.
std::string addTable(SchemaGraph& graph, const std::string& name, GraphAttributes attrs = {},
                     const std::optional<std::string>& database = "shop");
// Adds an index node on the table and the table's hasIndex edge to it; returns its id.
std::string addIndex(SchemaGraph& graph, const std::string& table, const std::string& name, GraphAttributes attrs = {},
                     const std::optional<std::string>& database = "shop");
// A references edge from one table to another, as a foreign key gives.
void addReference(SchemaGraph& graph, const std::string& fromTable, const std::string& toTable,
                  const std::optional<std::string>& database = "shop");

}  // namespace orvel::test
