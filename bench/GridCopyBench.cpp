// Copying a whole result from the grid, as a user does: 1M rows of ten columns from the
// test PostgreSQL and MariaDB servers and from a SQLite file, read through the query service into a
// shown DataGridView on the offscreen platform with Qt's main loop as the main actor, then
// Ctrl+A and Ctrl+C on the grid (and, as further cases, the grid's Copy as CSV and Copy as
// SQL INSERT, the latter into a table "t" in the session's dialect, through the host's road,
// GridCopy::copyRows), waiting until the text is on the clipboard. A 1 ms
// heartbeat timer beats on the main thread from the copy's key press (or menu item) until
// the clipboard has the text; each run prints the longest gap between two beats, beside an
// idle loop over 100 ms (the peer for the gap: what the busy machine alone leaves), and
// the longest gap of the Ctrl+A before it, measured on its own over 100 ms. Memory: resident
// before the copy (the held result in the grid), the peak while it runs, and resident once
// the clipboard is cleared and what the copy let go is freed, each above the memory before
// the held result came, as ratios against the memory the held result takes (the peer
// measured in the same run) and, for PostgreSQL, against the PGresult of the same rows
// (libpq's PQexecParams, binary, measured in the same round).
// Goals, at the median of the rounds: no main-thread gap over 100 ms while a copy runs,
// and, once the clipboard is cleared, the process no larger than 1.25 times what it
// held before the copy.
// Usage: orvel_bench_grid_copy [--engine=postgres|mariadb|sqlite] [rows]; ORVEL_BENCH_ROUNDS sets
// the rounds (3). Not run by CI: scripts/test-all runs only the cell-value benchmark.
#include <libpq-fe.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "BenchSupport.h"
#include "MainLoopGap.h"
#include "HeldRoadStates.h"
#include "ResultGridRows.h"
#include "OrvelCore/BackgroundRelease.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelUI/Views/Grids/DataGridView.h"
#include "OrvelUI/Views/Grids/GridCopy.h"
#include "OrvelUI/Views/Shell/QtMainLoop.h"

using namespace orvel;

namespace {

using bench::longestGapMs;
using bench::pumpUntil;

constexpr double kGapGoalMs = 100.0;
constexpr double kAfterClearGoal = 1.25;

void pumpFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  pumpUntil([&] { return clock.elapsed() >= ms; });
}

void press(QWidget* widget, int key, Qt::KeyboardModifiers modifiers) {
  QKeyEvent down(QEvent::KeyPress, key, modifiers);
  QApplication::sendEvent(widget, &down);
  QKeyEvent up(QEvent::KeyRelease, key, modifiers);
  QApplication::sendEvent(widget, &up);
}

// Frees what the release thread holds and hands the freed pages back, as the other
// benchmarks do before they measure.
void settle() {
  pumpFor(50);
  bench::settleReleases();
}

// Runs what the window still has queued and waits for the release thread: what the
// process holds then is what the copy left, with nothing handed back by the bench.
void letTheWindowSettle() {
  pumpFor(50);
  background::waitForReleases();
}

// The bytes a PGresult of the query takes, binary as the driver asks for it.
double pgresultMB(const std::string& sql) {
  const std::string conninfo = bench::psqlConnection();
  PGconn* conn = PQconnectdb(conninfo.c_str());
  if (PQstatus(conn) != CONNECTION_OK) {
    std::fprintf(stderr, "cannot connect with libpq: %s", PQerrorMessage(conn));
    std::exit(1);
  }
  const double before = bench::heldBytes();
  PGresult* r = PQexecParams(conn, sql.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 1);
  const double held = bench::heldBytes() - before;
  PQclear(r);
  PQfinish(conn);
  return held / 1e6;
}

struct Run {
  double selectAllGapMs = 0;  // Ctrl+A and its paints, before the copy
  double gapMs = 0;           // from the copy's key press or menu item to the text on the clipboard
  double heldMB = 0;        // the held result, resident, above the process before it came
  double beforeMB = 0;      // resident before the copy (whole process)
  double peakMB = 0;        // peak resident during the copy, above `beforeMB`
  double afterClearMB = 0;  // resident once the clipboard is cleared, above `beforeMB`
  double afterRatio() const { return (beforeMB + afterClearMB) / beforeMB; }
};

double median(std::vector<double> v) { return bench::Series::median(v); }
double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  memory::configureAllocator();  // as the application does
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  MainActor::install(std::make_shared<QtMainLoop>());
  DriverRegistry::registerDriver<SQLiteDriver>();
  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();

  long long count = 1'000'000;
  std::string engineWanted;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--engine=", 0) == 0)
      engineWanted = arg.substr(9);
    else
      count = std::atoll(argv[i]);
  }
  const int rounds = bench::rounds(3);

  struct Engine {
    std::string name;
    Session session;
    std::string sql;
  };
  ConnectionManager manager;
  std::vector<Engine> engines;
  if (engineWanted.empty() || engineWanted == "postgres")
    engines.push_back({"PostgreSQL", manager.open(bench::postgresConfig(), std::nullopt, false, false),
                       bench::resultGridPostgresQuery(count)});
  if (engineWanted.empty() || engineWanted == "mariadb")
    engines.push_back({"MariaDB", manager.open(bench::mysqlConfig(), std::nullopt, false, false),
                       bench::resultGridMariaDBQuery(count)});
  if (engineWanted.empty() || engineWanted == "sqlite") {
    ConnectionConfig config;
    config.driver = DriverID::sqlite;
    config.name = "Bench";
    config.filePath = bench::resultGridFile();
    engines.push_back({"SQLite", manager.open(config, std::nullopt, false, false),
                       "SELECT * FROM t LIMIT " + std::to_string(count)});
  }

  // The menu's copies by their format; the first kind is the grid's own copy.
  const std::pair<const char*, std::optional<GridCopyFormat>> kinds[] = {
      {"Ctrl+A, Ctrl+C", std::nullopt},
      {"Copy as CSV", GridCopyFormat::csv},
      {"Copy as SQL INSERT", GridCopyFormat::sqlInsert},
  };
  std::map<std::string, std::vector<Run>> runs;
  std::vector<double> idleGaps;
  std::vector<double> pgresults;
  for (int round = 1; round <= rounds; ++round) {
    for (const auto& engine : engines) {
      if (engine.name == "PostgreSQL") {
        settle();
        pgresults.push_back(pgresultMB(engine.sql));
        std::printf("  round %d  PostgreSQL PGresult of %lld rows (peer): %.0f MB\n", round, count, pgresults.back());
      }
      for (const auto& [kind, format] : kinds) {
        settle();
        const double processBefore = bench::residentMB();
        auto buffer = ResultBuffer::make();
        DataGridView grid(buffer);
        grid.resize(1200, 800);
        grid.show();
        grid.setFocus();
        buffer->consume(QueryService::execute(engine.sql, engine.session, std::nullopt, false, true));
        pumpUntil([&] { return !buffer->isConsuming(); });
        if (buffer->rowCount() != static_cast<std::size_t>(count)) {
          std::fprintf(stderr, "the grid holds %zu rows, not %lld\n", buffer->rowCount(), count);
          return 1;
        }
        settle();
        Run run;
        run.beforeMB = bench::residentMB();
        run.heldMB = run.beforeMB - processBefore;
        QApplication::clipboard()->clear();
        pumpFor(20);
        // The host's road for the menu's copies, as the table tab's grid has it.
        DataGridOptions options;
        options.copyFormats = {GridCopyFormat::csv, GridCopyFormat::sqlInsert};
        options.onCopy = [&](const std::vector<int>& rows, GridCopyFormat chosen) {
          GridCopy::copyRows(rows, chosen, *buffer, TableRef{std::nullopt, "t"}, engine.session.dialect, &grid);
        };
        grid.setOptions(options);
        bool copied = false;
        auto watch = QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, [&] {
          copied = !QApplication::clipboard()->text().isEmpty();
        });
        // Ctrl+A first, on its own, with the paints that follow it over 100 ms: a column
        // header drawn with the cells' selection asks, for each column it paints, whether
        // every row of it is selected, a walk over all the rows (the grid's headers are
        // drawn apart from it).
        run.selectAllGapMs = longestGapMs([&] { press(&grid, Qt::Key_A, Qt::ControlModifier); },
                                          [start = std::chrono::steady_clock::now()] {
                                            return std::chrono::steady_clock::now() - start >
                                                   std::chrono::milliseconds(100);
                                          });
        bench::resetPeak();
        run.gapMs = longestGapMs(
            [&] {
              if (!format) return press(&grid, Qt::Key_C, Qt::ControlModifier);
              auto menu = grid.makeContextMenu(0, 0);
              for (auto* action : menu->actions())
                if (action->text() == title(*format)) action->trigger();
            },
            [&] { return copied && !grid.isCopying(); });
        QObject::disconnect(watch);
        run.peakMB = bench::peakResidentMB() - run.beforeMB;
        const long long lines = QApplication::clipboard()->text().count(QLatin1Char('\n')) + 1;
        QApplication::clipboard()->clear();
        letTheWindowSettle();
        run.afterClearMB = bench::residentMB() - run.beforeMB;
        std::printf("  round %d  %-10s %-18s longest main-thread gap %7.1f ms (Ctrl+A before it %6.1f ms); held "
                    "result %5.0f MB, peak +%5.0f MB, after the clipboard is cleared %+5.0f MB (%.2fx the process "
                    "before; %lld lines)\n",
                    round, engine.name.c_str(), kind, run.gapMs, run.selectAllGapMs, run.heldMB, run.peakMB,
                    run.afterClearMB, run.afterRatio(), lines);
        runs[engine.name + " " + kind].push_back(run);
        std::fflush(stdout);
      }
      const double quiet = longestGapMs([] {}, [start = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100);
      });
      idleGaps.push_back(quiet);
      std::printf("  round %d  idle loop, 100 ms (peer): longest main-thread gap %.1f ms\n", round, quiet);
    }
  }

  std::printf("\n%lld rows of ten columns, %d rounds (min / median):\n", count, rounds);
  std::printf("  idle loop longest gap %.1f / %.1f ms\n", minimum(idleGaps), median(idleGaps));
  if (!pgresults.empty()) std::printf("  PGresult %.0f / %.0f MB\n", minimum(pgresults), median(pgresults));
  bench::Goals goals;
  for (const auto& [name, series] : runs) {
    std::vector<double> selectAll, gaps, held, peak, after, afterOfHeld, peakOfPG, afterOfPG, ratio;
    for (const auto& r : series) {
      gaps.push_back(r.gapMs);
      selectAll.push_back(r.selectAllGapMs);
      held.push_back(r.heldMB);
      peak.push_back(r.peakMB / std::max(r.heldMB, 1.0));
      after.push_back(r.afterClearMB);
      afterOfHeld.push_back(r.afterClearMB / std::max(r.heldMB, 1.0));
      ratio.push_back(r.afterRatio());
    }
    std::printf("  %s:\n", name.c_str());
    std::printf("    longest main-thread gap of the copy %.1f / %.1f ms (idle peer median %.1f ms); of the Ctrl+A "
                "before it %.1f / %.1f ms\n",
                minimum(gaps), median(gaps), median(idleGaps), minimum(selectAll), median(selectAll));
    std::printf("    held result %.0f / %.0f MB; peak above it %.2f / %.2fx the held result", minimum(held),
                median(held), minimum(peak), median(peak));
    if (name.rfind("PostgreSQL", 0) == 0 && !pgresults.empty()) {
      std::vector<double> pgPeak;
      for (const auto& r : series) pgPeak.push_back(r.peakMB / std::max(median(pgresults), 1.0));
      std::printf(", %.2f / %.2fx the PGresult", minimum(pgPeak), median(pgPeak));
    }
    std::printf("\n    after the clipboard is cleared +%.0f / +%.0f MB (%.2f / %.2fx the held result); the process "
                "%.2f / %.2fx what it held before the copy\n",
                minimum(after), median(after), minimum(afterOfHeld), median(afterOfHeld), minimum(ratio),
                median(ratio));
    goals.atMost(name + ": longest main-thread gap (median)", median(gaps), kGapGoalMs, " ms");
    goals.atMost(name + ": the process once the clipboard is cleared / before the copy (median)", median(ratio),
                 kAfterClearGoal, "x");
  }
  manager.closeAll();
  MainActor::uninstall();
  return goals.verdict();
}
