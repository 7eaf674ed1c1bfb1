/*
 * Turns the model's tab groups into rows of panes and sends tab drops back to the model. The
 * container's refresh compares the model's rows with the layout it built last, rebuilds the splits
 * only when they differ, and then refreshes the panes it holds; each of them refreshes its strip
 * and either swaps or updates its content. A drag runs the other way: the pane writes its group
 * into the window state as drop target, and the next refresh draws the highlight from there. A
 * drop hands the tab, the group and the zone to the model, and the new arrangement comes back
 * through refresh.
 */
#include "OrvelUI/Views/Shell/WorkspacePane.h"

#include <QDragEnterEvent>
#include <QFrame>
#include <QMimeData>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelUI/Views/Shell/TabContentView.h"
#include "OrvelUI/Views/Shell/TabStrip.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {
constexpr qreal tabStripBand = 44;
constexpr qreal edgeFraction = 0.12;
constexpr int focusBarHeight = 2;

// The highlight over a pane under a dragged tab; it never takes the pointer.
class DropHighlight : public QWidget {
 public:
  explicit DropHighlight(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName("dropHighlight");
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor accent = OrvelTheme::accent().resolve(this);
    QColor fill = accent;
    fill.setAlphaF(0.16f);
    painter.setPen(QPen(accent, 2));
    painter.setBrush(fill);
    // The pen is 2 wide and centred on the outline, so insetting by 1 on each side keeps the whole
    // stroke inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 4, 4);
  }
};
}  // namespace

DropZone dropZone(QPointF location, QSizeF size) {
  if (location.y() < tabStripBand) return DropZone::center;
  // A side of 1 or less is not divided by, which also covers zero; the coordinate then stands for
  // the fraction itself and is clamped. In a pane of 1000 by 600, a drop at (100, 300) gives fx
  // 0.1 and lands left, (900, 590) gives fx 0.9 and lands right although fy is 0.98, and (500, 60)
  // gives fy 0.1 and lands on top.
  qreal fx = size.width() > 1 ? location.x() / size.width() : location.x();
  qreal fy = size.height() > 1 ? location.y() / size.height() : location.y();
  fx = std::clamp(fx, 0.0, 1.0);
  fy = std::clamp(fy, 0.0, 1.0);
  if (fx < edgeFraction) return DropZone::left;
  if (fx > 1 - edgeFraction) return DropZone::right;
  if (fy < edgeFraction) return DropZone::top;
  if (fy > 1 - edgeFraction) return DropZone::bottom;
  return DropZone::center;
}

// ---- One pane -------------------------------------------------------------------------

WorkspacePane::WorkspacePane(WindowContext window, std::string groupID, QWidget* parent)
    : QWidget(parent), window_(std::move(window)), groupID_(std::move(groupID)) {
  setObjectName("workspacePane");
  setAcceptDrops(true);
  setMinimumWidth(minimumWidth);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  strip_ = new TabStrip(window_, groupID_, this);
  layout->addWidget(strip_);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Plain);
  layout->addWidget(divider);
  auto* host = new QWidget(this);
  contentStack_ = new QStackedLayout(host);
  layout->addWidget(host, 1);

  // The focus bar and the highlight stay out of the layout, since they lie over the strip and the
  // content; resizeEvent gives them their geometry.
  focusBar_ = new QWidget(this);
  focusBar_->setObjectName("focusBar");
  focusBar_->setAttribute(Qt::WA_TransparentForMouseEvents);
  focusBar_->setAutoFillBackground(true);
  dropHighlight_ = new DropHighlight(this);
  dropHighlight_->hide();
}

// Both queries ask for visibility relative to the pane, so they answer correctly even while the
// window itself is not on screen.
bool WorkspacePane::showsFocusBar() const { return focusBar_->isVisibleTo(this); }
bool WorkspacePane::showsDropHighlight() const { return dropHighlight_->isVisibleTo(this); }

void WorkspacePane::refresh() {
  const auto& model = *window_.model;
  auto group = model.tabs().group(groupID_);
  strip_->refresh();

  // The active tab's view is built anew only when the pane shows another tab.
  std::string activeID = group && group->activeTabID ? *group->activeTabID : "";
  auto tab = model.tabs().tab(activeID);
  bool shown = tab.has_value();
  // The third test catches a tab whose ID stays the same while its entry in the model appears or
  // goes away. Without a group or an active tab the ID is empty and makeTabContent is given no
  // tab.
  if (!content_ || activeID != contentTabID_ || shown != contentShown_) {
    QWidget* next = makeTabContent(window_, tab, groupID_, this);
    contentStack_->addWidget(next);
    contentStack_->setCurrentWidget(next);
    if (content_) {
      contentStack_->removeWidget(content_);
      // Deletion waits for the event loop, so an event handler inside the old view that led to
      // this refresh can still return into a living object.
      content_->deleteLater();
    }
    content_ = next;
    contentTabID_ = activeID;
    contentShown_ = shown;
  } else {
    refreshTabContent(content_, window_, tab, groupID_);
  }

  // With a single pane no focus bar is ever shown.
  bool focused = model.tabs().focusedGroupID() == groupID_ && model.tabs().groups().size() > 1;
  QPalette palette = focusBar_->palette();
  palette.setColor(QPalette::Window, OrvelTheme::accent().resolve(this));
  focusBar_->setPalette(palette);
  focusBar_->setVisible(focused);
  // The order of the two raises matters: the highlight comes last and so covers the focus bar as
  // well.
  focusBar_->raise();
  dropHighlight_->setVisible(window_.state.dropTargetGroup() == groupID_);
  dropHighlight_->raise();
}

void WorkspacePane::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  focusBar_->setGeometry(0, 0, width(), focusBarHeight);
  dropHighlight_->setGeometry(rect());
}

void WorkspacePane::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasText()) return event->ignore();
  event->acceptProposedAction();
  window_.state.setDropTargetGroup(groupID_);
}

void WorkspacePane::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasText()) return event->ignore();
  event->acceptProposedAction();
}

void WorkspacePane::dragLeaveEvent(QDragLeaveEvent*) {
  // A neighbour that already took the highlight keeps it.
  if (window_.state.dropTargetGroup() == groupID_) window_.state.setDropTargetGroup(std::nullopt);
}

void WorkspacePane::dropEvent(QDropEvent* event) {
  // Cleared before the text is checked, so that a refused drop does not leave the highlight
  // standing either.
  window_.state.setDropTargetGroup(std::nullopt);
  QString text = event->mimeData()->text();
  if (!event->mimeData()->hasText() || text.isEmpty()) return event->ignore();
  // Only the first of several dropped texts counts.
  QString first = text.split(QLatin1Char('\n')).first();
  event->acceptProposedAction();
  window_.model->tabs().dropTab(first.toStdString(), groupID_, dropZone(event->position(), QSizeF(size())));
}

// ---- All panes ------------------------------------------------------------------------

WorkspacePaneContainer::WorkspacePaneContainer(WindowContext window, QWidget* parent)
    : QWidget(parent), window_(std::move(window)) {
  setObjectName("paneContainer");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

WorkspacePane* WorkspacePaneContainer::pane(const std::string& groupID) const {
  auto it = panes_.find(groupID);
  return it == panes_.end() ? nullptr : it->second;
}

std::vector<std::vector<WorkspacePane*>> WorkspacePaneContainer::rows() const {
  std::vector<std::vector<WorkspacePane*>> result;
  for (const auto& [rowID, groupIDs] : shownLayout_) {
    std::vector<WorkspacePane*> row;
    for (const auto& id : groupIDs) {
      // A group ID in the layout that got no pane is skipped, so a row can come out shorter than
      // its list of IDs, or empty.
      if (auto* p = pane(id)) row.push_back(p);
    }
    result.push_back(row);
  }
  return result;
}

void WorkspacePaneContainer::refresh() {
  const auto& model = *window_.model;
  Layout layout;
  for (const auto& row : model.tabs().layoutRows()) layout.emplace_back(row.id, row.groupIDs);
  // The flag is needed for a first refresh with no rows: that layout equals the initial empty one,
  // and without the flag no split would be made.
  if (!built_ || layout != shownLayout_) {
    // Panes that stay keep their widgets (and their tab views); the splits start again
    // from equal shares.
    std::map<std::string, WorkspacePane*> kept;
    for (auto& [id, p] : panes_) {
      // Each pane is detached before the old split is deleted; as a child of that split it would
      // be destroyed along with it.
      p->setParent(nullptr);
      kept[id] = p;
    }
    panes_.clear();
    if (rowSplit_) rowSplit_->deleteLater();
    rowSplit_ = new ResizableSplit(Qt::Vertical, minimumRowHeight, dividerExtent, this);
    rowSplit_->setObjectName("rowSplit");
    for (const auto& [rowID, groupIDs] : layout) {
      auto* row = new ResizableSplit(Qt::Horizontal, WorkspacePane::minimumWidth, dividerExtent, rowSplit_);
      row->setObjectName("paneRow");
      row->setMinimumHeight(minimumRowHeight);
      for (const auto& id : groupIDs) {
        // A pane id without its model entry leaves an empty slot.
        if (!model.tabs().group(id)) continue;
        WorkspacePane* p = kept.count(id) ? kept[id] : new WorkspacePane(window_, id);
        // Panes are struck off as they find a place again, so what is left in the map after the
        // loops belongs to groups that are gone from the layout.
        kept.erase(id);
        row->addWidget(p);
        panes_[id] = p;
      }
      rowSplit_->addWidget(row);
    }
    for (auto& [id, p] : kept) p->deleteLater();
    // The local variable hides the method of the same name, hence the call through `this`. The
    // constructor set a QVBoxLayout, which makes the cast valid.
    static_cast<QVBoxLayout*>(this->layout())->addWidget(rowSplit_);
    shownLayout_ = layout;
    built_ = true;
  }
  for (auto& [id, p] : panes_) p->refresh();
}

}  // namespace orvel
