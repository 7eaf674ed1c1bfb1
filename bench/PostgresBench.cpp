// One million rows of ten columns from PostgreSQL: the driver's stream read to its end,
// and the whole road through the query service into a result buffer, against bare libpq
// loops over the same query, the runs interleaved; wall and process-wide CPU time, the
// server backend's CPU time, the time to the first batch, and the memory the result
// buffer holds against the memory of libpq's own buffered result.
//
// The rows are a plain scan of a table made once (and kept between runs of the program):
// computing them in the query (generate_series spills to a temporary file, numeric
// division and interval arithmetic per row) made the server the slow side of every run,
// so each figure was mostly the server's time on that run, which changes with the load.
// Even the plain scan keeps the server about as busy as the client; its CPU per run is
// printed beside each run with each side's wall time per second of it, and the ratios
// are also given round by round.
//
// The bare loops decode every value by its type into cells of their own, as a program
// reading a result does; the driver's stream turns every value into an OrvelValue. The
// road keeps the rows as the server sent them and makes the values of the rows read,
// holding those of the rows read last only; each
// run reads the first screen of rows, as the grid shows them. After the timed rounds, the
// memory libpq's buffered result and the result buffer hold is taken in each state a user
// brings a held result to (unread, copied out, first screen, read through, read again), the two in
// turn. A third bare loop also
// keeps every row as values made by the driver's own decoder: what holding every row as
// values costs at the least. What a run keeps
// (libpq's buffered result, the result buffer's rows) is freed after its timing. The
// sessions' backends are held on one CPU while the runs are timed, and this program's
// threads on the others, so that every side reads from a server of the same speed.
// Reads the server from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE.

#include <endian.h>
#include <libpq-fe.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "BenchSupport.h"
#include "HeldRoadStates.h"
#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverPostgres/PostgresDriverConnection.h"
#include "OrvelDriverPostgres/PostgresResultRows.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;

namespace {

constexpr long kRows = 1'000'000;
// Made by makeTable when it is missing or holds another count of rows.
const char* kFill =
    "CREATE TABLE orvel_road_bench AS\n"
    "SELECT g AS i4, g::int8 * 1000 AS i8, g / 7.0::float8 AS f8, (g % 100000)::numeric(12,2) / 3 AS num,\n"
    "       'row ' || g AS txt, g % 2 = 0 AS flag, timestamptz '2024-01-01' + g * interval '1 second' AS ts,\n"
    "       date '2024-01-01' + (g % 365) AS d, repeat('x', g % 30) AS pad, (g % 7)::int2 AS small\n"
    "FROM generate_series(1, 1000000) g";
const char* kQuery = "SELECT i4, i8, f8, num, txt, flag, ts, d, pad, small FROM orvel_road_bench";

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

void run(PGconn* conn, const char* sql) {
  PGresult* r = PQexec(conn, sql);
  const ExecStatusType status = PQresultStatus(r);
  if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
    std::fprintf(stderr, "PostgresBench: %s: %s", sql, PQerrorMessage(conn));
    std::exit(1);
  }
  PQclear(r);
}

// The table the runs scan, frozen and analysed so that no run sets hint bits or
// gathers statistics on the way.
void makeTable(PGconn* conn) {
  PGresult* r = PQexec(conn, "SELECT count(*) FROM orvel_road_bench");
  const bool ready = PQresultStatus(r) == PGRES_TUPLES_OK && std::atol(PQgetvalue(r, 0, 0)) == kRows;
  PQclear(r);
  if (ready) return;
  std::printf("making the table orvel_road_bench (kept for later runs)\n");
  run(conn, "DROP TABLE IF EXISTS orvel_road_bench");
  run(conn, kFill);
  run(conn, "VACUUM (FREEZE, ANALYZE) orvel_road_bench");
}

// One decoded cell of a bare loop: the number, or the bytes copied out.
struct Cell {
  std::int64_t integer = 0;
  double floating = 0;
  std::string bytes;
};

std::int64_t bigEndian(const char* p, int length) {
  switch (length) {
    case 2: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return static_cast<std::int16_t>(be16toh(v));
    }
    case 4: {
      std::uint32_t v;
      std::memcpy(&v, p, 4);
      return static_cast<std::int32_t>(be32toh(v));
    }
    case 8: {
      std::uint64_t v;
      std::memcpy(&v, p, 8);
      return static_cast<std::int64_t>(be64toh(v));
    }
    default:
      return p[0];
  }
}

// Reads row `row` of `r` into `cells` by each column's type, as a program does with a
// binary result: integers, dates and instants by their width, doubles by their bits,
// every other value (text, numeric) copied as its bytes.
void decodeRow(const PGresult* r, int row, std::vector<Cell>& cells, std::int64_t& checksum) {
  for (int c = 0, n = static_cast<int>(cells.size()); c < n; ++c) {
    Cell& cell = cells[c];
    if (PQgetisnull(r, row, c)) continue;
    const char* value = PQgetvalue(r, row, c);
    const int length = PQgetlength(r, row, c);
    switch (PQftype(r, c)) {
      case 16:    // bool
      case 21:    // int2
      case 23:    // int4
      case 20:    // int8
      case 1082:  // date
      case 1114:  // timestamp
      case 1184:  // timestamptz
        cell.integer = bigEndian(value, length);
        checksum += cell.integer;
        break;
      case 701: {  // float8
        const std::uint64_t bits = static_cast<std::uint64_t>(bigEndian(value, 8));
        std::memcpy(&cell.floating, &bits, 8);
        checksum += static_cast<std::int64_t>(cell.floating);
        break;
      }
      default:
        cell.bytes.assign(value, static_cast<std::size_t>(length));
        checksum += static_cast<std::int64_t>(cell.bytes.size());
    }
  }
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

// libpq alone, streaming row by row in binary as the driver does, decoding every value;
// with `kept`, each row's values, as the driver's decoder makes them, also kept there.
void bareSingleRow(PGconn* conn, double& firstRow, std::vector<Row>* kept = nullptr) {
  const auto started = std::chrono::steady_clock::now();
  PQsendQueryParams(conn, kQuery, 0, nullptr, nullptr, nullptr, nullptr, 1);
  PQsetSingleRowMode(conn);
  long rows = 0;
  std::int64_t checksum = 0;
  std::vector<Cell> cells;
  std::vector<ColumnShape> shapes;
  if (kept) kept->reserve(static_cast<std::size_t>(kRows));
  while (PGresult* r = PQgetResult(conn)) {
    if (PQresultStatus(r) == PGRES_SINGLE_TUPLE) {
      if (rows == 0) {
        firstRow = since(started);
        cells.resize(static_cast<std::size_t>(PQnfields(r)));
        shapes = columnShapes(r);
      }
      ++rows;
      decodeRow(r, 0, cells, checksum);
      if (kept) kept->push_back(convertRow(r, 0, shapes));
    }
    PQclear(r);
  }
  check(rows, "the bare single-row loop");
  if (checksum == 42) std::printf(" ");
}

// libpq alone, the whole result buffered by PQexecParams, then every value decoded. The
// result is the run's to keep; it is freed after the timing.
PGresult* bareBuffered(PGconn* conn, double& heldBytes) {
  const double before = bench::heldBytes();
  PGresult* r = PQexecParams(conn, kQuery, 0, nullptr, nullptr, nullptr, nullptr, 1);
  heldBytes = bench::heldBytes() - before;
  std::int64_t checksum = 0;
  const int rows = PQntuples(r);
  std::vector<Cell> cells(static_cast<std::size_t>(PQnfields(r)));
  for (int row = 0; row < rows; ++row) decodeRow(r, row, cells, checksum);
  check(rows, "the bare buffered loop");
  if (checksum == 42) std::printf(" ");
  return r;
}

// The driver's stream, fully consumed: every row converted to OrvelValues, each batch
// handed back as the application's consumers do.
void driverStream(PostgresDriverConnection& connection, double& firstBatch) {
  const auto started = std::chrono::steady_clock::now();
  auto stream = connection.execute(kQuery);
  check(bench::drainRows(stream, [&] { firstBatch = since(started); }), "the driver");
}

// The user's road: QueryService into a ResultBuffer on a main loop pumped here, and the
// first screen of rows read. The buffer is the run's to keep; it is let go after the timing.
std::shared_ptr<ResultBuffer> road(const Session& session, TestMainLoop& loop, double& firstBatch,
                                   double& heldBytes) {
  const double before = bench::heldBytes();
  const auto started = std::chrono::steady_clock::now();
  auto buffer = ResultBuffer::make();
  buffer->consume(QueryService::execute(kQuery, session, std::nullopt, false, false));
  loop.runUntil([&] { return buffer->rowCount() > 0 || !buffer->isConsuming(); }, std::chrono::minutes(5));
  firstBatch = since(started);
  loop.runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
  check(static_cast<long>(buffer->rowCount()), "the result buffer");
  if (bench::readFirstScreen(buffer->rows()) == 0) std::exit(1);
  heldBytes = bench::heldBytes() - before;
  return buffer;
}

// Lets what earlier runs freed go back, so that the figures of the next start from it.
// libpq's buffered result held through the states: made, every row decoded (its copy
// out), its first screen decoded, every row decoded, and every row decoded again.
bench::HeldStates bareHeldStates(PGconn* conn) {
  bench::settleReleases();
  PGresult* r = nullptr;
  std::int64_t checksum = 0;
  auto states = bench::heldStates(bench::heldBytes(), bench::residentMB(), [&](std::size_t state) {
    if (state == 0) {
      r = PQexecParams(conn, kQuery, 0, nullptr, nullptr, nullptr, nullptr, 1);
      check(PQntuples(r), "the bare buffered result");
      return;
    }
    std::vector<Cell> cells(static_cast<std::size_t>(PQnfields(r)));
    const int rows = state == 2 ? 60 : PQntuples(r);
    for (int row = 0; row < rows; ++row) decodeRow(r, row, cells, checksum);
  });
  if (checksum == 42) std::printf(" ");
  PQclear(r);
  states.leftResidentMB = bench::residentMB() - states.residentBefore;
  return states;
}


// The CPU seconds of the server backend with process id `pid`, on this machine.
std::function<double()> backendClock(long pid) {
  return [pid] { return bench::processCPUOf(pid); };
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  PGconn* conn = bareConnection();
  makeTable(conn);
  auto connection = std::make_shared<PostgresDriverConnection>(config());
  auto loop = TestMainLoop::install();
  PostgresDriver driver;
  Session session;
  session.connection = driver.connect(config());
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.config.driver = DriverID::postgres;
  session.recordHistory = false;

  const long barePID = PQbackendPID(conn);
  const long streamPID = connection->debugBackendPID().value_or(0);
  auto* sessionConnection = dynamic_cast<PostgresDriverConnection*>(session.connection.get());
  const long roadPID = sessionConnection ? sessionConnection->debugBackendPID().value_or(0) : 0;
  const auto bareServer = backendClock(barePID);
  const auto streamServer = backendClock(streamPID);
  const auto roadServer = backendClock(roadPID);
  // Each session has a backend process of its own; all of them share one CPU.
  const bench::ServerOnOneCPU serversHeld({barePID, streamPID, roadPID});

  double firstRow = 0, bareHeld = 0, driverFirst = 0, roadFirst = 0, roadHeld = 0;
  bench::Series single{"bare libpq single-row",
                       [&] { return bench::measure([&] { bareSingleRow(conn, firstRow); }, bareServer); }};
  bench::Series keeping{"bare libpq single-row keeping the rows", [&] {
                          std::vector<Row> kept;
                          auto sample = bench::measure([&] { bareSingleRow(conn, firstRow, &kept); }, bareServer);
                          kept = {};
                          return sample;
                        }};
  bench::Series buffered{"bare libpq buffered", [&] {
                           PGresult* kept = nullptr;
                           auto sample = bench::measure([&] { kept = bareBuffered(conn, bareHeld); }, bareServer);
                           PQclear(kept);
                           return sample;
                         }};
  bench::Series stream{"driver stream",
                       [&] { return bench::measure([&] { driverStream(*connection, driverFirst); }, streamServer); }};
  bench::Series service{"query service into result buffer", [&] {
                          std::shared_ptr<ResultBuffer> kept;
                          auto sample =
                              bench::measure([&] { kept = road(session, *loop, roadFirst, roadHeld); }, roadServer);
                          kept.reset();
                          background::waitForReleases();
                          return sample;
                        }};
  const auto all = bench::selected({&single, &keeping, &buffered, &stream, &service});
  const bench::Turns turns = bench::turns(5);
  std::printf("PostgreSQL, a plain scan of 1,000,000 rows x 10 columns, %d warm-up and %d interleaved rounds:\n",
              turns.warmUps, turns.rounds);
  bench::interleave(all, turns);
  for (auto* s : all) bench::summary(*s);
  for (auto* s : all) bench::serverPace(*s);
  std::printf("first row (bare) %.1f ms, first batch: driver %.1f ms, query service %.1f ms (last run)\n",
              firstRow * 1e3, driverFirst * 1e3, roadFirst * 1e3);
  if (!buffered.samples.empty() && !service.samples.empty())
    std::printf("held (arenas and directly mapped blocks): libpq buffered result %.1f MB, result buffer %.1f MB, "
                "ratio %.2f\n",
                bareHeld / 1e6, roadHeld / 1e6, roadHeld / std::max(bareHeld, 1.0));
  for (auto* ours : {&stream, &service})
    for (auto* bare : {&single, &buffered}) bench::compare(*ours, *bare);
  if (!keeping.samples.empty()) {
    std::printf("against the bare loop that keeps the rows, as the road does:\n");
    bench::compare(keeping, single);
    bench::compare(service, keeping);
  }
  // The held figures in every state, libpq's result and the result buffer in turn.
  std::vector<bench::HeldStates> bareStates, roadStates;
  const int heldRounds = bench::rounds(3);
  if (!buffered.samples.empty() && !service.samples.empty())
    for (int round = 0; round < heldRounds; ++round) {
      bareStates.push_back(bareHeldStates(conn));
      roadStates.push_back(bench::roadHeldStates(session, *loop, kQuery, static_cast<std::size_t>(kRows)));
    }
  bench::Goals goals;
  bench::compareHeld("result buffer", roadStates, "libpq buffered result", bareStates, 0.8, goals);
  // The road at most libpq's single-row loop in wall time, within 1.3x its CPU; held rows
  // at most 0.8x libpq's buffered result.
  goals.ratio(service, single, 1.0, 1.3);
  if (!buffered.samples.empty() && !service.samples.empty())
    goals.atMost("held result / libpq buffered result", roadHeld / std::max(bareHeld, 1.0), 0.8, "x");
  connection->close();
  session.connection->close();
  PQfinish(conn);
  MainActor::uninstall();
  return goals.verdict();
}
