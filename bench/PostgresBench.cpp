// One million rows of ten columns from PostgreSQL: the driver's stream read to its end,
// and the whole road through the query service into a result buffer, against bare libpq
// loops over the same query, the runs interleaved; wall and process-wide CPU time, the
// time to the first batch, and the memory the result buffer holds against the memory of
// libpq's own buffered result.
// Reads the server from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE.

#include <libpq-fe.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "BenchSupport.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;

namespace {

const char* kQuery =
    "SELECT g AS i4, g::int8 * 1000 AS i8, g / 7.0::float8 AS f8, (g % 100000)::numeric(12,2) / 3 AS num,\n"
    "       'row ' || g AS txt, g % 2 = 0 AS flag, timestamptz '2024-01-01' + g * interval '1 second' AS ts,\n"
    "       date '2024-01-01' + (g % 365) AS d, repeat('x', g % 30) AS pad, (g % 7)::int2 AS small\n"
    "FROM generate_series(1, 1000000) g";
constexpr long kRows = 1'000'000;

ConnectionConfig config() { return bench::postgresConfig(); }

PGconn* bareConnection() {
  const ConnectionConfig c = config();
  const std::string port = std::to_string(*c.port);
  const char* keys[] = {"host", "port", "user", "password", "dbname", "sslmode", nullptr};
  const char* values[] = {c.host->c_str(), port.c_str(), c.username->c_str(), c.password->c_str(),
                          c.database->c_str(), "disable", nullptr};
  PGconn* conn = PQconnectdbParams(keys, values, 0);
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "connect: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  return conn;
}

void check(long rows, const char* what) {
  if (rows != kRows) {
    std::fprintf(stderr, "PostgresBench: %s delivered %ld rows\n", what, rows);
    std::exit(1);
  }
}

double since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// libpq alone, streaming row by row in binary as the driver does, touching every value.
void bareSingleRow(PGconn* conn, double& firstRow) {
  const auto started = std::chrono::steady_clock::now();
  PQsendQueryParams(conn, kQuery, 0, nullptr, nullptr, nullptr, nullptr, 1);
  PQsetSingleRowMode(conn);
  long rows = 0, bytes = 0;
  while (PGresult* r = PQgetResult(conn)) {
    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
      if (rows == 0) firstRow = since(started);
      ++rows;
      for (int c = 0, n = PQnfields(r); c < n; ++c) {
        if (PQgetisnull(r, 0, c)) continue;
        bytes += PQgetlength(r, 0, c) + *PQgetvalue(r, 0, c);
      }
    }
    PQclear(r);
  }
  check(rows, "the bare single-row loop");
  if (bytes == 42) std::printf(" ");
}

// libpq alone, the whole result buffered by PQexecParams, then every value read.
void bareBuffered(PGconn* conn, double& heldBytes) {
  const double before = bench::heldBytes();
  PGresult* r = PQexecParams(conn, kQuery, 0, nullptr, nullptr, nullptr, nullptr, 1);
  heldBytes = bench::heldBytes() - before;
  long bytes = 0;
  const int rows = PQntuples(r), cols = PQnfields(r);
  for (int row = 0; row < rows; ++row)
    for (int c = 0; c < cols; ++c) {
      if (PQgetisnull(r, row, c)) continue;
      bytes += PQgetlength(r, row, c) + *PQgetvalue(r, row, c);
    }
  check(rows, "the bare buffered loop");
  if (bytes == 42) std::printf(" ");
  PQclear(r);
}

// The driver's stream, fully consumed: every row converted to OrvelValues.
void driverStream(PostgresDriverConnection& connection, double& firstBatch) {
  const auto started = std::chrono::steady_clock::now();
  auto stream = connection.execute(kQuery);
  long rows = 0;
  while (auto event = stream.next()) {
    if (event->kind() != ResultEvent::Kind::rows) continue;
    if (rows == 0) firstBatch = since(started);
    rows += static_cast<long>(event->rowBatch().size());
  }
  check(rows, "the driver");
}

// The user's road: QueryService into a ResultBuffer on a main loop pumped here.
void road(const Session& session, TestMainLoop& loop, double& firstBatch, double& heldBytes) {
  const double before = bench::heldBytes();
  const auto started = std::chrono::steady_clock::now();
  auto buffer = ResultBuffer::make();
  buffer->consume(QueryService::execute(kQuery, session, std::nullopt, false, false));
  loop.runUntil([&] { return buffer->rowCount() > 0 || !buffer->isConsuming(); }, std::chrono::minutes(5));
  firstBatch = since(started);
  loop.runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
  check(static_cast<long>(buffer->rowCount()), "the result buffer");
  heldBytes = bench::heldBytes() - before;
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  PGconn* conn = bareConnection();
  auto connection = std::make_shared<PostgresDriverConnection>(config());
  auto loop = TestMainLoop::install();
  PostgresDriver driver;
  Session session;
  session.connection = driver.connect(config());
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.config.driver = DriverID::postgres;
  session.recordHistory = false;

  double firstRow = 0, bareHeld = 0, driverFirst = 0, roadFirst = 0, roadHeld = 0;
  bench::Series single{"bare libpq single-row", [&] { return bench::measure([&] { bareSingleRow(conn, firstRow); }); }};
  bench::Series buffered{"bare libpq buffered", [&] { return bench::measure([&] { bareBuffered(conn, bareHeld); }); }};
  bench::Series stream{"driver stream", [&] { return bench::measure([&] { driverStream(*connection, driverFirst); }); }};
  bench::Series service{"query service into result buffer",
                        [&] { return bench::measure([&] { road(session, *loop, roadFirst, roadHeld); }); }};
  std::printf("PostgreSQL, 1,000,000 rows x 10 columns, interleaved runs:\n");
  bench::interleave({&single, &buffered, &stream, &service}, bench::rounds(5));
  for (auto* s : {&single, &buffered, &stream, &service}) bench::summary(*s);
  std::printf("first row (bare) %.1f ms, first batch: driver %.1f ms, query service %.1f ms (last run)\n",
              firstRow * 1e3, driverFirst * 1e3, roadFirst * 1e3);
  std::printf("held (arenas and directly mapped blocks): libpq buffered result %.1f MB, result buffer %.1f MB, "
              "ratio %.2f\n",
              bareHeld / 1e6, roadHeld / 1e6, roadHeld / std::max(bareHeld, 1.0));
  for (auto* ours : {&stream, &service})
    for (auto* bare : {&single, &buffered}) bench::ratio(*ours, *bare);
  connection->close();
  session.connection->close();
  PQfinish(conn);
  MainActor::uninstall();
  return 0;
}
