/*
 * Shows the model's history entries as list rows and sends what the user does back to the model's
 * library. Typing in the search field and showing the panel both ask the model for a fresh
 * history, while scrolling to the end asks for the next page. Results arrive only through the
 * model's `changed` signal, which schedules a redraw that rebuilds the list. Each rebuild measures
 * the rows and then checks whether the end is in sight, which may ask for a further page.
 */
#include "OrvelUI/Views/Tools/HistoryView.h"

#include <QDateTime>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/LineLimitedLabel.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Tools/ToolPanelParts.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {

namespace {

// A thin line under each entry but the last, so that two-line statements stay apart.
class EntrySeparatorDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    const auto* model = index.model();
    // The loader row stores nothing under Qt::UserRole, so its data comes back invalid. With three
    // entries and a loader, rows 0 and 1 get a line, and rows 2 and 3 do not.
    if (!model || index.row() + 1 >= model->rowCount() || !model->index(index.row() + 1, 0).data(Qt::UserRole).isValid())
      return;  // the last entry, or the one above the loader row
    QColor line = option.palette.color(QPalette::Text);
    line.setAlphaF(0.15);
    painter->save();
    // A pen of width 0 is cosmetic: one device pixel wide at any scale.
    painter->setPen(QPen(line, 0));
    const int y = option.rect.bottom();
    painter->drawLine(option.rect.left() + 8, y, option.rect.right() - 8, y);
    painter->restore();
  }
};

// Any status other than "success" and "cancelled" is drawn red, so an unknown one shows as a
// failure.
QPixmap statusDot(const std::string& status) {
  QColor color = status == "success"     ? QColor(Qt::darkGreen)
                 : status == "cancelled" ? QColor(255, 149, 0)
                                         : QColor(Qt::red);
  QPixmap dot(7, 7);
  // A new QPixmap has undefined contents, so it is cleared before the circle is drawn.
  dot.fill(Qt::transparent);
  QPainter painter(&dot);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(color);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(0, 0, 7, 7);
  return dot;
}
}  // namespace

HistoryView::HistoryView(std::shared_ptr<WorkspaceViewModel> model, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), model_(std::move(model)) {
  setObjectName("historyView");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(makeToolHeader("clock.arrow.circlepath", L("History"), this, &search_, L("Search history")));
  body_ = new QStackedWidget(this);
  body_->addWidget(makeToolEmptyState("clock", L("No history yet"), L("Executed statements appear here"), body_));
  list_ = new QListWidget(body_);
  list_->setObjectName("historyList");
  // Rows are as wide as the list: a long statement takes two lines ending in an ellipsis
  // (the whole of it is the row's tooltip), never pushing the row's button out of sight.
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setResizeMode(QListView::Adjust);
  list_->viewport()->installEventFilter(this);
  list_->setItemDelegate(new EntrySeparatorDelegate(list_));
  body_->addWidget(list_);
  layout->addWidget(body_, 1);
  auto* footer = new QHBoxLayout;
  footer->setContentsMargins(10, 10, 10, 10);
  clear_ = new QPushButton(themeSymbol("trash"), L("Clear All"), this);
  clear_->setObjectName("historyClearAll");
  footer->addWidget(clear_);
  footer->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("toolClose");
  footer->addWidget(close);
  layout->addLayout(footer);

  // The handlers below hold the model weakly, so that none of them, nor the confirmation's
  // callback, prolongs its life; each does nothing once the model is gone.
  std::weak_ptr<WorkspaceViewModel> weak = model_;
  connect(search_, &QLineEdit::textChanged, this, [weak](const QString& text) {
    if (auto m = weak.lock()) m->library().refreshHistory(text.toStdString());
  });
  connect(clear_, &QPushButton::clicked, this, [this, weak] {
    confirmDestructive(this, L("Clear all history?"),
                       L("This deletes the query history of every connection. This cannot be undone."), L("Clear All"),
                       [weak] {
                         if (auto m = weak.lock()) m->library().clearHistory();
                       });
  });
  connect(close, &QPushButton::clicked, this, [onClose = std::move(onClose)] {
    if (onClose) onClose();
  });
  // This fires for every step of a scroll; loadMoreIfAtEnd itself turns away the calls that come
  // too early or during a load.
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { loadMoreIfAtEnd(); });
  // Double-clicking a statement opens it in a new SQL tab, as its row's button does.
  connect(list_, &QListWidget::itemDoubleClicked, this, [weak](QListWidgetItem* item) {
    const QVariant sql = item ? item->data(Qt::UserRole) : QVariant();
    if (!sql.isValid() || item->data(Qt::UserRole + 1).toBool()) return;
    if (auto m = weak.lock()) m->library().openQueryFromHistory(sql.toString().toStdString());
  });
  // The list follows the model's pages, redrawn once per turn of the event loop.
  QPointer<HistoryView> self(this);
  // Any property change of the model counts, and redrawPending_ folds the signals of one turn
  // together: ten changes in a row start one timer. With the view as the timer's context, the
  // redraw is dropped if the view is destroyed first.
  watch_ = model_->changed.connect([self](const WorkspaceProperty&) {
    if (!self || self->redrawPending_) return;
    self->redrawPending_ = true;
    QTimer::singleShot(0, self, [self] {
      if (self) self->redraw();
    });
  });
  redraw();
}

// Asks again with the text still in the search field, so a panel that is shown once more keeps its
// filter.
void HistoryView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  model_->library().refreshHistory(search_->text().toStdString());
}

void HistoryView::redraw() {
  // Cleared before the rebuild, so that a change signalled from here on schedules another redraw
  // instead of being lost.
  redrawPending_ = false;
  const auto& entries = model_->library().historyEntries();
  // Read before clear() empties the list, and put back only after the rows have their heights and
  // the loader is in, because a scroll bar limits its value to its current range.
  int scroll = list_->verticalScrollBar()->value();
  list_->clear();
  for (const auto& entry : entries) {
    auto* item = new QListWidgetItem(list_);
    item->setData(Qt::UserRole, QString::fromStdString(entry.sql));
    item->setToolTip(QString::fromStdString(entry.sql));
    list_->setItemWidget(item, makeRow(entry));
  }
  fitRowHeights();
  if (model_->library().hasMoreHistory() && !entries.empty()) {
    auto* loader = new QListWidgetItem(L("Loading\xE2\x80\xA6"), list_);
    // This flag marks the loader, which has neither a statement nor a row widget; double-clicks
    // and fitRowHeights pass it over.
    loader->setData(Qt::UserRole + 1, true);
    loader->setFlags(Qt::NoItemFlags);
    loader->setTextAlignment(Qt::AlignCenter);
  }
  list_->verticalScrollBar()->setValue(scroll);
  body_->setCurrentIndex(entries.empty() ? 0 : 1);
  clear_->setEnabled(!entries.empty());
  // When the rows do not fill the viewport there is nothing to scroll, so valueChanged would never
  // ask for the next page; this check does. It waits one turn for the layout, and a hidden panel
  // does not go on loading pages.
  if (isVisible()) QTimer::singleShot(0, this, [this] { loadMoreIfAtEnd(); });
}

// The list does not take an item's height from its widget, so it is set here. A row whose height
// depends on its width is measured at the viewport's width. The hint is written only when the
// height differs, which spares needless layouts, and its width of 0 never asks for more room than
// the list has.
void HistoryView::fitRowHeights() {
  const int width = list_->viewport()->width();
  for (int i = 0; i < list_->count(); ++i) {
    auto* item = list_->item(i);
    if (auto* row = list_->itemWidget(item)) {
      const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
      if (item->sizeHint().height() != height) item->setSizeHint(QSize(0, height));
    }
  }
}

bool HistoryView::eventFilter(QObject* watched, QEvent* event) {
  // A statement's preview takes one or two lines depending on the width it is given.
  if (watched == list_->viewport() && event->type() == QEvent::Resize) fitRowHeights();
  // The resize is only observed, and the viewport still handles it.
  return QWidget::eventFilter(watched, event);
}

// Without the loading check, each scroll signal at the end of the list would ask for a page again
// while one is on its way.
void HistoryView::loadMoreIfAtEnd() {
  if (!model_->library().hasMoreHistory() || model_->library().historyEntries().empty() ||
      model_->library().isLoadingHistory())
    return;
  auto* bar = list_->verticalScrollBar();
  // A list too short to scroll has value 0 and maximum 0, which counts as being at the end.
  if (bar->value() >= bar->maximum()) model_->library().loadMoreHistory();
}

QWidget* HistoryView::makeRow(const QueryHistoryEntry& entry) {
  auto* row = new QWidget(list_);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(4, 2, 4, 2);
  line->setSpacing(10);
  auto* dot = new QLabel(row);
  dot->setObjectName("historyStatus");
  dot->setProperty("status", QString::fromStdString(entry.status));
  dot->setPixmap(statusDot(entry.status));
  dot->setAlignment(Qt::AlignTop);
  line->addWidget(dot, 0, Qt::AlignTop);
  auto* column = new QVBoxLayout;
  column->setSpacing(3);
  auto* preview = new LineLimitedLabel(QString::fromStdString(entry.sql), 2, row);
  preview->setObjectName("historySQL");
  preview->setFont(OrvelTheme::Typeface::fixedPitch());
  column->addWidget(preview);
  QStringList details;
  // The time since the epoch is cut to whole milliseconds and shown in local time.
  auto started = QDateTime::fromMSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::milliseconds>(entry.startedAt.time_since_epoch()).count());
  details << QLocale().toString(started, QStringLiteral("d MMM HH:mm:ss"));
  details << QString::number(entry.durationMS) + QStringLiteral(" ms");
  // An absent count leaves the part out, while a count of zero is still shown.
  if (entry.rowCount) details << L("1 row", "%lld rows", *entry.rowCount);
  auto* detail = new QLabel(details.join(QStringLiteral("   ")), row);
  detail->setObjectName("historyDetail");
  auto* detailLine = new QHBoxLayout;
  detailLine->setSpacing(8);
  detailLine->addWidget(detail);
  if (entry.errorMessage) {
    auto* error = new QLabel(QString::fromStdString(*entry.errorMessage), row);
    error->setObjectName("historyError");
    // Otherwise QLabel could take a message containing tags for rich text and not show it as
    // written.
    error->setTextFormat(Qt::PlainText);
    error->setStyleSheet(QStringLiteral("color: red;"));
    error->setToolTip(error->text());
    // With its width hint ignored, a long message takes the space that is left and is cut off
    // there, instead of widening the row.
    error->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    detailLine->addWidget(error, 1);
  }
  detailLine->addStretch();
  column->addLayout(detailLine);
  line->addLayout(column, 1);
  auto* insert = new QToolButton(row);
  insert->setObjectName("historyInsert");
  setSymbol(insert, QStringLiteral("arrow.down.doc"));
  insert->setToolTip(L("Insert into new SQL tab"));
  insert->setAutoRaise(true);
  std::weak_ptr<WorkspaceViewModel> weak = model_;
  // The statement is copied into the handler, because `entry` is a reference that need not outlive
  // this call.
  connect(insert, &QToolButton::clicked, row, [weak, sql = entry.sql] {
    if (auto m = weak.lock()) m->library().openQueryFromHistory(sql);
  });
  line->addWidget(insert, 0, Qt::AlignTop);
  return row;
}

}  // namespace orvel
