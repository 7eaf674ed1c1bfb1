#include "OrvelUI/Views/Commands/QuickOpenView.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/ThemeSymbols.h"

namespace orvel {

QuickOpenView::QuickOpenView(Candidates candidates, std::function<void(const QuickOpenItem&)> onSelect,
                             QWidget* parent)
    : QDialog(parent), candidates_(std::move(candidates)), onSelect_(std::move(onSelect)) {
  setObjectName("quickOpenSheet");
  setWindowTitle(L("Go to Table"));
  setFixedWidth(420);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(10, 10, 10, 10);
  row->setSpacing(6);
  auto* glass = new QLabel(this);
  glass->setPixmap(themeSymbol("magnifyingglass").pixmap(16, 16));
  row->addWidget(glass);
  search_ = new QLineEdit(this);
  search_->setObjectName("quickOpenSearch");
  search_->setFrame(false);
  search_->setPlaceholderText(L("Go to table or collection\xE2\x80\xA6"));
  search_->installEventFilter(this);
  row->addWidget(search_, 1);
  layout->addLayout(row);
  auto* divider = new QFrame(this);
  divider->setFrameShape(QFrame::HLine);
  layout->addWidget(divider);
  list_ = new QListWidget(this);
  list_->setObjectName("quickOpenList");
  list_->setMaximumHeight(320);
  list_->setFocusPolicy(Qt::NoFocus);
  layout->addWidget(list_);
  noMatches_ = new QLabel(L("No matches"), this);
  noMatches_->setObjectName("quickOpenNoMatches");
  noMatches_->setAlignment(Qt::AlignCenter);
  noMatches_->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(noMatches_);

  connect(search_, &QLineEdit::textChanged, this, [this] {
    auto items = filtered();
    selectedID_ = items.empty() ? std::nullopt : std::optional(items.front().id());
    redraw();
  });
  auto pick = [this](QListWidgetItem* item) {
    auto items = filtered();
    auto row = static_cast<std::size_t>(list_->row(item));
    if (row < items.size()) select(items[row]);
  };
  connect(list_, &QListWidget::itemClicked, this, pick);
  connect(list_, &QListWidget::itemActivated, this, pick);
  auto items = filtered();
  if (!items.empty()) selectedID_ = items.front().id();
  redraw();
  search_->setFocus();
}

std::vector<QuickOpenItem> QuickOpenView::filtered() const {
  return QuickOpenItem::filter(candidates_.objects ? candidates_.objects() : std::vector<SchemaObject>{},
                               candidates_.collections ? candidates_.collections() : std::vector<CollectionRef>{},
                               search_->text().toStdString());
}

void QuickOpenView::redraw() {
  auto items = filtered();
  list_->clear();
  for (const auto& item : items) {
    auto* row = new QListWidgetItem(themeSymbol(QString::fromStdString(item.systemImage())),
                                    QString::fromStdString(item.name()), list_);
    row->setData(Qt::UserRole, QString::fromStdString(item.id()));
    if (selectedID_ == item.id()) list_->setCurrentItem(row);
  }
  list_->setVisible(!items.empty());
  noMatches_->setVisible(items.empty());
}

void QuickOpenView::moveHighlight(int step) {
  auto items = filtered();
  if (items.empty()) return;
  int i = step > 0 ? -1 : 0;
  for (std::size_t k = 0; k < items.size(); ++k)
    if (selectedID_ == items[k].id()) i = static_cast<int>(k);
  int j = std::clamp(i + step, 0, static_cast<int>(items.size()) - 1);
  selectedID_ = items[static_cast<std::size_t>(j)].id();
  redraw();
}

// A highlight whose item has gone falls back to the first item.
void QuickOpenView::choose() {
  auto items = filtered();
  if (items.empty()) return;
  auto chosen = items.front();
  for (const auto& item : items)
    if (selectedID_ == item.id()) chosen = item;
  select(chosen);
}

// A click that is also an activation chooses once.
void QuickOpenView::select(const QuickOpenItem& item) {
  if (chosen_ || !onSelect_) return;
  chosen_ = true;
  onSelect_(item);
}

bool QuickOpenView::eventFilter(QObject* watched, QEvent* event) {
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
