#include "OrvelUI/Views/Editor/RunnableTextView.h"

#include <QKeyEvent>
#include <QTimer>

#include "OrvelUI/Views/Editor/CompletionPopupController.h"

namespace orvel {

RunnableTextView::RunnableTextView(QWidget* parent) : QPlainTextEdit(parent) {}

RunnableTextView::Binding RunnableTextView::binding(const QKeyEvent* event) {
  auto modifiers = event->modifiers();
  bool command = modifiers.testFlag(Qt::ControlModifier);
  bool shift = modifiers.testFlag(Qt::ShiftModifier);
  int key = event->key();
  bool isReturn = key == Qt::Key_Return || key == Qt::Key_Enter;
  if (isReturn && command && shift) return Binding::runAll;
  if (isReturn && command) return Binding::runCurrent;
  if (key == Qt::Key_R && command && !shift) return Binding::runCurrent;
  // Ctrl+Space; on macOS keyboards Qt reports the Control key as Meta.
  if (key == Qt::Key_Space && (command || modifiers.testFlag(Qt::MetaModifier))) return Binding::complete;
  return Binding::none;
}

bool RunnableTextView::event(QEvent* event) {
  // The run keys belong to the editor while it has the focus, before any shortcut.
  if (event->type() == QEvent::ShortcutOverride && binding(static_cast<QKeyEvent*>(event)) != Binding::none) {
    event->accept();
    return true;
  }
  return QPlainTextEdit::event(event);
}

bool RunnableTextView::handlePopupKey(QKeyEvent* event) {
  if (!completionPopup || !completionPopup->isVisible()) return false;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
      return completionPopup->acceptSelected();
    case Qt::Key_Escape:
      completionPopup->hide();
      return true;
    case Qt::Key_Down:
      completionPopup->moveSelection(1);
      return true;
    case Qt::Key_Up:
      completionPopup->moveSelection(-1);
      return true;
    default:
      return false;
  }
}

void RunnableTextView::keyPressEvent(QKeyEvent* event) {
  // The run keys come before the open list's keys: Ctrl+Return is not a Return that
  // accepts an item, and running leaves nothing to complete.
  switch (binding(event)) {
    case Binding::runAll:
      hidePopup();
      if (onRunAll) onRunAll();
      return event->accept();
    case Binding::runCurrent:
      hidePopup();
      if (onRunCurrent) onRunCurrent();
      return event->accept();
    case Binding::complete:
      if (onManualComplete) onManualComplete();
      return event->accept();
    case Binding::none:
      break;
  }
  if (handlePopupKey(event)) return event->accept();
  QPlainTextEdit::keyPressEvent(event);
}

void RunnableTextView::focusInEvent(QFocusEvent* event) {
  QPlainTextEdit::focusInEvent(event);
  QPointer<RunnableTextView> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self && self->onBecomeFirstResponder) self->onBecomeFirstResponder();
  });
}

void RunnableTextView::focusOutEvent(QFocusEvent* event) {
  // The popup never takes the focus, so losing it means the user went elsewhere.
  hidePopup();
  QPlainTextEdit::focusOutEvent(event);
}

void RunnableTextView::mousePressEvent(QMouseEvent* event) {
  hidePopup();
  QPlainTextEdit::mousePressEvent(event);
}

void RunnableTextView::hideEvent(QHideEvent* event) {
  hidePopup();
  QPlainTextEdit::hideEvent(event);
}

void RunnableTextView::hidePopup() {
  if (completionPopup && completionPopup->isVisible()) completionPopup->hide();
}

}  // namespace orvel
