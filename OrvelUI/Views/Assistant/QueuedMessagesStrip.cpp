/*
 * Mirrors the controller's queue of waiting messages as a column of rows. A refresh compares the
 * queue with the copy last shown and, if they differ, builds every row anew; the strip's own
 * visibility follows from the rows that result. A row's button asks the controller to remove the
 * message at the row's queue position.
 */
#include "OrvelUI/Views/Assistant/QueuedMessagesStrip.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

QueuedMessagesStrip::QueuedMessagesStrip(std::shared_ptr<AIPanelController> controller, QWidget* parent)
    : QWidget(parent), controller_(std::move(controller)), rows_(new QVBoxLayout(this)) {
  setObjectName("aiQueuedStrip");
  rows_->setContentsMargins(4, 0, 4, 0);
  rows_->setSpacing(2);
  hide();
}

void QueuedMessagesStrip::refresh() {
  auto queued = controller_->queuedMessages();
  if (queued == shown_) return;
  shown_ = queued;
  // Rows go later: the remove button that asked for this refresh is still in its click.
  while (auto* item = rows_->takeAt(0)) {
    if (auto* row = item->widget()) {
      // Hidden at once, because deleteLater leaves the row alive until the event loop runs again,
      // and it would be drawn beside the new rows.
      row->hide();
      row->deleteLater();
    }
    delete item;
  }
  for (std::size_t index = 0; index < queued.size(); ++index) {
    auto preview = AIPanelController::queuedMessagePreview(queued[index]);
    // A message without a preview gets no row but still counts in the index: if the second of
    // three has none, the rows carry 0 and 2.
    if (!preview) continue;
    auto* row = new QWidget(this);
    row->setObjectName("aiQueuedMessage");
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    auto* clock = new QLabel(row);
    clock->setPixmap(themeSymbol("clock").pixmap(12, 12));
    layout->addWidget(clock);
    auto* text = new QLabel(row);
    text->setObjectName("aiQueuedMessageText");
    text->setTextFormat(Qt::PlainText);
    text->setForegroundRole(QPalette::PlaceholderText);
    text->setText(text->fontMetrics().elidedText(QString::fromStdString(*preview), Qt::ElideRight, 320));
    text->setToolTip(QString::fromStdString(*preview));
    layout->addWidget(text);
    layout->addStretch();
    auto* remove = new QToolButton(row);
    remove->setObjectName("aiRemoveQueuedMessage");
    remove->setIcon(themeSymbol("xmark.circle.fill"));
    remove->setAutoRaise(true);
    remove->setFocusPolicy(Qt::NoFocus);
    remove->setToolTip(L("Remove from queue"));
    connect(remove, &QToolButton::clicked, this, [this, index] { controller_->removeQueuedMessage(index); });
    layout->addWidget(remove);
    rows_->addWidget(row);
    row->show();
  }
  // Counts rows, not messages, so a queue without a single preview stays hidden.
  setVisible(rows_->count() > 0);
}

}  // namespace orvel
