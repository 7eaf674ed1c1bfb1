// The sidebar's object tree filling with the tables of a SQLite file of 2,000 and 20,000
// tables, in a shown window on the offscreen platform with Qt's main loop as the main
// actor. A 1 ms heartbeat timer beats on the main thread from the moment the tree is asked
// to show the tables anew (the kind filter changed, as a chip's click does) until every
// row is in; each run prints the longest gap between two beats. The peer is the heartbeat
// over the same span with nothing to do: what the busy machine alone leaves as gaps.
// Rounds interleave the cases; ORVEL_BENCH_ROUNDS sets them (5). Goal: the longest gap of
// a fill of 20,000 tables within a frame (16.7 ms) at the median of the rounds. The SQLite
// files are made in the temporary folder once and reused.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>

#include "BenchSupport.h"
#include "MainLoopGap.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/MainActor.h"
#include "OrvelPlatform/UserDefaults.h"
#include "OrvelPlatform/Uuid.h"
#include "OrvelTunnel/KnownHostsStore.h"
#include "OrvelUI/Views/Shell/QtMainLoop.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"
#include "OrvelUI/Views/Sidebar/ObjectTreeView.h"
#include "OrvelUI/Views/Sidebar/WorkspaceSidebar.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

using bench::longestGapMs;
using bench::pumpUntil;

// No secrets: the bench opens SQLite files only.
class NoSecrets : public SecretsProvider {
 public:
  std::optional<std::string> readPassword(KeychainService::SecretKind, const Uuid&) override { return std::nullopt; }
  bool savePassword(const std::string&, KeychainService::SecretKind, const Uuid&) override { return true; }
  void deleteSecrets(const Uuid&) override {}
};

std::string schemaFile(const fs::path& dir, int tables) {
  const fs::path file = dir / ("tables-" + std::to_string(tables) + ".sqlite");
  if (fs::exists(file)) return file.string();
  std::string sql = "BEGIN;";
  for (int i = 0; i < tables; ++i) sql += "CREATE TABLE t_" + std::to_string(100000 + i) + " (id INTEGER, x TEXT);";
  sql += "COMMIT;";
  sqlite3* db = nullptr;
  sqlite3_open(file.string().c_str(), &db);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return file.string();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  MainActor::install(std::make_shared<QtMainLoop>());
  DriverRegistry::registerDriver<SQLiteDriver>();
  const int rounds = bench::rounds(5);
  const fs::path dir = fs::temp_directory_path() / ("orvel-sidebar-bench-" + Uuid::random().string());
  fs::create_directories(dir / "data");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  const fs::path files = fs::temp_directory_path() / "orvel-sidebar-bench-files";
  fs::create_directories(files);

  UserDefaults defaults(dir / "settings.json");
  KnownHostsStore knownHosts(dir / "known_hosts");
  WorkspaceServices services;
  services.secrets = std::make_shared<NoSecrets>();
  services.knownHosts = &knownHosts;

  struct Case {
    int tables;
    std::string file;
    std::vector<double> gaps;
  };
  std::vector<Case> cases{{2000, schemaFile(files, 2000), {}}, {20000, schemaFile(files, 20000), {}}};
  std::vector<double> idle;
  for (int round = 1; round <= rounds; ++round) {
    for (auto& c : cases) {
      auto model = WorkspaceViewModel::make((dir / ("store-" + std::to_string(round) + "-" + std::to_string(c.tables) +
                                                     ".sqlite")).string(),
                                            services);
      auto view = std::make_unique<WorkspaceView>(model, defaults, [] {});
      view->resize(1400, 900);
      view->show();
      view->openSQLiteFile(QString::fromStdString(c.file));
      pumpUntil([&] { return !model->connection().isConnecting() && model->connection().objects().size() >= static_cast<std::size_t>(c.tables); });
      view->state().setSidebarTab(SidebarTab::objects);
      pumpUntil([] { return false; }, 1);
      auto* tree = view->findChild<WorkspaceSidebar*>()->objectTree()->tree();
      auto rows = [tree] {
        int n = 0;
        for (int i = 0; i < tree->topLevelItemCount(); ++i) n += tree->topLevelItem(i)->childCount();
        return n;
      };
      const double gap = longestGapMs([&] { view->state().setObjectTypeFilter(ObjectTypeFilter::table); },
                                      [&] { return rows() == c.tables && view->state().objectTypeFilter() == ObjectTypeFilter::table; });
      c.gaps.push_back(gap);
      std::printf("  round %d  fill of %5d tables        longest main-thread gap %7.2f ms (%d rows)\n", round, c.tables,
                  gap, rows());
      const double quiet = longestGapMs([] {}, [start = std::chrono::steady_clock::now()] {
        return std::chrono::steady_clock::now() - start > std::chrono::milliseconds(100);
      });
      idle.push_back(quiet);
      std::printf("  round %d  idle loop, 100 ms (peer)   longest main-thread gap %7.2f ms\n", round, quiet);
      std::fflush(stdout);
      model->connection().disconnect();
      view.reset();
      pumpUntil([] { return false; }, 1);
    }
  }
  auto minOf = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("\n");
  for (const auto& c : cases)
    std::printf("fill of %5d tables: longest gap min %.2f / median %.2f ms; idle peer median %.2f ms; ratio %.2f\n",
                c.tables, minOf(c.gaps), bench::Series::median(c.gaps), bench::Series::median(idle),
                bench::Series::median(c.gaps) / std::max(bench::Series::median(idle), 1e-9));
  bench::Goals goals;
  goals.atMost("longest main-thread gap of a fill of 20,000 tables (median)", bench::Series::median(cases[1].gaps),
               16.7, " ms");
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return goals.verdict();
}
