#include "OrvelUI/Views/Intelligence/GraphExplorerView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "OrvelUI/Views/Shell/Localized.h"
#include "OrvelUI/Views/Shell/SharedControls.h"
#include "OrvelUI/Views/Shell/ThemeSymbols.h"

namespace orvel {
namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

QLabel* placeholder(const QString& title, const QString& description, QWidget* parent, const char* name) {
  auto* label = new QLabel(title + QStringLiteral("\n") + description, parent);
  label->setObjectName(name);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QLabel* heading(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont bold = label->font();
  bold.setBold(true);
  label->setFont(bold);
  return label;
}

}  // namespace

GraphExplorerView::GraphExplorerView(Operations operations, QWidget* parent)
    : QWidget(parent), ops_(std::move(operations)) {
  setObjectName("graphExplorer");
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  header->addWidget(heading(L("Graph Explorer"), this));
  header->addStretch();
  auto* close = new QPushButton(L("Close"), this);
  close->setObjectName("graphExplorerClose");
  connect(close, &QPushButton::clicked, this, [this] {
    if (ops_.onClose) ops_.onClose();
  });
  header->addWidget(close);
  layout->addLayout(header);

  content_ = new QStackedWidget(this);
  content_->addWidget(placeholder(L("No graph yet"), L("Connect and refresh the schema to build the dependency graph."),
                                  content_, "graphEmpty"));
  auto* split = new QSplitter(Qt::Horizontal, content_);
  list_ = new QListWidget(split);
  list_->setObjectName("graphTables");
  list_->setMaximumWidth(260);
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* item) {
    selected_ = item ? std::optional(item->text().toStdString()) : std::nullopt;
    showDetail();
  });
  auto* scroll = new QScrollArea(split);
  scroll->setWidgetResizable(true);
  detail_ = new QWidget;
  detail_->setObjectName("graphDetail");
  detailLayout_ = new QVBoxLayout(detail_);
  scroll->setWidget(detail_);
  split->addWidget(list_);
  split->addWidget(scroll);
  split->setStretchFactor(1, 1);
  content_->addWidget(split);
  layout->addWidget(content_, 1);
  showDetail();
}

void GraphExplorerView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  auto names = ops_.tables ? ops_.tables() : std::vector<std::string>{};
  {
    QSignalBlocker block(list_);
    list_->clear();
    for (const auto& name : names) {
      auto* item = new QListWidgetItem(themeSymbol("tablecells"), q(name), list_);
      if (selected_ && *selected_ == name) list_->setCurrentItem(item);
    }
  }
  content_->setCurrentIndex(names.empty() ? 0 : 1);
  showDetail();
}

void GraphExplorerView::select(const std::string& table) {
  auto found = list_->findItems(q(table), Qt::MatchExactly);
  if (!found.isEmpty()) list_->setCurrentItem(found.first());
}

QWidget* GraphExplorerView::group(const QString& title, const char* symbol, const std::vector<std::string>& names,
                                  const QString& empty) {
  auto* card = new SharedBentoCard(12, detail_);
  card->setObjectName("graphGroup");
  auto* column = new QVBoxLayout(card);
  auto* top = heading(title + QStringLiteral(" (%1)").arg(names.size()), card);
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
    connect(reveal, &QPushButton::clicked, this, [this, name] {
      if (ops_.onReveal) ops_.onReveal(name);
    });
    line->addWidget(reveal);
    column->addLayout(line);
  }
  return card;
}

QWidget* GraphExplorerView::impactGroup(const std::string& table) {
  auto* card = new SharedBentoCard(12, detail_);
  card->setObjectName("graphImpact");
  auto* column = new QVBoxLayout(card);
  column->addWidget(heading(L("Quantified impact (recent workload)"), card));
  auto report = ops_.simulateImpact ? ops_.simulateImpact(table) : std::nullopt;
  if (!report || report->affectedQueries.empty()) {
    column->addWidget(new QLabel(L("No recent queries in history touch this table."), card));
    return card;
  }
  auto* summary = new QLabel(QStringLiteral("%1 ").arg(report->affectedQueries.size()) + L("affected queries") +
                                 QStringLiteral(" \u00b7 %1 ").arg(report->totalCallCount()) + L("total calls"),
                             card);
  summary->setObjectName("graphImpactSummary");
  column->addWidget(summary);
  for (std::size_t i = 0; i < report->affectedQueries.size() && i < 10; ++i) {
    const auto& query = report->affectedQueries[i];
    auto* line = new QHBoxLayout;
    auto* sql = new QLabel(q(query.sql), card);
    sql->setObjectName("graphImpactQuery");
    sql->setFont(QFont("monospace"));
    sql->setWordWrap(true);
    sql->setMaximumHeight(sql->fontMetrics().lineSpacing() * 2 + 4);
    line->addWidget(sql, 1);
    line->addWidget(new QLabel(QStringLiteral("\u00d7%1").arg(query.frequency), card));
    column->addLayout(line);
  }
  return card;
}

void GraphExplorerView::showDetail() {
  while (auto* item = detailLayout_->takeAt(0)) {
    if (auto* w = item->widget()) w->deleteLater();
    delete item;
  }
  if (!selected_) {
    detailLayout_->addWidget(
        placeholder(L("Select a table"), L("Pick a table to see its dependencies."), detail_, "graphSelectPrompt"));
    return;
  }
  auto overview = ops_.overview ? ops_.overview(*selected_) : TableGraphOverview{*selected_, {}, {}, {}};
  auto* title = heading(q(*selected_), detail_);
  title->setObjectName("graphSelectedTable");
  detailLayout_->addWidget(title);
  detailLayout_->addWidget(group(L("Depends on"), "arrow.up.right", overview.dependsOn, L("References no other tables.")));
  detailLayout_->addWidget(
      group(L("Depended on by"), "arrow.down.left", overview.dependents, L("No table references this one.")));
  detailLayout_->addWidget(
      group(L("Blast radius"), "burst", overview.blastRadius, L("Changing it affects nothing downstream.")));
  detailLayout_->addWidget(impactGroup(*selected_));
  detailLayout_->addStretch();
}

}  // namespace orvel
