// One million rows of ten columns from PostgreSQL: the driver's stream read to its end,
// and the whole road through the query service into a result buffer, against bare libpq
// loops over the same query; plus the time to the first batch, and the memory the result
// buffer holds against the memory of libpq's own buffered result.
// Reads the server from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE.
#include <benchmark/benchmark.h>

#include <libpq-fe.h>
#include <malloc.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelPlatform/MainActor.h"

using namespace orvel;

namespace {

const char* kQuery =
    "SELECT g AS i4, g::int8 * 1000 AS i8, g / 7.0::float8 AS f8, (g % 100000)::numeric(12,2) / 3 AS num,\n"
    "       'row ' || g AS txt, g % 2 = 0 AS flag, timestamptz '2024-01-01' + g * interval '1 second' AS ts,\n"
    "       date '2024-01-01' + (g % 365) AS d, repeat('x', g % 30) AS pad, (g % 7)::int2 AS small\n"
    "FROM generate_series(1, 1000000) g";
constexpr long kRows = 1'000'000;

std::string env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v) {
    std::fprintf(stderr, "%s is not set: start scripts/test-services and source its env file\n", name);
    std::exit(1);
  }
  return v;
}

ConnectionConfig config() {
  ConnectionConfig c;
  c.driver = DriverID::postgres;
  c.host = env("DIZUVAD_TEST_PG_HOST");
  c.port = std::stoi(env("DIZUVAD_TEST_PG_PORT"));
  c.username = env("DIZUVAD_TEST_PG_USER");
  c.password = env("DIZUVAD_TEST_PG_PASSWORD");
  c.database = env("DIZUVAD_TEST_PG_DATABASE");
  c.tlsMode = TLSMode::disable;
  return c;
}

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

// libpq alone, streaming row by row in binary as the driver does, touching every value.
void BM_BareLibpqSingleRow(benchmark::State& state) {
  PGconn* conn = bareConnection();
  double firstRowSeconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    PQsendQueryParams(conn, kQuery, 0, nullptr, nullptr, nullptr, nullptr, 1);
    PQsetSingleRowMode(conn);
    long rows = 0, bytes = 0;
    while (PGresult* r = PQgetResult(conn)) {
      if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
        if (rows == 0)
          firstRowSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        ++rows;
        for (int c = 0, n = PQnfields(r); c < n; ++c) {
          if (PQgetisnull(r, 0, c)) continue;
          bytes += PQgetlength(r, 0, c);
          benchmark::DoNotOptimize(*PQgetvalue(r, 0, c));
        }
      }
      PQclear(r);
    }
    if (rows != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["first_row_ms"] = firstRowSeconds * 1000.0 / static_cast<double>(state.iterations());
  PQfinish(conn);
}

// libpq alone, the whole result buffered by PQexecParams, then every value read.
void BM_BareLibpqBuffered(benchmark::State& state) {
  PGconn* conn = bareConnection();
  double heldBytes = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    PGresult* r = PQexecParams(conn, kQuery, 0, nullptr, nullptr, nullptr, nullptr, 1);
    heldBytes = static_cast<double>(mallinfo2().uordblks - before);
    long bytes = 0;
    const int rows = PQntuples(r), cols = PQnfields(r);
    for (int row = 0; row < rows; ++row)
      for (int c = 0; c < cols; ++c) {
        if (PQgetisnull(r, row, c)) continue;
        bytes += PQgetlength(r, row, c);
        benchmark::DoNotOptimize(*PQgetvalue(r, row, c));
      }
    if (rows != kRows) state.SkipWithError("wrong row count");
    benchmark::DoNotOptimize(bytes);
    PQclear(r);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["held_MB"] = heldBytes / 1e6;
  PQfinish(conn);
}

// The driver's stream, fully consumed: every row converted to OrvelValues.
void BM_DriverStream(benchmark::State& state) {
  auto connection = std::make_shared<PostgresDriverConnection>(config());
  double firstBatchSeconds = 0;
  for (auto _ : state) {
    const auto started = std::chrono::steady_clock::now();
    auto stream = connection->execute(kQuery);
    long rows = 0;
    while (auto event = stream.next()) {
      if (event->kind() != ResultEvent::Kind::rows) continue;
      if (rows == 0)
        firstBatchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      rows += static_cast<long>(event->rowBatch().size());
      benchmark::DoNotOptimize(event->rowBatch().back());
    }
    if (rows != kRows) state.SkipWithError("wrong row count");
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["first_batch_ms"] = firstBatchSeconds * 1000.0 / static_cast<double>(state.iterations());
  connection->close();
}

// The user's road: QueryService into a ResultBuffer on a main loop pumped here.
void BM_QueryServiceIntoResultBuffer(benchmark::State& state) {
  auto loop = TestMainLoop::install();
  PostgresDriver driver;
  Session session;
  session.connection = driver.connect(config());
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.config.driver = DriverID::postgres;
  session.recordHistory = false;
  double firstBatchSeconds = 0, heldBytes = 0;
  for (auto _ : state) {
    const auto before = mallinfo2().uordblks;
    const auto started = std::chrono::steady_clock::now();
    auto buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(kQuery, session, std::nullopt, false, false));
    loop->runUntil([&] { return buffer->rowCount() > 0 || !buffer->isConsuming(); }, std::chrono::minutes(5));
    firstBatchSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    loop->runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
    if (buffer->rowCount() != static_cast<std::size_t>(kRows)) state.SkipWithError("wrong row count");
    heldBytes = static_cast<double>(mallinfo2().uordblks - before);
  }
  state.SetItemsProcessed(state.iterations() * kRows);
  state.counters["first_batch_ms"] = firstBatchSeconds * 1000.0 / static_cast<double>(state.iterations());
  state.counters["held_MB"] = heldBytes / 1e6;
  session.connection->close();
  MainActor::uninstall();
}

BENCHMARK(BM_BareLibpqSingleRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_BareLibpqBuffered)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DriverStream)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_QueryServiceIntoResultBuffer)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints the runs as usual, then the driver's time relative to each bare loop.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) realTimes_[run.run_name.function_name] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const char* ours : {"BM_DriverStream", "BM_QueryServiceIntoResultBuffer"})
      for (const char* bare : {"BM_BareLibpqSingleRow", "BM_BareLibpqBuffered"})
        if (realTimes_[bare] > 0) std::printf("%s / %s = %.2f\n", ours, bare, realTimes_[ours] / realTimes_[bare]);
  }

 private:
  std::map<std::string, double> realTimes_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
