#pragma once
// The small icon button that copies a text to the clipboard and shows a checkmark for
// 1.4 seconds after it did.
#include <QToolButton>
#include <functional>

namespace orvel {

class CopyButton : public QToolButton {
  Q_OBJECT
 public:
  CopyButton(std::function<QString()> text, const QString& help, QWidget* parent = nullptr);
  bool showsConfirmation() const { return confirming_; }

 private:
  std::function<QString()> text_;
  bool confirming_ = false;
};

}  // namespace orvel
