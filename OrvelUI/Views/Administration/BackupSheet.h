#pragma once
// The "New Backup" sheet, for SQL sessions (schema objects, with the structure and data
// choices) and for document, search and vector sessions (collections). It edits a
// BackupSheetState; "Create" hands the name and the chosen items to `create`, which runs
// the backup off the main thread, reports progress into the sheet's BackupProgress and
// answers with none on success (the sheet then closes) or the failure's text (shown in
// red; the sheet stays open). A success with a note (what the backup left out) keeps the
// sheet open on the note. While a backup runs, Cancel (or Escape) asks it to stop at its
// next statement, and the sheet stays until it has.
#include <QDialog>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrvelUI/Models/Administration/BackupProgress.h"
#include "OrvelUI/Models/Administration/BackupSheetState.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace orvel {

class BackupProgressRow;

class BackupSheet : public QDialog {
  Q_OBJECT

 public:
  // One offered item as the list shows it.
  struct Item {
    std::string id;
    QString title;
    QString kindWord;  // "table", "view", … (empty for collections)
    QString symbol;    // icon name
  };
  // (failure, note): a failure's text, or on success what the user should know.
  using Done = std::function<void(std::optional<std::string> failure, std::optional<std::string> note)>;
  using Create = std::function<void(const BackupSheetState& state, std::shared_ptr<BackupProgress> progress, Done done)>;

  // Asked before a backup starts; false leaves the sheet as it is.
  using ProceedCheck = std::function<bool(const BackupSheetState& state)>;

  BackupSheet(BackupSheetState state, std::vector<Item> items, Create create, QWidget* parent = nullptr);
  void setProceedCheck(ProceedCheck check) { proceedCheck_ = std::move(check); }

  const BackupSheetState& state() const { return state_; }
  QLineEdit* nameField() const { return name_; }
  QListWidget* list() const { return list_; }
  QPushButton* createButton() const { return create_; }
  QPushButton* cancelButton() const { return cancel_; }
  // Stops a running backup instead of closing.
  void reject() override;
  QLabel* statusLabel() const { return status_; }
  QCheckBox* structureToggle() const { return structure_; }
  QCheckBox* dataToggle() const { return data_; }
  const std::shared_ptr<BackupProgress>& progress() const { return progress_; }

 private:
  void refresh();
  void start();

  BackupSheetState state_;
  Create createAction_;
  ProceedCheck proceedCheck_;
  std::shared_ptr<BackupProgress> progress_ = std::make_shared<BackupProgress>();
  QLineEdit* name_;
  QCheckBox* structure_ = nullptr;
  QCheckBox* data_ = nullptr;
  QListWidget* list_;
  BackupProgressRow* progressRow_;
  QLabel* status_;
  QPushButton* cancel_;
  QPushButton* create_;
  bool noted_ = false;  // a backup was made and its note is shown
};

}  // namespace orvel
