#pragma once
// A workspace model over a real store file in a temporary folder, with scripted secrets
// and a scripted danger confirmer, and helpers for real SQLite database files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "OrvelPlatform/MainActor.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

namespace orvel::testing {

// Secrets kept in memory; every read is recorded.
class ScriptedSecrets : public SecretsProvider {
 public:
  std::optional<std::string> readPassword(KeychainService::SecretKind kind, const Uuid& profileID) override;
  bool savePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID) override;
  void deleteSecrets(const Uuid& profileID) override;

  std::optional<std::string> stored(KeychainService::SecretKind kind, const Uuid& profileID);
  std::vector<KeychainService::SecretKind> readsOf(const Uuid& profileID);
  // Each read of this profile waits this long first (to catch a copy still running).
  void slowDownReads(const Uuid& profileID, std::chrono::milliseconds delay);

 private:
  std::mutex mutex_;
  std::map<std::pair<int, Uuid>, std::string> secrets_;
  std::vector<std::pair<Uuid, KeychainService::SecretKind>> reads_;
  std::map<Uuid, std::chrono::milliseconds> delays_;
};

// Answers every question with `answer`; records what was asked.
class ScriptedConfirmer : public DangerConfirmer {
 public:
  bool confirm(const DangerLevel& level, const std::string& sql) override;
  std::vector<std::pair<DangerLevel, std::string>> questions();
  std::atomic<bool> answer{true};

 private:
  std::mutex mutex_;
  std::vector<std::pair<DangerLevel, std::string>> questions_;
};

class WorkspaceTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A model over the fixture's store file.
  std::shared_ptr<WorkspaceViewModel> makeModel();
  // Creates a SQLite file in the temporary folder running `sql` in it; returns its path.
  std::string makeDatabase(const std::string& name, const std::string& sql);
  void execute(const std::string& file, const std::string& sql);
  // A stored profile of a SQLite file.
  ConnectionProfile sqliteProfile(const std::string& file, const std::string& name = "Local");
  // Connects the model to `profile` and waits for the attempt to end.
  void connect(const ConnectionProfile& profile);
  bool pump(const std::function<bool()>& done);
  void settle();  // runs the main loop until background work has ended

  std::filesystem::path dir;
  std::string storePath;
  std::shared_ptr<TestMainLoop> loop;
  std::shared_ptr<ScriptedSecrets> secrets = std::make_shared<ScriptedSecrets>();
  std::shared_ptr<ScriptedConfirmer> confirmer = std::make_shared<ScriptedConfirmer>();
  std::shared_ptr<WorkspaceViewModel> model;
};

}  // namespace orvel::testing
