#pragma once
// The main panel of a window connected to a key-value store: the keys matching a glob
// pattern, page by page, with their types; the database picker; the detail pane of the
// selected key; deleting a key after a confirmation that shows the command; creating a
// string key in the new-key sheet. A view over KeyValueBrowserState: every read, write
// and database switch goes through the actions its creator supplies.
#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/KeyValue/KeyValueBrowserState.h"

class QComboBox;
class QLineEdit;
class QMessageBox;
class QPushButton;
class QStackedWidget;
class QTreeView;

namespace orvel {

class KeyValueDetailView;
class KeyValueEmptyState;
class KeyValueKeyListModel;
class NewKeyValueSheet;

class KeyValueBrowserView : public QWidget {
  Q_OBJECT

 public:
  // Scans the initial database with an empty pattern at once.
  KeyValueBrowserView(KeyValueCapabilities capabilities, int initialDatabase, KeyValueBrowserActions actions,
                      QWidget* parent = nullptr);
  ~KeyValueBrowserView() override;

  const std::shared_ptr<KeyValueBrowserState>& state() const { return state_; }

  // None without numbered databases.
  QComboBox* databasePicker() const { return database_; }
  QLineEdit* patternField() const { return pattern_; }
  QPushButton* scanButton() const { return scan_; }
  // None without write access.
  QPushButton* newKeyButton() const { return newKey_; }
  QTreeView* keyList() const { return list_; }
  QPushButton* loadMoreButton() const { return loadMore_; }
  // The key list pane's page: the progress indicator, "Scan failed", the list or "No keys".
  QWidget* keyListPage() const;
  // The empty state the key list pane shows, or none while it shows something else.
  KeyValueEmptyState* keyListEmptyState() const;
  // None while no key was ever selected; kept (and reused) from then on.
  KeyValueDetailView* detailView() const { return detail_; }
  // True while the detail pane shows "Select a key".
  bool showsSelectPrompt() const;
  QMessageBox* deleteAlert() const { return deleteAlert_; }
  NewKeyValueSheet* newKeySheet() const { return sheet_; }
  // The trash column of the key list (none without write access).
  static constexpr int trashColumn = 2;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showEntries();
  void showListPage();
  void showSelection();
  void showDetail();
  void showLoading();
  void showDatabase();
  void showDeleteAlert();
  void showNewKeySheet();

  std::shared_ptr<KeyValueBrowserState> state_;
  ScopedConnection watch_;
  KeyValueKeyListModel* model_;
  QComboBox* database_ = nullptr;
  QLineEdit* pattern_;
  QPushButton* scan_;
  QPushButton* newKey_ = nullptr;
  QStackedWidget* listStack_;
  QWidget* progressPage_;
  KeyValueEmptyState* scanFailed_;
  QWidget* listPage_;
  KeyValueEmptyState* noKeys_;
  QTreeView* list_;
  QPushButton* loadMore_;
  QStackedWidget* detailStack_;
  KeyValueEmptyState* selectPrompt_;
  KeyValueDetailView* detail_ = nullptr;
  QMessageBox* deleteAlert_ = nullptr;
  NewKeyValueSheet* sheet_ = nullptr;
  bool updatingSelection_ = false;
};

}  // namespace orvel
