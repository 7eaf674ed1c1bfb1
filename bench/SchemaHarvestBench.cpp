// A schema harvest and insight analysis of a PostgreSQL database of 2,000 tables with
// 20,000 columns and 4,000 foreign keys, run off the main thread as the workspace runs
// them, harvest after harvest in one process as a window harvests its connection again:
// for every harvest its time, the process's resident memory before it and its peak while
// the harvest and the insights run, and the longest gap between beats of a 1 ms heartbeat
// on the main loop meanwhile. As its peer it times the plain catalog read of the same
// columns and foreign keys in one query each, in the same round.
// Each round harvests twice: for a profile without a graph yet, and for one whose schema
// changed five times before (five earlier snapshots, each a table short of the next), whose
// insights also judge the index naming convention over those older graphs.
// ORVEL_BENCH_ROUNDS sets the rounds (3). Reads the server from
// DIZUVAD_TEST_PG_HOST/PORT/USER/PASSWORD/DATABASE; creates the database bench_harvest once.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
// The goals, for every harvest of the process: harvest and insights of the 2,000 tables
// together, the longest gap of the main loop meanwhile, and the peak resident memory of the
// whole process while they run.
constexpr double kGoalMs = 1000;
constexpr double kGoalGapMs = 16;
constexpr double kGoalPeakMB = 150;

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

// Five earlier snapshots in `profileID` of the graph harvested for `harvestedID`, an hour
// apart and the newest an hour ago: the oldest lacks the tables t1 to t5 (and what hangs off
// them), each later one has one table more.
void seedHistory(const std::shared_ptr<OrvelStore>& store, const Uuid& harvestedID, const Uuid& profileID) {
  const SchemaGraph graph = GraphStore(store).loadGraph(harvestedID);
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

// One harvest's figures, for the summary.
struct Harvest {
  double together = 0;
  double peakMB = 0;
  double ratio = 0;
};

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
  const int rounds = bench::rounds(3);
  std::printf("%d rounds of two harvests in one process; resident memory at start %.1f MB\n", rounds,
              bench::residentMB());

  bench::Goals goals;
  std::vector<Harvest> harvests;
  std::optional<Uuid> firstProfile;  // the first harvest's profile, whose graph the earlier snapshots are made of
  for (int timing = 0; timing < 2 * rounds; ++timing) {
    const int round = timing / 2 + 1;
    const bool withHistory = timing % 2 == 1;
    auto profileID = Uuid::random();
    if (withHistory) {
      seedHistory(store, *firstProfile, profileID);
      // The earlier snapshots stand for earlier harvests, each of which handed back what it
      // freed as it ended; seeding them here is no part of the harvest measured.
      orvel::memory::mergeFreedBlocks();
    }
    const double residentBefore = bench::residentMB();
    // The peak is the harvest's and the insights', not that of the seeding above.
    bench::resetPeak();
    auto catalog = std::make_shared<SchemaCatalog>(session, nullptr);
    auto [harvestMs, harvestGap] = offMainWithHeartbeat(
        *loop, [&] { intelligence.harvestGraph(session, *catalog, *store, profileID); });
    std::size_t insightCount = 0;
    auto [insightMs, insightGap] = offMainWithHeartbeat(
        *loop, [&] { insightCount = intelligence.insights(session, store, profileID).size(); });
    const double peakMB = bench::peakResidentMB();
    const double residentAfter = bench::residentMB();
    double peerMs = timeCatalogRead(session);
    const double together = harvestMs + insightMs;
    const double gap = std::max(harvestGap, insightGap);
    // The counts from the snapshot record, so that no graph is read back into the process.
    const auto snapshots = GraphStore(store).snapshots(profileID);
    if (snapshots.empty() || snapshots.front().nodeCount == 0) {
      std::fprintf(stderr, "the harvest stored no graph\n");
      return 1;
    }
    if (!firstProfile) firstProfile = profileID;
    const std::string name = "harvest " + std::to_string(timing + 1) + " of the process (round " +
                             std::to_string(round) + (withHistory ? ", after five earlier snapshots)" : ")");
    std::printf(
        "%s: harvest %.0f ms (%lld nodes, %lld edges), insights %.0f ms (%zu found), together %.0f ms, %.2fx the "
        "plain catalog read (%.0f ms); longest main-loop gap %.1f ms; resident MB before %.1f, peak %.1f, after %.1f\n",
        name.c_str(), harvestMs, static_cast<long long>(snapshots.front().nodeCount),
        static_cast<long long>(snapshots.front().edgeCount), insightMs, insightCount, together, together / peerMs,
        peerMs, gap, residentBefore, peakMB, residentAfter);
    goals.below(name + " harvest + insights", together, kGoalMs, " ms");
    goals.below(name + " longest main-loop gap", gap, kGoalGapMs, " ms");
    goals.below(name + " peak resident memory", peakMB, kGoalPeakMB, " MB");
    harvests.push_back({together, peakMB, together / peerMs});
    std::fflush(stdout);
  }
  auto summary = [&](const char* what, double Harvest::*field, const char* unit) {
    std::vector<double> v;
    for (const auto& h : harvests) v.push_back(h.*field);
    std::printf("%s over the %zu harvests: min %.2f%s, median %.2f%s, max %.2f%s\n", what, v.size(),
                *std::min_element(v.begin(), v.end()), unit, bench::Series::median(v), unit,
                *std::max_element(v.begin(), v.end()), unit);
  };
  summary("harvest + insights", &Harvest::together, " ms");
  summary("ratio to the plain catalog read of the same round", &Harvest::ratio, "x");
  summary("peak resident memory", &Harvest::peakMB, " MB");
  MainActor::uninstall();
  manager.closeAll();
  // Closed first, so that its log and shared-memory files go with it.
  store.reset();
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(storePath.string() + suffix);
  return goals.verdict();
}
