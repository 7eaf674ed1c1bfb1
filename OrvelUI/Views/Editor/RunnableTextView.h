#pragma once
// A plain-text editor that adds the run and completion keys. It knows nothing of SQL: it
// calls the closures it is given. Ctrl stands for the Command key of the run bindings:
//   Ctrl+Shift+Return  run all           Ctrl+Return, Ctrl+R  run current
//   Ctrl+Space         complete now
// While the completion popup is visible, Return and Tab accept its item (or insert as
// usual when nothing is accepted), Escape hides it and the arrows move its highlight.
#include <functional>

#include <QPlainTextEdit>
#include <QPointer>

namespace orvel {

class CompletionPopupController;

class RunnableTextView : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit RunnableTextView(QWidget* parent = nullptr);

  std::function<void()> onRunCurrent;
  std::function<void()> onRunAll;
  bool didAcceptCompletion = false;  // set just before an accepted completion changes the text
  QPointer<CompletionPopupController> completionPopup;
  std::function<void()> onManualComplete;
  std::function<void()> onBecomeFirstResponder;

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  enum class Binding { none, runAll, runCurrent, complete };
  static Binding binding(const QKeyEvent* event);
  bool handlePopupKey(QKeyEvent* event);
  void hidePopup();
};

}  // namespace orvel
