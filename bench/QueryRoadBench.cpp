// One million rows of ten columns from a SQLite file, through the query service into a
// result buffer on a main loop pumped here, against bare sqlite3_step loops; the fixture is
// built before anything is timed and the runs interleave. Prints wall and process-wide CPU
// time of each run, the ratio of the medians and the ratios round by round; the first
// round warms up and is not counted, and each round starts one series further on.
//
// The peer that measures the road is the bare loop that keeps the rows: a client must hold
// every cell of every row, so that loop reads each one into the same cells (OrvelValue,
// one Row per row) and keeps them to the end. The loops that only touch each value are
// printed beside it, as they were measured before. Freeing what a run kept happens after
// its timing, on either side (the road's rows on their release thread), so that no run's
// freeing lands in the next one's figures.
#include <sqlite3.h>

#include <filesystem>

#include "BenchSupport.h"
#include "WideSQLiteFile.h"
#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;

namespace {

constexpr const char* kQuery = "SELECT * FROM wide";
constexpr long kRows = 1'000'000;

std::string makeFixture() { return bench::wideSQLiteFile("orvel-bench-road.sqlite", "'city-00001'"); }

// `flags` adds to a read-only open: SQLITE_OPEN_NOMUTEX opens the connection as the driver
// does, without the library's per-call mutex.
long bareLoop(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | flags, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr);
  long long checksum = 0;
  long rows = 0;
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    ++rows;
    for (int c = 0; c < 10; ++c) {
      switch (sqlite3_column_type(stmt, c)) {
        case SQLITE_INTEGER: checksum += sqlite3_column_int64(stmt, c); break;
        case SQLITE_FLOAT: checksum += static_cast<long long>(sqlite3_column_double(stmt, c)); break;
        case SQLITE_TEXT: checksum += sqlite3_column_bytes(stmt, c) + (sqlite3_column_text(stmt, c) != nullptr); break;
        default: break;
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  if (checksum == 42) std::printf(" ");  // keeps the loop's reads
  return rows;
}

// Reads every cell of every row into a Row kept in one vector, as the driver reads them:
// the connection opened as it opens it, each cell fetched once as a value.
std::vector<Row> bareKeepingLoop(const std::string& path) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, kQuery, -1, &stmt, nullptr);
  const int columns = sqlite3_column_count(stmt);
  std::vector<Row> rows;
  rows.reserve(kRows);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    Row& row = rows.emplace_back();
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      sqlite3_value* cell = sqlite3_column_value(stmt, c);
      switch (sqlite3_value_type(cell)) {
        case SQLITE_INTEGER: row.push_back(OrvelValue::fromInt(sqlite3_value_int64(cell))); break;
        case SQLITE_FLOAT: row.push_back(OrvelValue::fromDouble(sqlite3_value_double(cell))); break;
        case SQLITE_TEXT: {
          const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(cell));
          row.push_back(OrvelValue::text({text, static_cast<std::size_t>(sqlite3_value_bytes(cell))}));
          break;
        }
        case SQLITE_BLOB: {
          const auto* blob = static_cast<const char*>(sqlite3_value_blob(cell));
          row.push_back(OrvelValue::bytes({blob, static_cast<std::size_t>(sqlite3_value_bytes(cell))}));
          break;
        }
        default: row.emplace_back(); break;
      }
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return rows;
}

void check(long rows, const char* what) {
  if (rows != kRows) {
    std::fprintf(stderr, "QueryRoadBench: %s delivered %ld rows\n", what, rows);
    std::exit(1);
  }
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  const std::string path = makeFixture();
  auto loop = TestMainLoop::install();
  SQLiteDriver driver;
  Session session;
  session.connection = driver.connect(ConnectionConfig::sqlite(path));
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.recordHistory = false;

  bench::Series bare{"bare sqlite3_step loop", [&] {
                       return bench::measure([&] { check(bareLoop(path, 0), "the bare loop"); });
                     }};
  bench::Series bareNoMutex{"bare loop, no library mutex", [&] {
                              return bench::measure(
                                  [&] { check(bareLoop(path, SQLITE_OPEN_NOMUTEX), "the bare loop"); });
                            }};
  bench::Series bareKeeping{"bare loop keeping the rows", [&] {
                              std::vector<Row> kept;
                              auto sample = bench::measure([&] { kept = bareKeepingLoop(path); });
                              check(static_cast<long>(kept.size()), "the keeping loop");
                              kept = {};
                              return sample;
                            }};
  bench::Series driverStream{"driver stream", [&] {
                               return bench::measure([&] {
                                 auto stream = session.connection->execute(kQuery);
                                 check(bench::drainRows(stream), "the driver");
                               });
                             }};
  bench::Series road{"query service into result buffer", [&] {
                       std::size_t rows = 0;
                       std::shared_ptr<ResultBuffer> buffer;
                       auto sample = bench::measure([&] {
                         buffer = ResultBuffer::make();
                         buffer->consume(QueryService::execute(kQuery, session, std::nullopt, false, false));
                         loop->runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
                         rows = buffer->rowCount();
                       });
                       check(static_cast<long>(rows), "the result buffer");
                       buffer.reset();
                       background::waitForReleases();
                       return sample;
                     }};
  const bench::Turns turns = bench::turns(5);
  std::printf("SQLite, 1,000,000 rows x 10 columns, %d warm-up and %d interleaved rounds:\n", turns.warmUps,
              turns.rounds);
  const auto all = bench::selected({&bare, &bareNoMutex, &bareKeeping, &driverStream, &road});
  bench::interleave(all, turns);
  for (auto* s : all) bench::summary(*s);
  std::printf("against the loop that keeps the rows (the road's peer):\n");
  bench::compare(driverStream, bareKeeping);
  bench::compare(road, bareKeeping);
  std::printf("against the loops that only touch each value (as measured before):\n");
  for (auto* peer : {&bare, &bareNoMutex}) {
    bench::compare(driverStream, *peer);
    bench::compare(road, *peer);
  }
  bench::Goals goals;
  // The road at most 1.2x the loop that keeps the rows, in wall time.
  goals.ratio(road, bareKeeping, 1.2);
  session.connection->close();
  MainActor::uninstall();
  return goals.verdict();
}
