/*
 * Fills a click-only list from the rows it is given and reports a click by row number; each call
 * to present replaces the earlier contents.
 */
#include "OrvelUI/Views/Assistant/ComposerSuggestionsView.h"

#include "OrvelUI/Views/Common/ThemeSymbols.h"

namespace orvel {

ComposerSuggestionsView::ComposerSuggestionsView(const QString& objectName, QWidget* parent) : QListWidget(parent) {
  setObjectName(objectName);
  setMaximumHeight(200);
  // The prompt field keeps the keyboard; the list only shows and takes clicks.
  setFocusPolicy(Qt::NoFocus);
  hide();
  connect(this, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    if (onSelect) onSelect(row(item));
  });
}

void ComposerSuggestionsView::present(const std::vector<Row>& rows, int selected) {
  clear();
  for (const auto& entry : rows) {
    auto* item = new QListWidgetItem(entry.detail.isEmpty() ? entry.title : entry.title + QStringLiteral("  ") + entry.detail, this);
    if (!entry.symbol.isEmpty()) item->setIcon(themeSymbol(entry.symbol));
  }
  // With three rows, 0 to 2 highlight a row, while -1 or 3 leaves none highlighted.
  if (selected >= 0 && selected < count())
    setCurrentRow(selected);
  else
    setCurrentRow(-1);
  setVisible(!rows.empty());
}

}  // namespace orvel
