#pragma once
// A main window over a workspace model of its own: a store and settings file in a
// temporary folder, secrets in memory, real SQLite database files, and known hosts of
// the test's own.
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <QAbstractButton>
#include <QMessageBox>

#include "OrvelStore/ConnectionSecrets.h"
#include "OrvelTunnel/KnownHostsStore.h"
#include "OrvelUI/Views/Shell/WorkspaceView.h"
#include "ViewTestSupport.h"

namespace orvel::testing {

class MemorySecrets : public SecretsProvider {
 public:
  std::optional<std::string> readPassword(KeychainService::SecretKind kind, const Uuid& profileID) override;
  bool savePassword(const std::string& secret, KeychainService::SecretKind kind, const Uuid& profileID) override;
  void deleteSecrets(const Uuid& profileID) override;

 private:
  std::mutex mutex_;
  std::map<std::pair<int, Uuid>, std::string> secrets_;
};

class WindowShellTest : public ViewTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A SQLite file in the temporary folder after running `sql` in it.
  std::string makeDatabase(const std::string& name, const std::string& sql);
  // Opens the file through the window and waits for the attempt to end.
  void openDatabase(const std::string& file);
  // Saves a profile through the model and waits for the profile list to hold it.
  void saveProfile(const ConnectionProfile& profile);
  // Runs the window's pending redraws and events.
  void settle();
  // The window-modal message box or dialog with this object name, when shown.
  template <class T = QWidget>
  T* shown(const char* objectName) {
    for (auto* w : view->findChildren<T*>(QString::fromLatin1(objectName)))
      if (w->isVisible()) return w;
    return nullptr;
  }
  static QAbstractButton* button(QWidget* in, const QString& text);

  std::filesystem::path dir;
  std::unique_ptr<UserDefaults> defaults;
  std::unique_ptr<KnownHostsStore> knownHosts;
  std::shared_ptr<MemorySecrets> secrets = std::make_shared<MemorySecrets>();
  // Set before SetUp: the model keeps its secrets in the system keychain instead.
  bool useSystemKeychain = false;
  std::shared_ptr<WorkspaceViewModel> model;
  std::unique_ptr<WorkspaceView> view;
  int updateChecks = 0;
};

}  // namespace orvel::testing
