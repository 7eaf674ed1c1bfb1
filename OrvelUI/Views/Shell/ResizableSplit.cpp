#include "OrvelUI/Views/Shell/ResizableSplit.h"

#include <QChildEvent>
#include <QLineF>
#include <QMouseEvent>
#include <QSplitterHandle>
#include <QTimer>
#include <cmath>

#include "OrvelUI/Models/Editor/EditorSplitMath.h"

namespace orvel {

namespace {

// A divider that hands its drags and double clicks to the split instead of moving itself.
class SplitDivider : public QSplitterHandle {
 public:
  SplitDivider(Qt::Orientation orientation, ResizableSplit* split) : QSplitterHandle(orientation, split), split_(split) {}

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_ = event->globalPosition();
    dragging_ = false;
    event->accept();
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (!pressedAt_ || !(event->buttons() & Qt::LeftButton)) return;
    const QPointF moved = event->globalPosition() - *pressedAt_;
    // The drag starts once the pointer has gone 10 points; from then on the whole way counts.
    if (!dragging_ && QLineF(QPointF(), moved).length() < 10) return;
    dragging_ = true;
    split_->dragDivider(pane(), orientation() == Qt::Horizontal ? moved.x() : moved.y());
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) return;
    pressedAt_.reset();
    if (dragging_) split_->endDrag();
    dragging_ = false;
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton) split_->doubleClickDivider(pane());
  }

 private:
  // A divider sits before the pane of its own index.
  int pane() const { return split_->indexOf(const_cast<SplitDivider*>(this)) - 1; }

  ResizableSplit* split_;
  std::optional<QPointF> pressedAt_;
  bool dragging_ = false;
};

}  // namespace

ResizableSplit::ResizableSplit(Qt::Orientation orientation, int minExtent, int dividerExtent, QWidget* parent)
    : QSplitter(orientation, parent), minExtent_(minExtent) {
  setHandleWidth(dividerExtent);
  setChildrenCollapsible(false);
}

QSplitterHandle* ResizableSplit::createHandle() { return new SplitDivider(orientation(), this); }

double ResizableSplit::available() const {
  const int length = orientation() == Qt::Horizontal ? width() : height();
  return SplitMath::available(length, count(), handleWidth());
}

double ResizableSplit::minFraction() const { return SplitMath::minFraction(minExtent_, available()); }

std::vector<double> ResizableSplit::shares() const { return SplitMath::normalized(fractions_, count()); }

void ResizableSplit::dragDivider(int pane, double translation) {
  if (!dragBase_) dragBase_ = shares();
  setFractions(SplitMath::dragged(*dragBase_, pane, translation, available(), minFraction()));
}

void ResizableSplit::doubleClickDivider(int pane) { setFractions(SplitMath::collapsed(shares(), pane, minFraction())); }

void ResizableSplit::syncCount() {
  if (fractions_.size() == static_cast<std::size_t>(count())) return;
  setFractions(SplitMath::normalized({}, count()));
}

void ResizableSplit::setFractions(std::vector<double> fractions) {
  fractions_ = std::move(fractions);
  applyFractions();
}

// Each pane gets its share of the space, rounded so that the extents add up to all of it.
void ResizableSplit::applyFractions() {
  const auto current = shares();
  const double space = available();
  QList<int> sizes;
  double end = 0;
  int placed = 0;
  for (double share : current) {
    end += share * space;
    const int edge = static_cast<int>(std::lround(end));
    sizes << edge - placed;
    placed = edge;
  }
  setSizes(sizes);
}

// A pane added or taken away: the shares start again from equal once the split has settled.
void ResizableSplit::childEvent(QChildEvent* event) {
  QSplitter::childEvent(event);
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved)
    QTimer::singleShot(0, this, [this] { syncCount(); });
}

void ResizableSplit::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  syncCount();
  applyFractions();
}

void ResizableSplit::showEvent(QShowEvent* event) {
  QSplitter::showEvent(event);
  syncCount();
}

}  // namespace orvel
