#pragma once
// The strip a grid shows along its bottom edge while a copy of its rows is being built:
// the rows done so far, a bar, and Stop (as Escape does).
#include <cstddef>
#include <functional>

#include <QFrame>

class QLabel;
class QProgressBar;
class QToolButton;

namespace orvel {

class GridCopyProgress : public QFrame {
  Q_OBJECT

 public:
  explicit GridCopyProgress(QWidget* parent = nullptr);

  void showRows(std::size_t rows, std::size_t total);
  std::function<void()> onStop;

 private:
  QLabel* text_;
  QProgressBar* bar_;
  QToolButton* stop_;
};

}  // namespace orvel
