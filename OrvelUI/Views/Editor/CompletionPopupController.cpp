#include "OrvelUI/Views/Editor/CompletionPopupController.h"

#include <algorithm>

#include <QApplication>
#include <QFrame>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include "OrvelUI/Views/Editor/CompletionListView.h"

namespace orvel {

CompletionPopupController::CompletionPopupController(QObject* parent) : QObject(parent) {
  panel_ = new QFrame(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
  panel_->setObjectName(QStringLiteral("completionPanel"));
  panel_->setAttribute(Qt::WA_ShowWithoutActivating);
  panel_->setFocusPolicy(Qt::NoFocus);
  panel_->setFrameShape(QFrame::StyledPanel);
  panel_->setStyleSheet(QStringLiteral("#completionPanel { border: 1px solid palette(mid); border-radius: 8px; "
                                       "background: palette(base); }"));
  panel_->resize(width, 200);
  QPointer<CompletionPopupController> self(this);
  list_ = new CompletionListView(&model_, [self](const CompletionItem& item) {
    if (!self) return;
    if (self->onAccept) self->onAccept(item);
    self->hide();
  }, panel_);
  // A list view's own smallest height is taller than one or two rows: the panel is as
  // tall as its rows instead.
  list_->setMinimumHeight(CompletionListView::rowHeight);
  auto* layout = new QVBoxLayout(panel_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(list_);
  // Like a menu, the list goes away when another application becomes active.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [self](Qt::ApplicationState state) {
    if (self && state != Qt::ApplicationActive) self->hide();
  });
}

CompletionPopupController::~CompletionPopupController() { delete panel_; }

void CompletionPopupController::show(std::vector<CompletionItem> items, std::string query, const QRect& below) {
  const int rows = std::min(static_cast<int>(items.size()), visibleRows);
  const bool scrolls = static_cast<int>(items.size()) > visibleRows;
  // As wide as the widest name and its detail need (within bounds), so no name is cut;
  // as tall as its rows with the panel's frame, so a short list shows no scroll bar.
  const int frame = 2 * panel_->frameWidth();
  int wanted = width;
  for (const auto& item : items) {
    const int row = CompletionRowDelegate::rowWidth(QString::fromStdString(item.display),
                                                    QString::fromStdString(item.detail), list_->font());
    wanted = std::max(wanted, row + 10 + frame + (scrolls ? list_->verticalScrollBar()->sizeHint().width() : 0));
  }
  model_.show(std::move(items), std::move(query));
  // Within the screen the text is on: as wide as it may be there, moved left of the text
  // where the right edge is near, and above the line where the bottom is near.
  auto* screen = QGuiApplication::screenAt(below.center());
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QRect room = screen ? screen->availableGeometry() : QRect(below.topLeft(), QSize(maximumWidth, 1 << 16));
  const QSize size(std::min({wanted, maximumWidth, room.width()}),
                   std::min(rows * CompletionListView::rowHeight + 10 + frame, room.height()));
  panel_->resize(size);
  // Screen y grows downwards here: "below" is the larger y.
  const int x = std::max(room.left(), std::min(below.left(), room.right() + 1 - size.width()));
  int y = below.bottom() + 1 + 3;
  if (y + size.height() > room.bottom() + 1) y = std::max(room.top(), below.top() - 3 - size.height());
  panel_->move(x, y);
  if (!panel_->isVisible()) panel_->show();
}

void CompletionPopupController::moveSelection(int step) { model_.moveSelection(step); }

bool CompletionPopupController::acceptSelected() {
  const auto* item = model_.selectedItem();
  if (!item) return false;
  auto accepted = *item;
  if (onAccept) onAccept(accepted);
  hide();
  return true;
}

bool CompletionPopupController::isVisible() const { return panel_->isVisible(); }

void CompletionPopupController::hide() {
  if (panel_->isVisible()) panel_->hide();
}

}  // namespace orvel
