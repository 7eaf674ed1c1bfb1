/*
 * Lays out a header above a two-page stack: a notice, or a splitter with the list and a scrolling
 * detail column. The owner fills the list and the detail itself, calling showEmpty to choose the
 * page and clearDetail before each refill.
 */
#include "OrvelUI/Views/Intelligence/ListDetailFrame.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

ListDetailFrame::ListDetailFrame(const QString& title, const QString& emptyTitle, const QString& emptyDescription,
                                 Names names, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent) {
  setObjectName(names.frame);
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  header->addWidget(boldLabel(title, this));
  header->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName(names.close);
  connect(close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) onClose();
  });
  header->addWidget(close);
  layout->addLayout(header);

  content_ = new QStackedWidget(this);
  // Page order matters: showEmpty selects the notice as index 0 and the splitter as index 1. Being
  // added first, the notice is also what shows until the owner calls showEmpty(false).
  content_->addWidget(noticeLabel(emptyTitle, emptyDescription, content_, names.empty));
  auto* split = new QSplitter(Qt::Horizontal, content_);
  list_ = new QListWidget(split);
  list_->setObjectName(names.list);
  list_->setMaximumWidth(260);
  auto* scroll = new QScrollArea(split);
  scroll->setWidgetResizable(true);
  detail_ = new QWidget;
  detail_->setObjectName(names.detail);
  detailLayout_ = new QVBoxLayout(detail_);
  scroll->setWidget(detail_);
  split->addWidget(list_);
  split->addWidget(scroll);
  // Extra width goes to the detail side, while the list is capped at 260 pixels.
  split->setStretchFactor(1, 1);
  content_->addWidget(split);
  layout->addWidget(content_, 1);
}

void ListDetailFrame::showEmpty(bool empty) { content_->setCurrentIndex(empty ? 0 : 1); }

void ListDetailFrame::clearDetail() {
  while (auto* item = detailLayout_->takeAt(0)) {
    // Stretches have no widget, hence the test. deleteLater lets a widget finish handling its
    // current event if its own click led to the refill.
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
}

}  // namespace orvel
