#pragma once
// The saved queries panel: the open profile's queries and the global ones by folder,
// filtered by a search text; open (which closes the panel), rename in place, delete
// (asked first), and saving the active SQL editor's text, per connection or for all. A
// failed save says why and keeps the form. The panel keeps its own copy of the list,
// reloaded on appearance and after each of its own changes.
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;

namespace orvel {

class SavedQueriesView : public QWidget {
  Q_OBJECT

 public:
  // `groupID`: the pane that shows the panel.
  SavedQueriesView(std::shared_ptr<WorkspaceViewModel> model, std::string groupID, std::function<void()> onClose,
                   QWidget* parent = nullptr);

  // Filtered by the search text (name, else text, ignoring case) and grouped by folder,
  // the group without folder first, folders in ordinal order.
  std::vector<std::pair<std::optional<std::string>, std::vector<SavedQuery>>> grouped() const;
  QTreeWidget* tree() const { return tree_; }
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void redraw();
  void addRow(QTreeWidgetItem* section, const SavedQuery& query);
  void save();
  // The text Save stores: the active SQL editor's, or, while the panel itself is in front,
  // that of the nearest editor tab before it in its pane (the one the user came from).
  std::optional<std::string> currentSQL() const;

  std::shared_ptr<WorkspaceViewModel> model_;
  std::string groupID_;
  std::function<void()> onClose_;
  std::vector<SavedQuery> queries_;
  QLineEdit* search_ = nullptr;
  QStackedWidget* body_;
  QTreeWidget* tree_;
  QWidget* form_;
  QLineEdit* draftName_;
  QLineEdit* draftFolder_;
  QCheckBox* draftGlobal_;
  QPushButton* saveButton_;
  QPushButton* showForm_;
  QLabel* saveError_;
};

}  // namespace orvel
