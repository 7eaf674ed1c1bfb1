// Opening a table of ten million rows in PostgreSQL as a table tab does: the time until
// the first page is in the tab's buffer, and the process's resident memory before the
// tab, after its first page and after it paged on, which must not follow the table's size.
// The first opening in a process pays for what is set up once (prepared statements, the
// catalogue's queries, the driver's first allocations) and is the one a user meets, so each
// round opens the table once in a process of its own and once more in this process, which
// opened it before; min and median are given apart for the two.
// Reads the server from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE; creates the
// table bench_ten_million_keyed once, with a primary key as a user's table has: the tab pages
// in the key's order (a table without a key is paged in the order of all its columns,
// which costs the server a sort of the whole table). ORVEL_BENCH_ROUNDS sets the rounds (5).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelUI/Models/Table/TableTabState.h"

using namespace orvel;

namespace {

constexpr const char* kFirstOpeningFlag = "--first-opening";

struct Opening {
  double firstRowsMs = 0;
  double firstPageMs = 0;
  double cpu = 0;  // seconds of the whole process until the first page
  long rssBeforeKB = 0;
  long rssAfterFirstPageKB = 0;
  long rssAfterPagesKB = 0;
  std::size_t rows = 0;
  long long counted = -1;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Opens the tab, waits for its first page and, when `pages` is more than one, pages on;
// returns once the count and the detail are in, so that nothing is left on the connection.
Opening openTab(TestMainLoop& loop, const Session& session, const std::shared_ptr<SchemaCatalog>& catalog, int pages) {
  const SchemaObject object{SchemaObjectKind::table, "bench_ten_million_keyed", std::string("public")};
  Opening o;
  o.rssBeforeKB = bench::statusKB("VmRSS");
  auto state = TableTabState::make(object);
  const double cpu = bench::processCPU();
  const auto start = std::chrono::steady_clock::now();
  state->load(session, catalog);
  // The tab reads the table's detail before its first page (the page is ordered by the key
  // the detail names), so the buffer is not consuming yet right after load().
  loop.runUntil([&] { return state->buffer->rowCount() > 0 || !state->isLoadingRows(); }, std::chrono::minutes(1));
  o.firstRowsMs = millisecondsSince(start);
  loop.runUntil([&] { return !state->isLoadingRows(); }, std::chrono::minutes(1));
  o.firstPageMs = millisecondsSince(start);
  o.cpu = bench::processCPU() - cpu;
  o.rssAfterFirstPageKB = bench::statusKB("VmRSS");
  for (int page = 1; page < pages; ++page) {
    state->loadNextPage(session);
    loop.runUntil([&] { return !state->isLoadingRows(); }, std::chrono::minutes(1));
  }
  loop.runUntil([&] { return !state->isCounting() && state->edits()->isResolved(); }, std::chrono::minutes(1));
  o.rssAfterPagesKB = bench::statusKB("VmRSS");
  o.rows = state->buffer->rowCount();
  o.counted = state->totalRowCount().value_or(-1);
  return o;
}

// The child's side of a first opening: one opening, its figures on one line.
int firstOpening() {
  ConnectionManager manager;
  auto session = manager.open(bench::postgresConfig(), std::nullopt, false, false);
  auto loop = TestMainLoop::install();
  auto catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  const auto o = openTab(*loop, session, catalog, 1);
  std::printf("first-rows %.3f first-page %.3f cpu %.6f\n", o.firstRowsMs, o.firstPageMs, o.cpu);
  MainActor::uninstall();
  manager.closeAll();
  return 0;
}

// Runs this program again for one first opening and reads its line.
bench::Sample firstOpeningInAProcessOfItsOwn(const std::string& self) {
  const std::string command = "'" + self + "' " + kFirstOpeningFlag;
  FILE* child = popen(command.c_str(), "r");
  if (!child) {
    std::fprintf(stderr, "cannot run %s\n", command.c_str());
    std::exit(1);
  }
  char line[256] = {};
  double firstRows = 0, firstPage = 0, cpu = 0;
  bool read = false;
  while (!read && std::fgets(line, sizeof line, child))
    read = std::sscanf(line, "first-rows %lf first-page %lf cpu %lf", &firstRows, &firstPage, &cpu) == 3;
  const int status = pclose(child);
  if (!read || status != 0) {
    std::fprintf(stderr, "the first opening failed (status %d): %s\n", status, line);
    std::exit(1);
  }
  std::printf("  first opening: first rows %.1f ms, first page %.1f ms\n", firstRows, firstPage);
  return bench::Sample{firstPage / 1000, cpu, 0};
}

}  // namespace

int main(int argc, char** argv) {
  memory::configureAllocator();  // as the application does
  DriverRegistry::registerDriver<PostgresDriver>();
  if (argc > 1 && std::strcmp(argv[1], kFirstOpeningFlag) == 0) return firstOpening();

  ConnectionManager manager;
  auto session = manager.open(bench::postgresConfig(), std::nullopt, false, false);
  GeneratedStatements::run(
      "CREATE TABLE IF NOT EXISTS bench_ten_million_keyed (id bigint PRIMARY KEY, name text, amount numeric, "
      "at timestamptz)",
      session, false, true);
  GeneratedStatements::run(
      "INSERT INTO bench_ten_million_keyed SELECT g, 'row ' || g, g * 1.5, now() FROM generate_series(1, 10000000) g "
      "WHERE NOT EXISTS (SELECT 1 FROM bench_ten_million_keyed)",
      session, false, true);
  auto loop = TestMainLoop::install();
  auto catalog = std::make_shared<SchemaCatalog>(session, nullptr);
  // This process's own first opening, so that every measured one here is a re-opening.
  openTab(*loop, session, catalog, 1);

  char selfPath[4096] = {};
  const auto length = readlink("/proc/self/exe", selfPath, sizeof selfPath - 1);
  const std::string self = length > 0 ? std::string(selfPath, static_cast<std::size_t>(length)) : std::string(argv[0]);
  bench::Series first("first opening (process of its own)", [&] { return firstOpeningInAProcessOfItsOwn(self); });
  bench::Series again("re-opening (5 pages)", [&] {
    const auto o = openTab(*loop, session, catalog, 5);
    std::printf("  re-opening: first rows %.1f ms, first page (%lld rows) %.1f ms; RSS KiB before %ld, after first "
                "page %ld, after 5 pages (%zu rows) %ld; counted %lld rows\n",
                o.firstRowsMs, TableTabState::rowLimit, o.firstPageMs, o.rssBeforeKB, o.rssAfterFirstPageKB, o.rows,
                o.rssAfterPagesKB, o.counted);
    return bench::Sample{o.firstPageMs / 1000, o.cpu, 0};
  });
  bench::interleave({&first, &again}, bench::rounds(5));

  bench::summary(first);
  bench::summary(again);
  std::printf("table tab first page, 10M rows: first opening min %.1f / median %.1f ms, re-opening min %.1f / median "
              "%.1f ms (goal < 100 ms every time)\n",
              first.minWall() * 1000, first.medianWall() * 1000, again.minWall() * 1000, again.medianWall() * 1000);
  bench::Goals goals;
  goals.below("slowest first opening", first.maxWall() * 1000, 100, " ms");
  goals.below("slowest re-opening", again.maxWall() * 1000, 100, " ms");
  MainActor::uninstall();
  manager.closeAll();
  return goals.verdict();
}
