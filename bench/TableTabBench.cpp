// Opening a table of ten million rows in PostgreSQL as a table tab does: the time until
// the first page is in the tab's buffer, and the process's resident memory before the
// tab, after its first page and after it paged on, which must not follow the table's size.
// Reads the server from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE; creates the
// table bench_ten_million once.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/Table/TableTabState.h"

using namespace orvel;

namespace {

}  // namespace

int main() {
  DriverRegistry::registerDriver<PostgresDriver>();
  ConnectionManager manager;
  auto session = manager.open(bench::postgresConfig(), std::nullopt, false, false);
  GeneratedStatements::run(
      "CREATE TABLE IF NOT EXISTS bench_ten_million AS SELECT g AS id, 'row ' || g AS name, g * 1.5 AS amount, "
      "now() AS at FROM generate_series(1, 10000000) g",
      session, false, true);
  auto loop = TestMainLoop::install();
  auto catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  SchemaObject object{SchemaObjectKind::table, "bench_ten_million", std::string("public")};

  long before = bench::statusKB("VmRSS");
  for (int run = 0; run < 5; ++run) {
    auto state = TableTabState::make(object);
    auto start = std::chrono::steady_clock::now();
    state->load(session, catalog);
    loop->runUntil([&] { return state->buffer->rowCount() > 0 || !state->buffer->isConsuming(); },
                   std::chrono::minutes(1));
    auto firstRows = std::chrono::steady_clock::now();
    loop->runUntil([&] { return !state->buffer->isConsuming(); }, std::chrono::minutes(1));
    auto firstPage = std::chrono::steady_clock::now();
    long afterFirst = bench::statusKB("VmRSS");
    for (int page = 0; page < 4; ++page) {
      state->loadNextPage(session);
      loop->runUntil([&] { return !state->buffer->isConsuming(); }, std::chrono::minutes(1));
    }
    loop->runUntil([&] { return !state->isCounting(); }, std::chrono::minutes(1));
    std::printf("run %d: first rows %.1f ms, first page (%zu rows) %.1f ms; RSS KiB before %ld, after first page %ld, "
                "after 5 pages (%zu rows) %ld; counted %lld rows\n",
                run, std::chrono::duration<double, std::milli>(firstRows - start).count(), state->pageSize > 0 ? static_cast<std::size_t>(state->pageSize) : 0,
                std::chrono::duration<double, std::milli>(firstPage - start).count(), before, afterFirst,
                state->buffer->rowCount(), bench::statusKB("VmRSS"), state->totalRowCount().value_or(-1));
  }
  MainActor::uninstall();
  manager.closeAll();
  return 0;
}
