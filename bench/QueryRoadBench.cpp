// One million rows of ten columns from a SQLite file, through the query service into a
// result buffer, against a bare sqlite3_step loop reading the same values.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>

#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"

using namespace orvel;

namespace {
constexpr const char* kQuery = "SELECT * FROM wide";

const std::string& fixture() {
  static const std::string path = [] {
    auto p = std::filesystem::temp_directory_path() / "orvel-bench-road.sqlite";
    std::filesystem::remove(p);
    sqlite3* db = nullptr;
    sqlite3_open(p.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE wide (a INTEGER, b REAL, c TEXT, d INTEGER, e TEXT, f REAL, g INTEGER, h TEXT, "
                 "i INTEGER, j TEXT);"
                 "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 1000000) "
                 "INSERT INTO wide SELECT x, x * 0.5, 'name-' || (x % 99999), x * 3, NULL, 1.25, x % 7, 'city-00001', "
                 "x, 'abc' FROM s;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return p.string();
  }();
  return path;
}
}  // namespace

static void BM_BareStepLoop(benchmark::State& state) {
  for (auto _ : state) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(fixture().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr);
    long long checksum = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      for (int c = 0; c < 10; ++c) {
        switch (sqlite3_column_type(stmt, c)) {
          case SQLITE_INTEGER: checksum += sqlite3_column_int64(stmt, c); break;
          case SQLITE_FLOAT: checksum += static_cast<long long>(sqlite3_column_double(stmt, c)); break;
          case SQLITE_TEXT: checksum += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) != nullptr); break;
          default: break;
        }
      }
    }
    benchmark::DoNotOptimize(checksum);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
  }
  state.SetItemsProcessed(state.iterations() * 1'000'000);
}
BENCHMARK(BM_BareStepLoop)->Unit(benchmark::kMillisecond)->Iterations(3);

static void BM_QueryServiceIntoResultBuffer(benchmark::State& state) {
  auto loop = TestMainLoop::install();
  SQLiteDriver driver;
  Session session;
  session.connection = driver.connect(ConnectionConfig::sqlite(fixture()));
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.recordHistory = false;
  std::size_t rows = 0;
  for (auto _ : state) {
    auto buffer = ResultBuffer::make();
    buffer->consume(QueryService::execute(kQuery, session, std::nullopt, false, false));
    loop->runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
    rows = buffer->rowCount();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.SetItemsProcessed(state.iterations() * 1'000'000);
  session.connection->close();
  MainActor::uninstall();
}
BENCHMARK(BM_QueryServiceIntoResultBuffer)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
