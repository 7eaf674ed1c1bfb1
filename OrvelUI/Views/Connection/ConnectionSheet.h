#pragma once
// The connection sheet: first the engine, then its form (name, group, environment; the
// file or the server, user, password and database; TLS; SSH; the engine's own fields).
// Test runs the caller's test off the main thread and lists each step with its time and
// the failure; closing the sheet drops a test still running. Save validates, hands the
// profile and the typed secrets to the caller and closes only when the caller reports
// success, so a failure keeps the typed input on screen. Passwords never leave the form
// except through those two calls.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "OrvelCore/ConnectionManager.h"
#include "OrvelUI/Models/Connection/ConnectionSheetState.h"

class QCheckBox;
class QComboBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace orvel {

class ConnectionSheet : public QDialog {
  Q_OBJECT

 public:
  using TestDone = std::function<void(ConnectionTestReport)>;
  using SaveDone = std::function<void(std::optional<std::string>)>;
  using Test = std::function<void(const ConnectionProfile&, const ConnectionSecrets&, TestDone)>;
  using Save = std::function<void(const ConnectionProfile&, const ConnectionSecrets&, SaveDone)>;

  enum class TestState { idle, testing, done };

  ConnectionSheet(std::optional<ConnectionProfile> profile, std::vector<DriverID> availableDrivers,
                  std::int64_t nextSortOrder, Test onTest, Save onSave, QWidget* parent);
  ~ConnectionSheet() override;

  const ConnectionSheetState& state() const { return state_; }
  TestState testState() const { return testState_; }
  const std::optional<ConnectionTestReport>& lastReport() const { return lastReport_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildEngineStep();
  void buildFormStep();
  void showForm();
  void readForm();
  void writeForm();
  void updateRows();
  void runTest();
  void save();
  void showError(const QString& text);
  void showReport(const ConnectionTestReport& report);
  void fitReport();
  QLineEdit* line(const char* name, QFormLayout* form, const QString& label, bool secret = false);
  QWidget* withBrowse(QLineEdit* field, bool saving);
  // The accessible name of a path field and of its Choose button.
  void nameFileField(QLineEdit* field, const QString& name);

  ConnectionSheetState state_;
  Test onTest_;
  Save onSave_;
  TestState testState_ = TestState::idle;
  std::optional<ConnectionTestReport> lastReport_;
  // Set to false when the sheet goes, so a late test result is dropped.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  int testGeneration_ = 0;

  QStackedWidget* steps_ = nullptr;
  QListWidget* engines_ = nullptr;
  QLabel* formTitle_ = nullptr;
  QFormLayout* general_ = nullptr;
  QFormLayout* server_ = nullptr;
  QFormLayout* tls_ = nullptr;
  QFormLayout* sshForm_ = nullptr;
  QGroupBox* serverBox_ = nullptr;
  QGroupBox* tlsBox_ = nullptr;
  QGroupBox* sshBox_ = nullptr;
  QLineEdit *name_, *group_, *file_, *host_, *port_, *user_, *password_, *database_;
  QLineEdit *ca_, *clientCert_, *clientKey_;
  QLineEdit *sshHost_, *sshPort_, *sshUser_, *sshPassword_, *sshKey_, *sshPassphrase_;
  QLineEdit *mongoURI_, *mongoHosts_, *mongoReplicaSet_, *mongoAuthSource_, *esAPIKey_;
  QWidget *fileRow_, *caRow_, *clientCertRow_, *clientKeyRow_, *sshKeyRow_, *mongoURIRow_;
  QComboBox *environment_, *tlsMode_, *sshAuth_;
  QCheckBox *createFile_, *esAPIKeyEnabled_;
  QListWidget* report_ = nullptr;
  QLabel* reportError_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton *back_, *test_, *save_, *cancel_;
};

}  // namespace orvel
