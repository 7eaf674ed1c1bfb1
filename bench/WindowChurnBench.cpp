// Connections opened and closed through the window, cycle after cycle, as a user who
// connects and disconnects all day does: the application itself (DizuvADApp, set up as
// main() sets it up, on the offscreen platform with its store, settings and keyring in a
// temporary home) shows its main window; each cycle connects a stored profile through the
// workspace view, waits for the sidebar's objects and the catalogue's harvest, opens a
// query tab, runs a statement over the catalogue there until its rows are in the grid,
// and disconnects from the window, waiting until the closing work has ended. The
// PostgreSQL and MariaDB profiles take turns, 100 cycles at a time, in one process
// (interleaved rounds); after each turn it prints resident memory and the heap in use.
// The first 200 cycles of each engine are its warm-up (the client library's and the
// window's one-time set-up, the caches of drawings, catalogue and store filling) and are
// not counted. Goal: MariaDB's growth per 100 cycles after its warm-up at most
// PostgreSQL's, the peer measured in the same run, plus 0.5 MB: resident memory, and the
// heap in use beside it (on a busy machine the kernel takes resident pages back at will).
// Usage: orvel_bench_window_churn [cycles per engine], 400 by default (a multiple of 100,
// at least 300). Reads the servers from the DIZUVAD_TEST_PG_* and DIZUVAD_TEST_MYSQL_*
// variables and the keyring from the test services' session bus. Not run by CI:
// scripts/test-all runs only the cell-value benchmark.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>

#include "BenchSupport.h"
#include "MainLoopGap.h"
#include "OrvelApp/AppWindows.h"
#include "OrvelApp/DizuvADApp.h"
#include "OrvelApp/EarlyStart.h"
#include "OrvelCore/ConnectionManager.h"
#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverMySQL/MySQLDriver.h"
#include "OrvelDriverPostgres/PostgresDriver.h"
#include "OrvelPlatform/Memory.h"
#include "OrvelPlatform/Task.h"
#include "OrvelUI/Models/Editor/EditorDocument.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

using bench::pumpUntil;

constexpr int kTurn = 100;
constexpr int kWarmUpTurns = 2;
constexpr double kMarginMBPer100 = 0.5;
constexpr int kTables = 30;
// Run in the query tab: the catalogue, as a user looks at it.
constexpr const char* kStatement =
    "SELECT table_schema, table_name, table_type FROM information_schema.tables ORDER BY 1, 2 LIMIT 200";

struct Engine {
  const char* name;
  ConnectionProfile profile;
  std::string password;
  std::vector<double> residentAfterTurn;  // MB, at 0 cycles and after each turn
  double grown = 0;      // resident MB over the turns after the warm-up
  double heapGrown = 0;  // heap MB in use, the same
};

ConnectionProfile serverProfile(const char* name, const char* driverID, const char* prefix) {
  auto env = [prefix](const char* what) { return bench::env((std::string("DIZUVAD_TEST_") + prefix + "_" + what).c_str()); };
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.name = name;
  profile.driverID = driverID;
  profile.host = env("HOST");
  profile.port = std::atoi(env("PORT").c_str());
  profile.username = env("USER");
  profile.database = env("DATABASE");
  profile.tlsMode = "disable";
  profile.createdAt = std::chrono::system_clock::now();
  return profile;
}

[[noreturn]] void stop(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  std::exit(1);
}

// The tables the sidebar lists and the harvest reads, each with a key to the one before,
// made (or dropped, with `drop`) over a session of the bench's own.
void prepareTables(const ConnectionConfig& config, bool drop) {
  auto session = ConnectionManager::shared().open(config, std::nullopt, false, false);
  for (int i = kTables - 1; i >= 0; --i) {
    const std::string name = "window_churn_" + std::to_string(i);
    auto stream = QueryService::execute("DROP TABLE IF EXISTS " + name, session, std::nullopt, false, false);
    bench::drainRows(stream);
  }
  for (int i = 0; i < kTables && !drop; ++i) {
    const std::string name = "window_churn_" + std::to_string(i);
    std::string sql = "CREATE TABLE " + name + " (id INTEGER PRIMARY KEY, label VARCHAR(40), parent_id INTEGER";
    if (i > 0) sql += ", FOREIGN KEY (parent_id) REFERENCES window_churn_" + std::to_string(i - 1) + " (id)";
    auto stream = QueryService::execute(sql + ")", session, std::nullopt, false, false);
    bench::drainRows(stream);
  }
  ConnectionManager::shared().close(session.id);
}

// Turns the loop until the window's detached work (closing, harvests) has ended and
// nothing more is queued for it.
void settle() {
  for (int i = 0; i < 200; ++i) {
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (waitForDetachedWork(std::chrono::milliseconds(10))) {
      QApplication::processEvents(QEventLoop::AllEvents, 5);
      return;
    }
  }
}

void cycle(Engine& engine, WorkspaceView& view, WorkspaceViewModel& model) {
  auto& connection = model.connection();
  view.connectProfile(engine.profile);
  pumpUntil([&] { return !connection.isConnecting(); }, 60);
  if (!connection.session() || connection.activeProfileID() != engine.profile.id)
    stop(std::string(engine.name) + ": the window did not connect: " + connection.errorMessage().value_or("?"));
  if (connection.objects().empty()) stop(std::string(engine.name) + ": the sidebar lists no objects");
  // The harvest the connection started, before the statement, as a user's first look waits.
  settle();
  model.tabs().newQueryTab();
  auto document = model.tabs().activeTab() ? model.tabs().activeTab()->editor() : nullptr;
  if (!document) stop("no query tab opened");
  document->setText(std::u16string(kStatement, kStatement + std::strlen(kStatement)));
  model.tabs().runFocusedEditor(true);
  pumpUntil([&] {
    return !document->isRunning() && !document->results.empty() && !document->results.front().buffer->isConsuming();
  }, 60);
  if (document->results.empty() || document->results.front().buffer->rowCount() == 0)
    stop(std::string(engine.name) + ": the query tab shows no rows");
  document.reset();
  connection.disconnect();
  settle();
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles =
      argc > 1 ? std::max((kWarmUpTurns + 1) * kTurn, std::atoi(argv[1]) / kTurn * kTurn) : 4 * kTurn;
  // The application's files, settings and keyring entries in a home of the bench's own.
  const fs::path home = fs::temp_directory_path() / ("orvel-window-churn-" + Uuid::random().string());
  fs::create_directories(home);
  for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    fs::create_directories(home / folder);
    ::setenv(folder, (home / folder).c_str(), 1);
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

  std::vector<Engine> engines{
      {"PostgreSQL", serverProfile("Churn PostgreSQL", "postgres", "PG"), bench::env("DIZUVAD_TEST_PG_PASSWORD"),
       {}, 0},
      {"MariaDB", serverProfile("Churn MariaDB", "mysql", "MYSQL"), bench::env("DIZUVAD_TEST_MYSQL_PASSWORD"),
       {}, 0},
  };

  DriverRegistry::registerDriver<PostgresDriver>();
  DriverRegistry::registerDriver<MySQLDriver>();
  prepareTables(bench::postgresConfig(), false);
  prepareTables(bench::mysqlConfig(), false);

  // As main() does.
  memory::configureAllocator();
  int status = 0;
  {
    EarlyStart early;
    QApplication application(argc, argv);
    {
      DizuvADApp app;
      app.showMainWindow();
      auto* view = app.mainWindow() ? app.mainWindow()->workspace() : nullptr;
      if (!view) stop("the main window has no workspace");
      auto model = view->viewModel();
      for (const auto& engine : engines) {
        bool saved = false;
        ConnectionSecrets secrets;
        secrets.dbPassword = engine.password;
        model->connection().save(engine.profile, secrets, [&](const std::optional<std::string>& failure) {
          if (failure) stop("the profile was not saved: " + *failure);
          saved = true;
        });
        pumpUntil([&] { return saved; }, 60);
        if (!saved) stop("the profile was not saved in time");
      }
      settle();
      std::printf("window: connect, sidebar and harvest, a query tab's statement, disconnect: %d cycles an engine, "
                  "in turns of %d; resident at start %.1f MB\n",
                  cycles, kTurn, bench::residentMB());
      std::fflush(stdout);
      for (auto& engine : engines) engine.residentAfterTurn.push_back(bench::residentMB());
      for (int turn = 0; turn < cycles / kTurn; ++turn) {
        for (auto& engine : engines) {
          const double before = bench::residentMB();
          const double heapBefore = bench::heldBytes() / 1e6;
          for (int i = 0; i < kTurn; ++i) cycle(engine, *view, *model);
          const double after = bench::residentMB();
          if (turn >= kWarmUpTurns) {
            engine.grown += after - before;
            engine.heapGrown += bench::heldBytes() / 1e6 - heapBefore;
          }
          engine.residentAfterTurn.push_back(after);
          std::printf("  %-10s after %4d cycles: resident %7.1f MB (%+.2f this turn), heap in use %6.2f MB, %lld widgets\n",
                      engine.name, (turn + 1) * kTurn, after, after - before, bench::heldBytes() / 1e6,
                      static_cast<long long>(QApplication::allWidgets().size()));
          std::fflush(stdout);
        }
      }
      for (const auto& engine : engines) {
        model->connection().deleteProfile(engine.profile);
        settle();
      }
    }
    status = statusAfterDetachedWork(0, std::chrono::seconds(5));
  }
  std::error_code ignored;
  fs::remove_all(home, ignored);
  // The window's confirmation of dangerous statements asks on a main loop that no longer runs.
  QueryService::setDangerConfirmer(nullptr);
  prepareTables(bench::postgresConfig(), true);
  prepareTables(bench::mysqlConfig(), true);

  const double laterTurns = cycles / kTurn - kWarmUpTurns;
  const double postgres = engines[0].grown / laterTurns;
  const double mariadb = engines[1].grown / laterTurns;
  std::printf("growth per 100 cycles after the first %d: resident PostgreSQL %.2f MB, MariaDB %.2f MB "
              "(MariaDB - PostgreSQL %+.2f MB; ratio %.2f); heap in use PostgreSQL %.2f MB, MariaDB %.2f MB\n",
              kWarmUpTurns * kTurn, postgres, mariadb, mariadb - postgres, mariadb / std::max(postgres, 0.01),
              engines[0].heapGrown / laterTurns, engines[1].heapGrown / laterTurns);
  std::printf("resident (MB) at cycles:");
  for (std::size_t turn = 0; turn < engines[0].residentAfterTurn.size(); ++turn) std::printf(" %7zu", turn * kTurn);
  std::printf("\n");
  for (const auto& engine : engines) {
    std::printf("  %-21s", engine.name);
    for (double mb : engine.residentAfterTurn) std::printf(" %7.1f", mb);
    std::printf("\n");
  }
  bench::Goals goals;
  goals.atMost("MariaDB resident growth per 100 cycles after the warm-up, at most PostgreSQL's + 0.5 MB", mariadb,
               std::max(postgres, 0.0) + kMarginMBPer100, " MB");
  goals.atMost("MariaDB heap growth per 100 cycles after the warm-up, at most PostgreSQL's + 0.5 MB",
               engines[1].heapGrown / laterTurns, std::max(engines[0].heapGrown / laterTurns, 0.0) + kMarginMBPer100,
               " MB");
  return status != 0 ? status : goals.verdict();
}
