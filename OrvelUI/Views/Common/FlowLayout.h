#pragma once
// Items left to right at their preferred sizes, a new line begun where the next one would
// not fit: a row of chips that never cuts one off, however narrow its column. Its size
// hint is every item on one line; its minimum is the widest item.
#include <QLayout>
#include <QList>

namespace orvel {

class FlowLayout : public QLayout {
 public:
  // `spacing` between items on a line and between lines.
  FlowLayout(QWidget* parent, int spacing);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int index) const override { return items_.value(index); }
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override { return {}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize minimumSize() const override;
  QSize sizeHint() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Lays the shown items out in `rect` (inside the margins) and returns the height they
  // take; moves them only when `place` is set.
  int arrange(const QRect& rect, bool place) const;

  QList<QLayoutItem*> items_;
  int spacing_;
};

}  // namespace orvel
