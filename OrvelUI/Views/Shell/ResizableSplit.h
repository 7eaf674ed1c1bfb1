#pragma once
// A split of panes whose dividers follow SplitMath: the panes' sizes are shares of the space
// the dividers leave, kept as the split is resized and set back to equal shares when the
// number of panes changes. Dragging a divider (once the pointer has moved 10 points) moves
// space only between the two panes beside it, computed from the shares at the drag's start
// and the whole movement so far, and neither goes below the minimum extent; a double click
// on a divider toggles the pane before it between that minimum and an equal split with the
// pane after it.
#include <QSplitter>
#include <optional>
#include <vector>

namespace orvel {

class ResizableSplit : public QSplitter {
  Q_OBJECT

 public:
  ResizableSplit(Qt::Orientation orientation, int minExtent, int dividerExtent, QWidget* parent = nullptr);

  int minExtent() const { return minExtent_; }
  // The panes' shares, in order, as the layout uses them.
  std::vector<double> shares() const;

  // What a divider does; `pane` is the pane before it.
  void dragDivider(int pane, double translation);
  void endDrag() { dragBase_.reset(); }
  void doubleClickDivider(int pane);

 protected:
  QSplitterHandle* createHandle() override;
  void childEvent(QChildEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  double available() const;
  double minFraction() const;
  // Equal shares when the number of panes changed; the shares otherwise.
  void syncCount();
  void setFractions(std::vector<double> fractions);
  void applyFractions();

  int minExtent_;
  std::vector<double> fractions_;
  std::optional<std::vector<double>> dragBase_;
};

}  // namespace orvel
