// Connections opened and closed through the window, cycle after cycle, as a user who
// connects and disconnects all day does: the application itself (DizuvADApp, set up as
// main() sets it up, on the offscreen platform with its store, settings and keyring in a
// temporary home) shows its main window; each cycle connects a stored profile through the
// workspace view, waits for the sidebar's objects and the catalogue's harvest, opens a
// query tab, runs a statement over the catalogue there until its rows are in the grid,
// and disconnects from the window, waiting until the closing work has ended. The
// PostgreSQL and MariaDB profiles take turns, 100 cycles at a time, in one process
// (interleaved rounds); after each turn it prints resident memory and the heap in use.
// Goal: MariaDB's resident growth per 100 cycles after its first 100 (the client
// library's and the window's one-time set-up) at most PostgreSQL's, the peer measured in
// the same run, plus 0.5 MB.
// Usage: orvel_bench_window_churn [cycles per engine], 300 by default (a multiple of 100,
// at least 200). Reads the servers from the DIZUVAD_TEST_PG_* and DIZUVAD_TEST_MYSQL_*
// variables and the keyring from the test services' session bus. Not run by CI:
// scripts/test-all runs only the cell-value benchmark.
#include <cstdio>
#include <cstdlib>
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
constexpr double kMarginMBPer100 = 0.5;

struct Engine {
  const char* name;
  ConnectionProfile profile;
  std::string password;
  std::string sql;  // run in the query tab: the catalogue, as a user looks at it
  std::vector<double> residentAfterTurn;
  double grown = 0;  // MB over the turns after the first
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
  document->setText(std::u16string(engine.sql.begin(), engine.sql.end()));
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
  const int cycles = argc > 1 ? std::max(2 * kTurn, std::atoi(argv[1]) / kTurn * kTurn) : 3 * kTurn;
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
       "SELECT table_schema, table_name, table_type FROM information_schema.tables ORDER BY 1, 2 LIMIT 200", {}, 0},
      {"MariaDB", serverProfile("Churn MariaDB", "mysql", "MYSQL"), bench::env("DIZUVAD_TEST_MYSQL_PASSWORD"),
       "SELECT table_schema, table_name, table_type FROM information_schema.tables ORDER BY 1, 2 LIMIT 200", {}, 0},
  };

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
      for (int turn = 0; turn < cycles / kTurn; ++turn) {
        for (auto& engine : engines) {
          const double before = bench::residentMB();
          for (int i = 0; i < kTurn; ++i) cycle(engine, *view, *model);
          const double after = bench::residentMB();
          if (turn > 0) engine.grown += after - before;
          engine.residentAfterTurn.push_back(after);
          std::printf("  %-10s after %4d cycles: resident %7.1f MB (%+.2f this turn), heap in use %6.2f MB\n",
                      engine.name, (turn + 1) * kTurn, after, after - before, bench::heldBytes() / 1e6);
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

  const double laterTurns = cycles / kTurn - 1;
  const double postgres = engines[0].grown / laterTurns;
  const double mariadb = engines[1].grown / laterTurns;
  std::printf("resident growth per 100 cycles after the first 100: PostgreSQL %.2f MB, MariaDB %.2f MB "
              "(MariaDB - PostgreSQL %+.2f MB; ratio %.2f)\n",
              postgres, mariadb, mariadb - postgres, mariadb / std::max(postgres, 0.01));
  std::printf("MariaDB / PostgreSQL resident after %d cycles: %.1f / %.1f MB\n", cycles,
              engines[1].residentAfterTurn.back(), engines[0].residentAfterTurn.back());
  bench::Goals goals;
  goals.atMost("MariaDB resident growth per 100 cycles after the first 100, at most PostgreSQL's + 0.5 MB", mariadb,
               std::max(postgres, 0.0) + kMarginMBPer100, " MB");
  return status != 0 ? status : goals.verdict();
}
