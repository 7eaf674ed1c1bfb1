// A schema harvest and insight analysis of a PostgreSQL database of 2,000 tables with
// 20,000 columns and 4,000 foreign keys, run off the main thread as the workspace runs
// them: the time of each, the process's peak resident memory while they run, and the
// longest gap between beats of a 1 ms heartbeat on the main loop meanwhile. As its peer
// it times the plain catalog read of the same columns and foreign keys in one query each.
// Each run is timed twice: for a profile without a graph yet, and for one whose schema
// changed five times before (five earlier snapshots, each a table short of the next), whose
// insights also judge the index naming convention over those older graphs.
// Reads the server from DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE; creates the
// database bench_harvest once.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "BenchSupport.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/GeneratedStatements.h"
#include "OrvelCore/QueryService.h"
#include "OrvelCore/SchemaCatalog.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelGraph/GraphStore.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelUI/Models/Intelligence/SchemaIntelligence.h"

using namespace orvel;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int tableCount = 2000;
constexpr int batch = 100;  // tables per statement, well inside the server's lock table
// The goals: harvest and insights of the 2,000 tables together, the longest gap of the main
// loop meanwhile, and the peak resident memory of the process.
constexpr double kGoalMs = 1500;
constexpr double kGoalGapMs = 16;
constexpr long kGoalPeakKB = 200 * 1024;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

ConnectionConfig serverConfig(const std::string& database) {
  ConnectionConfig c = bench::postgresConfig();
  c.database = database;
  return c;
}

// Ten columns a table; two foreign keys a table to the next two tables, ring-wise. Each
// statement checks what exists, so a second run changes nothing.
void createSchema(const Session& session) {
  for (int first = 1; first <= tableCount; first += batch) {
    int last = first + batch - 1;
    GeneratedStatements::run(
        "DO $$ BEGIN FOR i IN " + std::to_string(first) + ".." + std::to_string(last) +
            " LOOP EXECUTE format('CREATE TABLE IF NOT EXISTS t%s (id int PRIMARY KEY, a int, b int, "
            "name text, note text, amount numeric, at timestamptz, active boolean, code text, size int)', i); "
            "END LOOP; END $$",
        session, false, true);
  }
  for (int first = 1; first <= tableCount; first += batch) {
    int last = first + batch - 1;
    GeneratedStatements::run(
        "DO $$ BEGIN FOR i IN " + std::to_string(first) + ".." + std::to_string(last) +
            " LOOP IF NOT EXISTS (SELECT 1 FROM pg_constraint WHERE conname = format('t%s_a_fk', i)) THEN "
            "EXECUTE format('ALTER TABLE t%s ADD CONSTRAINT t%s_a_fk FOREIGN KEY (a) REFERENCES t%s(id), "
            "ADD CONSTRAINT t%s_b_fk FOREIGN KEY (b) REFERENCES t%s(id)', i, i, i % " +
            std::to_string(tableCount) + " + 1, i, (i + 1) % " + std::to_string(tableCount) +
            " + 1); END IF; END LOOP; END $$",
        session, false, true);
  }
}

// Runs `work` on a worker thread while the main loop beats every millisecond; returns
// the work's time and the longest gap between two beats.
std::pair<double, double> offMainWithHeartbeat(TestMainLoop& loop, const std::function<void()>& work) {
  std::atomic<bool> done{false};
  auto lastBeat = Clock::now();
  Clock::duration longestGap{};
  std::function<void()> beat = [&] {
    auto now = Clock::now();
    longestGap = std::max(longestGap, now - lastBeat);
    lastBeat = now;
    if (!done) loop.postDelayed(std::chrono::milliseconds(1), beat);
  };
  loop.postDelayed(std::chrono::milliseconds(1), beat);
  auto start = Clock::now();
  Clock::time_point end;
  std::thread worker([&] {
    work();
    end = Clock::now();
    done = true;
  });
  loop.runUntil([&] { return done.load(); }, std::chrono::minutes(5));
  worker.join();
  loop.runPending();
  return {ms(end - start), ms(longestGap)};
}

double timeCatalogRead(const Session& session) {
  auto start = Clock::now();
  for (const char* sql :
       {"SELECT table_schema, table_name, column_name, data_type, is_nullable, column_default "
        "FROM information_schema.columns WHERE table_schema = 'public'",
        "SELECT conrelid::regclass, conname, confrelid::regclass, conkey, confkey FROM pg_constraint "
        "WHERE contype = 'f'"}) {
    auto stream = QueryService::execute(sql, session, std::nullopt, false, true);
    while (stream.next()) {
    }
  }
  return ms(Clock::now() - start);
}

// Five earlier snapshots of `graph` in `profileID`, an hour apart and the newest an hour
// ago: the oldest lacks the tables t1 to t5 (and what hangs off them), each later one has
// one table more.
void seedHistory(const std::shared_ptr<OrvelStore>& store, const SchemaGraph& graph, const Uuid& profileID) {
  const auto now = std::chrono::time_point_cast<StoreDate::duration>(std::chrono::system_clock::now());
  for (int missing = 5; missing >= 1; --missing) {
    SchemaGraph earlier = graph;
    for (int t = 1; t <= missing; ++t) {
      std::vector<std::string> gone;
      for (const auto& [id, node] : earlier.nodes())
        if ((node.kind == NodeKind::table && node.name == "t" + std::to_string(t)) ||
            node.name.starts_with("t" + std::to_string(t) + "_"))
          gone.push_back(id);
      for (const auto& id : gone) earlier.removeNode(id);
    }
    GraphStore(store).persist(std::move(earlier), profileID, now - std::chrono::hours(missing));
  }
}

}  // namespace

int main() {
  orvel::memory::configureAllocator();  // as the application does
  DriverRegistry::registerDriver<PostgresDriver>();
  ConnectionManager manager;
  {
    auto admin = manager.open(bench::postgresConfig(), std::nullopt, false, false);
    GeneratedStatements::runIgnoringFailure("CREATE DATABASE bench_harvest", admin, false);
  }
  auto session = manager.open(serverConfig("bench_harvest"), std::nullopt, false, false);
  createSchema(session);

  auto storePath = std::filesystem::temp_directory_path() / ("orvel-bench-harvest-" + Uuid::random().string());
  auto store = std::make_shared<OrvelStore>(storePath.string());
  auto loop = TestMainLoop::install();
  SchemaIntelligence intelligence;
  long before = bench::statusKB("VmRSS");

  bool allMet = true;
  SchemaGraph seed;  // the first run's graph, from which the earlier snapshots are made
  for (int timing = 0; timing < 6; ++timing) {
    const int run = timing / 2;
    const bool withHistory = timing % 2 == 1;
    auto profileID = Uuid::random();
    if (withHistory) seedHistory(store, seed, profileID);
    // The peak is the harvest's and the insights', not that of the seeding above.
    bench::resetPeak();
    auto catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    auto [harvestMs, harvestGap] = offMainWithHeartbeat(
        *loop, [&] { intelligence.harvestGraph(session, *catalog, *store, profileID); });
    std::size_t insightCount = 0;
    auto [insightMs, insightGap] = offMainWithHeartbeat(
        *loop, [&] { insightCount = intelligence.insights(session, store, profileID).size(); });
    double peerMs = timeCatalogRead(session);
    const double together = harvestMs + insightMs;
    const double gap = std::max(harvestGap, insightGap);
    const long peakKB = bench::statusKB("VmHWM");
    // Read back for its counts once the runs' figures are taken, so that it neither warms the
    // store for the insights nor adds a second graph to their peak.
    auto graph = GraphStore(store).loadGraph(profileID);
    if (seed.nodeCount() == 0) seed = graph;
    std::printf(
        "run %d%s: harvest %.0f ms (%zu nodes, %zu edges), insights %.0f ms (%zu found), together %.0f ms, %.2fx the "
        "plain catalog read (%.0f ms); longest main-loop gap %.1f ms; RSS KiB before %ld, peak %ld\n",
        run, withHistory ? " after five earlier snapshots" : "", harvestMs, graph.nodeCount(), graph.edgeCount(),
        insightMs, insightCount, together, together / peerMs, peerMs, gap, before, peakKB);
    const bool met = together < kGoalMs && gap < kGoalGapMs && peakKB < kGoalPeakKB;
    std::printf("  goal: harvest + insights under %.0f ms, main-loop gaps under %.0f ms, peak resident memory under %ld MB: %s\n",
                kGoalMs, kGoalGapMs, kGoalPeakKB / 1024, met ? "met" : "MISSED");
    allMet = allMet && met;
    if (graph.nodeCount() == 0) {
      std::fprintf(stderr, "the harvest stored no graph\n");
      return 1;
    }
  }
  MainActor::uninstall();
  manager.closeAll();
  // Closed first, so that its log and shared-memory files go with it.
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(storePath.string() + suffix);
  std::printf("verdict: %s\n", allMet ? "every run met the goals" : "a goal was MISSED");
  return allMet ? 0 : 2;
}
