/*
 * Lays a table out as selectable labels in a grid that scrolls sideways, below a bar with the copy
 * button. The header alone fixes the number of columns, while header_ and rows_ keep the cells as
 * they were given. Copying reads those fields through tsv and not the grid, so it does not depend
 * on what is displayed.
 */
#include "OrvelUI/Views/Assistant/MarkdownTableView.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "OrvelUI/Models/Assistant/ChatMarkdown.h"
#include "OrvelUI/Views/Assistant/ChatViewSupport.h"
#include "OrvelUI/Views/Assistant/CopyButton.h"
#include "OrvelUI/Views/Common/Localized.h"

namespace orvel {

MarkdownTableView::MarkdownTableView(std::vector<std::string> header, std::vector<std::vector<std::string>> rows,
                                     QWidget* parent)
    : QWidget(parent), header_(std::move(header)), rows_(std::move(rows)) {
  setObjectName("chatTable");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(8, 5, 8, 0);
  bar->addStretch();
  // The text is built at the click; the button is a child of this view, so the captured pointer
  // stays valid for it.
  auto* copy = new CopyButton([this] { return tsv(); }, L("Copy table"), this);
  copy->setObjectName("chatCopyTable");
  bar->addWidget(copy);
  layout->addLayout(bar);
  auto* scroll = new QScrollArea(this);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* content = new QWidget(scroll);
  auto* grid = new QGridLayout(content);
  grid->setContentsMargins(10, 0, 10, 8);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(6);
  const int columns = static_cast<int>(header_.size());
  for (int c = 0; c < columns; ++c) {
    auto* cell = plainTextLabel(QString::fromStdString(header_[c]), content);
    cell->setObjectName("chatTableHeader");
    QFont bold = cell->font();
    bold.setBold(true);
    cell->setFont(bold);
    cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(cell, 0, c, Qt::AlignLeft);
  }
  auto* rule = new QFrame(content);
  rule->setFrameShape(QFrame::HLine);
  // An empty header gives zero columns; the rule still spans one.
  grid->addWidget(rule, 1, 0, 1, std::max(columns, 1));
  // Every row has the header's cells: missing ones are blank, extra ones are not shown
  // (but copied).
  for (std::size_t r = 0; r < rows_.size(); ++r)
    for (int c = 0; c < columns; ++c) {
      const auto& row = rows_[r];
      auto* cell = plainTextLabel(c < static_cast<int>(row.size()) ? QString::fromStdString(row[c]) : QString(), content);
      cell->setObjectName("chatTableCell");
      cell->setTextInteractionFlags(Qt::TextSelectableByMouse);
      // Grid rows 0 and 1 hold the header and the rule, so the first data row goes into grid row
      // 2.
      grid->addWidget(cell, static_cast<int>(r) + 2, c, Qt::AlignLeft);
    }
  // The empty column after the last one takes the spare width, which keeps the cells together at
  // the left; with three columns that is column 3.
  grid->setColumnStretch(std::max(columns, 1), 1);
  scroll->setWidget(content);
  scroll->setWidgetResizable(true);
  // Measured after the cells are in: the vertical scroll bar is off, so the area itself must be
  // tall enough for the rows.
  scroll->setFixedHeight(content->sizeHint().height() + 4);
  layout->addWidget(scroll);
}

QString MarkdownTableView::tsv() const { return QString::fromStdString(ChatMarkdown::tableTSV(header_, rows_)); }

}  // namespace orvel
