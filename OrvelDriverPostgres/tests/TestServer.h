#pragma once
// The test PostgreSQL servers (from the DIZUVAD_TEST_* variables) and small helpers.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelDriverKit/ResultEvent.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelPlatform/testing/TestEnvironment.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::test {

using testing::requiredEnv;

// The plain server, with the test user, password and database.
ConnectionConfig plainConfig();
// The TLS server, mode `mode`, no CA or client identity.
ConnectionConfig tlsConfig(TLSMode mode);

std::shared_ptr<PostgresDriverConnection> connect(const ConnectionConfig& config);

// What a stream delivered, read to its end.
struct Collected {
  int columnEvents = 0;
  std::vector<ColumnMeta> columns;
  std::vector<std::size_t> batchSizes;
  std::vector<Row> rows;
  int completeEvents = 0;
  std::optional<QueryStats> stats;
  std::vector<ResultEvent::Kind> order;
};
// Reads every event; a failure is rethrown after the events before it were stored in `into`.
void collect(Stream<ResultEvent>& stream, Collected& into);
Collected collect(Stream<ResultEvent> stream);

// The single value of a one-row, one-column query.
OrvelValue scalar(PostgresDriverConnection& connection, const std::string& sql,
                  const std::vector<std::string>& parameters = {});

// Polls `condition` until it holds or `limit` passes; the result of the last poll.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = orvel::testing::kPatience);

// pg_stat_activity's state of backend `pid`, read on `observer`.
std::optional<std::string> backendState(PostgresDriverConnection& observer, std::int32_t pid);

}  // namespace orvel::test
