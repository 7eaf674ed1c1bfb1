#pragma once
// The query history panel: the executed statements of the open connection's profile,
// newest first, a page of 100 at a time with the next page loaded when the list is
// scrolled to its end; a search that the store applies; a statement reopened in a new
// tab; and Clear All, asked first. All list state lives in the workspace model.
#include <QWidget>
#include <functional>
#include <memory>

#include "OrvelPlatform/Signal.h"
#include "OrvelUI/Models/Workspace/WorkspaceViewModel.h"

class QLineEdit;
class QListWidget;
class QPushButton;
class QStackedWidget;

namespace orvel {

class HistoryView : public QWidget {
  Q_OBJECT

 public:
  HistoryView(std::shared_ptr<WorkspaceViewModel> model, std::function<void()> onClose, QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  // Loads the next page when the loader row is in sight.
  void loadMoreIfAtEnd();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void redraw();
  // Each row as tall as its contents at the list's width.
  void fitRowHeights();
  QWidget* makeRow(const QueryHistoryEntry& entry);

  std::shared_ptr<WorkspaceViewModel> model_;
  QLineEdit* search_ = nullptr;
  QStackedWidget* body_;
  QListWidget* list_;
  QPushButton* clear_;
  ScopedConnection watch_;
  bool redrawPending_ = false;
};

}  // namespace orvel
