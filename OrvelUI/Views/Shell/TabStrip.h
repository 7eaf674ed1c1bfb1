#pragma once
// The strip above a pane's content: the pane's number while the window has two or more
// panes, a scrolling row of tab chips, a divider and the two split buttons. A chip shows
// its tab's icon, title and close button, activates its tab when clicked, offers a
// context menu and can be dragged onto any pane. Every close asks first when the tabs it
// closes hold unsaved changes.
#include <QAbstractButton>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "OrvelUI/Models/Workspace/WorkspaceTab.h"

#include "OrvelUI/Views/Common/WindowContext.h"

class QHBoxLayout;
class QLabel;
class QMenu;
class QMenu;
class QScrollArea;
class QToolButton;

namespace orvel {

class HoverHighlight;
class SharedIconButton;

// The drag payload of a chip: the pane's id, "::" and the tab's id.
std::string tabDragPayload(const std::string& groupID, const std::string& tabID);

class TabChip : public QWidget {
  Q_OBJECT

 public:
  TabChip(WindowContext window, WorkspaceTab tab, std::string groupID, bool active, QWidget* parent = nullptr);

  const WorkspaceTab& tab() const { return tab_; }
  bool isActive() const { return active_; }
  QAbstractButton* closeButton() const;
  QString title() const;
  // The chip's context menu, as a right click shows it.
  std::unique_ptr<QMenu> makeContextMenu();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void close();
  void closeOthers();
  void closeAll();
  void moveToNewWindow();

  WindowContext window_;
  WorkspaceTab tab_;
  std::string groupID_;
  bool active_;
  QLabel* title_;
  SharedIconButton* close_;
  QPoint pressPosition_;
  bool pressed_ = false;
};

class TabStrip : public QWidget {
  Q_OBJECT

 public:
  TabStrip(WindowContext window, std::string groupID, QWidget* parent = nullptr);
  // Rebuilds the chips when what they show changed.
  void refresh();

  std::vector<TabChip*> chips() const { return chips_; }
  TabChip* chip(const std::string& tabID) const;
  // None while the window has a single pane.
  QLabel* paneBadge() const;
  QAbstractButton* splitRightButton() const;
  QAbstractButton* splitDownButton() const;
  // The menu of all tabs, shown while some do not fit.
  QToolButton* overflowButton() const { return overflow_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void fillOverflowMenu(QMenu* menu);
  void updateOverflow();
  void showSplitShortcut();

  WindowContext window_;
  std::string groupID_;
  QLabel* badge_;
  QScrollArea* scroll_;
  QWidget* chipRow_;
  QHBoxLayout* chipLayout_;
  std::vector<TabChip*> chips_;
  QToolButton* overflow_;
  SharedIconButton* splitRight_;
  SharedIconButton* splitDown_;
  std::string shownSignature_;
};

}  // namespace orvel
