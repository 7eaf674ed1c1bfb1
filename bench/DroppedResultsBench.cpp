// Results dropped while they stream: a million-row SELECT from a SQLite file is consumed
// into a result buffer on a main loop pumped here, and once its first rows have come the
// buffer is let go (or consumes the statement again, superseding it), cycle after cycle,
// as a user who runs a long query again and again or closes its tab does. Every 100
// cycles, once what was let go has been freed, it prints resident memory, the heap in use
// (the allocator's bytes handed out) and the allocator arenas the process has made. The
// goal: resident memory grows by at most 1 MB per 100 cycles after the first 100, whose
// growth (the threads, arenas and caches every later cycle finds made) is not counted.
// Usage: orvel_bench_dropped_results [cycles], 500 by default.
#include <malloc.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "BenchSupport.h"
#include "WideSQLiteFile.h"
#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/ResultBuffer.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelPlatform/Task.h"

using namespace orvel;

namespace {

constexpr const char* kQuery = "SELECT * FROM wide";
constexpr std::size_t kRowsBeforeDrop = 20'000;

std::string makeFixture() {
  return bench::wideSQLiteFile("orvel-bench-dropped.sqlite",
                               "'a city whose name is longer than a cell holds inline ' || (x % 50)");
}

// The arenas glibc's allocator has made: one <heap> element each in malloc_info's report.
int arenas() {
  char* text = nullptr;
  std::size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  if (!out) return -1;
  malloc_info(0, out);
  std::fclose(out);
  int count = 0;
  for (const char* at = text; (at = std::strstr(at, "<heap nr=")) != nullptr; ++at) ++count;
  std::free(text);
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  memory::configureAllocator();  // as the application does
  const int cycles = argc > 1 ? std::max(100, std::atoi(argv[1])) : 500;
  const std::string path = makeFixture();
  auto loop = TestMainLoop::install();
  SQLiteDriver driver;
  Session session;
  session.connection = driver.connect(ConnectionConfig::sqlite(path));
  session.dialect = std::shared_ptr<const SQLDialect>(std::shared_ptr<void>(), &driver.dialect());
  session.recordHistory = false;

  std::printf("SQLite, a million rows of ten columns, let go after their first %zu rows, %d cycles:\n",
              kRowsBeforeDrop, cycles);
  double residentAt100 = 0;
  double lastResident = 0;
  std::shared_ptr<ResultBuffer> kept;  // the odd cycles run again into the buffer the last one left
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    auto buffer = cycle % 2 == 0 && kept ? kept : ResultBuffer::make();
    buffer->consume(QueryService::execute(kQuery, session, std::nullopt, false, false));
    loop->runUntil([&] { return buffer->rowCount() >= kRowsBeforeDrop || !buffer->isConsuming(); },
                   std::chrono::minutes(1));
    kept = cycle % 2 == 1 ? buffer : nullptr;
    buffer.reset();
    if (cycle % 100 != 0) continue;
    kept.reset();
    // What the cycles let go: the readers stopped, their rows freed on the release thread.
    loop->runUntil([] { return false; }, std::chrono::milliseconds(50));
    waitForDetachedWork(std::chrono::seconds(30));
    background::waitForReleases();
    lastResident = bench::residentMB();
    if (cycle == 100) residentAt100 = lastResident;
    std::printf("  after %4d cycles: resident %7.1f MB, heap in use %6.2f MB, arenas %d\n", cycle, lastResident,
                bench::heldBytes() / 1e6, arenas());
    std::fflush(stdout);
  }
  session.connection->close();
  MainActor::uninstall();
  bench::Goals goals;
  const double perHundred = (lastResident - residentAt100) / ((cycles / 100 * 100 - 100) / 100.0);
  goals.atMost("resident growth per 100 cycles after the first 100", perHundred, 1.0, " MB");
  return goals.verdict();
}
