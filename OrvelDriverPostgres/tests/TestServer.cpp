/*
 * Holds the steps the driver tests share: building configurations, connecting, draining result
 * streams, reading one value and waiting for a condition. tlsConfig() is plainConfig() with port
 * and mode replaced, so both use the same user and database.
 */
#include "TestServer.h"

#include "OrvelDriverKit/testing/TestServerConfig.h"

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

namespace orvel::test {

ConnectionConfig plainConfig() { return testing::testPostgresConfig(); }

ConnectionConfig tlsConfig(TLSMode mode) {
  ConnectionConfig c = plainConfig();
  c.port = std::stoi(requiredEnv("DIZUVAD_TEST_PGTLS_PORT"));
  c.tlsMode = mode;
  return c;
}

std::shared_ptr<PostgresDriverConnection> connect(const ConnectionConfig& config) {
  return std::make_shared<PostgresDriverConnection>(config);
}

void collect(Stream<ResultEvent>& stream, Collected& into) {
  while (auto event = stream.next()) {
    into.order.push_back(event->kind());
    switch (event->kind()) {
      case ResultEvent::Kind::columns:
        // A second columns event would overwrite the list, so the counter is what reveals it.
        ++into.columnEvents;
        into.columns = event->columnList();
        break;
      case ResultEvent::Kind::rows:
        // Rows of all batches end up in one list, and the sizes keep the boundaries: batches of
        // 1000 and 200 give {1000, 200} and 1200 rows.
        into.batchSizes.push_back(event->rowBatch().size());
        for (auto& row : event->rowBatch()) into.rows.push_back(std::move(row));
        break;
      case ResultEvent::Kind::complete:
        ++into.completeEvents;
        into.stats = event->stats();
        break;
    }
  }
}

Collected collect(Stream<ResultEvent> stream) {
  Collected c;
  collect(stream, c);
  return c;
}

OrvelValue scalar(PostgresDriverConnection& connection, const std::string& sql,
                  const std::vector<std::string>& parameters) {
  auto rows = connection.queryAll(sql, parameters);
  // No row, several rows or several columns all throw, which keeps the access below in range.
  if (rows.size() != 1 || rows[0].size() != 1) throw std::runtime_error("not one value: " + sql);
  return rows[0][0];
}

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // One more check after the deadline catches a condition that came true during the last sleep,
  // and gives a zero limit one poll.
  return condition();
}

std::optional<std::string> backendState(PostgresDriverConnection& observer, std::int32_t pid) {
  auto rows = observer.queryAll("SELECT state FROM pg_stat_activity WHERE pid = $1::int", {std::to_string(pid)});
  // A backend that is gone and one whose state is NULL both give nullopt.
  if (rows.empty() || rows[0][0].kind() != OrvelValue::Kind::text) return std::nullopt;
  return std::string(rows[0][0].textValue());
}

}  // namespace orvel::test
