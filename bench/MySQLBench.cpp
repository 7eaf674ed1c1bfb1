// One million rows of ten columns from the test server, read to the end through the
// MySQL driver's result stream and through the user's road (QueryService into a
// ResultBuffer on a main loop pumped here), against a bare Connector/C prepared-statement
// loop over the same query, the runs interleaved; the road's runs read the first screen of
// rows, as the grid shows them (the result buffer keeps the rows as the server sent them
// and makes the values of the rows read, holding those of the rows read last only). Prints
// wall and process-wide CPU time, the server's CPU time and each side's wall time per
// second of it, the memory the filled result buffer holds, and the ratios. After the timed rounds, the memory
// Connector/C's stored result of the same prepared statement (mysql_stmt_store_result:
// the rows in the binary form the driver reads them in) and the result buffer hold is
// taken in each state a user brings a held result to (unread, copied out, first screen,
// read through, read again), the two in turn, round after round.
//
// The rows are a plain scan of a table made once (and kept between runs of the program),
// so that the server's share of each run is reading rows rather than computing them
// (FROM_UNIXTIME in the session's time zone, string functions per row), from a buffer pool
// that holds the table (the program says when it does not). Both sessions
// read TIMESTAMP values in UTC, as the driver sets its sessions up. The bare loop reads
// every bound value into cells of its own, as a program reading a result does; a second
// bare loop also keeps every row as values, what holding them as values costs at the
// least. What the loops and the road keep is let go after their timings. The server's threads are held on one CPU while
// the runs are timed, and this program's threads on the others, so that every side reads
// from a server of the same speed.
//
// ORVEL_BENCH_ROWS reads only the table's first rows instead (see scan()).
//
// Reads the server from DIZUVAD_TEST_MYSQL_HOST/PORT/USER/PASSWORD/DATABASE.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <mysql.h>

#include "BenchSupport.h"
#include "HeldRoadStates.h"

#include "OrvelCore/BackgroundRelease.h"

#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverMySQL/MySQLDriverConnection.h"
#include "OrvelDriverMySQL/MySQLValueConversion.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;

namespace {

constexpr long kRows = 1'000'000;
constexpr const char* kCreate =
    "CREATE TABLE orvel_road_bench (id BIGINT NOT NULL PRIMARY KEY, half DOUBLE, name VARCHAR(32), at DATETIME, "
    "nothing VARCHAR(8), seven BIGINT, city VARCHAR(16), ratio DOUBLE, ts TIMESTAMP NULL, label VARCHAR(20))";
constexpr const char* kFill =
    "INSERT INTO orvel_road_bench SELECT seq, seq * 0.5e0, CONCAT('name-', seq % 100000), "
    "FROM_UNIXTIME(1700000000 + seq), NULL, seq * 7, 'city-00001', 1.25e0, TIMESTAMP'2024-01-01 00:00:00', "
    "CAST(seq AS CHAR) FROM seq_1_to_1000000";

// What each run reads: the whole table, or with ORVEL_BENCH_ROWS its first rows only (a
// small result, whose time is mostly what a query costs besides its rows).
struct Scan {
  long rows = kRows;
  std::string sql = "SELECT id, half, name, at, nothing, seven, city, ratio, ts, label FROM orvel_road_bench";
};
const Scan& scan() {
  static const Scan s = [] {
    Scan made;
    const char* v = std::getenv("ORVEL_BENCH_ROWS");
    const long wanted = v ? std::atol(v) : 0;
    if (wanted > 0 && wanted < kRows) {
      made.rows = wanted;
      made.sql += " ORDER BY id LIMIT " + std::to_string(wanted);
    }
    return made;
  }();
  return s;
}

ConnectionConfig config() { return bench::mysqlConfig(); }

void throughDriver(MySQLDriverConnection& connection) {
  auto stream = connection.execute(scan().sql);
  const long rows = bench::drainRows(stream);
  if (rows != scan().rows) {
    std::fprintf(stderr, "MySQLBench: the driver delivered %ld rows\n", rows);
    std::exit(1);
  }
}

// The filled result buffer, which the caller lets go after the timing; `heldBytes` is what
// it holds.
std::shared_ptr<ResultBuffer> throughQueryService(const Session& session, TestMainLoop& loop, double& heldBytes) {
  const double before = bench::heldBytes();
  auto buffer = ResultBuffer::make();
  buffer->consume(QueryService::execute(scan().sql, session, std::nullopt, false, false));
  loop.runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
  if (buffer->rowCount() != static_cast<std::size_t>(scan().rows) || buffer->columns().size() != 10) {
    std::fprintf(stderr, "MySQLBench: the result buffer holds %zu rows\n", buffer->rowCount());
    std::exit(1);
  }
  if (bench::readFirstScreen(buffer->rows()) == 0) std::exit(1);
  heldBytes = bench::heldBytes() - before;
  return buffer;
}

void run(MYSQL* mysql, const char* sql) {
  if (mysql_query(mysql, sql)) {
    std::fprintf(stderr, "MySQLBench: %s: %s\n", sql, mysql_error(mysql));
    std::exit(1);
  }
  if (MYSQL_RES* r = mysql_store_result(mysql)) mysql_free_result(r);
}

// The first value the server answers `sql` with ("" when it gives none).
std::string serverValue(MYSQL* mysql, const char* sql) {
  std::string value;
  if (!mysql_query(mysql, sql)) {
    MYSQL_RES* r = mysql_store_result(mysql);
    MYSQL_ROW row = r ? mysql_fetch_row(r) : nullptr;
    if (row && row[0]) value = row[0];
    if (r) mysql_free_result(r);
  }
  return value;
}

// Makes the table when it is missing or holds another count of rows.
void makeTable(MYSQL* mysql) {
  if (std::atol(serverValue(mysql, "SELECT COUNT(*) FROM orvel_road_bench").c_str()) == kRows) return;
  std::printf("making the table orvel_road_bench (kept for later runs)\n");
  run(mysql, "DROP TABLE IF EXISTS orvel_road_bench");
  run(mysql, kCreate);
  run(mysql, kFill);
  run(mysql, "ANALYZE TABLE orvel_road_bench");  // so the catalogue gives the table's size at once
}

// Says how the table compares with the server's buffer pool. A table the pool cannot hold
// is read from disk again in every run, and the runs then time the disk, not the clients.
void reportBufferPool(MYSQL* mysql) {
  const double pool = std::atof(serverValue(mysql, "SELECT @@innodb_buffer_pool_size").c_str());
  const double table = std::atof(serverValue(mysql,
                                             "SELECT data_length + index_length FROM information_schema.tables "
                                             "WHERE table_schema = DATABASE() AND table_name = 'orvel_road_bench'")
                                     .c_str());
  std::printf("server buffer pool %.0f MB, table %.0f MB\n", pool / 1e6, table / 1e6);
  if (pool < table)
    std::printf("warning: the buffer pool cannot keep the table; each run reads its pages from disk\n");
}

// The server's process id, from the pid file it names (the test server runs here).
long serverPID(MYSQL* mysql) {
  long pid = 0;
  const std::string file = serverValue(mysql, "SELECT @@pid_file");
  if (!file.empty()) std::ifstream(file) >> pid;
  return pid;
}

// The same query with nothing on top of the library: every column bound by its type,
// every row fetched and its values read into cells of the loop's own. With `kept`, each
// row's values also go into a Row of values kept there, as a client that shows the rows
// keeps them; without, nothing is kept.
void bareLoop(MYSQL* mysql, std::vector<Row>* kept = nullptr) {
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  if (mysql_stmt_prepare(stmt, scan().sql.data(), scan().sql.size()) || mysql_stmt_execute(stmt)) {
    std::fprintf(stderr, "MySQLBench: %s\n", mysql_stmt_error(stmt));
    std::exit(1);
  }
  MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
  const unsigned count = mysql_num_fields(meta);
  const MYSQL_FIELD* fields = mysql_fetch_fields(meta);
  struct Cell {
    long long integer;
    double floating;
    MYSQL_TIME time;
    char text[256];
    unsigned long length;
    my_bool isNull;
  };
  std::vector<Cell> cells(count);
  std::vector<MYSQL_BIND> binds(count);
  for (unsigned i = 0; i < count; ++i) {
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    b.is_null = &cells[i].isNull;
    b.length = &cells[i].length;
    switch (fields[i].type) {
      case MYSQL_TYPE_LONGLONG:
      case MYSQL_TYPE_LONG:
        b.buffer_type = MYSQL_TYPE_LONGLONG;
        b.buffer = &cells[i].integer;
        break;
      case MYSQL_TYPE_DOUBLE:
        b.buffer_type = MYSQL_TYPE_DOUBLE;
        b.buffer = &cells[i].floating;
        break;
      case MYSQL_TYPE_DATETIME:
      case MYSQL_TYPE_TIMESTAMP:
        b.buffer_type = fields[i].type;
        b.buffer = &cells[i].time;
        break;
      default:
        b.buffer_type = MYSQL_TYPE_BLOB;
        b.buffer = cells[i].text;
        b.buffer_length = sizeof cells[i].text;
    }
  }
  mysql_stmt_bind_result(stmt, binds.data());
  struct Value {
    long long integer = 0;
    double floating = 0;
    MYSQL_TIME time{};
    std::string text;
  };
  std::vector<Value> values(count);
  long long checksum = 0;
  long rows = 0;
  int rc;
  if (kept) kept->reserve(static_cast<std::size_t>(scan().rows));
  while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) {
    ++rows;
    Row* row = kept ? &kept->emplace_back() : nullptr;
    if (row) row->reserve(count);
    for (unsigned i = 0; i < count; ++i) {
      if (cells[i].isNull) {
        if (row) row->push_back(OrvelValue::null());
        continue;
      }
      Value& v = values[i];
      if (binds[i].buffer == &cells[i].integer) {
        v.integer = cells[i].integer;
        checksum += v.integer;
        if (row) row->push_back(OrvelValue::fromInt(v.integer));
      } else if (binds[i].buffer == &cells[i].floating) {
        v.floating = cells[i].floating;
        checksum += static_cast<long long>(v.floating);
        if (row) row->push_back(OrvelValue::fromDouble(v.floating));
      } else if (binds[i].buffer == &cells[i].time) {
        v.time = cells[i].time;
        checksum += v.time.second;
        if (row) row->push_back(orvelValueFromTime(fields[i], v.time));
      } else {
        v.text.assign(cells[i].text, std::min<unsigned long>(cells[i].length, sizeof cells[i].text));
        checksum += static_cast<long long>(v.text.size());
        if (row) row->push_back(OrvelValue::text(v.text));
      }
    }
  }
  if (checksum == 42) std::printf(" ");
  mysql_free_result(meta);
  mysql_stmt_close(stmt);
  if (rows != scan().rows) {
    std::fprintf(stderr, "MySQLBench: the bare loop fetched %ld rows\n", rows);
    std::exit(1);
  }
}

// Lets what earlier runs freed go back, so that the figures of the next start from it.
// Connector/C's own result of the prepared statement (mysql_stmt_store_result, the rows in
// the binary form the server sent) held through the states: stored, every row fetched
// (its copy out), its first screen fetched, every row fetched, and fetched again.
bench::HeldStates bareHeldStates(MYSQL* mysql) {
  bench::settleReleases();
  MYSQL_STMT* stmt = nullptr;
  MYSQL_RES* meta = nullptr;
  std::vector<MYSQL_BIND> binds;
  std::vector<std::array<char, 64>> texts;
  std::vector<unsigned long> lengths;
  std::vector<my_bool> nulls;
  long long checksum = 0;
  auto states = bench::heldStates(bench::heldBytes(), bench::residentMB(), [&](std::size_t state) {
    if (state == 0) {
      stmt = mysql_stmt_init(mysql);
      if (mysql_stmt_prepare(stmt, scan().sql.data(), scan().sql.size()) || mysql_stmt_execute(stmt) ||
          mysql_stmt_store_result(stmt)) {
        std::fprintf(stderr, "MySQLBench: %s\n", mysql_stmt_error(stmt));
        std::exit(1);
      }
      meta = mysql_stmt_result_metadata(stmt);
      const unsigned count = mysql_num_fields(meta);
      binds.assign(count, MYSQL_BIND{});
      texts.assign(count, {});
      lengths.assign(count, 0);
      nulls.assign(count, 0);
      for (unsigned i = 0; i < count; ++i) {
        binds[i].buffer_type = MYSQL_TYPE_STRING;  // every value read as its text
        binds[i].buffer = texts[i].data();
        binds[i].buffer_length = texts[i].size();
        binds[i].length = &lengths[i];
        binds[i].is_null = &nulls[i];
      }
      mysql_stmt_bind_result(stmt, binds.data());
      if (static_cast<long>(mysql_stmt_num_rows(stmt)) != scan().rows) std::exit(1);
      return;
    }
    mysql_stmt_data_seek(stmt, 0);
    const long rows = state == 2 ? 60 : scan().rows;
    int rc;
    for (long row = 0; row < rows && ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED); ++row)
      for (std::size_t i = 0; i < lengths.size(); ++i) checksum += nulls[i] ? 0 : static_cast<long long>(lengths[i]);
  });
  if (checksum == 42) std::printf(" ");
  mysql_free_result(meta);
  mysql_stmt_close(stmt);
  states.leftResidentMB = bench::residentMB() - states.residentBefore;
  return states;
}


}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  const ConnectionConfig c = config();
  auto connection = MySQLDriverConnection::open(c);
  MySQLHandle bare = openMySQLSession(c);
  run(bare.get(), "SET time_zone = '+00:00'");  // as the driver's sessions read TIMESTAMP values
  makeTable(bare.get());
  reportBufferPool(bare.get());
  const long pid = serverPID(bare.get());
  const auto serverClock = [pid] { return bench::processCPUOf(pid); };
  const bench::ServerOnOneCPU serverHeld(pid);

  auto loop = TestMainLoop::install();
  MySQLDriver driver;
  Session session;
  session.connection = driver.connect(c);
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.config.driver = DriverID::mysql;
  session.recordHistory = false;

  double heldBytes = 0;
  bench::Series bareSeries{"bare Connector/C",
                           [&] { return bench::measure([&] { bareLoop(bare.get()); }, serverClock); }};
  bench::Series bareKeeping{"bare Connector/C keeping the rows", [&] {
                              std::vector<Row> kept;
                              auto sample = bench::measure([&] { bareLoop(bare.get(), &kept); }, serverClock);
                              kept = {};
                              return sample;
                            }};
  bench::Series driverStream{"driver stream",
                             [&] { return bench::measure([&] { throughDriver(*connection); }, serverClock); }};
  bench::Series road{"query service into result buffer", [&] {
                       std::shared_ptr<ResultBuffer> kept;
                       auto sample = bench::measure(
                           [&] { kept = throughQueryService(session, *loop, heldBytes); }, serverClock);
                       kept.reset();
                       background::waitForReleases();
                       return sample;
                     }};
  const auto all = bench::selected({&bareSeries, &bareKeeping, &driverStream, &road});
  const bench::Turns turns = bench::turns(5);
  std::printf("MariaDB, a plain scan of %ld rows x 10 columns, %d warm-up and %d interleaved rounds:\n", scan().rows,
              turns.warmUps, turns.rounds);
  bench::interleave(all, turns);
  for (auto* s : all) bench::summary(*s);
  for (auto* s : all) bench::serverPace(*s);
  std::printf("result buffer holds %.1f MB for the rows (%.1f bytes per cell)\n", heldBytes / 1e6,
              heldBytes / (static_cast<double>(scan().rows) * 10.0));
  for (auto* ours : {&driverStream, &road}) bench::compare(*ours, bareSeries);
  if (!bareKeeping.samples.empty()) {
    std::printf("against the bare loop that keeps the rows, as the road does:\n");
    for (auto* ours : {&driverStream, &road}) bench::compare(*ours, bareKeeping);
  }
  // The held figures in every state, Connector/C's result and the result buffer in turn.
  std::vector<bench::HeldStates> bareStates, roadStates;
  const int heldRounds = bench::rounds(3);
  if (!road.samples.empty())
    for (int round = 0; round < heldRounds; ++round) {
      bareStates.push_back(bareHeldStates(bare.get()));
      roadStates.push_back(bench::roadHeldStates(session, *loop, scan().sql, static_cast<std::size_t>(scan().rows)));
    }
  bench::Goals goals;
  bench::compareHeld("result buffer", roadStates, "Connector/C stored result", bareStates, 0.8, goals);
  // The road at most Connector/C's loop in wall time, within 1.3x its CPU.
  goals.ratio(road, bareSeries, 1.0, 1.3);
  session.connection->close();
  MainActor::uninstall();
  return goals.verdict();
}
