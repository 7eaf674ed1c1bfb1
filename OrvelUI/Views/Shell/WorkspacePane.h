#pragma once
// The editor area: rows of panes stacked from top to bottom (each at least 140 points
// high), each row holding panes side by side (each at least 320 points wide), every divider
// draggable and double-clickable (ResizableSplit). A pane shows its tab strip, a divider
// and its active tab; a click anywhere in it focuses it, and a dragged tab dropped on it
// moves into it or splits a new pane off one of its edges.
#include <QPointF>
#include <QSizeF>
#include <QWidget>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "OrvelUI/Models/Workspace/WorkspaceTypes.h"

#include "OrvelUI/Views/Common/WindowContext.h"
#include "OrvelUI/Views/Shell/ResizableSplit.h"

class QStackedLayout;

namespace orvel {

class TabStrip;

// Where a drop at `location` (pane coordinates, origin top left) lands on a pane of
// `size`: the top 44 points (the tab strip) always mean the pane itself; otherwise the
// outer 12 % of the width split left or right, then the outer 12 % of the height split
// up or down. The horizontal bands win in the corners.
DropZone dropZone(QPointF location, QSizeF size);

class WorkspacePane : public QWidget {
  Q_OBJECT

 public:
  static constexpr int minimumWidth = 320;

  WorkspacePane(WindowContext window, std::string groupID, QWidget* parent = nullptr);
  const std::string& groupID() const { return groupID_; }
  void refresh();

  TabStrip* tabStrip() const { return strip_; }
  // The active tab's view; none while the pane shows no tab.
  QWidget* tabContent() const { return content_; }
  bool showsFocusBar() const;
  bool showsDropHighlight() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  WindowContext window_;
  std::string groupID_;
  TabStrip* strip_;
  QStackedLayout* contentStack_;
  QWidget* content_ = nullptr;
  std::string contentTabID_;
  bool contentShown_ = false;
  QWidget* focusBar_;
  QWidget* dropHighlight_;
};

class WorkspacePaneContainer : public QWidget {
  Q_OBJECT

 public:
  static constexpr int minimumRowHeight = 140;
  static constexpr int dividerExtent = 6;

  WorkspacePaneContainer(WindowContext window, QWidget* parent = nullptr);
  // Rebuilds the splits when the rows or their panes changed, then refreshes each pane.
  void refresh();

  WorkspacePane* pane(const std::string& groupID) const;
  // Rows, top to bottom, of panes, left to right, as shown.
  std::vector<std::vector<WorkspacePane*>> rows() const;
  ResizableSplit* rowSplit() const { return rowSplit_; }

 private:
  using Layout = std::vector<std::pair<std::string, std::vector<std::string>>>;
  WindowContext window_;
  ResizableSplit* rowSplit_ = nullptr;
  Layout shownLayout_;
  bool built_ = false;
  std::map<std::string, WorkspacePane*> panes_;
};

}  // namespace orvel
