#pragma once
// Adds server statistics to the table and index nodes of a graph: row estimates, scan
// counts and sizes on PostgreSQL and MySQL, and whether a PostgreSQL index was ever
// used. Read-only monitoring statements, one at a time; a failing statement only leaves
// out what it would have added. Blocking: call it off the main thread.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "OrvelCore/Session.h"
#include "OrvelGraph/SchemaGraph.h"
#include "OrvelGraph/StatementRows.h"

namespace orvel {

struct StatsHarvester {
  StatsHarvester() = delete;

  static constexpr const char* postgresTableStatistics =
      "SELECT schemaname, relname, n_live_tup, seq_scan, coalesce(idx_scan, 0) AS idx_scan,\n"
      "       pg_total_relation_size(relid) AS size_bytes\n"
      "FROM pg_stat_user_tables";
  static constexpr const char* postgresIndexStatistics =
      "SELECT schemaname, indexrelname, coalesce(idx_scan, 0) AS idx_scan\n"
      "FROM pg_stat_user_indexes";
  static constexpr const char* mysqlTableStatistics =
      "SELECT table_schema AS db, table_name AS name, table_rows AS n_rows,\n"
      "       (data_length + index_length) AS size_bytes\n"
      "FROM information_schema.tables\n"
      "WHERE table_schema = DATABASE() AND table_type = 'BASE TABLE'";

  // PostgreSQL and MySQL sessions get their statistics; any other engine gets the graph
  // back unchanged without a statement sent. Never fails.
  static SchemaGraph enrich(SchemaGraph graph, const Session& session);

  // What enrich reads and what it adds, apart: the server can answer while the graph is
  // still being built.
  struct Statistics {
    std::optional<DriverID> engine;  // none: an engine without statistics
    std::vector<TextRow> tables;
    std::vector<TextRow> indexes;  // PostgreSQL's
  };
  static Statistics read(const Session& session);
  static void apply(SchemaGraph& graph, const Statistics& statistics);

  // Sets the attributes that have a value on the first node (in id order) of that kind
  // and plain name in `database` (the schema on PostgreSQL); without a database given,
  // or when no node names one, whatever its database. Nothing when there is none, so
  // "a.users" never takes the statistics of "b.users".
  static void merge(SchemaGraph& graph, NodeKind kind, const std::string& name,
                    const std::map<std::string, std::optional<std::string>>& attributes,
                    const std::optional<std::string>& database = std::nullopt);

 private:
  // The ids of a graph's nodes by kind and plain name, in id order: one look-up a
  // statistics row instead of a walk over every node, which made large schemas slow.
  using NodeIndex = std::map<std::pair<NodeKind, std::string>, std::vector<std::string>>;
  static NodeIndex indexByName(const SchemaGraph& graph);
  static void merge(SchemaGraph& graph, const NodeIndex& index, NodeKind kind, const std::string& name,
                    const std::map<std::string, std::optional<std::string>>& attributes,
                    const std::optional<std::string>& database);

  static void applyPostgres(SchemaGraph& graph, const Statistics& statistics);
  static void applyMySQL(SchemaGraph& graph, const Statistics& statistics);
};

}  // namespace orvel
