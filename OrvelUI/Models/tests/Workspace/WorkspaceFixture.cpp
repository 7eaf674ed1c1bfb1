/*
 * Runs a WorkspaceViewModel over a store file in a fresh temporary folder, with a test main loop
 * that the test pumps by hand. SetUp installs the loop and registers the driver before it builds
 * the model; TearDown disconnects and lets background work end before it drops the model and the
 * main actor. The in-memory secrets and the confirmer go to each model that makeModel builds, so
 * models made within one test share them. Both keep their records under a mutex, so a test can
 * read them while another thread calls in.
 */
#include "OrvelUI/Models/tests/Workspace/WorkspaceFixture.h"

#include <sqlite3.h>

#include <cstdlib>
#include <thread>

#include "OrvelDriverKit/DriverRegistry.h"
#include "OrvelDriverSQLite/SQLiteDriver.h"
#include "OrvelPlatform/Task.h"
#include "OrvelPlatform/testing/Patience.h"

namespace orvel::testing {
namespace fs = std::filesystem;

std::optional<std::string> ScriptedSecrets::readPassword(KeychainService::SecretKind kind, const Uuid& profileID) {
  std::chrono::milliseconds delay{0};
  {
    // The read is recorded before the wait, so readsOf reports it while the caller is still held
    // up. The lock is released before the sleep, so a slow profile does not block reads of the
    // others.
    std::lock_guard lock(mutex_);
    reads_.emplace_back(profileID, kind);
    if (auto it = delays_.find(profileID); it != delays_.end()) delay = it->second;
  }
  std::this_thread::sleep_for(delay);
  std::lock_guard lock(mutex_);
  // Looked up only after the delay, so a secret saved or deleted during the wait decides the
  // answer.
  auto it = secrets_.find({static_cast<int>(kind), profileID});
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

bool ScriptedSecrets::savePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID) {
  std::lock_guard lock(mutex_);
  secrets_[{static_cast<int>(kind), profileID}] = secret;
  return true;
}

void ScriptedSecrets::deleteSecrets(const Uuid& profileID) {
  std::lock_guard lock(mutex_);
  // The key is (kind, profile), so matching its second half removes the secrets of every kind.
  std::erase_if(secrets_, [&](const auto& entry) { return entry.first.second == profileID; });
}

std::optional<std::string> ScriptedSecrets::stored(KeychainService::SecretKind kind, const Uuid& profileID) {
  std::lock_guard lock(mutex_);
  auto it = secrets_.find({static_cast<int>(kind), profileID});
  if (it == secrets_.end()) return std::nullopt;
  return it->second;
}

std::vector<KeychainService::SecretKind> ScriptedSecrets::readsOf(const Uuid& profileID) {
  std::lock_guard lock(mutex_);
  std::vector<KeychainService::SecretKind> kinds;
  for (const auto& [id, kind] : reads_) {
    if (id == profileID) kinds.push_back(kind);
  }
  return kinds;
}

void ScriptedSecrets::slowDownReads(const Uuid& profileID, std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  delays_[profileID] = delay;
}

bool ScriptedConfirmer::confirm(const DangerLevel& level, const std::string& sql) {
  std::lock_guard lock(mutex_);
  questions_.emplace_back(level, sql);
  return answer.load();
}

std::vector<std::pair<DangerLevel, std::string>> ScriptedConfirmer::questions() {
  std::lock_guard lock(mutex_);
  return questions_;
}

void WorkspaceTest::SetUp() {
  loop = TestMainLoop::install();
  DriverRegistry::registerDriver<SQLiteDriver>();
  dir = fs::temp_directory_path() / ("orvel-workspace-" + Uuid::random().string());
  // Makes both the folder and its data subfolder; the store file lies inside too, so TearDown
  // removes everything with one remove_all.
  fs::create_directories(dir / "data");
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  storePath = (dir / "store.sqlite").string();
  QueryService::setConfirmsDataDeletion(true);
  model = makeModel();
}

void WorkspaceTest::TearDown() {
  if (model) model->connection().disconnect();
  settle();
  ConnectionManager::shared().closeAll();
  model.reset();
  // These hooks are set through static calls and would outlive the fixture, so the next test must
  // not inherit them.
  QueryService::setHistorySink(nullptr);
  QueryService::setDangerConfirmer(nullptr);
  WorkspaceDataSources::setDataSourceWriteConfirmer(nullptr);
  MainActor::uninstall();
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

std::shared_ptr<WorkspaceViewModel> WorkspaceTest::makeModel() {
  WorkspaceServices services;
  services.secrets = secrets;
  services.dangerConfirmer = confirmer;
  return WorkspaceViewModel::make(storePath, services);
}

void WorkspaceTest::execute(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  // The message is copied before SQLite frees it, and the database is closed before the assertion,
  // because a failing ASSERT returns from the function at once.
  std::string error = message ? message : "";
  sqlite3_free(message);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << error;
}

std::string WorkspaceTest::makeDatabase(const std::string& name, const std::string& sql) {
  auto file = (dir / name).string();
  execute(file, sql);
  return file;
}

ConnectionProfile WorkspaceTest::sqliteProfile(const std::string& file, const std::string& name) {
  ConnectionProfile profile;
  profile.id = Uuid::random();
  profile.driverID = "sqlite";
  profile.name = name;
  profile.filePath = file;
  profile.createdAt = std::chrono::system_clock::now();
  return profile;
}

void WorkspaceTest::connect(const ConnectionProfile& profile) {
  bool finished = false;
  // The callback carries no result: it marks the end of the attempt, whether it connected or not.
  model->connection().connect(profile, false, [&] { finished = true; });
  ASSERT_TRUE(pump([&] { return finished; }));
}

bool WorkspaceTest::pump(const std::function<bool()>& done) { return loop->runUntil(done, orvel::testing::kPatience); }

void WorkspaceTest::settle() {
  // A finished task may post to the main loop, and what runs there may start new work, so a round
  // counts as quiet only when no work is left and the loop then had nothing to run. With 50 rounds
  // of 20 ms the waits add up to about one second, after which it returns without failing the
  // test.
  for (int i = 0; i < 50; ++i) {
    loop->runPending();
    if (waitForDetachedWork(std::chrono::milliseconds(20)) && loop->runPending() == 0) return;
  }
}

}  // namespace orvel::testing
