// CSV export of the same rows by our export roads and by the engines' own shells, the
// runs interleaved: PostgreSQL (ExportEngine::exportQuery, the window's road: the rows in
// binary through the query service and the encoder, and exportEngineCSV, the CSV the
// server writes itself with COPY, beside psql's \copy), all three reading a plain scan of
// a 5,000,000-row table of ten columns (ORVEL_BENCH_EXPORT_ROWS to change it); the two
// roads' files are compared line by line after the rounds. SQLite (beside sqlite3 -csv),
// 1,000,000 rows; and the window's export of a result
// held in a result buffer (rows read from the buffer slice by slice while the file is
// written). Prints wall and CPU time, peak memory (ours above what the process held
// before; the shells' whole processes), min and median, and the ratios, also round by
// round; a first round warms up and is not counted. The allocator is set up as the
// application's main() does.
// Reads the server from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "OrvelCore/ExportEngine.h"
#include "OrvelCore/HeldRowsStream.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

constexpr long kRows = 1'000'000;

long postgresRows() {
  const char* v = std::getenv("ORVEL_BENCH_EXPORT_ROWS");
  return v && *v ? std::max(1L, std::atol(v)) : 5'000'000L;
}


void drain(Stream<ResultEvent> stream) {
  while (stream.next()) {
  }
}

// Ten columns of the common kinds, the same rows in both engines.
void makePostgresTable(const Session& session, long rows) {
  drain(QueryService::execute("DROP TABLE IF EXISTS orvel_export_bench", session, std::nullopt, false, true));
  drain(QueryService::execute(
      "CREATE TABLE orvel_export_bench AS SELECT g::int8 AS id, g / 7.0::float8 AS ratio, 'name-' || (g % 99999) AS "
      "name, timestamptz '2024-01-01' + g * interval '1 second' AS at, date '2024-01-01' + (g % 365) AS day, "
      "(g % 100000)::numeric(12,2) / 4 AS amount, g % 2 = 0 AS flag, repeat('x', g % 30) AS pad, (g % 7)::int2 AS "
      "small, CASE WHEN g % 5 = 0 THEN NULL ELSE 'note, \"' || g || '\"' END AS note FROM generate_series(1, " +
          std::to_string(rows) + ") g",
      session, std::nullopt, false, true));
}

std::string makeSQLiteFile(const fs::path& path) {
  fs::remove(path);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db,
               "CREATE TABLE wide (id INTEGER, ratio REAL, name TEXT, at TEXT, day TEXT, amount REAL, flag INTEGER, "
               "pad TEXT, small INTEGER, note TEXT);"
               "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < 1000000) "
               "INSERT INTO wide SELECT x, x / 7.0, 'name-' || (x % 99999), datetime(1704067200 + x, 'unixepoch'), "
               "date(1704067200 + (x % 365) * 86400, 'unixepoch'), (x % 100000) / 4.0, x % 2, "
               "substr('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxx', 1, x % 30), x % 7, "
               "CASE WHEN x % 5 = 0 THEN NULL ELSE 'note, \"' || x || '\"' END FROM s;",
               nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return path.string();
}

void check(std::int64_t written, long expected) {
  if (written != expected) {
    std::fprintf(stderr, "ExportBench: %lld rows written, not %ld\n", static_cast<long long>(written), expected);
    std::exit(1);
  }
}

// What the application runs for an export of a statement's rows.
void exportQuery(const std::string& sql, const Session& session, const fs::path& file, long expected) {
  check(ExportEngine::exportQuery(sql, session, file, ExportFormat::csv(",", true, TextEncoding::utf8)), expected);
}

// The same rows as the CSV the engine writes itself.
void exportEngineCSV(const std::string& sql, const Session& session, const fs::path& file, long expected) {
  const auto written = ExportEngine::exportEngineCSV(sql, session, file, ExportFormat::csv(",", true, TextEncoding::utf8));
  if (!written) {
    std::fprintf(stderr, "ExportBench: the engine does not write this statement's CSV\n");
    std::exit(1);
  }
  check(*written, expected);
}

// The machine's load over the last minute, as /proc/loadavg gives it: a shared machine's
// figures are read beside it.
std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string oneMinute;
  in >> oneMinute;
  return oneMinute.empty() ? "unknown" : oneMinute;
}

// The lines of a file as a multiset: their count and two order-free sums of their hashes.
// The server may hand a plain scan's rows out in another order from one run to the next
// (its plan for the server's CSV reads the table with parallel workers), so two roads'
// files are compared line by line in any order; no value of the bench's rows holds a line
// break, so a line is a row.
struct Lines {
  std::uint64_t count = 0, sum = 0, squares = 0;
  bool operator==(const Lines&) const = default;
};
Lines linesOf(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  Lines lines;
  for (std::string line; std::getline(in, line);) {
    const std::uint64_t h = std::hash<std::string>{}(line);
    ++lines.count;
    lines.sum += h;
    lines.squares += h * h;
  }
  return lines;
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  const fs::path dir = fs::temp_directory_path() / "orvel-export-bench";
  fs::create_directories(dir);
  const bench::Turns turns = bench::turns(3);

  PostgresDriver postgres;
  Session pg;
  pg.connection = postgres.connect(bench::postgresConfig());
  pg.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &postgres.dialect());
  pg.config.driver = DriverID::postgres;
  pg.recordHistory = false;
  const long pgRows = postgresRows();
  makePostgresTable(pg, pgRows);
  const std::string pgQuery = "SELECT * FROM orvel_export_bench";

  bench::Series psql{"psql \\copy", [&] {
                       return bench::runCommand("psql \"" + bench::psqlConnection() + "\" -q -c \"\\copy (" + pgQuery +
                                                ") TO '" + (dir / "pg-psql.csv").string() +
                                                "' WITH (FORMAT csv, HEADER)\"");
                     }};
  bench::Series ours{"ours, window's road", [&] {
                       return bench::measure([&] { exportQuery(pgQuery, pg, dir / "pg-ours.csv", pgRows); });
                     }};
  bench::Series server{"ours, server's CSV (COPY)", [&] {
                         return bench::measure([&] { exportEngineCSV(pgQuery, pg, dir / "pg-server.csv", pgRows); });
                       }};
  std::printf("PostgreSQL CSV export, a plain scan of %ld rows x 10 columns, %d warm-up and %d interleaved rounds "
              "(1-minute load %s):\n",
              pgRows, turns.warmUps, turns.rounds, loadAverage().c_str());
  bench::interleave({&psql, &ours, &server}, turns);
  std::printf("(1-minute load after the PostgreSQL rounds %s)\n", loadAverage().c_str());
  if (fs::file_size(dir / "pg-ours.csv") != fs::file_size(dir / "pg-server.csv") ||
      !(linesOf(dir / "pg-ours.csv") == linesOf(dir / "pg-server.csv"))) {
    std::fprintf(stderr, "ExportBench: the two roads wrote different lines\n");
    std::exit(1);
  }
  drain(QueryService::execute("DROP TABLE orvel_export_bench", pg, std::nullopt, false, true));
  pg.connection->close();

  const std::string sqliteFile = makeSQLiteFile(dir / "export.sqlite");
  SQLiteDriver sqliteDriver;
  Session lite;
  lite.connection = sqliteDriver.connect(ConnectionConfig::sqlite(sqliteFile));
  lite.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &sqliteDriver.dialect());
  lite.recordHistory = false;
  bench::Series liteOurs{"ours, SQLite CSV", [&] {
                           return bench::measure(
                               [&] { exportQuery("SELECT * FROM wide", lite, dir / "lite-ours.csv", kRows); });
                         }};
  bench::Series liteShell{"sqlite3 -csv", [&] {
                            return bench::runCommand("sqlite3 -csv -header " + sqliteFile + " \"SELECT * FROM wide\"",
                                                     (dir / "lite-shell.csv").string());
                          }};
  std::printf("SQLite CSV export, %ld rows x 10 columns, %d warm-up and %d interleaved rounds:\n", kRows,
              turns.warmUps, turns.rounds);
  bench::interleave({&liteShell, &liteOurs}, turns);

  // The window's export: the result is held in a result buffer on the main loop first.
  auto loop = TestMainLoop::install();
  auto held = ResultBuffer::make();
  const double beforeHeld = bench::residentMB();
  held->consume(QueryService::execute("SELECT * FROM wide", lite, std::nullopt, false, false));
  loop->runUntil([&] { return !held->isConsuming(); }, std::chrono::minutes(5));
  const double heldMB = bench::residentMB() - beforeHeld;
  bench::Series window{"ours, window export of a held result", [&] {
                         return bench::measure([&] {
                           auto stream = HeldRowsStream::make(held);
                           std::int64_t written = -1;
                           std::thread writer([&] {
                             written = ExportEngine::exportStream(stream, dir / "window.csv",
                                                                  ExportFormat::csv(",", true, TextEncoding::utf8));
                           });
                           loop->runUntil([&] { return written >= 0; }, std::chrono::minutes(5));
                           writer.join();
                           if (written != kRows) std::exit(1);
                         });
                       }};
  std::printf("Window export of a held SQLite result of %ld rows (held: %.1f MB):\n", kRows, heldMB);
  bench::interleave({&window}, turns);
  lite.connection->close();
  MainActor::uninstall();

  std::printf("\nsummary\n");
  for (auto* s : {&psql, &ours, &server, &liteShell, &liteOurs, &window}) bench::summary(*s);
  bench::compare(ours, psql);
  bench::compare(server, psql);
  bench::compare(ours, server);
  bench::compare(liteOurs, liteShell);
  std::printf("peak above what was held before: PostgreSQL %ld rows %.1f MB (server's CSV %.1f MB); SQLite %.1f MB; "
              "window export %.1f MB above a held result of %.1f MB\n",
              pgRows, ours.maxPeak(), server.maxPeak(), liteOurs.maxPeak(), window.maxPeak(), heldMB);
  bench::Goals goals;
  // PostgreSQL's export at most 0.8x psql's \copy in wall time, SQLite's at most its shell;
  // memory flat (under 64 MB above what was held).
  goals.ratio(ours, psql, 0.8);
  goals.ratio(liteOurs, liteShell, 1.0);
  goals.below("PostgreSQL export peak above what was held", ours.maxPeak(), 64, " MB");
  goals.below("SQLite export peak above what was held", liteOurs.maxPeak(), 64, " MB");
  fs::remove_all(dir);
  return goals.verdict();
}
