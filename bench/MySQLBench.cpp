// One million rows of ten columns from the test server, read to the end through the
// MySQL driver's result stream and through the user's road (QueryService into a
// ResultBuffer on a main loop pumped here), against a bare Connector/C prepared-statement
// loop over the same query, the runs interleaved. Prints wall and process-wide CPU time,
// the memory the filled result buffer holds, and the ratios of the medians.
//
// Reads the server from DIZUVAD_TEST_MYSQL_HOST/PORT/USER/PASSWORD/DATABASE.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <mysql.h>

#include "BenchSupport.h"

#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverMySQL/MySQLDriverConnection.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"

using namespace orvel;

namespace {

constexpr const char* kQuery =
    "SELECT seq, seq * 0.5e0, CONCAT('name-', seq % 100000), FROM_UNIXTIME(1700000000 + seq), NULL, "
    "seq * 7, 'city-00001', 1.25e0, TIMESTAMP'2024-01-01 00:00:00', CAST(seq AS CHAR) "
    "FROM seq_1_to_1000000";
constexpr long kRows = 1'000'000;

ConnectionConfig config() { return bench::mysqlConfig(); }

void throughDriver(MySQLDriverConnection& connection) {
  long rows = 0;
  auto stream = connection.execute(kQuery);
  while (auto event = stream.next())
    if (event->kind() == ResultEvent::Kind::rows) rows += static_cast<long>(event->rowBatch().size());
  if (rows != kRows) {
    std::fprintf(stderr, "MySQLBench: the driver delivered %ld rows\n", rows);
    std::exit(1);
  }
}

// Returns the bytes the filled result buffer holds.
double throughQueryService(const Session& session, TestMainLoop& loop) {
  const double before = bench::heldBytes();
  auto buffer = ResultBuffer::make();
  buffer->consume(QueryService::execute(kQuery, session, std::nullopt, false, false));
  loop.runUntil([&] { return !buffer->isConsuming(); }, std::chrono::minutes(5));
  if (buffer->rowCount() != static_cast<std::size_t>(kRows) || buffer->columns().size() != 10) {
    std::fprintf(stderr, "MySQLBench: the result buffer holds %zu rows\n", buffer->rowCount());
    std::exit(1);
  }
  return bench::heldBytes() - before;
}

// The same query with nothing on top of the library: every column bound by its type,
// every row fetched, nothing converted or kept.
void bareLoop(MYSQL* mysql) {
  MYSQL_STMT* stmt = mysql_stmt_init(mysql);
  if (mysql_stmt_prepare(stmt, kQuery, std::strlen(kQuery)) || mysql_stmt_execute(stmt)) {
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
  long rows = 0;
  int rc;
  while ((rc = mysql_stmt_fetch(stmt)) == 0 || rc == MYSQL_DATA_TRUNCATED) ++rows;
  mysql_free_result(meta);
  mysql_stmt_close(stmt);
  if (rows != kRows) {
    std::fprintf(stderr, "MySQLBench: the bare loop fetched %ld rows\n", rows);
    std::exit(1);
  }
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  const ConnectionConfig c = config();
  auto connection = MySQLDriverConnection::open(c);
  MySQLHandle bare = openMySQLSession(c);

  auto loop = TestMainLoop::install();
  MySQLDriver driver;
  Session session;
  session.connection = driver.connect(c);
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.config.driver = DriverID::mysql;
  session.recordHistory = false;

  double heldBytes = 0;
  bench::Series bareSeries{"bare Connector/C", [&] { return bench::measure([&] { bareLoop(bare.get()); }); }};
  bench::Series driverStream{"driver stream", [&] { return bench::measure([&] { throughDriver(*connection); }); }};
  bench::Series road{"query service into result buffer",
                     [&] { return bench::measure([&] { heldBytes = throughQueryService(session, *loop); }); }};
  std::printf("MariaDB, 1,000,000 rows x 10 columns, interleaved runs:\n");
  bench::interleave({&bareSeries, &driverStream, &road}, bench::rounds(5));
  for (auto* s : {&bareSeries, &driverStream, &road}) bench::summary(*s);
  std::printf("result buffer holds %.1f MB for the rows (%.1f bytes per cell)\n", heldBytes / 1e6,
              heldBytes / (kRows * 10.0));
  bench::ratio(driverStream, bareSeries);
  bench::ratio(road, bareSeries);
  session.connection->close();
  MainActor::uninstall();
  return 0;
}
