#pragma once
// A few live health figures of a PostgreSQL or MySQL server, read with monitoring
// statements: buffer cache hit ratio (a fraction), connections, the connection limit
// and dead tuples. Keeps and writes nothing; a failing statement only leaves out its
// figures. Blocking: call it off the main thread.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrvelCore/Session.h"

namespace orvel {

struct RuntimeMetric {
  std::string name;
  double value = 0;
  bool operator==(const RuntimeMetric&) const = default;
};

struct RuntimeHealthHarvester {
  RuntimeHealthHarvester() = delete;

  static constexpr const char* postgresCacheStatement =
      "SELECT sum(blks_hit) AS hit, sum(blks_read) AS read FROM pg_stat_database";
  static constexpr const char* postgresConnectionStatement =
      "SELECT (SELECT count(*) FROM pg_stat_activity) AS connections,\n"
      "       current_setting('max_connections')::int AS max_connections";
  static constexpr const char* postgresDeadTupleStatement =
      "SELECT coalesce(sum(n_dead_tup), 0) AS dead FROM pg_stat_user_tables";
  static constexpr const char* mysqlStatusStatement =
      "SHOW GLOBAL STATUS WHERE Variable_name IN\n"
      "('Threads_connected', 'Innodb_buffer_pool_read_requests', 'Innodb_buffer_pool_reads')";

  // PostgreSQL: cache_hit_ratio, connection_count, max_connections, dead_tuple_count;
  // MySQL: connection_count, cache_hit_ratio; each only when it could be read. Other
  // engines get an empty list without a statement sent. Never fails.
  static std::vector<RuntimeMetric> harvest(const Session& session);

  // The whole text as a C-locale decimal; none for empty text, leading white space or
  // anything after the number.
  static std::optional<double> number(std::string_view text);

 private:
  static std::vector<RuntimeMetric> harvestPostgres(const Session& session);
  static std::vector<RuntimeMetric> harvestMySQL(const Session& session);
};

}  // namespace orvel
