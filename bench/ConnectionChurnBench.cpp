// Connections opened and closed, cycle after cycle, as a user who connects and disconnects
// all day does: each cycle opens a session through the session layer on a thread of its
// own (as the workspace opens one), reads the catalogue's objects and runs one statement,
// and closes it on another. The
// PostgreSQL and MariaDB servers take turns, 100 cycles at a time, in one process; after
// each turn, once its threads have ended, it prints resident memory and the heap in use.
// The goal, for each engine: resident memory grows by at most 0.5 MB per 100 cycles after
// its first 100, whose growth (the client library's one-time set-up, the threads' arenas
// and caches every later cycle finds made) is not counted. PostgreSQL is the peer.
// Usage: orvel_bench_connection_churn [cycles per engine], 300 by default (a multiple of 100).
// Reads the servers from the DIZUVAD_TEST_PG_* and DIZUVAD_TEST_MYSQL_* variables.
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"

using namespace orvel;

namespace {

constexpr int kTurn = 100;
constexpr double kGoalMBPer100 = 0.5;

struct Engine {
  const char* name;
  ConnectionConfig config;
  Uuid profileID = Uuid::random();
  std::vector<double> residentAfterTurn;  // MB, after each of its turns
  double grown = 0;                       // MB over its turns after the first
};

void cycle(Engine& engine, SchemaIntelligence& intelligence, OrvelStore& store) {
  std::optional<Session> session;
  runDetached([&] { session = ConnectionManager::shared().open(engine.config, std::nullopt, false, false); });
  waitForDetachedWork(std::chrono::minutes(1));
  if (!session) {
    std::fprintf(stderr, "%s: the session did not open\n", engine.name);
    std::exit(1);
  }
  // What the workspace does as it connects: the catalogue's objects read, the schema graph
  // harvested for the profile, then a statement.
  SchemaCatalog catalog(*session, nullptr);
  catalog.objects(true);
  runDetached([&] { intelligence.harvestGraph(*session, catalog, store, engine.profileID); });
  waitForDetachedWork(std::chrono::minutes(1));
  auto stream = QueryService::execute("SELECT 1", *session, std::nullopt, false, false);
  bench::drainRows(stream);
  const auto id = session->id;
  session.reset();
  runDetached([id] { ConnectionManager::shared().close(id); });
  waitForDetachedWork(std::chrono::minutes(1));
}

}  // namespace

int main(int argc, char** argv) {
  memory::configureAllocator();  // as the application does
  const int cycles = argc > 1 ? std::max(2 * kTurn, std::atoi(argv[1]) / kTurn * kTurn) : 3 * kTurn;
  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();
  std::vector<Engine> engines{{"PostgreSQL", bench::postgresConfig()}, {"MariaDB", bench::mysqlConfig()}};
  const auto storePath = std::filesystem::temp_directory_path() / ("orvel-bench-churn-" + Uuid::random().string());
  auto store = std::make_shared<OrvelStore>(storePath.string());
  SchemaIntelligence intelligence;
  std::printf("connect, SELECT 1, disconnect: %d cycles an engine, in turns of %d; resident at start %.1f MB\n",
              cycles, kTurn, bench::residentMB());
  for (int turn = 0; turn < cycles / kTurn; ++turn) {
    for (auto& engine : engines) {
      const double before = bench::residentMB();
      for (int i = 0; i < kTurn; ++i) cycle(engine, intelligence, *store);
      const double after = bench::residentMB();
      if (turn > 0) engine.grown += after - before;
      engine.residentAfterTurn.push_back(after);
      std::printf("  %-10s after %4d cycles: resident %7.1f MB (%+.2f this turn), heap in use %6.2f MB\n",
                  engine.name, (turn + 1) * kTurn, after, after - before, bench::heldBytes() / 1e6);
      std::fflush(stdout);
    }
  }
  ConnectionManager::shared().closeAll();
  store.reset();  // closed first, so that its log and shared-memory files go with it
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(storePath.string() + suffix);
  bench::Goals goals;
  const double laterTurns = cycles / kTurn - 1;
  for (const auto& engine : engines)
    goals.atMost(std::string(engine.name) + " resident growth per 100 cycles after the first 100",
                 engine.grown / laterTurns, kGoalMBPer100, " MB");
  std::printf("MariaDB / PostgreSQL resident after %d cycles: %.1f / %.1f MB\n", cycles,
              engines[1].residentAfterTurn.back(), engines[0].residentAfterTurn.back());
  return goals.verdict();
}
