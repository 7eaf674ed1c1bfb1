/*
 * Builds a complete window over a real model whose files live in a temporary folder unique to each
 * test, so that tests share no stored state. SetUp makes the folder, settings and known hosts
 * before the model, and the model before the view; TearDown takes them apart in reverse. In
 * between, helpers start an action through the window or the model and pump until it ends, and
 * settle lets jobs, events and background work come to rest before a test looks at the widgets.
 */
#include "WindowShellFixture.h"

#include <sqlite3.h>

#include <QAbstractButton>
#include <QApplication>
#include <cstdlib>

#include "OrvelCore/QueryService.h"
#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Task.h"

namespace orvel::testing {
namespace fs = std::filesystem;

std::optional<std::string> MemorySecrets::readPassword(KeychainService::SecretKind kind, const Uuid& profileID) {
  std::lock_guard lock(mutex_);
  // Secrets are keyed by kind and profile together, so one profile can hold one of each kind. The
  // lock allows calls from several threads.
  auto it = secrets_.find({static_cast<int>(kind), profileID});
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool MemorySecrets::savePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID) {
  std::lock_guard lock(mutex_);
  secrets_[{static_cast<int>(kind), profileID}] = secret;
  return true;
}

void MemorySecrets::deleteSecrets(const Uuid& profileID) {
  std::lock_guard lock(mutex_);
  // Drops every kind of secret the profile has, as only the second half of the key is compared.
  std::erase_if(secrets_, [&](const auto& entry) { return entry.first.second == profileID; });
}

// The base SetUp installs the main loop first, since the model and the view post work to it.
void WindowShellTest::SetUp() {
  ViewTest::SetUp();
  DriverRegistry::registerDriver<SQLiteDriver>();
  dir = fs::temp_directory_path() / ("orvel-window-" + Uuid::random().string());
  fs::create_directories(dir / "data");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  // Turned off so that deleting data in a test does not wait for a confirmation.
  QueryService::setConfirmsDataDeletion(false);
  defaults = std::make_unique<UserDefaults>(dir / "settings.json");
  knownHosts = std::make_unique<KnownHostsStore>(dir / "known_hosts");
  WorkspaceServices services;
  if (!useSystemKeychain) services.secrets = secrets;
  // A raw pointer: the fixture keeps ownership, and the store has to outlive the model.
  services.knownHosts = knownHosts.get();
  model = WorkspaceViewModel::make((dir / "store.sqlite").string(), services);
  view = std::make_unique<WorkspaceView>(model, *defaults, [this] { ++updateChecks; });
  view->resize(1400, 900);
}

// The view goes first because it uses the model and the settings. Connections are closed before
// the model is dropped, and the folder is removed last, once its files are no longer in use. The
// sink and confirmer are static and would otherwise carry over into the next test.
void WindowShellTest::TearDown() {
  view.reset();
  if (model) model->connection().disconnect();
  settle();
  ConnectionManager::shared().closeAll();
  model.reset();
  QueryService::setHistorySink(nullptr);
  QueryService::setDangerConfirmer(nullptr);
  ViewTest::TearDown();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

std::string WindowShellTest::makeDatabase(const std::string& name, const std::string& sql) {
  auto file = (dir / name).string();
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  // The message stays null on success, which sqlite3_free accepts.
  sqlite3_free(message);
  sqlite3_close(db);
  return file;
}

void WindowShellTest::openDatabase(const std::string& file) {
  view->openSQLiteFile(QString::fromStdString(file));
  // Waits for the attempt to end, whether or not it succeeded.
  ASSERT_TRUE(pumpUntil([&] { return !model->connection().isConnecting(); }));
  settle();
}

void WindowShellTest::saveProfile(const ConnectionProfile& profile) {
  bool saved = false;
  // The callback writes to a local variable, so the wait below must see it run before this
  // function returns.
  model->connection().save(profile, ConnectionSecrets{}, [&] { saved = true; });
  ASSERT_TRUE(pumpUntil([&] { return saved; }));
}

void WindowShellTest::settle() {
  for (int i = 0; i < 20; ++i) {
    loop->runPending();
    QApplication::processEvents();
    // Quiet means that background work is done and a further turn of the loop finds no job.
    // Otherwise another round follows, up to 20 with waits of 10 ms each, after which it returns
    // without reporting a failure.
    if (waitForDetachedWork(std::chrono::milliseconds(10)) && loop->runPending() == 0) {
      QApplication::processEvents();
      return;
    }
  }
}

// Matches the whole text exactly and gives the first such button, or null if there is none.
QAbstractButton* WindowShellTest::button(QWidget* in, const QString& text) {
  for (auto* b : in->findChildren<QAbstractButton*>())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace orvel::testing
