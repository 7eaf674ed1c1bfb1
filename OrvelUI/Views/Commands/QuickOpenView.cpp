/*
 * Lists the schema objects and collections that match the typed text and hands the picked one to a
 * callback, once. The candidates come from two functions called anew by each filtered(), so
 * results can differ between two calls. The highlight is therefore kept as an item id and matched
 * again on each redraw(), which can also be called from outside to show changed candidates.
 */
#include "OrvelUI/Views/Commands/QuickOpenView.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

QuickOpenView::QuickOpenView(Candidates candidates, std::function<void(const QuickOpenItem&)> onSelect,
                             QWidget* parent)
    : SearchSheet(L("Go to Table"), 420, L("Go to table or collection\xE2\x80\xA6"), {"quickOpenSheet", "quickOpenSearch"},
                  parent),
      candidates_(std::move(candidates)),
      onSelect_(std::move(onSelect)) {
  auto* layout = sheetLayout();
  list_ = makeList(this, "quickOpenList");
  layout->addWidget(list_);
  noMatches_ = new QLabel(L("No matches"), this);
  noMatches_->setObjectName("quickOpenNoMatches");
  noMatches_->setAlignment(Qt::AlignCenter);
  noMatches_->setContentsMargins(24, 24, 24, 24);
  layout->addWidget(noMatches_);

  connect(searchField(), &QLineEdit::textChanged, this, [this] {
    auto items = filtered();
    // Each edit highlights the first match, or nothing when there is none, so Return takes the top
    // result.
    selectedID_ = items.empty() ? std::nullopt : std::optional(items.front().id());
    redraw();
  });
  auto pick = [this](QListWidgetItem* item) {
    auto items = filtered();
    auto row = static_cast<std::size_t>(list_->row(item));
    // The row is looked up in a fresh result, which may have shrunk since the drawing; a row past
    // its end is ignored.
    if (row < items.size()) select(items[row]);
  };
  connect(list_, &QListWidget::itemClicked, this, pick);
  connect(list_, &QListWidget::itemActivated, this, pick);
  auto items = filtered();
  if (!items.empty()) selectedID_ = items.front().id();
  redraw();
  searchField()->setFocus();
}

std::vector<QuickOpenItem> QuickOpenView::filtered() const {
  // An unset source counts as an empty list, so a window may supply only one of the two.
  return QuickOpenItem::filter(candidates_.objects ? candidates_.objects() : std::vector<SchemaObject>{},
                               candidates_.collections ? candidates_.collections() : std::vector<CollectionRef>{},
                               searchField()->text().toStdString());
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
  // The label takes the list's place, so exactly one of them is visible.
  noMatches_->setVisible(items.empty());
}

void QuickOpenView::moveHighlight(int step) {
  stepHighlight(filtered(), step);
  redraw();
}

// A highlight whose item has gone falls back to the first item.
void QuickOpenView::choose() {
  auto items = filtered();
  if (const auto* chosen = highlighted(items)) select(*chosen);
}

// A click that is also an activation chooses once.
void QuickOpenView::select(const QuickOpenItem& item) {
  // chosen_ is never reset, so a view delivers one choice in its life. Without a callback the
  // choice is not used up, and one set later with setOnSelect() still gets its turn.
  if (chosen_ || !onSelect_) return;
  chosen_ = true;
  onSelect_(item);
}

}  // namespace orvel
