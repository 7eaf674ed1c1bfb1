/*
 * Builds the frame of a search dialog, an icon, a text field and a dividing line, and turns key
 * presses in the field into calls to the subclass. An event filter on the field sees the keys
 * before the field does, so the list below can be driven while typing goes on.
 */
#include "OrvelUI/Views/Commands/SearchSheet.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

SearchSheet::SearchSheet(const QString& title, int width, const QString& placeholder, Names names, QWidget* parent)
    : QDialog(parent) {
  setObjectName(names.sheet);
  setWindowTitle(title);
  setFixedWidth(width);
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(6);
  auto* glass = new QLabel(this);
  glass->setPixmap(themeSymbol("magnifyingglass").pixmap(16, 16));
  row->addWidget(glass);
  search_ = new QLineEdit(this);
  search_->setObjectName(names.search);
  search_->setFrame(false);
  search_->setPlaceholderText(placeholder);
  // Without the filter Up, Down and Return would go to the line edit and never reach
  // moveHighlight() or choose().
  search_->installEventFilter(this);
  row->addWidget(search_, 1);
  layout_->addLayout(row);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout_->addWidget(divider);
}

QListWidget* SearchSheet::makeList(QWidget* parent, const char* name) {
  auto* list = new QListWidget(parent);
  list->setObjectName(name);
  list->setMaximumHeight(320);
  list->setFocusPolicy(Qt::NoFocus);
  return list;
}

// Returning true consumes the key, so Return does not also trigger the dialog's own default
// handling. Other keys go on to the field as ordinary typing.
bool SearchSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    switch (static_cast<QKeyEvent*>(event)->key()) {
      case Qt::Key_Down: moveHighlight(1); return true;
      case Qt::Key_Up: moveHighlight(-1); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: choose(); return true;
      case Qt::Key_Escape: reject(); return true;
      default: break;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace orvel
