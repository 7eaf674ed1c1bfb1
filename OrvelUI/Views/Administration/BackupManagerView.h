#pragma once
// The backup tool tab: the backups of the window's connection, newest first, with New
// Backup, Restore, Delete, Show in Files, Refresh and Close. Restoring and deleting ask
// first; a restore shows its progress and a Stop button, then one line of outcome and,
// for a SQL backup, the statements that failed.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Administration/BackupProgress.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace orvel {

class BackupProgressRow;
class BackupSheet;

class BackupManagerView : public QWidget {
  Q_OBJECT

 public:
  BackupManagerView(std::shared_ptr<WorkspaceViewModel> model, std::function<void()> onClose,
                    QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  QToolButton* button(const char* objectName) const;
  QLabel* statusLabel() const { return status_; }
  QPlainTextEdit* failuresView() const { return failures_; }
  QPushButton* stopButton() const { return stop_; }
  bool isRestoring() const { return restoring_; }
  // The new-backup sheet while it is shown.
  BackupSheet* newBackupSheet() const;
  // Asked before a restore or delete; tests answer it. By default a question box.
  std::function<bool(const QString& question, const QString& action)> confirm;

  // Reads the catalogue, then opens the sheet over what it holds now.
  void newBackup();
  void openBackupSheet();
  void restoreSelected();
  void deleteSelected();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::optional<BackupFile> selectedFile() const;
  QString restoreQuestion(const BackupFile& file) const;
  void refresh();
  void showOutcome(const WorkspaceAdministration::RestoreOutcome& outcome);
  void showLeftOut(const QString& backup, const std::vector<std::string>& leftOut);

  std::shared_ptr<WorkspaceViewModel> model_;
  std::function<void()> onClose_;
  std::optional<std::string> selection_;
  bool restoring_ = false;
  bool stoppable_ = false;
  std::shared_ptr<BackupProgress> progress_ = std::make_shared<BackupProgress>();
  QStackedWidget* content_;
  QListWidget* list_;
  QWidget* statusBar_;
  BackupProgressRow* progressRow_;
  QLabel* status_;
  QPlainTextEdit* failures_;
  QPushButton* stop_;
  // Cleared by Qt as the sheet goes, also when it goes with this view: a handler of its
  // destruction would run after this view's own destructor.
  QPointer<BackupSheet> sheet_;
  bool readingCatalogue_ = false;
  ScopedConnection watch_;
};

}  // namespace orvel
