/*
 * Fills the shared list-and-detail frame with table names and, for the chosen one, three relation
 * cards and a workload impact card. Data comes through the callbacks in ops_, and an unset
 * callback counts as empty data. Control runs one way: showEvent reloads the list, a change of
 * current item sets selected_, and showDetail rebuilds the whole column from selected_. Overviews
 * and impact reports are not kept, so each rebuild asks for them again.
 */
#include "OrvelUI/Views/Intelligence/GraphExplorerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "OrvelUI/Views/Common/LineLimitedLabel.h"
#include "OrvelUI/Views/Common/Localized.h"
#include "OrvelUI/Views/Common/SharedControls.h"
#include "OrvelUI/Views/Common/ThemeSymbols.h"
#include "OrvelUI/Views/Common/ThemeTokens.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The close lambda goes to the base class before ops_ is initialized. That works because it
// captures this and reads ops_ when the button is clicked, after construction has finished.
GraphExplorerView::GraphExplorerView(Operations operations, QWidget* parent)
    : ListDetailFrame(L("Graph Explorer"), L("No graph yet"),
                      L("Connect and refresh the schema to build the dependency graph."),
                      {"graphExplorer", "graphExplorerClose", "graphEmpty", "graphTables", "graphDetail"},
                      [this] {
                        if (ops_.onClose) ops_.onClose();
                      },
                      parent),
      ops_(std::move(operations)) {
  // A null item means the list has no current row; selected_ is then emptied and the prompt comes
  // back.
  connect(list(), &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    selected_ = item ? std::optional(item->text().toStdString()) : std::nullopt;
    showDetail();
  });
  showDetail();
}

void GraphExplorerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  auto names = ops_.tables ? ops_.tables() : std::vector<std::string>{};
  {
    // Without the blocker, clear() would report a null current item and the handler would wipe
    // selected_ before it could be matched against the new rows. The blocked handler also cannot
    // redraw, hence the direct showDetail() call below.
    QSignalBlocker block(list());
    list()->clear();
    for (const auto& name : names) {
      auto* item = new QListWidgetItem(themeSymbol("tablecells"), q(name), list());
      if (selected_ && *selected_ == name) list()->setCurrentItem(item);
    }
  }
  showEmpty(names.empty());
  showDetail();
}

// Works through the list, so the currentItemChanged handler updates selected_ and the detail. A
// name that is not listed changes nothing, and the list stays empty until the first showEvent.
void GraphExplorerView::select(const std::string& table) {
  auto found = list()->findItems(q(table), Qt::MatchExactly);
  if (!found.isEmpty()) list()->setCurrentItem(found.first());
}

// Builds one card, titled for example "Depends on (2)" above two name rows, or "Depends on (0)"
// above the empty text. The card is a child of detail(), but the caller still has to add it to the
// layout.
QWidget* GraphExplorerView::group(const QString& title, const char* symbol, const std::vector<std::string>& names,
                                  const QString& empty) {
  auto* card = new SharedBentoCard(12, detail());
  card->setObjectName("graphGroup");
  auto* column = new QVBoxLayout(card);
  auto* top = boldLabel(title + QStringLiteral(" (%1)").arg(names.size()), card);
  top->setObjectName("graphGroupTitle");
  column->addWidget(top);
  Q_UNUSED(symbol);
  if (names.empty()) {
    auto* note = new QLabel(empty, card);
    note->setObjectName("graphGroupEmpty");
    column->addWidget(note);
  }
  for (const auto& name : names) {
    auto* line = new QHBoxLayout;
    auto* label = new QLabel(q(name), card);
    label->setObjectName("graphGroupName");
    line->addWidget(label);
    line->addStretch();
    auto* reveal = new QPushButton(themeSymbol("arrow.right.circle"), L("Reveal"), card);
    reveal->setObjectName("graphReveal");
    reveal->setFlat(true);
    // The name is copied because the vector behind it belongs to a local of showDetail, which is
    // gone when the click comes.
    connect(reveal, &QPushButton::clicked, this, [this, name] {
      if (ops_.onReveal) ops_.onReveal(name);
    });
    line->addWidget(reveal);
    column->addLayout(line);
  }
  return card;
}

QWidget* GraphExplorerView::impactGroup(const std::string& table) {
  auto* card = new SharedBentoCard(12, detail());
  card->setObjectName("graphImpact");
  auto* column = new QVBoxLayout(card);
  column->addWidget(boldLabel(L("Quantified impact (recent workload)"), card));
  auto report = ops_.simulateImpact ? ops_.simulateImpact(table) : std::nullopt;
  // No report and a report without queries lead to the same note.
  if (!report || report->affectedQueries.empty()) {
    column->addWidget(new QLabel(L("No recent queries in history touch this table."), card));
    return card;
  }
  auto* summary = new QLabel(QStringLiteral("%1 ").arg(report->affectedQueries.size()) + L("affected queries") +
                                 QStringLiteral(" \u00b7 %1 ").arg(report->totalCallCount()) + L("total calls"),
                             card);
  summary->setObjectName("graphImpactSummary");
  column->addWidget(summary);
  // The summary counts the full report while the rows stop at ten: for 25 affected queries it says
  // 25 and lists the first 10.
  for (std::size_t i = 0; i < report->affectedQueries.size() && i < 10; ++i) {
    const auto& query = report->affectedQueries[i];
    auto* line = new QHBoxLayout;
    auto* sql = new LineLimitedLabel(q(query.sql), 2, card);
    sql->setObjectName("graphImpactQuery");
    sql->setFont(OrvelTheme::Typeface::fixedPitch());
    line->addWidget(sql, 1, Qt::AlignTop);
    line->addWidget(new QLabel(QStringLiteral("\u00d7%1").arg(query.frequency), card), 0, Qt::AlignTop);
    column->addLayout(line);
  }
  return card;
}

void GraphExplorerView::showDetail() {
  clearDetail();
  if (!selected_) {
    detailLayout()->addWidget(
        noticeLabel(L("Select a table"), L("Pick a table to see its dependencies."), detail(), "graphSelectPrompt"));
    return;
  }
  // Without an overview callback the three lists are empty, so each card below shows its own empty
  // text.
  auto overview = ops_.overview ? ops_.overview(*selected_) : TableGraphOverview{*selected_, {}, {}, {}};
  auto* title = boldLabel(q(*selected_), detail());
  title->setObjectName("graphSelectedTable");
  detailLayout()->addWidget(title);
  detailLayout()->addWidget(group(L("Depends on"), "arrow.up.right", overview.dependsOn, L("References no other tables.")));
  detailLayout()->addWidget(
      group(L("Depended on by"), "arrow.down.left", overview.dependents, L("No table references this one.")));
  detailLayout()->addWidget(
      group(L("Blast radius"), "burst", overview.blastRadius, L("Changing it affects nothing downstream.")));
  detailLayout()->addWidget(impactGroup(*selected_));
  detailLayout()->addStretch();
}

}  // namespace orvel
